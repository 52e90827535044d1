/*
 * Simulates an ad SDK whose outcomes come from scripts. An operation is first written to the call
 * log; loads, shows, banner creation and initialisation then queue a job on the worker, which
 * picks the scripted or default outcome and posts it as JSON. The receiver object passes that text
 * to HandleMessage on the main thread, which raises the matching typed event. The mutex guards the
 * log, scripts, readiness and flags, and is released before a message is posted, so subscribers
 * can call back in.
 */
#include "platform/services/ad_mediation.h"

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/bool_text.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace services {

namespace {

using Json = nlohmann::json;

// Holds the single instance behind a pointer so that Reset can swap in a new one. A reference
// taken from Get() before a Reset is dangling afterwards.
std::unique_ptr<AdMediation>& Slot() {
  static std::unique_ptr<AdMediation> inst;
  return inst;
}

std::string Text(const std::optional<std::string>& s) { return s ? *s : std::string("null"); }

// The keys written by ErrorJson and InfoJson are the ones ReadError and ReadInfo look up. Change
// them in pairs: a key that is not found reads as a default, without a warning.
Json ErrorJson(const AdErrorInfo& e) { return Json{{"code", e.code}, {"message", e.message}}; }
Json InfoJson(const AdInfo& i) {
  return Json{{"revenue", i.revenue}, {"network", i.network}, {"unit", i.unit}, {"placement", i.placement}};
}

// An integer member; missing, or a number an int32_t cannot hold (converting a float past its
// range is undefined), it reads as 0. Other types throw, as value() does.
int32_t IntMember(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return 0;
  if (it->is_number_float()) {
    const double d = it->get<double>();
    // The bounds are exclusive and one past the range because the cast drops the fraction:
    // 2147483647.9 still fits as 2147483647, while 2147483648.0 gives 0.
    return d > -2147483649.0 && d < 2147483648.0 ? static_cast<int32_t>(d) : 0;
  }
  // Must come before the signed test, since is_number_integer() is also true for unsigned values;
  // read as int64_t, 18446744073709551615 would turn into -1 and pass the range check.
  if (it->is_number_unsigned()) {
    const uint64_t u = it->get<uint64_t>();
    return u <= static_cast<uint64_t>(INT32_MAX) ? static_cast<int32_t>(u) : 0;
  }
  if (it->is_number_integer()) {
    const int64_t v = it->get<int64_t>();
    return v >= INT32_MIN && v <= INT32_MAX ? static_cast<int32_t>(v) : 0;
  }
  return it->get<int32_t>();
}

std::optional<AdErrorInfo> ReadError(const Json& msg) {
  auto it = msg.find("error");
  // An absent error and one that is not an object both give nullopt, so the event is still raised,
  // only without details.
  if (it == msg.end() || !it->is_object()) return std::nullopt;
  return AdErrorInfo{IntMember(*it, "code"), it->value("message", std::string())};
}
std::optional<AdInfo> ReadInfo(const Json& msg) {
  auto it = msg.find("ad");
  if (it == msg.end() || !it->is_object()) return std::nullopt;
  return AdInfo{it->value("revenue", 0.0), it->value("network", std::string()), it->value("unit", std::string()),
                it->value("placement", std::string())};
}

}  // namespace

AdMediation& AdMediation::Get() {
  auto& inst = Slot();
  if (!inst) inst.reset(new AdMediation());
  return *inst;
}

void AdMediation::Reset() {
  auto& inst = Slot();
  // Jobs capture this as a raw pointer, so the worker has to be stopped before the old instance is
  // destroyed.
  if (inst) inst->Stop();
  inst.reset(new AdMediation());
}

// The explicit stop matters because worker_ is declared before the script maps and is therefore
// destroyed after them; a job still running at that point would use maps that are already gone.
AdMediation::~AdMediation() { Stop(); }

void AdMediation::Stop() { worker_.Stop(); }

void AdMediation::Record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

void AdMediation::EnsureReceiver() {
  // The object can die with its scene engine while this instance lives on, so it is checked at
  // each enqueue and created again when needed.
  if (receiver_.alive()) return;
  receiver_ = engine::SceneObject::Create(kReceiverName);
  engine::Engine::Get().DontDestroyOnLoad(*receiver_);
  receiver_->AddComponent<AdMediationReceiver>();
}

void AdMediation::Enqueue(std::function<void()> job) {
  // Done on the calling thread before the job is queued: jobs address the receiver by name and do
  // not create it themselves.
  EnsureReceiver();
  worker_.Enqueue(std::move(job));
}

void AdMediation::WaitIdle() { worker_.WaitIdle(); }

void AdMediation::HoldWorker(bool hold) { worker_.Hold(hold); }

void AdMediation::Post(const std::string& json) { engine::Engine::Get().PostMessage(kReceiverName, kReceiverMethod, json); }

void AdMediation::SetSdkKey(const std::string& key) {
  Record("SetSdkKey(" + key + ")");
  // Taken only after Record has returned, because Record locks the same non-recursive mutex and
  // would otherwise deadlock.
  std::lock_guard lock(mutex_);
  sdk_key_ = key;
}

void AdMediation::SetVerboseLogging(bool enabled) {
  Record(std::string("SetVerboseLogging(") + base::BoolText(enabled) + ")");
  std::lock_guard lock(mutex_);
  verbose_ = enabled;
}

void AdMediation::InitializeSdk() {
  Record("InitializeSdk()");
  {
    std::lock_guard lock(mutex_);
    // A repeated call is still recorded but queues nothing. The request flag is separate from
    // initialized_, which stays false until the job runs, for instance while the worker is held.
    if (init_requested_) return;
    init_requested_ = true;
  }
  Enqueue([this] {
    {
      std::lock_guard lock(mutex_);
      // Set before the message is posted, so a subscriber to the event already sees
      // IsInitialized() return true.
      initialized_ = true;
    }
    Post(Json{{"event", "SdkInitialized"}}.dump());
  });
}

bool AdMediation::IsInitialized() const {
  std::lock_guard lock(mutex_);
  return initialized_;
}

void AdMediation::Load(const std::string& unit, bool rewarded) {
  Record(std::string(rewarded ? "LoadRewardedAd(" : "LoadInterstitial(") + unit + ")");
  // The outcome is chosen when the job runs, not when the load is requested, so a script added
  // while the worker is held still applies.
  Enqueue([this, unit, rewarded] {
    LoadScript script;
    {
      std::lock_guard lock(mutex_);
      // Script queues are keyed by unit id alone, so a rewarded and an interstitial load of the
      // same id draw from one queue, although their readiness is kept apart. With an empty queue
      // the default script stands: loaded, no error.
      auto& q = load_scripts_[unit];
      if (!q.empty()) {
        script = std::move(q.front());
        q.pop_front();
      }
      // A failed load leaves the flag alone, so a unit made ready by an earlier load stays ready.
      if (script.loaded) ready_[(rewarded ? "r:" : "i:") + unit] = true;
    }
    const char* kind = rewarded ? "Rewarded" : "Interstitial";
    Json msg{{"unit", unit}};
    if (script.loaded) {
      msg["event"] = std::string(kind) + "Loaded";
      msg["ad"] = InfoJson(AdInfo{0, kDefaultNetwork, unit, ""});
    } else {
      msg["event"] = std::string(kind) + "LoadFailed";
      if (script.error) msg["error"] = ErrorJson(*script.error);
    }
    Post(msg.dump());
  });
}

bool AdMediation::IsReady(const std::string& unit, bool rewarded) {
  Record(std::string(rewarded ? "IsRewardedAdReady(" : "IsInterstitialReady(") + unit + ")");
  std::lock_guard lock(mutex_);
  auto it = ready_.find((rewarded ? "r:" : "i:") + unit);
  // Both tests are needed: a unit that was never loaded has no entry, while one that has been
  // shown has an entry set to false.
  return it != ready_.end() && it->second;
}

void AdMediation::Show(const std::string& unit, const std::optional<std::string>& placement, bool rewarded) {
  Record(std::string(rewarded ? "ShowRewardedAd(" : "ShowInterstitial(") + unit + ", " + Text(placement) + ")");
  Enqueue([this, unit, placement, rewarded] {
    bool was_ready = false;
    ShowScript script;
    {
      std::lock_guard lock(mutex_);
      auto key = (rewarded ? "r:" : "i:") + unit;
      // Reads and clears the flag under one lock, so one show uses up the readiness however many
      // loads came before. Load, Show, Show with default scripts gives a paid show and then a
      // display failure with code -23.
      was_ready = ready_[key];
      ready_[key] = false;
      auto& q = show_scripts_[unit];
      // A show that was not ready leaves its script in the queue for the next show that is.
      if (was_ready && !q.empty()) {
        script = std::move(q.front());
        q.pop_front();
      }
    }
    const std::string kind = rewarded ? "Rewarded" : "Interstitial";
    AdInfo info{script.revenue, script.network, unit, placement.value_or("")};
    if (!was_ready) {
      Post(Json{{"event", kind + "DisplayFailed"}, {"unit", unit}, {"error", ErrorJson({-23, "ad not ready"})}}.dump());
      return;
    }
    switch (script.kind) {
      // Readiness is already spent at this point, so the unit must be loaded again even though
      // nothing was displayed.
      case ShowScript::Kind::DisplayFailed: {
        Json msg{{"event", kind + "DisplayFailed"}, {"unit", unit}, {"ad", InfoJson(info)}};
        if (script.error) msg["error"] = ErrorJson(*script.error);
        Post(msg.dump());
        return;
      }
      // Posting order is the order subscribers see: revenue, then the reward for rewarded ads,
      // then hidden. withAdInfo affects the revenue message alone; the other two carry the ad info
      // regardless.
      case ShowScript::Kind::Paid: {
        Json paid{{"event", kind + "RevenuePaid"}, {"unit", unit}};
        if (script.withAdInfo) paid["ad"] = InfoJson(info);
        Post(paid.dump());
        if (rewarded)
          Post(Json{{"event", "RewardedReceivedReward"}, {"unit", unit}, {"reward", {{"label", "coins"}, {"amount", 1}}}, {"ad", InfoJson(info)}}
                   .dump());
        Post(Json{{"event", kind + "Hidden"}, {"unit", unit}, {"ad", InfoJson(info)}}.dump());
        return;
      }
      case ShowScript::Kind::CloseOnly:
        Post(Json{{"event", kind + "Hidden"}, {"unit", unit}, {"ad", InfoJson(info)}}.dump());
        return;
    }
  });
}

void AdMediation::LoadRewardedAd(const std::string& unit) { Load(unit, true); }
bool AdMediation::IsRewardedAdReady(const std::string& unit) { return IsReady(unit, true); }
void AdMediation::ShowRewardedAd(const std::string& unit, const std::optional<std::string>& placement) { Show(unit, placement, true); }
void AdMediation::LoadInterstitial(const std::string& unit) { Load(unit, false); }
bool AdMediation::IsInterstitialReady(const std::string& unit) { return IsReady(unit, false); }
void AdMediation::ShowInterstitial(const std::string& unit, const std::optional<std::string>& placement) { Show(unit, placement, false); }

void AdMediation::CreateBanner(const std::string& unit, BannerPosition position) {
  Record("CreateBanner(" + unit + ", " + (position == BannerPosition::TopCenter ? "TopCenter" : "BottomCenter") + ")");
  // The position appears in the call log but is not passed to the job, so it has no effect on the
  // events.
  Enqueue([this, unit] {
    BannerScript script;
    {
      std::lock_guard lock(mutex_);
      auto& q = banner_scripts_[unit];
      if (!q.empty()) {
        script = std::move(q.front());
        q.pop_front();
      }
    }
    if (!script.loaded) {
      Json msg{{"event", "BannerLoadFailed"}, {"unit", unit}};
      if (script.error) msg["error"] = ErrorJson(*script.error);
      Post(msg.dump());
      return;
    }
    Post(Json{{"event", "BannerLoaded"}, {"unit", unit}, {"ad", InfoJson(AdInfo{0, kDefaultNetwork, unit, ""})}}.dump());
    // Tests whether a revenue was given, not its size: a scripted 0.0 still produces the second
    // event.
    if (script.revenue)
      Post(Json{{"event", "BannerRevenuePaid"}, {"unit", unit}, {"ad", InfoJson(AdInfo{*script.revenue, kDefaultNetwork, unit, ""})}}.dump());
  });
}

void AdMediation::SetBannerBackgroundColor(const std::string& unit, AdColor c) {
  // Shortens the six decimals of std::to_string: 0.25 goes from "0.250000" to "0.25", and 1 from
  // "1.000000" through "1." to "1". The point stops the stripping, so the zero in 10 survives.
  auto num = [](float v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  };
  Record("SetBannerBackgroundColor(" + unit + ", " + num(c.r) + ", " + num(c.g) + ", " + num(c.b) + ", " + num(c.a) + ")");
}

// These three are recorded and have no further effect: no job, no event.
void AdMediation::ShowBanner(const std::string& unit) { Record("ShowBanner(" + unit + ")"); }
void AdMediation::HideBanner(const std::string& unit) { Record("HideBanner(" + unit + ")"); }
void AdMediation::ShowMediationDebugger() { Record("ShowMediationDebugger()"); }

bool AdMediation::HandleMessage(const std::string& text) {
  // With exceptions turned off, bad JSON yields a discarded value, which is not an object and so
  // falls into the warning below.
  Json msg = Json::parse(text, nullptr, false);
  if (!msg.is_object() || !msg.contains("event") || !msg["event"].is_string()) {
    engine::Log::Warning("AdMediation: unreadable message");
    return false;
  }
  const std::string event = msg["event"].get<std::string>();
  const std::string unit = msg.value("unit", std::string());
  const auto error = ReadError(msg);
  const auto info = ReadInfo(msg);
  // The names compared here are put together in Load and Show from "Rewarded" or "Interstitial"
  // plus a suffix; a changed suffix has to be changed in both places or the message ends up as
  // unknown.
  if (event == "SdkInitialized") {
    OnSdkInitializedEvent.Invoke();
  } else if (event == "RewardedLoaded") {
    OnRewardedAdLoadedEvent.Invoke(unit, info);
  } else if (event == "RewardedLoadFailed") {
    OnRewardedAdLoadFailedEvent.Invoke(unit, error);
  } else if (event == "RewardedDisplayFailed") {
    OnRewardedAdDisplayFailedEvent.Invoke(unit, error, info);
  } else if (event == "RewardedHidden") {
    OnRewardedAdHiddenEvent.Invoke(unit, info);
  } else if (event == "RewardedReceivedReward") {
    AdReward reward;
    // Without a usable reward object the event is still raised, with an empty label and amount 0.
    if (auto r = msg.find("reward"); r != msg.end() && r->is_object()) reward = {r->value("label", std::string()), IntMember(*r, "amount")};
    OnRewardedAdReceivedRewardEvent.Invoke(unit, reward, info);
  } else if (event == "RewardedRevenuePaid") {
    OnRewardedAdRevenuePaidEvent.Invoke(unit, info);
  } else if (event == "InterstitialLoaded") {
    OnInterstitialLoadedEvent.Invoke(unit, info);
  } else if (event == "InterstitialLoadFailed") {
    OnInterstitialLoadFailedEvent.Invoke(unit, error);
  } else if (event == "InterstitialDisplayFailed") {
    OnInterstitialDisplayFailedEvent.Invoke(unit, error, info);
  } else if (event == "InterstitialHidden") {
    OnInterstitialHiddenEvent.Invoke(unit, info);
  } else if (event == "InterstitialRevenuePaid") {
    OnInterstitialRevenuePaidEvent.Invoke(unit, info);
  } else if (event == "BannerLoaded") {
    OnBannerAdLoadedEvent.Invoke(unit, info);
  } else if (event == "BannerLoadFailed") {
    OnBannerAdLoadFailedEvent.Invoke(unit, error);
  } else if (event == "BannerRevenuePaid") {
    OnBannerAdRevenuePaidEvent.Invoke(unit, info);
  } else {
    engine::Log::Warning("AdMediation: unknown event " + event);
    return false;
  }
  return true;
}

// Scripts are used first in, first out, one per load: after queuing Failed and Loaded, the first
// load fails, the second succeeds and a third falls back to the default success.
void AdMediation::ScriptLoad(const std::string& unit, LoadScript script) {
  std::lock_guard lock(mutex_);
  load_scripts_[unit].push_back(std::move(script));
}
void AdMediation::ScriptShow(const std::string& unit, ShowScript script) {
  std::lock_guard lock(mutex_);
  show_scripts_[unit].push_back(std::move(script));
}
void AdMediation::ScriptBanner(const std::string& unit, BannerScript script) {
  std::lock_guard lock(mutex_);
  banner_scripts_[unit].push_back(std::move(script));
}

std::vector<std::string> AdMediation::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> AdMediation::Actions() const {
  std::vector<std::string> out;
  // Matches "Is" at position 0 only, so the readiness queries drop out while "InitializeSdk()"
  // stays. Calls() returns a copy, so the lock is not held during the loop.
  for (auto& c : Calls())
    if (c.rfind("Is", 0) != 0) out.push_back(c);
  return out;
}

void AdMediation::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::string AdMediation::SdkKey() const {
  std::lock_guard lock(mutex_);
  return sdk_key_;
}

bool AdMediation::VerboseLogging() const {
  std::lock_guard lock(mutex_);
  return verbose_;
}

void AdMediationReceiver::Awake() {
  // Looks the instance up for each message instead of capturing it, so a receiver that outlives a
  // Reset feeds the new instance.
  BindMessage(AdMediation::kReceiverMethod, [](const std::string& arg) { AdMediation::Get().HandleMessage(arg); });
}

}  // namespace services
