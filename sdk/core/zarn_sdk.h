#pragma once
// The publisher SDK's entry: one component on the persistent scene object "ZarnSDK", and the
// static members through which the game logic and every SDK part reach the SDK's services.
//
//   auto obj = engine::SceneObject::Create();
//   auto sdk = obj->AddComponent<ZarnSDK>();          // wakes: configuration, OnAwaked
//   ZarnSDK::OnInited += [](bool succ) { ... };
//   ZarnSDK::Initialize("https://host/ums", "");      // modules, init request, retries
//
// The account client, local push and tracing live in the folders above this one; each installs
// its part of `ZarnSDK::Links()` from a static initialiser, and the entry reaches them only
// through those links.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/delegate.h"
#include "engine/scene.h"
#include "sdk/core/busy_reason.h"
#include "sdk/core/records.h"
#include "sdk/core/sdk_modules.h"

namespace com::zarn::sdk {

class ZarnConfig;
class RuntimeInfo;
class TimeHelper;
// Defined by the account, push and trace parts.
class UserManager;
class LocalPushManager;
class ITraceManager;

// What the parts above the core give the entry. Each part fills its own members once.
struct SdkLinks {
  // The account client, made in the entry's static constructor, and the calls the entry makes.
  std::function<std::shared_ptr<UserManager>()> CreateUser;
  std::function<void(UserManager&, bool p_busy, BusyReason p_reason)> SwitchBusy;
  std::function<void(UserManager&)> OnUserInited;
  std::function<void(UserManager&, AccountType p_type, bool p_succ, const std::string& p_uid, const std::string& p_token,
                     const std::string& p_social_email, const std::shared_ptr<StringMap>& p_params)>
      OnInternalLoginResult;
  // Joins the runtime state's handlers to the account client's events (once, at the first init end).
  std::function<void(RuntimeInfo&)> SubscribeRuntime;
  // Local push, made in the static constructor.
  std::function<std::shared_ptr<LocalPushManager>()> CreateLocalPush;
  // The remote push service's registration id (the topic requests' "reg_token").
  std::function<std::string(RemotePushManager&)> PushRegistrationId;
  // The tracing manager, and its call after the location arrived (the log-service backend).
  std::function<std::shared_ptr<ITraceManager>()> Tracer;
  std::function<void(ITraceManager&)> UpdateLocaltionInfo;
};

class ZarnSDK : public engine::Component {
 public:
  static constexpr const char* TAG = "ZarnSDK";
  static constexpr const char* EVENT_BEGIN = "event_begin";
  static constexpr const char* EVENT_FINISH = "event_finish";
  // The longest parameter text written on one log line, in UTF-16 code units.
  static constexpr size_t PARAM_LOG_SPLIT = 900;
  // The longest wait between two init retries, in seconds.
  static constexpr int RELOAD_MAX_SECOND = 300;
  // The method through which the Android plug-in reaches this object.
  static constexpr const char* EVENT_METHOD = "OnZarnEventHandler";

  ZarnSDK() = default;
  ZarnSDK(const ZarnSDK&) = default;

  // ---- static members ----
  static SdkLinks& Links();
  // The live SDK component (null before the first one woke, or once it is destroyed).
  static engine::Ref<ZarnSDK> Instance();
  static std::shared_ptr<UserManager> User();
  static std::shared_ptr<TimeHelper> Time();
  static std::shared_ptr<LocalPushManager> LocalPush();
  static std::shared_ptr<RuntimeInfo> Runtime();
  static std::shared_ptr<AdvertManager> Ad();
  static std::shared_ptr<RemotePushManager> RemotePush();
  static std::shared_ptr<IDeeplinkHolder> DeepLinker();
  static std::shared_ptr<IScreenRecorder> Recorder();
  static std::shared_ptr<ITraceManager> Tracer();
  // True once the first init request has ended, successful or not.
  static bool IsInited();
  // An init answer with success has been applied.
  static bool IsSuccessInited();
  static bool IsAdValid() { return Ad() != nullptr; }
  static bool IsRemotePushValid() { return RemotePush() != nullptr; }
  static bool IsRecorderValid() { return Recorder() != nullptr; }
  // The SDK component exists and its configuration has VerboseLog on.
  static bool IsVerboseLog();
  // The device reports any internet reachability.
  static bool HasNetwork();
  // The live SDK's configuration, or the defaults while there is no SDK object.
  static std::shared_ptr<ZarnConfig> Config();
  // The geolocation endpoint's address (see `_location_url`).
  static std::string LocationUrl();

  static engine::Event<void()> OnAwaked;
  static engine::Event<void()> OnStarted;
  static engine::Event<void(bool)> OnInited;
  static engine::Event<void()> OnServerDataInited;
  static engine::Event<void(const std::vector<std::string>&)> OnOriginalEvent;

  // Starts the SDK; either address may be empty (the configuration's stays).
  static void Initialize(const std::string& p_weburl = "", const std::string& p_report_url = "");
  static void UpdateGuiInfo(IGUIInterface& p_gui);
  // Every module built, in construction order (null entries for modules that failed); null
  // before Initialize.
  static std::shared_ptr<const std::vector<ModulePtr>> GetHoldList();
  // The modules that implement T, in hold-list order; null before Initialize.
  template <class T>
  static std::shared_ptr<std::vector<std::shared_ptr<T>>> GetInterfaceInstance();
  // Sets the key's value when present, else adds it.
  static void TryInsert(StringMap& p_dic, const std::string& p_key, const std::string& p_value) { p_dic.Set(p_key, p_value); }

  // Forgets every static member (a fresh process; tests).
  static void ResetStatics();

  // ---- instance ----
  // The configuration: the scene's `_config` when set, else a copy of "ZarnSDK-Config".
  std::shared_ptr<ZarnConfig> GetConfig();
  // One string of the Android plug-in's event stream.
  void OnZarnEventHandler(const std::string& p_param);
  // Sends the init request again (scheduled after a failed retry).
  void ReloadInit();
  void OnCatchCrashHandler();

  void Awake() override;
  void OnApplicationPause(bool p_pause) override;
  void OnApplicationQuit() override;

  // Set in the scene: initialise when the component wakes.
  bool _auto_init = false;
  // Set in the scene: the configuration to use instead of the packaged one.
  std::shared_ptr<ZarnConfig> _config;
  // Set in the scene: the geolocation address; when unset, the configuration asset's
  // configuration's `LocationUrl`.
  std::optional<std::string> _location_url;

  // The next init retry delay in seconds.
  int reload_second() const { return _reload_second; }

 private:
  static void SendInit(bool first);
  static void OnFirstInitAnswer(const std::shared_ptr<ResultInfo>& p_info);
  static void OnRetryAnswer(const std::shared_ptr<ResultInfo>& p_info);
  static void Apply(const std::shared_ptr<ResultInfo>& p_info);
  static void InitEnd();
  static void OnLocationAnswer(bool p_succ, int p_error_code, const std::string& p_content);
  static void BuildModules();
  void DispatchEvent();
  void LogParams() const;

  std::vector<std::string> _params;
  int _reload_second = 1;
};

template <class T>
std::shared_ptr<std::vector<std::shared_ptr<T>>> ZarnSDK::GetInterfaceInstance() {
  auto hold = GetHoldList();
  if (!hold) return nullptr;
  auto out = std::make_shared<std::vector<std::shared_ptr<T>>>();
  for (const auto& m : *hold)
    if (auto t = std::dynamic_pointer_cast<T>(m)) out->push_back(std::move(t));
  return out;
}

}  // namespace com::zarn::sdk
