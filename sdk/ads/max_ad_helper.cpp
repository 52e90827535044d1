/*
 * Drives rewarded, interstitial and banner ads through the mediation SDK singleton. Once ZarnSDK
 * is inited it starts the mediation SDK, whose ready event subscribes the handlers and loads the
 * configured units. A show stores its callback and placement on a unit, then plays it or loads it
 * with play-on-load set; mediation events come back by unit id, find the same unit, and play,
 * retry, reload or answer the callback. The obstruction flag goes up in Play and down when a
 * result or a close arrives. Subscriptions are not removed, so handlers check a weak token before
 * touching the helper.
 */
#include "sdk/ads/max_ad_helper.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/bool_text.h"
#include "engine/log.h"
#include "engine/routine.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

namespace {

using services::AdErrorInfo;
using services::AdInfo;
using services::AdMediation;


std::string InfoText(const AdInfo& i) {
  return fmt::format("[AdInfo:Revenue={}, NetworkName={}, AdUnitIdentifier={}, Placement={}]", i.revenue, i.network, i.unit, i.placement);
}

// The action is held by value in the coroutine frame, because the caller's own object is gone by
// the next frame.
engine::Routine NextFrameCall(std::function<void()> p_action) {
  co_await engine::NextFrame{};
  if (p_action) p_action();
}

}  // namespace

// ---- AdUnit ----

bool MaxAdHelper::AdUnit::is_loaded() const {
  auto& m = AdMediation::Get();
  return is_reward_ ? m.IsRewardedAdReady(ad_uid_) : m.IsInterstitialReady(ad_uid_);
}

void MaxAdHelper::AdUnit::Load(bool p_play_onload) {
  // A set flag means an earlier show still waits on its load, so no second request is sent. A
  // second show in that time still counts: ShowForPlacement has already replaced the callback and
  // placement, and the pending load will play with those. A silent load leaves the flag false and
  // so does not block a later one.
  if (play_onload_) {
    engine::Log::Warning("ZarnSDK.Ad.AdUnit.Load but is loading.");
    return;
  }
  engine::Log::Info(fmt::format("{0}.Load: id = {1}, reward = {2}, play = {3}", TAG, ad_uid_, base::BoolText(is_reward_), base::BoolText(p_play_onload)));
  is_played_ = false;
  play_onload_ = p_play_onload;
  if (is_reward_)
    AdMediation::Get().LoadRewardedAd(ad_uid_);
  else
    AdMediation::Get().LoadInterstitial(ad_uid_);
}

void MaxAdHelper::AdUnit::Play() {
  if (!is_loaded()) return;
  // Raised before the mediation SDK is asked to show; OnPlayCallback and the two hidden handlers
  // lower it again.
  helper_->SetObstructed(true);
  failed_count = 0;
  // Cleared here so that the reload after the ad closes passes the guard in Load.
  play_onload_ = false;
  is_played_ = true;
  engine::Log::Info("ZarnSDK.Ad.AdUnit.Play:" + ad_uid_);
  if (is_reward_)
    AdMediation::Get().ShowRewardedAd(ad_uid_, placement);
  else
    AdMediation::Get().ShowInterstitial(ad_uid_, placement);
}

void MaxAdHelper::AdUnit::OnPlayCallback(bool p_succ) {
  engine::Log::Info(fmt::format("{0}.Callback:{1}, {2}", TAG, ad_uid_, base::BoolText(p_succ)));
  helper_->SetObstructed(false);
  // Cleared before the callback runs: a show started inside it may call Load(true), and that new
  // flag has to survive. The stored callback is not reset, so a later result for the same unit
  // calls it again unless another show has replaced it.
  play_onload_ = false;
  if (callback) {
    auto cb = callback;  // the callback may start a new show, which replaces it
    cb(p_succ);
  }
}

// ---- BannerAd ----

void MaxAdHelper::BannerAd::Show() {
  auto& m = AdMediation::Get();
  // The banner is created on the first show, at the position given to the constructor; later shows
  // and hides reuse it, so its place on screen does not change.
  if (!inited_) {
    inited_ = true;
    m.CreateBanner(ad_uid_, is_top_ ? services::BannerPosition::TopCenter : services::BannerPosition::BottomCenter);
    m.SetBannerBackgroundColor(ad_uid_, services::AdColor{0, 0, 0, 1});
  }
  is_show_ = true;
  m.ShowBanner(ad_uid_);
}

void MaxAdHelper::BannerAd::Hide() {
  is_show_ = false;
  AdMediation::Get().HideBanner(ad_uid_);
}

// ---- MaxAdHelper ----

