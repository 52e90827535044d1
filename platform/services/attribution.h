#pragma once
// Stand-in of the attribution SDK: its component on a scene object (with the settings a project
// gives it and its enabled flag), a start configuration, events with callback parameters and
// revenue, ad-revenue records, the device id and the two callbacks (event success, deferred
// deep link), each named with the receiver the real SDK would message.
//
// Every call is recorded. Tracking before `Start` is recorded as ignored, as the real SDK drops
// it. Callbacks run on the main thread through Engine::Post, never inside the call.
//
//   auto& a = Attribution::Get();
//   a.Script(Attribution::Op::Start, ServiceScript::Answer("ovix://promo"));  // a deferred deep link
//   a.Script(Attribution::Op::TrackEvent, ServiceScript::Failure());          // no success callback
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene.h"
#include "platform/services/service_script.h"

namespace services {

enum class AttributionLogLevel : int32_t { Verbose = 1, Debug = 2, Info = 3, Warn = 4, Error = 5, Assert = 6, Suppress = 7 };
enum class AttributionEnvironment : int32_t { Sandbox = 0, Production = 1 };
const char* EnumName(AttributionLogLevel v);
const char* EnumName(AttributionEnvironment v);

// The component's settings as the project sets them.
struct AttributionSettings {
  AttributionLogLevel logLevel = AttributionLogLevel::Info;
  bool sendInBackground = false;
  bool eventBuffering = false;
  bool launchDeferredDeeplink = true;
};

// The SDK's component; a new one takes `Attribution::Get().ComponentDefaults()`.
class AttributionComponent : public engine::Component {
 public:
  AttributionComponent();
  std::string appToken;
  AttributionEnvironment environment = AttributionEnvironment::Sandbox;
  AttributionSettings settings;
};

struct AttributionAppSecret {
  int64_t secretId = 0, info1 = 0, info2 = 0, info3 = 0, info4 = 0;
};

// The device id of a successful event.
struct AttributionEventSuccess {
  std::string adid;
  std::string eventToken;
};

struct AttributionConfig {
  AttributionConfig(std::string appToken, AttributionEnvironment environment, bool allowSuppressLogLevel)
      : appToken(std::move(appToken)), environment(environment), allowSuppressLogLevel(allowSuppressLogLevel) {}

  void setAppSecret(int64_t secretId, int64_t info1, int64_t info2, int64_t info3, int64_t info4) {
    appSecret = AttributionAppSecret{secretId, info1, info2, info3, info4};
  }
  void setLogLevel(AttributionLogLevel v) { logLevel = v; }
  void setSendInBackground(bool v) { sendInBackground = v; }
  void setEventBufferingEnabled(bool v) { eventBuffering = v; }
  void setLaunchDeferredDeeplink(bool v) { launchDeferredDeeplink = v; }
  void setEventSuccessDelegate(std::function<void(const AttributionEventSuccess&)> fn, std::string receiver) {
    eventSuccess = std::move(fn);
    eventSuccessReceiver = std::move(receiver);
  }
  void setDeferredDeeplinkDelegate(std::function<void(const std::string&)> fn, std::string receiver) {
    deferredDeeplink = std::move(fn);
    deferredDeeplinkReceiver = std::move(receiver);
  }

  std::string appToken;
  AttributionEnvironment environment;
  bool allowSuppressLogLevel;
  std::optional<AttributionAppSecret> appSecret;
  std::optional<AttributionLogLevel> logLevel;
  std::optional<bool> sendInBackground, eventBuffering, launchDeferredDeeplink;
  std::function<void(const AttributionEventSuccess&)> eventSuccess;
  std::string eventSuccessReceiver;
  std::function<void(const std::string&)> deferredDeeplink;
  std::string deferredDeeplinkReceiver;
};

struct AttributionEvent {
  explicit AttributionEvent(std::string eventToken) : eventToken(std::move(eventToken)) {}
  void addCallbackParameter(std::string key, std::string value) { callbackParameters.emplace_back(std::move(key), std::move(value)); }
  void setRevenue(double amount, std::string currency) { revenue = std::make_pair(amount, std::move(currency)); }

  std::string eventToken;
  std::vector<std::pair<std::string, std::string>> callbackParameters;
  std::optional<std::pair<double, std::string>> revenue;
};

struct AttributionAdRevenue {
  explicit AttributionAdRevenue(std::string source) : source(std::move(source)) {}
  void setRevenue(double amount, std::string currency) { revenue = std::make_pair(amount, std::move(currency)); }
  void setAdRevenueNetwork(std::string v) { network = std::move(v); }
  void setAdRevenueUnit(std::string v) { adUnit = std::move(v); }
  void setAdRevenuePlacement(std::string v) { placement = std::move(v); }

  std::string source;
  std::optional<std::pair<double, std::string>> revenue;
  std::string network, adUnit, placement;
};

class Attribution {
 public:
  static constexpr const char* kDefaultAdid = "c0ffee00c0ffee00c0ffee00c0ffee00";

  // Start: an Answer with text reports that text as a deferred deep link (when the
  // configuration has that callback and launches deferred deep links); Failure reports none.
  // TrackEvent: an Answer calls the success callback; Failure does not. GetAdid: an Answer's
  // text replaces the id. Throw makes the call throw. The default: Answer without text.
  enum class Op { Start, TrackEvent, TrackAdRevenue, GetAdid };

  static Attribution& Get();
  // Forgets calls, scripts, state and component defaults; deliveries still pending are dropped.
  static void Reset();

  // ---- the SDK's operations ----
  void start(const AttributionConfig& config);
  void trackEvent(const AttributionEvent& event);
  void trackAdRevenue(const AttributionAdRevenue& record);
  // The device id once started ("" before).
  std::string getAdid();

  // ---- scripting and inspection ----
  void Script(Op op, ServiceScript s) { scripts_.Set(op, std::move(s)); }
  void QueueScript(Op op, ServiceScript s) { scripts_.Queue(op, std::move(s)); }
  AttributionSettings& ComponentDefaults() { return component_defaults_; }
  bool started() const { return started_; }
  // The configuration of the start, when there was one.
  const std::optional<AttributionConfig>& config() const { return config_; }
  const std::vector<AttributionEvent>& events() const { return events_; }
  const std::vector<AttributionAdRevenue>& adRevenues() const { return ad_revenues_; }
  // Every call, as "op(args)"; a call before the start ends in " ignored".
  const std::vector<std::string>& Calls() const { return calls_; }
  // Forgets the recorded calls, events and records; the state stays.
  void ClearRecords() {
    calls_.clear();
    events_.clear();
    ad_revenues_.clear();
  }

 private:
  Attribution() = default;

  ServiceScripts<Op> scripts_;
  AttributionSettings component_defaults_;
  bool started_ = false;
  uint64_t generation_ = 0;
  std::optional<AttributionConfig> config_;
  std::string adid_ = kDefaultAdid;
  std::vector<AttributionEvent> events_;
  std::vector<AttributionAdRevenue> ad_revenues_;
  std::vector<std::string> calls_;
};

}  // namespace services
