#pragma once
// A background request loop for full-screen ads, independent of the SDK's ad service. Each ad
// source is a driver; a wrapped driver gives a source its own request loop (re-requests after
// failures, timeouts, expiry and each show); a combined driver puts keyed sources behind one
// driver and picks by priority or weighted chance from a short configuration text ("M",
// "M70,X30"); an adapter adds a callback router and shields the caller from exceptions; a
// placeholder adapter answers for the real one until the component exists.
//
// Dormant here: nothing adds the component, so `isInitialized()` is false and the getters
// return placeholders that report nothing loaded. Once a component is added (its wake installs
// it as `inst`; whoever adds it sets `config`), the first getter call builds the real adapter and
// its loops start.
//
// Ownership runs down: component -> adapter -> combined driver -> wrapped driver -> source and
// loop; every back-reference (callbacks, loop actions) is weak. Sources may report from any
// thread: the wrapped driver only enqueues on the component's queue, which it keeps alive, and
// the component runs one queued action per frame.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/object.h"
#include "engine/scene.h"

namespace com::zarn::sdk {

class AdsRequestHelper : public engine::Component {
 public:
  // ---- interfaces ----
  class AdsDriver {
   public:
    virtual ~AdsDriver() = default;
    virtual bool isLoaded() = 0;
    virtual bool isBusy() = 0;
    virtual bool isPlaying() = 0;
    virtual bool Show() = 0;
  };

  // Reports of a driver; `sender` names the reporting driver for the call's duration.
  class AdsCallback {
   public:
    virtual ~AdsCallback() = default;
    virtual void onRequest(AdsDriver* sender, const std::string& networkName) = 0;
    virtual void onLoad(AdsDriver* sender, const std::string& networkName) = 0;
    virtual void onFail(AdsDriver* sender, const std::string& msg) = 0;
    virtual void onOpen(AdsDriver* sender, const std::string& networkName) = 0;
    virtual void onClose(AdsDriver* sender, const std::string& networkName) = 0;
    virtual void onClick(AdsDriver* sender, const std::string& networkName) = 0;
    virtual void onReward(AdsDriver* sender, const std::string& networkName) = 0;
  };
  using CallbackPtr = std::shared_ptr<AdsCallback>;

  class CallbackManager {
   public:
    virtual ~CallbackManager() = default;
    virtual void AddCallback(const CallbackPtr& callback) = 0;
    virtual void RemoveCallback(const CallbackPtr& callback) = 0;
  };

  class AdsAdapter : public AdsDriver, public CallbackManager {
   public:
    using AdsDriver::Show;
    virtual bool Show(const CallbackPtr& enabledCallback) = 0;
    virtual void UpdateConfig(const std::optional<std::string>& config) = 0;
  };

  // ---- data ----
  struct AdsConfiguration {
    std::string admobApp, admobInterstitial, admobRewarded, mopubApp, mopubInterstitial, mopubRewarded;
  };

  // The main-thread queue: any thread enqueues, the frame step runs one action per call.
  class MsgQueue {
   public:
    void Run(std::function<void()> action);
    void Update();
    size_t Count() const;

   private:
    mutable std::mutex lock_;
    std::deque<std::function<void()>> _executionQueue;
  };

  class RequestLoop {
   public:
    enum class Status { UNINITIALIZED = 0, REQUESTING = 1, FAILED = 2, LOADED = 3, SHOWING = 4 };
    static constexpr float MIN_REQUEST_INTERVAL = 10;
    static constexpr float MAX_REQUEST_INTERVAL = 600;
    static constexpr float MAX_LOADED_INTERVAL = 300;
    static constexpr float MAX_SHOW_INTERVAL = 300;

    using DoRequest = std::function<void()>;
    using CheckLoaded = std::function<bool()>;
    using ReportError = std::function<void(const std::string&)>;

    RequestLoop(DoRequest doRequest, CheckLoaded checkLoaded, ReportError reportError)
        : doRequest(std::move(doRequest)), checkLoaded(std::move(checkLoaded)), reportError(std::move(reportError)) {}

    void Init() { Request(); }
    void onLoad();
    void onFail() { status = Status::FAILED; }
    void onOpen();
    void onClose() { Request(); }
    bool isLoaded() const { return status == Status::LOADED; }
    void checkRequest();
    // The same with the frame's real time already read (the frame step reads it once).
    void checkRequest(float now);

