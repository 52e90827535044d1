/*
 * Keeps full-screen ads requested in the background and shows them through a stack of drivers and
 * adapters. A getter builds the stack once a component is installed and returns a placeholder
 * before that. Building starts each source's request loop; afterwards the component's Update runs
 * one queued report and then checks the loops. Source reports climb from the wrapped driver
 * through the queue, the combined driver and the callback router to the listeners, while Show
 * calls go down through the layers.
 */
#include "sdk/ads/ads_request_helper.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "base/number_text.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace com::zarn::sdk {

namespace {

using Helper = AdsRequestHelper;

engine::Ref<Helper>& Inst() {
  static engine::Ref<Helper> inst;
  return inst;
}
std::shared_ptr<Helper::DummyAdapter>& InterstitialDummy() {
  static std::shared_ptr<Helper::DummyAdapter> dummy;
  return dummy;
}
std::shared_ptr<Helper::DummyAdapter>& RewardedDummy() {
  static std::shared_ptr<Helper::DummyAdapter> dummy;
  return dummy;
}

float Now() { return engine::Time::realtimeSinceStartup(); }

// Runs `fn`; an exception is logged and gives `fallback`.
template <class R, class F>
R Guarded(F&& fn, R fallback) {
  try {
    return fn();
  } catch (const std::exception& e) {
    engine::Log::Exception(e);
  } catch (...) {
    engine::Log::Exception("unknown exception");
  }
  return fallback;
}

}  // namespace

// ---- MsgQueue ----

void Helper::MsgQueue::Run(std::function<void()> action) {
  std::lock_guard lock(lock_);
  _executionQueue.push_back(std::move(action));
}

void Helper::MsgQueue::Update() {
  std::function<void()> action;
  {
    std::lock_guard lock(lock_);
    // One action per call: three reports queued in one frame are delivered over three frames, in
    // the order they came.
    if (_executionQueue.empty()) return;
    action = std::move(_executionQueue.front());
    _executionQueue.pop_front();
  }
  // Run after the lock is released, because the action may itself call Run and the mutex is not
  // recursive.
  if (action) action();
}

size_t Helper::MsgQueue::Count() const {
  std::lock_guard lock(lock_);
  return _executionQueue.size();
}

// ---- RequestLoop ----

void Helper::RequestLoop::Request() {
  // A source may answer while doRequest is still running. Its report waits in the queue, so
  // setting REQUESTING afterwards cannot overwrite a newer state.
  if (doRequest) doRequest();
  lastRequestTime = Now();
  status = Status::REQUESTING;
}

void Helper::RequestLoop::onLoad() {
  lastLoadedTime = Now();
  status = Status::LOADED;
}

void Helper::RequestLoop::onOpen() {
  // The field now holds the moment the show began, which is what the SHOWING limit is measured
  // from.
  lastLoadedTime = Now();
  status = Status::SHOWING;
}

void Helper::RequestLoop::checkRequest() { checkRequest(Now()); }

void Helper::RequestLoop::checkRequest(float now) {
  switch (status) {
    case Status::REQUESTING:
      if (now >= lastRequestTime + MAX_REQUEST_INTERVAL) {
        if (reportError) reportError("ADS Requesting Timeout");
        Request();
      }
      break;
    case Status::FAILED:
      // Measured from the request and not from the failure: a request at 100 s that fails at 103 s
      // is repeated at 110 s.
      if (now >= lastRequestTime + MIN_REQUEST_INTERVAL) Request();
      break;
    case Status::LOADED:
      // Age alone does not expire an ad. One loaded at 50 s is first checked at 350 s, and is
      // requested again only if the source no longer reports it loaded; otherwise the check
      // repeats at each call.
      if (now >= lastLoadedTime + MAX_LOADED_INTERVAL && !(checkLoaded && checkLoaded())) {
        if (reportError) reportError("ADS Expired");
        Request();
      }
      break;
    case Status::SHOWING:
      if (now >= lastLoadedTime + MAX_SHOW_INTERVAL) {
        if (reportError) reportError("ADS Showing too long");
        Request();
      }
      break;
    case Status::UNINITIALIZED:
      break;
  }
}