MaxAdHelper::MaxAdHelper(const engine::Ref<ZarnSDK>&) {
  // This is a copy, so later changes to the config object do not reach the helper. Without a
  // config, config_ stays as default-constructed.
  if (auto cfg = GetConfig()) config_ = cfg->AdAndroid;
  // An init that is already over is handled directly instead of waiting for its event. The event's
  // bool is ignored, so the ads start whether the SDK's init succeeded or failed.
  if (ZarnSDK::IsInited()) {
    OnInit();
  } else {
    // The lambda keeps a raw `this`, which is used only after the weak token shows that the helper
    // still exists.
    std::weak_ptr<int> alive = alive_;
    ZarnSDK::OnInited += [this, alive](bool) {
      if (alive.lock()) OnInit();
    };
  }
}

MaxAdHelper::~MaxAdHelper() = default;

void MaxAdHelper::OnInit() {
  engine::Log::Info(fmt::format("{0}.InitSdk:{1}", TAG, config_.ToString()));
  auto& m = AdMediation::Get();
  std::weak_ptr<int> alive = alive_;
  // Subscribed before InitializeSdk so that the ready event has a listener. The key and the log
  // setting are handed over before the start too; an empty key is not passed on.
  m.OnSdkInitializedEvent += [this, alive] {
    if (alive.lock()) OnSdkInited();
  };
  if (auto cfg = GetConfig(); cfg && !cfg->MaxSdkKey.empty()) m.SetSdkKey(cfg->MaxSdkKey);
  m.SetVerboseLogging(ZarnSDK::IsVerboseLog());
  m.InitializeSdk();
}

void MaxAdHelper::OnSdkInited() {
  engine::Log::Info("ZarnSDK.Ad.Inited.");
  // Handlers and first loads come before SetInited, so when OnInited fires the configured video
  // units already exist and their loads have been requested.
  InitReward();
  InitInsert();
  InitBanner();
  SetInited();
}

void MaxAdHelper::InitReward() {
  auto& m = AdMediation::Get();
  std::weak_ptr<int> alive = alive_;
  // The handlers go in before the first Load below, so its result finds a listener. The bool names
  // the kind of ad for the log text, and for GetUnit when the id has no unit yet.
  m.OnRewardedAdLoadedEvent += [this, alive](const std::string& id, const std::optional<AdInfo>&) {
    if (alive.lock()) OnLoaded(id, true);
  };
  m.OnRewardedAdLoadFailedEvent += [this, alive](const std::string& id, const std::optional<AdErrorInfo>& e) {
    if (alive.lock()) OnLoadFailed(id, e, true);
  };
  m.OnRewardedAdDisplayFailedEvent += [this, alive](const std::string& id, const std::optional<AdErrorInfo>& e, const std::optional<AdInfo>&) {
    if (alive.lock()) OnDisplayFailed(id, e, true);
  };
  m.OnRewardedAdHiddenEvent += [this, alive](const std::string& id, const std::optional<AdInfo>&) {
    if (alive.lock()) OnRewardHidden(id);
  };
  m.OnRewardedAdReceivedRewardEvent += [this, alive](const std::string& id, const services::AdReward&, const std::optional<AdInfo>&) {
    if (alive.lock()) OnRewardReceived(id);
  };
  m.OnRewardedAdRevenuePaidEvent += [this, alive](const std::string& id, const std::optional<AdInfo>& i) {
    if (alive.lock()) OnRevenuePaid(id, i);
  };
  if (config_.HasRewardAd()) GetUnit(config_.RewardUnitId, true).Load(false);
}

void MaxAdHelper::InitInsert() {
  auto& m = AdMediation::Get();
  std::weak_ptr<int> alive = alive_;
  // The same wiring as for rewarded ads without a reward event: for an interstitial the close
  // itself counts as success.
  m.OnInterstitialLoadedEvent += [this, alive](const std::string& id, const std::optional<AdInfo>&) {
    if (alive.lock()) OnLoaded(id, false);
  };
  m.OnInterstitialLoadFailedEvent += [this, alive](const std::string& id, const std::optional<AdErrorInfo>& e) {
    if (alive.lock()) OnLoadFailed(id, e, false);
  };
  m.OnInterstitialDisplayFailedEvent += [this, alive](const std::string& id, const std::optional<AdErrorInfo>& e, const std::optional<AdInfo>&) {
    if (alive.lock()) OnDisplayFailed(id, e, false);
  };
  m.OnInterstitialHiddenEvent += [this, alive](const std::string& id, const std::optional<AdInfo>&) {
    if (alive.lock()) OnInsertHidden(id);
  };
  m.OnInterstitialRevenuePaidEvent += [this, alive](const std::string& id, const std::optional<AdInfo>& i) {
    if (alive.lock()) OnRevenuePaid(id, i);
  };
  if (config_.HasInsertAd()) GetUnit(config_.InsertUnitId, false).Load(false);
}