    float lastRequestTime = 0;
    float lastLoadedTime = 0;
    Status status = Status::UNINITIALIZED;
    DoRequest doRequest;
    CheckLoaded checkLoaded;
    ReportError reportError;

   private:
    void Request();
  };

  // ---- drivers ----
  class BaseDriver : public AdsDriver, public std::enable_shared_from_this<BaseDriver> {
   public:
    virtual void Init(const CallbackPtr& callback) = 0;
    virtual void doRequest() = 0;
    virtual std::string getName() = 0;
    virtual void updateConfig(const std::optional<std::string>& config) { (void)config; }
    void LogFunc(std::string_view log);

    std::string adUnitId;
    std::weak_ptr<AdsCallback> callback;

   protected:
    // This driver as the callback its sources report to.
    CallbackPtr SelfCallback();
  };
  using DriverPtr = std::shared_ptr<BaseDriver>;

  class MopubInterstitialDriver : public BaseDriver {
   public:
    void Init(const CallbackPtr&) override {}
    bool isLoaded() override { return loaded; }
    bool isBusy() override { return busy; }
    bool isPlaying() override { return playing; }
    bool Show() override;
    void doRequest() override;
    std::string getName() override { return "MopubInterstitialDriver"; }
    bool playing = false, busy = false, loaded = false;
  };

  class MopubRewardedDriver : public BaseDriver {
   public:
    void Init(const CallbackPtr&) override {}
    bool isLoaded() override { return false; }
    bool isBusy() override { return busy; }
    bool isPlaying() override { return playing; }
    bool Show() override { return false; }
    void doRequest() override {}
    std::string getName() override { return "MopubRewardedDriver"; }
    bool playing = false, busy = false, loaded = false;
  };

  // One source with its request loop; the source's reports move to the main thread.
  class WrappedDriver : public BaseDriver, public AdsCallback {
   public:
    explicit WrappedDriver(DriverPtr driver) : driver(std::move(driver)) {}
    void Init(const CallbackPtr& callback) override;
    bool isLoaded() override { return driver->isLoaded(); }
    bool isBusy() override { return driver->isBusy(); }
    bool isPlaying() override { return driver->isPlaying(); }
    bool Show() override;
    void doRequest() override;
    std::string getName() override { return driver->getName() + "+WrappedDriver"; }
    void reportError(const std::string& error) { onFail(this, error); }

    void onRequest(AdsDriver* sender, const std::string& networkName) override;
    void onLoad(AdsDriver* sender, const std::string& networkName) override;
    void onFail(AdsDriver* sender, const std::string& msg) override;
    void onOpen(AdsDriver* sender, const std::string& networkName) override;
    void onClose(AdsDriver* sender, const std::string& networkName) override;
    void onClick(AdsDriver* sender, const std::string& networkName) override;
    void onReward(AdsDriver* sender, const std::string& networkName) override;

    DriverPtr driver;
    std::shared_ptr<RequestLoop> loop;
    std::shared_ptr<MsgQueue> queue;

   private:
    // Enqueues `forward` (called with this driver's callback) and then `after` on the main thread.
    void Forward(std::function<void(AdsCallback&, AdsDriver*)> forward, void (RequestLoop::*after)());
  };

  // Keyed sources behind one driver.
  class CombinedDriver : public BaseDriver, public AdsCallback {
   public:
    enum class Strategy { PRIORITIZED = 0, RANDOM = 1 };
    using DriverMap = std::map<char, DriverPtr>;

    explicit CombinedDriver(std::shared_ptr<DriverMap> driverList) : driverList(std::move(driverList)) {}
    void Init(const CallbackPtr& callback) override;
    bool isLoaded() override;
    bool isBusy() override;
    bool isPlaying() override;
    bool Show() override;
    void doRequest() override;
    std::string getName() override { return "CombinedDriver"; }
    void updateConfig(const std::optional<std::string>& config) override;

    void onRequest(AdsDriver* sender, const std::string& networkName) override;
    void onLoad(AdsDriver* sender, const std::string& networkName) override;
    void onFail(AdsDriver* sender, const std::string& msg) override;
    void onOpen(AdsDriver* sender, const std::string& networkName) override;
    void onClose(AdsDriver* sender, const std::string& networkName) override;
    void onClick(AdsDriver* sender, const std::string& networkName) override;
    void onReward(AdsDriver* sender, const std::string& networkName) override;

    std::optional<std::vector<DriverPtr>> drivers;
    std::vector<int32_t> rates;
    std::shared_ptr<DriverMap> driverList;
    Strategy strategy = Strategy::PRIORITIZED;