// ---- BaseDriver and the placeholder sources ----

void Helper::BaseDriver::LogFunc(std::string_view log) {
  (void)log;  // DebugLog discards its text: nothing is formatted
}

Helper::CallbackPtr Helper::BaseDriver::SelfCallback() {
  return std::dynamic_pointer_cast<AdsCallback>(shared_from_this());
}

bool Helper::MopubInterstitialDriver::Show() {
  (void)isLoaded();
  return false;
}

void Helper::MopubInterstitialDriver::doRequest() { DebugLog("MoPub.RequestInterstitialAd(" + adUnitId + ")"); }

// ---- WrappedDriver ----

void Helper::WrappedDriver::Init(const CallbackPtr& p_callback) {
  callback = p_callback;
  auto inst = Installed();
  // A wrapped driver needs the component for its queue and loop list, so initialising without one
  // throws; GetAdapter catches that and falls back to a placeholder.
  if (!inst) throw std::logic_error("AdsRequestHelper: no installed component");
  queue = inst->queue;
  // The loop's actions hold weak pointers: this driver owns the loop, and a strong pointer back to
  // it would form a cycle that keeps both alive.
  std::weak_ptr<BaseDriver> source = driver;
  std::weak_ptr<BaseDriver> self = shared_from_this();
  loop = std::make_shared<RequestLoop>(
      [source] {
        if (auto s = source.lock()) s->doRequest();
      },
      [source] {
        auto s = source.lock();
        return s && s->isLoaded();
      },
      [self](const std::string& error) {
        if (auto s = std::static_pointer_cast<WrappedDriver>(self.lock())) s->reportError(error);
      });
  // The source gets its callback before the loop starts, because starting the loop sends the first
  // request at once.
  driver->Init(SelfCallback());
  loop->Init();
  inst->loops.push_back(loop);
}

bool Helper::WrappedDriver::Show() {
  if (!isLoaded()) return driver->Show();
  // The loop counts the show from now; a show the source refuses gives the loop back its state.
  const auto status = loop->status;
  const float loaded = loop->lastLoadedTime;
  loop->onOpen();
  bool shown = driver->Show();
  if (!shown) {
    loop->status = status;
    loop->lastLoadedTime = loaded;
  }
  return shown;
}

void Helper::WrappedDriver::doRequest() { LogFunc("doRequest()"); }

// Moves a report from whichever thread the source uses onto the queue. What the action needs is
// captured by value, as the arguments of the report may be gone when it runs.
void Helper::WrappedDriver::Forward(std::function<void(AdsCallback&, AdsDriver*)> forward, void (RequestLoop::*after)()) {
  auto q = queue;
  if (!q) return;  // not initialised: nowhere to report
  std::weak_ptr<BaseDriver> weak = shared_from_this();
  q->Run([weak, forward = std::move(forward), after] {
    auto self = std::static_pointer_cast<WrappedDriver>(weak.lock());
    if (!self) return;
    // The listener hears before the loop reacts, so a close is reported before the next request
    // goes out. The driver passes itself as sender, which the combined driver compares with its
    // configured list.
    if (auto cb = self->callback.lock()) forward(*cb, self.get());
    if (after && self->loop) ((*self->loop).*after)();
  });
}

