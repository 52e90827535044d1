/*
 * Runs the SDK's life from waking to the init answer and keeps the state shared by its static
 * calls. Awake makes one object the instance; Initialize completes the configuration, builds the
 * registered modules and sends the init request. The first answer ends initialisation whether it
 * succeeded or not, and after a failure retries go on in the background until one succeeds. Each
 * finished initialisation then asks for the location. Account, push and tracing code is reached
 * through the functions in Links(), so an unset one just turns its step off. Android messages are
 * gathered into one event before being dispatched.
 */
#include "sdk/core/zarn_sdk.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <exception>

#include "base/bool_text.h"
#include "engine/assets/assets.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "base/utf16.h"
#include "sdk/core/client_helper.h"
#include "sdk/core/define.h"
#include "sdk/core/region_order.h"
#include "sdk/core/runtime_info.h"
#include "sdk/core/sdk_context.h"
#include "sdk/core/time_helper.h"
#include "sdk/core/web_server.h"
#include "sdk/core/zarn_config.h"

namespace com::zarn::sdk {
namespace {

// The state behind the static accessors, kept in one struct so ResetStatics can put it all back by
// assigning a new one. is_inited means the first answer arrived, good or bad; is_success_inited
// means a successful one did. hold_list has one slot for each registry entry, null where no module
// was made.
struct Statics {
  bool constructed = false;
  engine::Ref<ZarnSDK> instance;
  std::shared_ptr<UserManager> user;
  std::shared_ptr<LocalPushManager> local_push;
  std::shared_ptr<AdvertManager> ad;
  std::shared_ptr<RemotePushManager> remote_push;
  std::shared_ptr<IDeeplinkHolder> deep_linker;
  std::shared_ptr<IScreenRecorder> recorder;
  std::shared_ptr<std::vector<ModulePtr>> hold_list;
  bool is_inited = false;
  bool is_success_inited = false;
  // The first init request is in flight.
  bool init_running = false;
};

Statics& S() {
  // Built on first use, so code running during static initialisation elsewhere can call it.
  static Statics s;
  return s;
}


// Strips NUL bytes as well as whitespace from both ends; text made of nothing else gives an empty
// string. The casts are needed because isspace is undefined for negative char values.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (std::isspace(static_cast<unsigned char>(s[b])) || s[b] == '\0')) ++b;
  while (e > b && (std::isspace(static_cast<unsigned char>(s[e - 1])) || s[e - 1] == '\0')) --e;
  return s.substr(b, e - b);
}

bool EqualsIgnoreCase(const std::string& a, std::string_view b) {
  // Equal lengths are settled first, so the loop can index both strings with one counter.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The "static constructor": the account client, the clocks, local push and the runtime state.
void EnsureConstructed() {
  auto& s = S();
  if (s.constructed) return;
  // Set before the work below, so a factory that calls back into this function returns at the
  // check above instead of constructing twice.
  s.constructed = true;
  auto& links = ZarnSDK::Links();
  if (links.CreateUser) s.user = links.CreateUser();
  SdkContext::Time();
  if (links.CreateLocalPush) s.local_push = links.CreateLocalPush();
  // Init cannot have ended yet, hence false. The link is looked up when the callback runs, so it
  // may be installed after this call.
  SdkContext::Runtime()->WatchInit(false, ZarnSDK::OnInited, [](RuntimeInfo& runtime) {
    if (auto& subscribe = ZarnSDK::Links().SubscribeRuntime) subscribe(runtime);
  });
}

// Initialize switches this on before the first request and OnFirstInitAnswer switches it off.
// Retries don't touch it, so the user isn't held up by them.
void SwitchInitBusy(bool busy) {
  auto user = ZarnSDK::User();
  if (user && ZarnSDK::Links().SwitchBusy) ZarnSDK::Links().SwitchBusy(*user, busy, BusyReason::Initialize);
}

}  // namespace

// On a first success the order is OnStarted, OnServerDataInited, OnInited. After a failure
// OnInited(false) comes first and OnServerDataInited follows with the retry that succeeds. With
// _auto_init set, OnStarted fires before OnAwaked, because Awake calls Initialize first.
engine::Event<void()> ZarnSDK::OnAwaked;
engine::Event<void()> ZarnSDK::OnStarted;
engine::Event<void(bool)> ZarnSDK::OnInited;
engine::Event<void()> ZarnSDK::OnServerDataInited;
engine::Event<void(const std::vector<std::string>&)> ZarnSDK::OnOriginalEvent;

// ---- static members ----

SdkLinks& ZarnSDK::Links() {
  static SdkLinks links;
  return links;
}

engine::Ref<ZarnSDK> ZarnSDK::Instance() {
  auto& s = S();
  // A destroyed object is given out as an empty reference, so callers need only the alive() check.
  return s.instance.alive() ? s.instance : engine::Ref<ZarnSDK>();
}

std::shared_ptr<UserManager> ZarnSDK::User() {
  EnsureConstructed();
  auto& s = S();
  // Tries again when the link was not yet installed at construction time; once made, the same
  // client is returned.
  if (!s.user && Links().CreateUser) s.user = Links().CreateUser();
  return s.user;
}

std::shared_ptr<TimeHelper> ZarnSDK::Time() {
  EnsureConstructed();
  return SdkContext::Time();
}

std::shared_ptr<LocalPushManager> ZarnSDK::LocalPush() {
  EnsureConstructed();
  auto& s = S();
  if (!s.local_push && Links().CreateLocalPush) s.local_push = Links().CreateLocalPush();
  return s.local_push;
}

std::shared_ptr<RuntimeInfo> ZarnSDK::Runtime() {
  EnsureConstructed();
  return SdkContext::Runtime();
}

std::shared_ptr<AdvertManager> ZarnSDK::Ad() { return S().ad; }
std::shared_ptr<RemotePushManager> ZarnSDK::RemotePush() { return S().remote_push; }
std::shared_ptr<IDeeplinkHolder> ZarnSDK::DeepLinker() { return S().deep_linker; }
std::shared_ptr<IScreenRecorder> ZarnSDK::Recorder() { return S().recorder; }

std::shared_ptr<ITraceManager> ZarnSDK::Tracer() { return Links().Tracer ? Links().Tracer() : nullptr; }

bool ZarnSDK::IsInited() { return S().is_inited; }
bool ZarnSDK::IsSuccessInited() { return S().is_success_inited; }

bool ZarnSDK::IsVerboseLog() { return SdkContext::IsVerboseLog(); }

bool ZarnSDK::HasNetwork() { return engine::Application::internetReachability() != engine::NetworkReachability::NotReachable; }

// Never null. Without a configured source each call makes new defaults, so a change to that object
// is not seen by the next caller.
std::shared_ptr<ZarnConfig> ZarnSDK::Config() {
  if (auto config = SdkContext::Config()) return config;
  return std::make_shared<ZarnConfig>();
}

// The object's own _location_url comes first, then the configuration's, then the built-in default;
// an empty string counts as not set.
std::string ZarnSDK::LocationUrl() {
  if (auto sdk = Instance(); sdk.alive()) {
    if (sdk->_location_url && !sdk->_location_url->empty()) return *sdk->_location_url;
    if (auto config = sdk->GetConfig(); config && !config->LocationUrl.empty()) return config->LocationUrl;
  }
  return kDefaultLocationUrl;
}

std::shared_ptr<const std::vector<ModulePtr>> ZarnSDK::GetHoldList() { return S().hold_list; }

void ZarnSDK::ResetStatics() {
  // Also clears the constructed flag, so the next accessor builds the clients again. The events
  // live outside the struct and are cleared one by one.
  S() = Statics{};
  OnAwaked.Clear();
  OnStarted.Clear();
  OnInited.Clear();
  OnServerDataInited.Clear();
  OnOriginalEvent.Clear();
  SdkContext::Reset();
  ClientHelper::ResetDeviceId();
}

// ---- wake and configuration ----

void ZarnSDK::Awake() {
  EnsureConstructed();
  auto& s = S();
  if (s.instance.alive()) return;  // a second SDK object stays inert
  // Must come before GetConfig and Initialize, since both the configuration source and Initialize
  // find the object through Instance().
  s.instance = engine::RefTo(this);
  _params.clear();
  _reload_second = 1;
  if (auto* obj = owner()) {
    engine::Engine::Get().DontDestroyOnLoad(*obj);
    obj->set_name(TAG);
  }
  BindMessage(EVENT_METHOD, [this](const std::string& p_param) { OnZarnEventHandler(p_param); });
  // The source looks up the instance on each call instead of holding `this`, so after the object
  // is destroyed it yields null rather than a dangling pointer.
  SdkContext::SetConfigSource([]() -> std::shared_ptr<ZarnConfig> {
    auto sdk = Instance();
    return sdk.alive() ? sdk->GetConfig() : nullptr;
  });
  GetConfig();
  // Empty arguments keep the URLs from the configuration.
  if (_auto_init) Initialize("", "");
  OnAwaked.Invoke();
}

std::shared_ptr<ZarnConfig> ZarnSDK::GetConfig() {
  // A configuration already in _config wins and is used as it is, which is why Resolve is asked
  // with null.
  if (_config) return _config;
  _config = ZarnConfig::Resolve(nullptr);
  return _config;
}

// ---- initialisation ----

void ZarnSDK::Initialize(const std::string& p_weburl, const std::string& p_report_url) {
  EnsureConstructed();
  auto& s = S();
  // Refused once the first answer arrived, and while the first request is still out (a second
  // run would build every module twice).
  if (s.is_inited || s.init_running) {
    engine::Log::Error(std::string(TAG) + ".Init error: Already initialized.");
    return;
  }
  auto sdk = Instance();
  if (!sdk.alive()) {
    engine::Log::Error(std::string(TAG) + ".Init error: no SDK object.");
    return;
  }
  auto cfg = sdk->GetConfig();
  if (!p_weburl.empty()) {
    cfg->WebUrl = p_weburl;
    engine::Log::Info(std::string(TAG) + " set weburl:" + WebServer::WithoutQuery(p_weburl));
  }
  // Gives the URL one final slash: "host/ums" becomes "host/ums/", and "host/ums/" stays. An empty
  // URL stays empty, so the check further down can still see it.
  if (!cfg->WebUrl.empty() && cfg->WebUrl.back() != '/') cfg->WebUrl += '/';
  if (!p_report_url.empty()) {
    cfg->TracerReportUrl = p_report_url;
    engine::Log::Info(std::string(TAG) + " set report:" + WebServer::WithoutQuery(p_report_url));
  }
  // The init request sends the language and region stored here, so this has to come before
  // SendInit.
  Runtime()->SetClientInfo(ClientHelper::GetDeviceId(), ClientHelper::GetLanguage(), ClientHelper::GetRegionCode());

  BuildModules();

  bool has_gui = false;
  try {
    // Only the presence of the marker asset counts, not its content; a load that throws means no
    // GUI.
    has_gui = !engine::Resources::Load<engine::TextAsset>("zarn-gui-mark").IsNull();
  } catch (const std::exception&) {
    has_gui = false;
  }
  if (has_gui) Runtime()->SetUseGUI();

  s.is_success_inited = false;
  OnStarted.Invoke();

  // With no server there is nothing to wait for: init ends inside this call and OnInited reports
  // false.
  if (cfg->WebUrl.empty()) {
    InitEnd();
    return;
  }
  // Raised before sending, so a second Initialize is refused until OnFirstInitAnswer lowers it.
  s.init_running = true;
  SwitchInitBusy(true);
  SendInit(true);
}

void ZarnSDK::BuildModules() {
  auto& s = S();
  const auto entries = ModuleRegistry::Entries();
  auto hold = std::make_shared<std::vector<ModulePtr>>(entries.size());
  // Published before the modules are made, so a factory that asks for the list sees the earlier
  // modules and null in the slots still to come.
  s.hold_list = hold;
  const auto sdk = Instance();
  for (size_t i = 0; i < entries.size(); ++i) {
    const ModuleEntry& e = entries[i];
    // Each entry has its own try, so one failing module does not stop the rest. A module that was
    // created but failed in a later step keeps its slot and still gets pause and quit calls.
    try {
      ModulePtr m = e.create ? e.create(sdk) : nullptr;
      (*hold)[i] = m;
      if (!m) continue;
      // Later entries overwrite earlier ones, so with two ad modules the last in registry order
      // becomes Ad(). The same holds for push, deep links and the recorder.
      if (e.ad)
        if (auto k = e.ad(m); k.object) {
          s.ad = k.object;
          engine::Log::Info(fmt::format("{0}.Ad created:{1}", TAG, k.text));
        }
      if (e.push)
        if (auto k = e.push(m); k.object) {
          s.remote_push = k.object;
          engine::Log::Info(fmt::format("{0}.RemotePush created:{1}", TAG, k.text));
        }
      // Runs after the direct push check, so when an entry offers both, the factory's object is
      // the one kept.
      if (e.pushFactory)
        if (auto k = e.pushFactory(m); k.object) {
          s.remote_push = k.object;
          engine::Log::Info(fmt::format("{0}.RemotePush created:{1}", TAG, k.text));
        }
      if (auto d = std::dynamic_pointer_cast<IDeeplinkHolder>(m)) s.deep_linker = d;
      if (auto r = std::dynamic_pointer_cast<IScreenRecorder>(m)) s.recorder = r;
    } catch (const std::exception& ex) {
      engine::Log::Warning(std::string(TAG) + ".Module create failed:" + e.name + ", " + ex.what());
    } catch (...) {
      engine::Log::Warning(std::string(TAG) + ".Module create failed:" + e.name + ", unknown error");
    }
  }
}

void ZarnSDK::SendInit(bool first) {
  auto cfg = Config();
  auto runtime = Runtime();
  auto params = std::make_shared<StringMap>();
  params->Set("appid", cfg->AppId);
  params->Set("platform", "android");
  params->Set("language", runtime->language);
  params->Set("region", runtime->region_code);
  // "1" needs a GUI and DelayMultilingual off. With the default DelayMultilingual = true the
  // answer is "0" even when a GUI exists.
  params->Set("gui", runtime->UseGUI() && !cfg->DelayMultilingual ? "1" : "0");
  // The answers differ in what follows: the first one also ends initialisation, a retry only
  // applies its data or plans another retry.
  WebServer::Call(WebAPI::Init, HttpVerb::GET, params, first ? &ZarnSDK::OnFirstInitAnswer : &ZarnSDK::OnRetryAnswer);
}

void ZarnSDK::OnFirstInitAnswer(const std::shared_ptr<ResultInfo>& p_info) {
  auto& s = S();
  SwitchInitBusy(false);
  // Set for a failure too, and before Apply, so handlers of OnServerDataInited already see
  // IsInited() as true.
  s.is_inited = true;
  s.init_running = false;
  if (p_info && p_info->success) {
    Apply(p_info);
  } else if (auto sdk = Instance(); sdk.alive()) {
    // The first retry goes out at once; InitEnd below does not wait for it and reports failure.
    sdk->ReloadInit();
  }
  InitEnd();
}

void ZarnSDK::ReloadInit() {
  engine::Log::Info(fmt::format("{0}.ReloadInit: second = {1}", TAG, _reload_second));
  SendInit(false);
}

void ZarnSDK::OnRetryAnswer(const std::shared_ptr<ResultInfo>& p_info) {
  if (p_info && p_info->success) {
    Apply(p_info);
    return;
  }
  auto sdk = Instance();
  if (!sdk.alive()) return;
  // Doubles the wait after each failed retry: from the starting 1 it goes 2, 4, 8 seconds and on,
  // never above RELOAD_MAX_SECOND.
  sdk->_reload_second = std::min(sdk->_reload_second * 2, RELOAD_MAX_SECOND);
  // The delayed call holds a reference it can test, because the object may be destroyed during the
  // wait.
  engine::Ref<ZarnSDK> ref = sdk;
  sdk->Invoke(
      [ref] {
        if (ref.alive()) ref->ReloadInit();
      },
      static_cast<float>(sdk->_reload_second));
}

void ZarnSDK::Apply(const std::shared_ptr<ResultInfo>& p_info) {
  auto& s = S();
  s.is_success_inited = p_info && p_info->success;
  if (!s.is_success_inited) return;
  // A successful answer of another type still counts as success but carries no data, so
  // OnServerDataInited does not fire.
  auto info = std::dynamic_pointer_cast<InitializeInfo>(p_info);
  if (!info) return;
  Time()->Init(info->time);
  auto runtime = Runtime();
  if (info->data) {
    runtime->SetRegionInfo(info->data);
    // Sorts the runtime's own list in place, so everyone holding that array sees the new order.
    if (const auto& regions = runtime->RegionInfos(); regions && !regions->empty())
      SortRegionsByName(*regions, runtime->language);
  }
  auto cfg = Config();
  const std::string line = std::string(TAG) + ".SetInitInfo: " + info->ToString() + ".";
  if (cfg->VerboseLog) {
    engine::Log::Info(line);
  } else if (info->random.empty()) {
    cfg->VerboseLog = false;
  } else {
    // Lets the server switch on verbose logging for a single device: with `random` "dev1" only the
    // device whose id is "dev1" starts logging. A configuration that is already verbose never gets
    // here and stays verbose.
    cfg->VerboseLog = info->random == runtime->device_id;
    if (cfg->VerboseLog) engine::Log::Info(line);
  }
  OnServerDataInited.Invoke();
}

void ZarnSDK::InitEnd() {
  auto cfg = Config();
  auto runtime = Runtime();
  const bool succ = IsSuccessInited();
  const std::string& version = engine::Application::version();
  // The device id and the configuration are logged only in verbose mode; the short line leaves
  // them out.
  if (IsVerboseLog()) {
    engine::Log::Info(fmt::format(
        "{0}.OnInit: succ = {1}, appid = {2}, version = {3}, use_gui = {4}, language = {5}, region = {6}, device_id = {7}\ncfg = {8}",
        TAG, base::BoolText(succ), cfg->AppId, version, base::BoolText(runtime->UseGUI()), runtime->language, runtime->region_code,
        runtime->device_id, cfg->ToString()));
  } else {
    engine::Log::Info(fmt::format("{0}.OnInit: succ = {1}, appid = {2}, version = {3}, use_gui = {4}", TAG, base::BoolText(succ), cfg->AppId,
                                  version, base::BoolText(runtime->UseGUI())));
  }
  // The account client is told before OnInited fires, so its own init step has run when the
  // subscribers are called.
  if (auto user = User(); user && Links().OnUserInited) Links().OnUserInited(*user);
  OnInited.Invoke(succ);
  WebServer::CallEx(WebAPI::Location, HttpVerb::GET, nullptr, &ZarnSDK::OnLocationAnswer);
}

void ZarnSDK::OnLocationAnswer(bool p_succ, int /*p_error_code*/, const std::string& p_content) {
  if (!p_succ) return;
  // A blank answer is dropped without a warning; only text that fails to parse gets one.
  if (Trim(p_content).empty()) return;
  std::string error;
  auto location = RecordJson::TryParse<LocationInfo>(p_content, error);
  if (!location) {
    engine::Log::Warning(std::string(TAG) + ".Json failed when localtion result:" + error);
    return;
  }
  auto runtime = Runtime();
  // The service's own country code is never used: the device's region, or the region list's.
  location->country_code = runtime->region_code;
  if (const auto& regions = runtime->RegionInfos()) {
    for (const auto& r : *regions) {
      // The name must match exactly. For an entry with name "UK" and iso2 "GB", a location in "UK"
      // sets both codes to "GB"; without a match the device's region stays. The new region_code is
      // also what a later init retry sends.
      if (r && r->name == location->country) {
        location->country_code = r->iso2;
        runtime->region_code = r->iso2;
        break;
      }
    }
  }
  runtime->SetLocaltion(location);
  if (Links().UpdateLocaltionInfo)
    if (auto tracer = Tracer()) Links().UpdateLocaltionInfo(*tracer);
  if (IsVerboseLog()) engine::Log::Info(fmt::format("{0}.Location init success:{1}", TAG, location->ToString()));
}

// Passes on what the runtime holds at this moment; the translations are null until an init answer
// has brought some.
void ZarnSDK::UpdateGuiInfo(IGUIInterface& p_gui) {
  auto runtime = Runtime();
  p_gui.SetTranslate(runtime->TranslateInfo());
  p_gui.SetRegionInfo(runtime->RegionInfos());
}

void ZarnSDK::OnCatchCrashHandler() { engine::Application::Quit(); }

// ---- engine callbacks ----

void ZarnSDK::OnApplicationPause(bool p_pause) {
  if (Instance().raw() != this) return;  // an inert second SDK object forwards nothing
  // This holds its own reference, so the list outlives the loop even if a hook resets the statics.
  auto hold = GetHoldList();
  if (!hold) return;
  // Slots without a module need no check: casting a null pointer gives null, and the hook is
  // skipped.
  for (const auto& m : *hold)
    if (auto hook = std::dynamic_pointer_cast<IAppliationPauseInterface>(m)) hook->OnApplicationPause(p_pause);
}

void ZarnSDK::OnApplicationQuit() {
  // Same rule as for pause: only the live instance forwards, so a module is told of the quit once.
  if (Instance().raw() != this) return;
  auto hold = GetHoldList();
  if (!hold) return;
  for (const auto& m : *hold)
    if (auto hook = std::dynamic_pointer_cast<IAppliationQuitInterface>(m)) hook->OnApplicationQuit();
}

// ---- Android event stream ----

void ZarnSDK::OnZarnEventHandler(const std::string& p_param) {
  if (p_param == EVENT_BEGIN) {
    _params.clear();
  } else if (p_param == EVENT_FINISH) {
    DispatchEvent();
  } else {
    _params.push_back(p_param);
  }
}

void ZarnSDK::LogParams() const {
  engine::Log::Info(fmt::format("{0}.OnZarnEventHandler Params: count = {1}", TAG, _params.size()));
  const bool google = !_params.empty() && _params[0] == Define::EVENT_GOOGLE_LOGIN;
  for (size_t i = 0; i < _params.size(); ++i) {
    // This is the index DispatchEvent hands to the account client as at(3); if the parameter order
    // changes, both places must change.
    if (google && i == 3) continue;  // the sign-in token
    const std::string& p = _params[i];
    if (base::Utf16Length(p) > PARAM_LOG_SPLIT) {
      // Split as decoded: a malformed byte comes out as U+FFFD, longer than itself.
      const std::string text = base::FromUtf16(base::ToUtf16(p));
      // The limit counts UTF-16 units while head.size() counts bytes. Both pieces are cut from the
      // same decoded text, so the second starts exactly where the first ends.
      std::string head = base::Utf16Prefix(text, PARAM_LOG_SPLIT);
      engine::Log::Info(fmt::format("{0}.Params{1}[0] = {2}", TAG, i, head));
      engine::Log::Info(fmt::format("{0}.Params{1}[1] = {2}", TAG, i, std::string_view(text).substr(head.size())));
    } else {
      engine::Log::Info(fmt::format("{0}.Params{1} = {2}", TAG, i, p));
    }
  }
}

void ZarnSDK::DispatchEvent() {
  // Has to run before the buffer is moved, since LogParams reads _params.
  if (IsVerboseLog()) LogParams();
  // The buffer is taken first, so a handler that feeds the stream again starts afresh.
  std::vector<std::string> params = std::move(_params);
  // A moved-from vector has no guaranteed content; clearing it makes the buffer surely empty.
  _params.clear();
  if (params.empty()) return;
  if (params[0] == Define::EVENT_GOOGLE_LOGIN) {
    // A short event is accepted: a missing parameter reads as an empty string, so an absent result
    // flag means failure.
    auto at = [&](size_t i) { return i < params.size() ? params[i] : std::string(); };
    // Case, whitespace and NUL bytes around the flag don't matter: " True " counts as success, and
    // any other word as failure.
    const bool succ = EqualsIgnoreCase(Trim(at(1)), "true");
    auto user = User();
    if (!user || !Links().OnInternalLoginResult) {
      engine::Log::Warning(std::string(TAG) + ".OnZarnEventHandler: no account client for " + Define::EVENT_GOOGLE_LOGIN + ".");
      return;
    }
    Links().OnInternalLoginResult(*user, AccountType::Google, succ, at(2), at(3), succ ? at(4) : std::string(), nullptr);
    return;
  }
  // Other events go out whole, with the event's name still at index 0.
  OnOriginalEvent.Invoke(params);
}

}  // namespace com::zarn::sdk