   private:
    bool IsConfigured(AdsDriver* sender) const;
  };

  // ---- callbacks and adapters ----
  class CallbackRouter : public CallbackManager, public AdsCallback {
   public:
    void AddCallback(const CallbackPtr& callback) override { callbacks.push_back(callback); }
    void RemoveCallback(const CallbackPtr& callback) override;
    void SetExclusiveCallback(const CallbackPtr& callback) { exclusiveCallback = callback; }

    void onRequest(AdsDriver* sender, const std::string& networkName) override;
    void onLoad(AdsDriver* sender, const std::string& networkName) override;
    void onFail(AdsDriver* sender, const std::string& msg) override;
    void onOpen(AdsDriver* sender, const std::string& networkName) override;
    void onClose(AdsDriver* sender, const std::string& networkName) override;
    void onClick(AdsDriver* sender, const std::string& networkName) override;
    void onReward(AdsDriver* sender, const std::string& networkName) override;

    std::vector<CallbackPtr> callbacks;
    CallbackPtr exclusiveCallback;

   private:
    void ToAll(const std::function<void(AdsCallback&)>& fn);
    void ToExclusive(const std::function<void(AdsCallback&)>& fn);
  };

  class WrappedAdapter : public AdsAdapter {
   public:
    explicit WrappedAdapter(DriverPtr driver);
    bool isLoaded() override;
    bool isBusy() override;
    bool isPlaying() override;
    bool Show() override;
    bool Show(const CallbackPtr& enabledCallback) override;
    void UpdateConfig(const std::optional<std::string>& config) override;
    void AddCallback(const CallbackPtr& callback) override { callbacks->AddCallback(callback); }
    void RemoveCallback(const CallbackPtr& callback) override { callbacks->RemoveCallback(callback); }

    std::shared_ptr<CallbackRouter> callbacks;
    DriverPtr driver;
  };

  class DummyAdapter : public AdsAdapter {
   public:
    bool isLoaded() override { return adapter && adapter->isLoaded(); }
    bool isBusy() override { return adapter && adapter->isBusy(); }
    bool isPlaying() override { return adapter && adapter->isPlaying(); }
    bool Show() override { return adapter && adapter->Show(); }
    bool Show(const CallbackPtr& enabledCallback) override { return adapter && adapter->Show(enabledCallback); }
    void UpdateConfig(const std::optional<std::string>& config) override;
    void AddCallback(const CallbackPtr& callback) override;
    void RemoveCallback(const CallbackPtr& callback) override;
    void SetAdapter(const std::shared_ptr<AdsAdapter>& adapter);

    std::vector<CallbackPtr> callbacks;
    std::shared_ptr<AdsAdapter> adapter;
    std::optional<std::string> config;
  };

  // ---- the component ----
  // The build setting holding the ad network's application id, and its shipped value.
  static constexpr const char* kAppIdSetting = "AdsNetworkAppId";
  static constexpr const char* kDefaultAppId = "e4a0b7c2d9f3162a5be8c07d4f91a3b6";

  static bool isInitialized();
  static void Init();
  static void Init(const AdsConfiguration& config, const std::function<void(const std::string&)>& onComplete);
  static std::shared_ptr<AdsAdapter> getInterstitialAdapter();
  static std::shared_ptr<AdsAdapter> getRewardedAdapter();
  // Trace texts are discarded.
  static void DebugLog(std::string_view msg) { (void)msg; }
  // The installed component (null when none is alive).
  static engine::Ref<AdsRequestHelper> Installed();
  // Forgets the installed component and the placeholders (a fresh process; tests).
  static void ResetStatics();

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  AdsConfiguration config;
  std::shared_ptr<MsgQueue> queue = std::make_shared<MsgQueue>();
  std::vector<std::shared_ptr<RequestLoop>> loops;
  std::shared_ptr<AdsAdapter> interstitialAdapter, rewardedAdapter;

 protected:
  std::shared_ptr<AdsAdapter> getInterstitialAdapterInternal();
  std::shared_ptr<AdsAdapter> getRewardedAdapterInternal();

 private:
  static std::shared_ptr<AdsAdapter> GetAdapter(std::shared_ptr<DummyAdapter>& dummy, bool rewarded);
  std::shared_ptr<AdsAdapter> BuildAdapter(DriverPtr source);
};

}  // namespace com::zarn::sdk