void Helper::WrappedDriver::onRequest(AdsDriver*, const std::string& networkName) {
  Forward([networkName](AdsCallback& cb, AdsDriver* s) { cb.onRequest(s, networkName); }, nullptr);
}
void Helper::WrappedDriver::onLoad(AdsDriver*, const std::string& networkName) {
  Forward([networkName](AdsCallback& cb, AdsDriver* s) { cb.onLoad(s, networkName); }, &RequestLoop::onLoad);
}
void Helper::WrappedDriver::onFail(AdsDriver*, const std::string& msg) {
  Forward([msg](AdsCallback& cb, AdsDriver* s) { cb.onFail(s, msg); }, &RequestLoop::onFail);
}
void Helper::WrappedDriver::onOpen(AdsDriver*, const std::string& networkName) {
  // The loop is not told here, as Show puts it into SHOWING before calling the source.
  Forward([networkName](AdsCallback& cb, AdsDriver* s) { cb.onOpen(s, networkName); }, nullptr);
}
void Helper::WrappedDriver::onClose(AdsDriver*, const std::string& networkName) {
  Forward([networkName](AdsCallback& cb, AdsDriver* s) { cb.onClose(s, networkName); }, &RequestLoop::onClose);
}
void Helper::WrappedDriver::onClick(AdsDriver*, const std::string& networkName) {
  Forward([networkName](AdsCallback& cb, AdsDriver* s) { cb.onClick(s, networkName); }, nullptr);
}
void Helper::WrappedDriver::onReward(AdsDriver*, const std::string& networkName) {
  Forward([networkName](AdsCallback& cb, AdsDriver* s) { cb.onReward(s, networkName); }, nullptr);
}

// ---- CombinedDriver ----

void Helper::CombinedDriver::Init(const CallbackPtr& p_callback) {
  callback = p_callback;
  if (!driverList) return;
  auto self = SelfCallback();
  // Covers the whole key list and not just the configured drivers, so a source left out by the
  // configuration still runs its loop and can be loaded when a later configuration names it.
  for (auto& [key, d] : *driverList) d->Init(self);
}

