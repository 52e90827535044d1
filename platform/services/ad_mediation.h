#pragma once
// Stand-in of the ad-mediation SDK: rewarded ads, interstitials, banners and the mediation
// debugger, addressed by ad-unit id.
//
// Every call is recorded. Outcomes are scripted per unit id (loads succeed, shows pay
// 0.0125 USD with ad info, reward and close unless a script says otherwise). As with the real
// SDK, events come from the stand-in's own worker thread; the worker posts each one as a JSON
// message to the persistent receiver object "AdMediationReceiver", whose `HandleMessage` raises
// the typed event on the main thread at the start of the next frame.
//
//   auto& m = AdMediation::Get();
//   m.ScriptLoad("r1", AdMediation::LoadScript::Failed(AdErrorInfo{-1009, "no fill"}));
//   m.LoadRewardedAd("r1");
//   m.WaitIdle();   // the worker has posted all it owes
//   Step();         // OnRewardedAdLoadFailedEvent runs
//
// Main-thread calls only, except the readiness queries, which are thread-safe.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/service_worker.h"

#include "engine/delegate.h"
#include "engine/object.h"
#include "engine/scene.h"

namespace services {

struct AdErrorInfo {
  int32_t code = 0;
  std::string message;
};

struct AdInfo {
  double revenue = 0;
  std::string network;
  std::string unit;
  std::string placement;
};

struct AdReward {
  std::string label;
  int32_t amount = 0;
};

enum class BannerPosition { TopCenter, BottomCenter };

struct AdColor {
  float r = 0, g = 0, b = 0, a = 0;
};

class AdMediation {
 public:
  static constexpr const char* kReceiverName = "AdMediationReceiver";
  static constexpr const char* kReceiverMethod = "HandleMessage";
  static constexpr const char* kDefaultNetwork = "SampleNetwork";
  static constexpr double kDefaultRevenue = 0.0125;

  // The outcome of one load.
  struct LoadScript {
    bool loaded = true;
    std::optional<AdErrorInfo> error;  // failed loads only
    static LoadScript Loaded() { return {}; }
    static LoadScript Failed(std::optional<AdErrorInfo> error = std::nullopt) { return {false, std::move(error)}; }
  };
  // The outcome of one show.
  struct ShowScript {
    enum class Kind {
      Paid,           // revenue report (with `ad` or without), then the reward (rewarded ads), then hidden
      DisplayFailed,  // display failed with `error` (or none)
      CloseOnly,      // hidden, nothing else
    };
    Kind kind = Kind::Paid;
    std::optional<AdErrorInfo> error;
    bool withAdInfo = true;
    double revenue = kDefaultRevenue;
    std::string network = kDefaultNetwork;
    static ShowScript Pays(double revenue = kDefaultRevenue, std::string network = kDefaultNetwork) {
      ShowScript s;
      s.revenue = revenue;
      s.network = std::move(network);
      return s;
    }
    static ShowScript PaysWithoutAdInfo() {
      ShowScript s;
      s.withAdInfo = false;
      return s;
    }
    static ShowScript DisplayFailed(std::optional<AdErrorInfo> error = std::nullopt) {
      ShowScript s;
      s.kind = Kind::DisplayFailed;
      s.error = std::move(error);
      return s;
    }
    static ShowScript CloseOnly() {
      ShowScript s;
      s.kind = Kind::CloseOnly;
      return s;
    }
  };
  // The outcome of a banner's creation: loaded (with a revenue report when `revenue` is set) or
  // failed.
  struct BannerScript {
    bool loaded = true;
    std::optional<AdErrorInfo> error;
    std::optional<double> revenue;
  };

  static AdMediation& Get();
  // Joins the worker and forgets scripts, recorded calls, readiness, subscribers and the
  // initialised state (a fresh process; tests). Call before the engine is reset.
  static void Reset();

  ~AdMediation();
  AdMediation(const AdMediation&) = delete;
  AdMediation& operator=(const AdMediation&) = delete;

  // ---- the SDK's operations ----
  void SetSdkKey(const std::string& key);
  void SetVerboseLogging(bool enabled);
  // Raises OnSdkInitializedEvent once, on the first call.
  void InitializeSdk();
  bool IsInitialized() const;