void MaxAdHelper::InitBanner() {
  auto& m = AdMediation::Get();
  std::weak_ptr<int> alive = alive_;
  // Only events are wired here. A banner is created by the first ShowBanner for its id, so the
  // configured one is not loaded in advance.
  m.OnBannerAdLoadedEvent += [this, alive](const std::string& id, const std::optional<AdInfo>&) {
    if (alive.lock()) OnBannerLoaded(id);
  };
  m.OnBannerAdLoadFailedEvent += [this, alive](const std::string& id, const std::optional<AdErrorInfo>& e) {
    if (alive.lock()) OnBannerLoadFailed(id, e);
  };
  m.OnBannerAdRevenuePaidEvent += [this, alive](const std::string& id, const std::optional<AdInfo>& i) {
    if (alive.lock()) OnRevenuePaid(id, i);
  };
}

MaxAdHelper::AdUnit& MaxAdHelper::GetUnit(const std::string& p_uid, bool p_is_reward) {
  auto it = video_ads_.find(p_uid);
  // The kind is fixed when the unit is made, and p_is_reward is ignored for a known id. An id
  // first loaded as rewarded therefore plays as rewarded even through ShowInsert. The map holds
  // pointers to units and erases none, so the returned reference stays valid for the helper's
  // life.
  if (it == video_ads_.end()) it = video_ads_.emplace(p_uid, std::make_unique<AdUnit>(this, p_uid, p_is_reward)).first;
  return *it->second;
}

MaxAdHelper::BannerAd* MaxAdHelper::GetBanner(const std::string& p_uid, bool p_auto_create, bool p_is_top) {
  auto it = banner_ads_.find(p_uid);
  // An existing banner is returned as it is, so p_is_top matters only on creation. Queries and
  // hides pass false for p_auto_create and get null for an unknown id.
  if (it != banner_ads_.end()) return it->second.get();
  if (!p_auto_create) return nullptr;
  return banner_ads_.emplace(p_uid, std::make_unique<BannerAd>(p_uid, p_is_top)).first->second.get();
}

const MaxAdHelper::AdUnit* MaxAdHelper::FindUnit(const std::string& p_ad_uid) const {
  auto it = video_ads_.find(p_ad_uid);
  return it == video_ads_.end() ? nullptr : it->second.get();
}

const MaxAdHelper::BannerAd* MaxAdHelper::FindBanner(const std::string& p_ad_uid) const {
  auto it = banner_ads_.find(p_ad_uid);
  return it == banner_ads_.end() ? nullptr : it->second.get();
}

std::optional<std::string> MaxAdHelper::UnitId(const std::string& p_ad_uid, const std::string& p_configured, const char* p_operation) {
  // A non-empty argument wins: "" with "r1" configured gives "r1", while "r9" gives "r9" whatever
  // is configured.
  const std::string& id = p_ad_uid.empty() ? p_configured : p_ad_uid;
  if (id.empty()) {
    engine::Log::Warning(fmt::format("{0}.{1}: no ad unit id.", TAG, p_operation));
    return std::nullopt;
  }
  return id;
}

void MaxAdHelper::RefuseShow(ResultCallback p_callback) {
  if (!p_callback) return;
  auto sdk = ZarnSDK::Instance();
  // The routine needs the SDK component to run on; without one the callback is dropped, not called
  // at once.
  if (!sdk.alive()) return;
  sdk->StartRoutine(NextFrameCall([cb = std::move(p_callback)] { cb(false); }));
}

void MaxAdHelper::ShowConsole() {
  if (IsInited()) AdMediation::Get().ShowMediationDebugger();
}

bool MaxAdHelper::IsRewardLoaded(const std::string& p_ad_uid) {
  // Before the mediation SDK is up this returns without creating a unit. Afterwards a query for an
  // unknown id creates one through GetUnit, but starts no load.
  if (!IsInited()) return false;
  auto id = UnitId(p_ad_uid, config_.RewardUnitId, "IsRewardLoaded");
  return id && GetUnit(*id, true).is_loaded();
}