// Reads items made of a one-character key and an optional rate. With both keys registered,
// "M70,X30" gives rates 70 and 30 and RANDOM, while "M,X" gives rates 0 and 0 and PRIORITIZED in
// that order. A missing configuration keeps the current one; a text without a valid item leaves an
// empty list.
void Helper::CombinedDriver::updateConfig(const std::optional<std::string>& config) {
  if (!config || !driverList) return;
  std::vector<DriverPtr> accepted;
  std::vector<int32_t> accepted_rates;
  bool any_rate = false;
  std::string_view text = *config;
  for (;;) {
    size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    if (!item.empty()) {
      auto it = driverList->find(item[0]);
      if (it != driverList->end()) {
        int32_t rate = 0;
        bool ok = true;
        if (item.size() > 1) {
          auto parsed = base::text::ParseInt32(item.substr(1));
          // A rate that is not a positive number drops its item, which differs from an item
          // without a rate: that one stays with rate 0.
          ok = parsed && *parsed > 0;
          if (ok) rate = *parsed;
        }
        if (ok) {
          any_rate |= item.size() > 1;
          accepted.push_back(it->second);
          accepted_rates.push_back(rate);
        }
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  drivers = std::move(accepted);
  rates = std::move(accepted_rates);
  strategy = any_rate ? Strategy::RANDOM : Strategy::PRIORITIZED;
  LogFunc("UpdateConfig() SUCCESS");
}

bool Helper::CombinedDriver::isLoaded() {
  if (!drivers) return false;
  for (size_t i = 0; i < drivers->size(); ++i) {
    // Show adds up rates, so a driver with rate 0 has no share in the draw. In "M70,X" a loaded X
    // alone does not count as loaded, and Show would return false for it.
    if (strategy == Strategy::RANDOM && rates[i] == 0) continue;
    if ((*drivers)[i]->isLoaded()) return true;
  }
  return false;
}

bool Helper::CombinedDriver::isBusy() {
  if (!drivers) return false;
  return std::any_of(drivers->begin(), drivers->end(), [](const DriverPtr& d) { return d->isBusy(); });
}

bool Helper::CombinedDriver::isPlaying() {
  if (!drivers) return false;
  return std::any_of(drivers->begin(), drivers->end(), [](const DriverPtr& d) { return d->isPlaying(); });
}

bool Helper::CombinedDriver::Show() {
  if (!drivers) return false;
  std::vector<size_t> candidates;
  int64_t sum = 0;
  for (size_t i = 0; i < drivers->size(); ++i) {
    if (!(*drivers)[i]->isLoaded()) continue;
    if (strategy == Strategy::PRIORITIZED) return (*drivers)[i]->Show();
    candidates.push_back(i);
    sum += rates[i];
  }
  if (sum <= 0) return false;
  // The draw covers only loaded drivers. With rates 70 and 30, a draw of 80 leaves 10 after the
  // first and -20 after the second, which is shown; with only the second loaded the range is 0 to
  // 30.
  float r = engine::Random::Range(0.0f, static_cast<float>(sum));
  for (size_t i : candidates) {
    r -= static_cast<float>(rates[i]);
    if (r <= 0) return (*drivers)[i]->Show();
  }
  return false;
}

void Helper::CombinedDriver::doRequest() {
  LogFunc("doRequest() This shouldn't be called.");
  if (!driverList) return;
  for (auto& [key, d] : *driverList) d->doRequest();
}

bool Helper::CombinedDriver::IsConfigured(AdsDriver* sender) const {
  if (!drivers) return false;
  return std::any_of(drivers->begin(), drivers->end(), [sender](const DriverPtr& d) { return static_cast<AdsDriver*>(d.get()) == sender; });
}

void Helper::CombinedDriver::onRequest(AdsDriver* sender, const std::string& networkName) {
  // A driver outside the configuration keeps requesting, but its request, load and failure reports
  // stop here.
  if (!IsConfigured(sender)) return;
  if (auto cb = callback.lock()) cb->onRequest(this, networkName);
}
void Helper::CombinedDriver::onLoad(AdsDriver* sender, const std::string& networkName) {
  if (!IsConfigured(sender)) return;
  if (auto cb = callback.lock()) cb->onLoad(this, networkName);
}
void Helper::CombinedDriver::onFail(AdsDriver* sender, const std::string& msg) {
  if (!IsConfigured(sender)) return;
  if (auto cb = callback.lock()) cb->onFail(this, msg);
}
// No configuration check from here on: a show that is under way still reports its end and reward
// if a new configuration has dropped its source.
void Helper::CombinedDriver::onOpen(AdsDriver*, const std::string& networkName) {
  if (auto cb = callback.lock()) cb->onOpen(this, networkName);
}
void Helper::CombinedDriver::onClose(AdsDriver*, const std::string& networkName) {
  if (auto cb = callback.lock()) cb->onClose(this, networkName);
}
void Helper::CombinedDriver::onClick(AdsDriver*, const std::string& networkName) {
  if (auto cb = callback.lock()) cb->onClick(this, networkName);
}
void Helper::CombinedDriver::onReward(AdsDriver*, const std::string& networkName) {
  if (auto cb = callback.lock()) cb->onReward(this, networkName);
}

// ---- CallbackRouter ----

void Helper::CallbackRouter::RemoveCallback(const CallbackPtr& callback) {
  auto it = std::find(callbacks.begin(), callbacks.end(), callback);
  if (it != callbacks.end()) callbacks.erase(it);
}

void Helper::CallbackRouter::ToAll(const std::function<void(AdsCallback&)>& fn) {
  const auto snapshot = callbacks;  // an entry may add or remove entries
  for (const auto& cb : snapshot)
    if (cb) fn(*cb);
}

void Helper::CallbackRouter::ToExclusive(const std::function<void(AdsCallback&)>& fn) {
  if (!exclusiveCallback) {
    ToAll(fn);
    return;
  }
  // Being exclusive is not enough: a callback that is not also registered gets nothing, and
  // neither does anyone else.
  if (std::find(callbacks.begin(), callbacks.end(), exclusiveCallback) == callbacks.end()) return;
  auto cb = exclusiveCallback;
  fn(*cb);
}

void Helper::CallbackRouter::onRequest(AdsDriver* s, const std::string& n) {
  ToAll([&](AdsCallback& cb) { cb.onRequest(s, n); });
}
void Helper::CallbackRouter::onLoad(AdsDriver* s, const std::string& n) {
  ToAll([&](AdsCallback& cb) { cb.onLoad(s, n); });
}
void Helper::CallbackRouter::onFail(AdsDriver* s, const std::string& m) {
  ToAll([&](AdsCallback& cb) { cb.onFail(s, m); });
}
void Helper::CallbackRouter::onOpen(AdsDriver* s, const std::string& n) {
  ToExclusive([&](AdsCallback& cb) { cb.onOpen(s, n); });
}
void Helper::CallbackRouter::onClose(AdsDriver* s, const std::string& n) {
  ToExclusive([&](AdsCallback& cb) { cb.onClose(s, n); });
}
void Helper::CallbackRouter::onClick(AdsDriver* s, const std::string& n) {
  ToExclusive([&](AdsCallback& cb) { cb.onClick(s, n); });
}
void Helper::CallbackRouter::onReward(AdsDriver* s, const std::string& n) {
  ToExclusive([&](AdsCallback& cb) { cb.onReward(s, n); });
}

// ---- WrappedAdapter ----

Helper::WrappedAdapter::WrappedAdapter(DriverPtr p_driver) : callbacks(std::make_shared<CallbackRouter>()), driver(std::move(p_driver)) {
  // Init reaches down to the sources and sends their first requests. The driver keeps the router
  // by weak pointer, so this adapter must own it.
  driver->Init(callbacks);
}

bool Helper::WrappedAdapter::isLoaded() {
  return Guarded([&] { return driver->isLoaded(); }, false);
}
bool Helper::WrappedAdapter::isBusy() {
  return Guarded([&] { return driver->isBusy(); }, false);
}
bool Helper::WrappedAdapter::isPlaying() {
  return Guarded([&] { return driver->isPlaying(); }, false);
}
bool Helper::WrappedAdapter::Show() {
  callbacks->SetExclusiveCallback(nullptr);
  return Guarded([&] { return driver->Show(); }, false);
}
bool Helper::WrappedAdapter::Show(const CallbackPtr& enabledCallback) {
  // The choice lasts until the next Show, so the open, click, reward and close of this show reach
  // the same callback.
  callbacks->SetExclusiveCallback(enabledCallback);
  return Guarded([&] { return driver->Show(); }, false);
}
void Helper::WrappedAdapter::UpdateConfig(const std::optional<std::string>& config) {
  Guarded(
      [&] {
        driver->updateConfig(config);
        return true;
      },
      false);
}

// ---- DummyAdapter ----

void Helper::DummyAdapter::UpdateConfig(const std::optional<std::string>& p_config) {
  if (adapter)
    adapter->UpdateConfig(p_config);
  else
    config = p_config;
}

void Helper::DummyAdapter::AddCallback(const CallbackPtr& callback) {
  if (adapter)
    adapter->AddCallback(callback);
  else
    callbacks.push_back(callback);
}

void Helper::DummyAdapter::RemoveCallback(const CallbackPtr& callback) {
  if (adapter) {
    adapter->RemoveCallback(callback);
    return;
  }
  auto it = std::find(callbacks.begin(), callbacks.end(), callback);
  if (it != callbacks.end()) callbacks.erase(it);
}

void Helper::DummyAdapter::SetAdapter(const std::shared_ptr<AdsAdapter>& p_adapter) {
  if (!p_adapter) return;
  // Hands over what was collected while there was no real adapter, then empties it, so repeated
  // calls with the same adapter register nothing twice.
  for (const auto& cb : callbacks) p_adapter->AddCallback(cb);
  callbacks.clear();
  if (config) {
    p_adapter->UpdateConfig(config);
    config.reset();
  }
  adapter = p_adapter;
}

// ---- the component ----

engine::Ref<Helper> Helper::Installed() {
  auto& inst = Inst();
  return inst.alive() ? inst : engine::Ref<Helper>();
}

bool Helper::isInitialized() { return Installed().alive(); }

void Helper::Init() {
  const auto& settings = engine::Engine::Get().settings().buildSettings;
  auto it = settings.find(kAppIdSetting);
  const std::string app_id = it != settings.end() ? it->second : kDefaultAppId;
  if (!app_id.empty()) Init(AdsConfiguration{}, nullptr);
}

void Helper::Init(const AdsConfiguration& config, const std::function<void(const std::string&)>& onComplete) {
  (void)config;
  (void)onComplete;
  DebugLog("AdsRequestHelper.Init()");
  (void)isInitialized();
}

// Each ad kind has one placeholder slot. Callers that took the placeholder early keep using it:
// once the real adapter can be built, the next getter call connects the two, and the placeholder
// forwards from then on.
std::shared_ptr<Helper::AdsAdapter> Helper::GetAdapter(std::shared_ptr<DummyAdapter>& dummy, bool rewarded) {
  auto inst = Installed();
  if (!inst) {
    if (!dummy) dummy = std::make_shared<DummyAdapter>();
    return dummy;
  }
  try {
    auto real = rewarded ? inst->getRewardedAdapterInternal() : inst->getInterstitialAdapterInternal();
    if (dummy) dummy->SetAdapter(real);
    return real;
  } catch (const std::exception& e) {
    engine::Log::Exception(e);
  } catch (...) {
    engine::Log::Exception("unknown exception");
  }
  if (!dummy) dummy = std::make_shared<DummyAdapter>();
  return dummy;
}

std::shared_ptr<Helper::AdsAdapter> Helper::getInterstitialAdapter() { return GetAdapter(InterstitialDummy(), false); }
std::shared_ptr<Helper::AdsAdapter> Helper::getRewardedAdapter() { return GetAdapter(RewardedDummy(), true); }

std::shared_ptr<Helper::AdsAdapter> Helper::BuildAdapter(DriverPtr source) {
  auto wrapped = std::make_shared<WrappedDriver>(std::move(source));
  auto list = std::make_shared<CombinedDriver::DriverMap>();
  (*list)['M'] = wrapped;
  std::string text;
  for (const auto& [key, d] : *list) {
    if (!text.empty()) text += ',';
    text += key;
  }
  auto combined = std::make_shared<CombinedDriver>(list);
  // Configured before the adapter's constructor runs Init, since request, load and failure reports
  // of a driver outside the configured list are dropped.
  combined->updateConfig(text);
  return std::make_shared<WrappedAdapter>(combined);
}

std::shared_ptr<Helper::AdsAdapter> Helper::getInterstitialAdapterInternal() {
  // Built on the first call and kept, so the ad unit id must be in config by then. If building
  // throws, the member stays null and the next call tries again.
  if (!interstitialAdapter) {
    auto source = std::make_shared<MopubInterstitialDriver>();
    source->adUnitId = config.mopubInterstitial;
    interstitialAdapter = BuildAdapter(source);
  }
  return interstitialAdapter;
}

std::shared_ptr<Helper::AdsAdapter> Helper::getRewardedAdapterInternal() {
  if (!rewardedAdapter) {
    auto source = std::make_shared<MopubRewardedDriver>();
    source->adUnitId = config.mopubRewarded;
    rewardedAdapter = BuildAdapter(source);
  }
  return rewardedAdapter;
}

void Helper::Awake() {
  if (!Installed()) Inst() = engine::RefTo(this);
}

void Helper::OnDestroy() {
  auto& inst = Inst();
  // A component that was not installed must not clear the slot of the one that is.
  if (inst.raw() == this) inst = engine::Ref<Helper>();
}

void Helper::Update() {
  try {
    // Reports come before the checks, so a load waiting at the front is counted before its request
    // can time out. An action that throws ends this frame's work, but it has already left the
    // queue and is not repeated.
    queue->Update();
    const float now = Now();
    for (size_t i = 0; i < loops.size(); ++i) loops[i]->checkRequest(now);
  } catch (const std::exception& e) {
    engine::Log::Exception(e);
  } catch (...) {
    engine::Log::Exception("unknown exception");
  }
}

void Helper::ResetStatics() {
  Inst() = engine::Ref<Helper>();
  InterstitialDummy().reset();
  RewardedDummy().reset();
}

}  // namespace com::zarn::sdk
