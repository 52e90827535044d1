#pragma once
// One request to the account service (or to an absolute address such as the geolocation
// endpoint), handed to one callback: a parsed record (`Call`) or the raw outcome (`CallEx`).
//
//   auto params = std::make_shared<StringMap>();
//   params->Set("appid", "demo");
//   WebServer::Call(WebAPI::Init, HttpVerb::GET, params, [](const std::shared_ptr<ResultInfo>& info) {
//     auto init = std::dynamic_pointer_cast<InitializeInfo>(info);  // the endpoint's record
//   });
//
// Each request makes up to three attempts on connection and data errors, each with a fresh
// "rand" field, under a watchdog on game time. The callback runs exactly once per request (never
// when it is null), on the main thread, never inside Call (at the earliest at the end of the
// calling frame); the caller's dictionary is emptied when the request ends. Each request has
// one routine (the watchdog runs inside its waits), on the SDK object (`ZarnSDK::Instance`);
// when that object dies mid-request, the attempt in flight is aborted and the callback gets the
// network error at the end of the frame. Requests still pending when the engine itself is reset
// end without a callback.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/routine.h"
#include "sdk/core/records.h"
#include "sdk/core/web_api.h"
#include "sdk/core/web_transport.h"

namespace com::zarn::sdk {

class WebServer : public std::enable_shared_from_this<WebServer> {
 public:
  static constexpr const char* TAG = "ZarnSDK.WebServer";
  static constexpr int TRY_MAX = 3;
  // The watchdog's deadline until the first attempt is sent.
  static constexpr float START_SECONDS = 10.0f;
  // Seconds between the watchdog's looks.
  static constexpr float WATCH_SECONDS = 0.5f;
  // Used when the configuration's Timeout is 0 or less.
  static constexpr int DEFAULT_TIMEOUT = 20;

  using OnFinishHandler = std::function<void(const std::shared_ptr<ResultInfo>& p_info)>;
  using OnFinishHandlerByOriginal = std::function<void(bool p_succ, int p_error_code, const std::string& p_content)>;
  using Params = std::shared_ptr<StringMap>;

  // Creates the request, starts it and returns it. `p_params` and `p_handler` may be null.
  static std::shared_ptr<WebServer> Call(WebAPI p_api, HttpVerb p_verb, Params p_params, OnFinishHandler p_handler);
  static std::shared_ptr<WebServer> CallEx(WebAPI p_api, HttpVerb p_verb, Params p_params, OnFinishHandlerByOriginal p_handler);

  // Only store the arguments; nothing starts.
  WebServer(WebAPI p_api, HttpVerb p_verb, Params p_params, OnFinishHandler p_handler);
  WebServer(WebAPI p_api, HttpVerb p_verb, Params p_params, OnFinishHandlerByOriginal p_handler);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // The endpoint's address: an absolute path as it is, else the configured base address
  // followed by the path ("task/" paths hang from the service root, without the "/ums" segment).
  static std::string GetUrl(WebAPI p_api);
  // The same, appended to `out`.
  static void AppendUrl(std::string& out, WebAPI p_api);
  // A uniform random integer from 0 to 2147483647.
  static int32_t GetRandomInt();
  // The query text: each entry percent-encoded as key=value&, then rand=<GetRandomInt>.
  std::string GetParams(const Params& p_dic) const;
  void AppendParams(std::string& out, const Params& p_dic) const;
  // Diagnostic text of a dictionary: "key = value, " per entry. It shows values: never log it.
  static std::string GetString(const Params& p_dic);

  // The base address with every "/ums" path segment removed (the host is left alone).
  static std::string StripUmsSegment(const std::string& p_base);
  // The address without its query, for log lines.
  static std::string WithoutQuery(const std::string& p_url);

  WebAPI api() const { return api_; }
  HttpVerb verb() const { return verb_; }
  // The request has not ended yet.
  bool loading() const { return loading_; }
  // The watchdog's deadline in game seconds.
  double out_time() const { return out_time_; }
  // The number of attempts sent so far.
  int attempts() const { return attempts_; }
  bool watchdog_running() const { return watching_ && load_.running(); }

 private:
  // Held by the load routine: when the routine dies before the request ended (its host went
  // away, or it could not start), the request is handed to the end of the frame to finish.
  class LoadOwner {
   public:
    explicit LoadOwner(std::shared_ptr<WebServer> server) : server_(std::move(server)) {}
    LoadOwner(LoadOwner&& other) noexcept : server_(std::move(other.server_)) {}
    LoadOwner(const LoadOwner&) = delete;
    LoadOwner& operator=(const LoadOwner&) = delete;
    LoadOwner& operator=(LoadOwner&&) = delete;
    ~LoadOwner();
    const std::shared_ptr<WebServer>& server() const { return server_; }

   private:
    std::shared_ptr<WebServer> server_;
  };
  friend class LoadOwner;

  void Start();
  static engine::Routine Load(LoadOwner owner);
  static void EnsureOrphanHook();
  void OnHostLost() noexcept;
  void EndOrphaned();
  // The watchdog: every WATCH_SECONDS of game time it looks whether the attempt in flight is
  // past the deadline and aborts it. It runs inside the load routine's waits, at the point of
  // the frame where a routine started right after the load routine would run.
  void ArmWatchdog();
  void Watch();
  class AttemptDone;
  WebAttempt BuildAttempt(int timeout) const;
  void LogAttempt(const WebAttempt& attempt) const;
  // A successful answer's body read as the endpoint's record (null and the reason when it is
  // not one). Touches nothing but its arguments: it runs on the web worker.
  struct ParsedAnswer;
  static ParsedAnswer ParseAnswer(WebAPI api, std::string_view text);
  // Hands the outcome to the callback, then ends the request. `parsed`: the answer already
  // read (by the attempt's prepare step), else null.
  void Finish(bool succ, int code, const std::string& text, bool no_network, const ParsedAnswer* parsed = nullptr);
  std::shared_ptr<ResultInfo> MakeRecord(bool succ, int code, const std::string& text, const ParsedAnswer* parsed) const;
  void End();

  WebAPI api_;
  HttpVerb verb_;
  Params param_;
  OnFinishHandler ret_handler_;
  OnFinishHandlerByOriginal org_handler_;
  bool loading_ = false;
  double out_time_ = 0;
  std::shared_ptr<WebExchange> current_request_;
  int attempts_ = 0;
  engine::RoutineHandle load_;
  bool watching_ = false;
  double watch_until_ = 0;    // game time of the watchdog's next look
  int64_t watch_frame_ = 0;   // and the frame it was armed in (it looks in a later one)
};

}  // namespace com::zarn::sdk