void MaxAdHelper::ShowReward(ResultCallback p_callback) { ShowRewardForPlacement("", std::nullopt, std::move(p_callback)); }
void MaxAdHelper::ShowReward(const std::string& p_ad_uid, ResultCallback p_callback) {
  ShowRewardForPlacement(p_ad_uid, std::nullopt, std::move(p_callback));
}
void MaxAdHelper::ShowRewardForPlacement(const Placement& p_placement, ResultCallback p_callback) {
  ShowRewardForPlacement("", p_placement, std::move(p_callback));
}
void MaxAdHelper::ShowRewardForPlacement(const std::string& p_ad_uid, const Placement& p_placement, ResultCallback p_callback) {
  ShowForPlacement(p_ad_uid, p_placement, std::move(p_callback), true);
}

bool MaxAdHelper::IsInsertLoaded(const std::string& p_ad_uid) {
  if (!IsInited()) return false;
  auto id = UnitId(p_ad_uid, config_.InsertUnitId, "IsInsertLoaded");
  return id && GetUnit(*id, false).is_loaded();
}

void MaxAdHelper::ShowInsert(ResultCallback p_callback) { ShowInsertForPlacement("", std::nullopt, std::move(p_callback)); }
void MaxAdHelper::ShowInsert(const std::string& p_ad_uid, ResultCallback p_callback) {
  ShowInsertForPlacement(p_ad_uid, std::nullopt, std::move(p_callback));
}
void MaxAdHelper::ShowInsertForPlacement(const Placement& p_placement, ResultCallback p_callback) {
  ShowInsertForPlacement("", p_placement, std::move(p_callback));
}
void MaxAdHelper::ShowInsertForPlacement(const std::string& p_ad_uid, const Placement& p_placement, ResultCallback p_callback) {
  ShowForPlacement(p_ad_uid, p_placement, std::move(p_callback), false);
}

// Common path of the show overloads. IsInited is not checked, so a show before the mediation SDK
// is ready is still passed on to it.
void MaxAdHelper::ShowForPlacement(const std::string& p_ad_uid, const Placement& p_placement, ResultCallback p_callback, bool p_reward) {
  auto id = p_reward ? UnitId(p_ad_uid, config_.RewardUnitId, "ShowRewardForPlacement")
                     : UnitId(p_ad_uid, config_.InsertUnitId, "ShowInsertForPlacement");
  if (!id) {
    RefuseShow(std::move(p_callback));
    return;
  }
  AdUnit& unit = GetUnit(*id, p_reward);
  // Callback and placement are stored before playing or loading, since Play reads the placement
  // from the unit and the result handlers read the callback from it.
  unit.callback = std::move(p_callback);
  unit.placement = p_placement;
  if (unit.is_loaded())
    unit.Play();
  else
    unit.Load(true);
}

bool MaxAdHelper::IsBannerShow(const std::string& p_ad_uid) {
  // UnitId is not used here, so an empty id gives no warning. ShowBanner refuses empty ids, so no
  // banner is stored under one and the lookup yields null.
  const std::string& id = p_ad_uid.empty() ? config_.BannerUnitId : p_ad_uid;
  auto* banner = GetBanner(id, false, false);
  return banner && banner->is_show();
}

void MaxAdHelper::ShowBanner(const std::string& p_ad_uid, bool p_top) {
  auto id = UnitId(p_ad_uid, config_.BannerUnitId, "ShowBanner");
  if (!id) return;
  GetBanner(*id, true, p_top)->Show();
}

void MaxAdHelper::HideBanner(const std::string& p_ad_uid) {
  const std::string& id = p_ad_uid.empty() ? config_.BannerUnitId : p_ad_uid;
  if (auto* banner = GetBanner(id, false, false)) banner->Hide();
}

// ---- mediation events ----

void MaxAdHelper::OnLoaded(const std::string& p_id, bool p_reward) {
  engine::Log::Info(p_reward ? "ZarnSDK.Ad.Reward Ad loaded." : "ZarnSDK.Ad.Insert Ad loaded.");
  AdUnit& unit = GetUnit(p_id, p_reward);
  // A successful load restarts the retry delays at 2 s. The ad is shown at once only when a show
  // is waiting; a silent load just leaves it ready.
  unit.failed_count = 0;
  if (unit.play_onload()) unit.Play();
}

