#pragma once
// Stand-in of the cloud-messaging SDK with its analytics: the dependency check, the default
// application object, the token and message events, the token and permission requests and the
// analytics events.
//
// Every call is recorded. Each asynchronous operation is scripted per call (queued scripts are
// used in order, then the defaults: every dependency available, the default token, permission
// granted): an answer, a failure, a cancel, a throw from the call itself, or a delay (the
// completion waits until the test releases it). As with the real SDK, completions and events run
// on the stand-in's own thread; a message delivered before anyone listens waits for the first
// listener.
//
//   auto& m = CloudMessaging::Get();
//   m.ScriptNext(CloudMessaging::Operation::GetToken, CloudMessaging::Script::Fail());
//   m.GetTokenAsync([](const TokenResult& r) { ... });   // runs on the stand-in's thread
//   m.WaitIdle();
//
// Every operation is thread-safe.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/services/service_worker.h"

namespace services {

enum class DependencyStatus : int32_t {
  Available = 0,
  UnavailableDisabled,
  UnavailableInvalid,
  UnavailableMissing,
  UnavailablePermission,
  UnavailableUpdaterequired,
  UnavailableUpdating,
  UnavailableOther,
};
const char* EnumName(DependencyStatus s);

// The end of an asynchronous request.
struct TaskState {
  bool completed = false;  // ended, whatever the outcome
  bool cancelled = false;
  bool faulted = false;
  bool succeeded() const { return completed && !cancelled && !faulted; }
};

struct TokenResult : TaskState {
  std::string token;  // set when it succeeded
};

// The SDK's default application object.
struct MessagingApp {
  std::string name;
  std::string project;
};

struct RemoteNotification {
  std::string tag;
  std::string title;
  std::string body;
};

// One received message.
struct RemoteMessage {
  std::string from;
  std::string message_id;
  std::string link;
  // Text keys and values in the order sent, or absent.
  std::optional<std::vector<std::pair<std::string, std::string>>> data;
  std::optional<RemoteNotification> notification;
  // One line for the log; the data and the notification are not part of it.
  std::string ToString() const;
};

struct AnalyticsParameter {
  std::string name;
  std::string value;
  bool operator==(const AnalyticsParameter&) const = default;
};

struct AnalyticsEvent {
  std::string name;
  std::vector<AnalyticsParameter> parameters;
  bool operator==(const AnalyticsEvent&) const = default;
};

class CloudMessaging {
 public:
  static constexpr const char* kDefaultToken = "stand-in-registration-token";
  static constexpr const char* kDefaultAppName = "[DEFAULT]";

  enum class Operation { CheckDependencies, GetToken, RequestPermission, LogEvent };

  // The outcome of one call.
  struct Script {
    enum class Kind {
      Answer,  // the dependency status, the token, or permission granted
      Fail,    // the request ends faulted (for the dependency check: `status` is its failure)
      Cancel,  // the request ends cancelled
      Throw,   // the call itself throws std::runtime_error(`error`)
    };
    Kind kind = Kind::Answer;
    DependencyStatus status = DependencyStatus::Available;
    std::string token = kDefaultToken;
    std::string error = "messaging stand-in failure";
    // The completion waits until Release(operation).
    bool delayed = false;

    static Script Token(std::string token) {
      Script s;
      s.token = std::move(token);
      return s;
    }
    static Script Status(DependencyStatus status) {
      Script s;
      s.status = status;
      if (status != DependencyStatus::Available) s.kind = Kind::Fail;
      return s;
    }
    static Script Fail() {
      Script s;
      s.kind = Kind::Fail;
      s.status = DependencyStatus::UnavailableOther;
      return s;
    }
    static Script Cancel() {
      Script s;
      s.kind = Kind::Cancel;
      return s;
    }
    static Script Throw(std::string error = "messaging stand-in failure") {
      Script s;
      s.kind = Kind::Throw;
      s.error = std::move(error);
      return s;
    }
    // The default answer, held until released.
    static Script Delayed() {
      Script s;
      s.delayed = true;
      return s;
    }
    Script&& Delay() && {
      delayed = true;
      return std::move(*this);
    }
  };

  static CloudMessaging& Get();
  // Joins the worker and forgets scripts, recorded calls, listeners and held completions (a fresh
  // process; tests and the host's end). Call before the engine is reset.
  static void Reset();

  ~CloudMessaging();
  CloudMessaging(const CloudMessaging&) = delete;
  CloudMessaging& operator=(const CloudMessaging&) = delete;

  // ---- the SDK's operations ----
  void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> p_done);
  std::shared_ptr<const MessagingApp> DefaultInstance();
  // Listeners; the returned id removes them.
  int AddTokenReceived(std::function<void(const std::string&)> p_listener);
  void RemoveTokenReceived(int p_id);
  int AddMessageReceived(std::function<void(const RemoteMessage&)> p_listener);
  void RemoveMessageReceived(int p_id);
  void GetTokenAsync(std::function<void(const TokenResult&)> p_done);
  void RequestPermissionAsync(std::function<void(const TaskState&)> p_done);
  void LogEvent(const std::string& p_name);
  void LogEvent(const std::string& p_name, const std::vector<AnalyticsParameter>& p_parameters);

  // ---- scripting and delivery (tests, the host) ----
  // Queues the outcome of the operation's next call.
  void ScriptNext(Operation p_op, Script p_script);
  void SetDefaultToken(std::string p_token);
  // Held completions of the operation run (on the stand-in's thread), in order.
  void Release(Operation p_op);
  size_t HeldCount(Operation p_op) const;
  // The server sends a message / a new token: the listeners run on the stand-in's thread.
  void DeliverMessage(RemoteMessage p_message);
  void DeliverToken(std::string p_token);
  // Returns once every queued job has run.
  void WaitIdle();
  void HoldWorker(bool p_hold);

  // ---- recorded calls ----
  std::vector<std::string> Calls() const;
  std::vector<AnalyticsEvent> Events() const;
  void ClearCalls();
  size_t ListenerCount() const;

 private:
  CloudMessaging() = default;
  void Record(std::string p_call);
  // The next script of the operation (or the default).
  Script NextScript(Operation p_op);
  // Runs the job on the worker, or holds it when the script says so.
  void Complete(Operation p_op, bool p_delayed, std::function<void()> p_job);

  mutable std::mutex mutex_;
  std::map<Operation, std::deque<Script>> scripts_;
  std::map<Operation, std::deque<std::function<void()>>> held_;
  std::vector<std::string> calls_;
  std::vector<AnalyticsEvent> events_;
  std::string default_token_ = kDefaultToken;
  std::map<int, std::function<void(const std::string&)>> token_listeners_;
  std::map<int, std::function<void(const RemoteMessage&)>> message_listeners_;
  std::vector<RemoteMessage> undelivered_;
  int next_listener_ = 0;
  std::shared_ptr<const MessagingApp> app_;
  ServiceWorker worker_;
};

}  // namespace services