  void LoadRewardedAd(const std::string& unit);
  bool IsRewardedAdReady(const std::string& unit);
  void ShowRewardedAd(const std::string& unit, const std::optional<std::string>& placement);
  void LoadInterstitial(const std::string& unit);
  bool IsInterstitialReady(const std::string& unit);
  void ShowInterstitial(const std::string& unit, const std::optional<std::string>& placement);

  void CreateBanner(const std::string& unit, BannerPosition position);
  void SetBannerBackgroundColor(const std::string& unit, AdColor color);
  void ShowBanner(const std::string& unit);
  void HideBanner(const std::string& unit);
  void ShowMediationDebugger();

  // ---- events, raised on the main thread by the receiver ----
  using InfoEvent = engine::Event<void(const std::string&, const std::optional<AdInfo>&)>;
  using ErrorEvent = engine::Event<void(const std::string&, const std::optional<AdErrorInfo>&)>;
  using DisplayErrorEvent = engine::Event<void(const std::string&, const std::optional<AdErrorInfo>&, const std::optional<AdInfo>&)>;
  using RewardEvent = engine::Event<void(const std::string&, const AdReward&, const std::optional<AdInfo>&)>;

  engine::Event<void()> OnSdkInitializedEvent;
  InfoEvent OnRewardedAdLoadedEvent;
  ErrorEvent OnRewardedAdLoadFailedEvent;
  DisplayErrorEvent OnRewardedAdDisplayFailedEvent;
  InfoEvent OnRewardedAdHiddenEvent;
  RewardEvent OnRewardedAdReceivedRewardEvent;
  InfoEvent OnRewardedAdRevenuePaidEvent;
  InfoEvent OnInterstitialLoadedEvent;
  ErrorEvent OnInterstitialLoadFailedEvent;
  DisplayErrorEvent OnInterstitialDisplayFailedEvent;
  InfoEvent OnInterstitialHiddenEvent;
  InfoEvent OnInterstitialRevenuePaidEvent;
  InfoEvent OnBannerAdLoadedEvent;
  ErrorEvent OnBannerAdLoadFailedEvent;
  InfoEvent OnBannerAdRevenuePaidEvent;

  // The receiver's entry: one posted JSON message, raised as its typed event. False (with a
  // warning) for a message it cannot read.
  bool HandleMessage(const std::string& json);

  // ---- scripting and inspection (tests, the host) ----
  void ScriptLoad(const std::string& unit, LoadScript script);
  void ScriptShow(const std::string& unit, ShowScript script);
  void ScriptBanner(const std::string& unit, BannerScript script);
  // Every call so far, as "Operation(arg, arg)"; a missing placement reads "null".
  std::vector<std::string> Calls() const;
  // The calls without the readiness queries.
  std::vector<std::string> Actions() const;
  void ClearCalls();
  std::string SdkKey() const;
  bool VerboseLogging() const;
  // Returns once the worker has posted everything it owes (at once while it is held).
  void WaitIdle();
  // A held worker takes no new work: what the calls owe waits until the hold ends.
  void HoldWorker(bool hold);

 private:
  AdMediation() = default;
  void Record(std::string call);
  void Enqueue(std::function<void()> job);
  void EnsureReceiver();
  void Post(const std::string& json);
  void Stop();
  void Load(const std::string& unit, bool rewarded);
  void Show(const std::string& unit, const std::optional<std::string>& placement, bool rewarded);
  bool IsReady(const std::string& unit, bool rewarded);

  mutable std::mutex mutex_;
  ServiceWorker worker_;

  std::vector<std::string> calls_;
  std::map<std::string, std::deque<LoadScript>> load_scripts_;
  std::map<std::string, std::deque<ShowScript>> show_scripts_;
  std::map<std::string, std::deque<BannerScript>> banner_scripts_;
  // Ready units, keyed "r:" or "i:" + unit id.
  std::map<std::string, bool> ready_;
  bool initialized_ = false;
  bool init_requested_ = false;
  std::string sdk_key_;
  bool verbose_ = false;

  engine::Ref<engine::SceneObject> receiver_;
};

// The persistent receiver's component: its message method hands the text to the stand-in.
class AdMediationReceiver : public engine::Component {
 public:
  void Awake() override;
};

}  // namespace services