void MaxAdHelper::OnLoadFailed(const std::string& p_id, const std::optional<AdErrorInfo>& p_error, bool p_reward) {
  AdUnit& unit = GetUnit(p_id, p_reward);
  unit.failed_count += 1;
  const char* kind = p_reward ? "Reward" : "Insert";
  if (p_error) {
    // OnFailed is raised before the warning is logged, and only when the mediation SDK supplied
    // error details.
    SendFailed(p_id, p_error->code, p_error->message);
    engine::Log::Warning(
        fmt::format("{0}.{5} Ad({1}) load failed\xEF\xBC\x9A count = {2}, {3}, {4}", TAG, p_id, unit.failed_count, p_error->code, p_error->message, kind));
  } else {
    engine::Log::Warning(fmt::format("{0}.{3} Ad({1}) load failed\xEF\xBC\x9A count = {2}", TAG, p_id, unit.failed_count, kind));
  }
  // A waiting show is answered false now instead of being held over the retries. This also clears
  // the flag, so the retry is normally a silent load.
  if (unit.play_onload()) unit.OnPlayCallback(false);
  // The count was raised above, so the first failure waits 2 s and the third 8 s. The cap at 6
  // keeps the seventh and later ones at 64 s.
  const float delay = powf(2.0f, static_cast<float>(std::min(6, unit.failed_count)));
  std::weak_ptr<int> alive = alive_;
  AdUnit* target = &unit;  // units live as long as their helper
  Invoke(
      [alive, target] {
        // If a new show is waiting by then, it has already requested its own load, and the guard
        // in Load drops this one.
        if (alive.lock()) target->Load();
      },
      delay);
}

void MaxAdHelper::OnDisplayFailed(const std::string& p_id, const std::optional<AdErrorInfo>& p_error, bool p_reward) {
  AdUnit& unit = GetUnit(p_id, p_reward);
  const char* kind = p_reward ? "Reward" : "Insert";
  if (p_error) {
    engine::Log::Warning(fmt::format("{0}.{4} Ad({1}) display failed:{2}, {3}.", TAG, p_id, p_error->code, p_error->message, kind));
    // Here the warning is logged first and OnFailed follows, the reverse of OnLoadFailed.
    SendFailed(p_id, p_error->code, p_error->message);
  } else {
    engine::Log::Warning(fmt::format("ZarnSDK.Ad.{0} Ad({1}) display failed.", kind, p_id));
  }
  // The reload comes before the callback. In the other order, a callback that starts a waiting
  // show on this unit would make this Load stop at the guard with a warning.
  unit.Load(false);
  unit.OnPlayCallback(false);
}

void MaxAdHelper::OnRewardHidden(const std::string& p_id) {
  engine::Log::Info("ZarnSDK.Ad.Reward Ad closed.");
  // After a reward this changes nothing, because OnPlayCallback has already lowered the flag.
  // Without a reward it is what ends the obstruction, and the callback is not called.
  SetObstructed(false);
  GetUnit(p_id, true).Load(false);
}

void MaxAdHelper::OnInsertHidden(const std::string& p_id) {
  engine::Log::Info("ZarnSDK.Ad.Insert Ad closed.");
  SetObstructed(false);
  AdUnit& unit = GetUnit(p_id, false);
  // Reload first and answer last, for the same reason as in OnDisplayFailed.
  unit.Load(false);
  unit.OnPlayCallback(true);
}

void MaxAdHelper::OnRewardReceived(const std::string& p_id) {
  engine::Log::Info("ZarnSDK.Ad.Reward Ad received reward.");
  // The success answer is given when the reward arrives, without waiting for the close; the reload
  // is left to OnRewardHidden.
  GetUnit(p_id, true).OnPlayCallback(true);
}

void MaxAdHelper::OnBannerLoaded(const std::string&) { engine::Log::Info("ZarnSDK.Ad.Banner Ad loaded."); }

void MaxAdHelper::OnBannerLoadFailed(const std::string& p_id, const std::optional<AdErrorInfo>& p_error) {
  // A failed banner is reported and logged, but no retry is scheduled here.
  if (p_error) {
    SendFailed(p_id, p_error->code, p_error->message);
    engine::Log::Warning(fmt::format("{0}.Banner Ad({1}) load failed\xEF\xBC\x9A {2}, {3}", TAG, p_id, p_error->code, p_error->message));
  } else {
    engine::Log::Warning("ZarnSDK.Ad.Banner Ad(" + p_id + ") load failed");
  }
}

void MaxAdHelper::OnRevenuePaid(const std::string& p_id, const std::optional<AdInfo>& p_info) {
  // Shared by the three ad kinds. A report without ad info has no amount to pass on, so it
  // produces neither a log line nor an event.
  if (!p_info) return;
  engine::Log::Info(fmt::format("{0}.Ad({1}) paid:{2}", TAG, p_id, InfoText(*p_info)));
  auto info = std::make_shared<AdPaidInfo>();
  info->sdk_type = AdSdkType::ApplivinMax;
  info->amount = p_info->revenue;
  // The currency is set here and not read from the report.
  info->currency = "USD";
  info->network_name = p_info->network;
  info->ad_identifier = p_info->unit;
  info->placement = p_info->placement;
  SendPaid(info);
}

}  // namespace com::zarn::sdk
