#pragma once
// The cloud-messaging module: at once an SDK module, the "firebase" trace backend (events go to
// the messaging SDK's analytics) and the remote-push factory whose product is `FirebasePush`.
//
// The messaging SDK answers on its own thread; every completion and event is handed to the main
// thread through `Engine::Post` with a weak handle, so nothing runs after the module went.
// Everything else is main thread only.
#include <memory>
#include <string>

#include "engine/object.h"
#include "platform/services/cloud_messaging.h"
#include "sdk/core/sdk_modules.h"
#include "sdk/push/remote_push_manager.h"
#include "sdk/trace/trace_base.h"

namespace com::zarn::sdk {

class FirebaseHelper : public TraceBase, public IRemotePushFactory, public HoldOnInitAttribute {
 public:
  static constexpr const char* TRACE_NAME = "firebase";
  // The data key of the engine's own messages, never copied into a message's extras.
  static constexpr const char* RESERVED_DATA_KEY = "ovix";
  static constexpr const char* ADJUST_PREFIX = "adjust_";

  // The push backend.
  class FirebasePush : public RemotePushManager {
   public:
    FirebasePush() = default;

    // Keeps the token, raises OnInited and, when logged in, uploads the registration id.
    void SetToken(const std::string& p_token);
    // A message from the messaging SDK (main thread).
    void OnReceived(const services::RemoteMessage& p_message);

    std::shared_ptr<MessageData> GetLaunchMessage() override { return launch_dat_; }
    std::string RegistrationId() override { return token_; }
    bool IsRegistrationIdValid() override { return inited_; }
    void SetTags(const std::vector<std::string>& p_tags) override;
    void GetTags() override;
    void DeleteTags(const std::vector<std::string>& p_tags) override;

   protected:
    bool IsValid() override { return true; }
    PushToolType PushType() override { return PushToolType::Firebase; }

   private:
    bool inited_ = false;
    std::string token_;
    std::shared_ptr<MessageData> launch_dat_;
  };

  explicit FirebaseHelper(const engine::Ref<ZarnSDK>& p_sdk);
  ~FirebaseHelper() override;
  FirebaseHelper(const FirebaseHelper&) = delete;
  FirebaseHelper& operator=(const FirebaseHelper&) = delete;

  // The push backend, or null when push is off in the configuration.
  std::shared_ptr<RemotePushManager> Create() override;
  std::string GetTraceName() override { return TRACE_NAME; }
  // The report line, then (when runnable) one analytics event under this backend's name.
  void LogEvent(const std::string& p_event_type, const TraceParamsPtr& p_params) override;

  bool runable() const { return runable_; }
  const std::shared_ptr<const services::MessagingApp>& app() const { return app_; }

 private:
  // The module as seen from the messaging SDK's thread: null once the module went.
  struct Life {
    FirebaseHelper* helper;
  };
  // A completion from the messaging SDK's thread, run on the main thread at the next frame's
  // start while the module lives.
  template <class F>
  static void ToMain(const std::weak_ptr<Life>& p_life, F p_work);

  void OnDependencyChecked(services::DependencyStatus p_status);
  void OnTokenAsync(const services::TokenResult& p_result);
  void OnPermission(const services::TaskState& p_state);
  void OnTokenReceived();
  void OnMessageReceived(const services::RemoteMessage& p_message);
  void StartPush();

  bool runable_ = false;
  std::shared_ptr<const services::MessagingApp> app_;
  std::shared_ptr<FirebasePush> fb_push_;
  std::shared_ptr<Life> life_;
  int token_listener_ = 0;
  int message_listener_ = 0;
};

}  // namespace com::zarn::sdk
