// The outside-service bridges against the same work done by hand, in the same run:
//   LogEvent   one event with 10 parameters through the attribution and social backends (the
//              event record with its callback parameters and the open id, the app event with its
//              parameter object, both handed to the stand-ins), against building the same two
//              records by hand and handing them over (target: at most 1.5 times).
// The ratio of each "_Ours" to its "_Baseline" is printed at the end.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "platform/services/attribution.h"
#include "platform/services/social.h"
#include "sdk/bridges/adjust_helper.h"
#include "sdk/bridges/facebook_helper.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"
#include "sdk/trace/trace_interface.h"

namespace {

using namespace com::zarn::sdk;

const bool kTarget = bench::SetTarget("LogEvent", 1.5);

class NullSink : public engine::LogSink {
 public:
  void Write(engine::LogLevel, std::string_view) override {}
};

// The recorded calls are dropped every so many events, in both variants alike.
constexpr int64_t kClearEvery = 1024;

TraceParamsPtr TenParams() {
  return std::make_shared<TraceParams>(TraceParams{{"level", 12},       {"hero", "mage"},   {"win", true},       {"score", 98765},
                                                   {"ratio", 0.75},     {"zone", "forest"}, {"boss", "dragon"}, {"coins", 1500},
                                                   {"first", false},    {"mode", "ranked"}});
}

// An SDK object with an attribution token, the tracer's open id and both backends mapped.
struct Setup {
  Setup() {
    engine::Log::SetSink(std::make_shared<NullSink>());
    engine::Engine::Reset();
    ZarnSDK::ResetStatics();
    services::Attribution::Reset();
    services::Social::Reset();
    auto cfg = std::make_shared<ZarnConfig>();
    cfg->AdjustAndroid.AppToken = "apptoken1";
    auto obj = engine::SceneObject::Create("sdk");
    obj->SetActive(false);
    auto sdk = obj->AddComponent<ZarnSDK>();
    sdk->_config = cfg;
    obj->SetActive(true);
    ZarnSDK::Tracer()->SetOpenId("open-42");
    adjust = std::make_shared<AdjustHelper>(sdk);
    facebook = std::make_shared<FacebookHelper>(sdk);
    adjust->SetTraceInfo(std::make_shared<StringMap>(StringMap{{"level_up", "tok_level"}}));
    facebook->SetTraceInfo(std::make_shared<StringMap>(StringMap{{"level_up", "fb_level_up"}}));
  }
  ~Setup() {
    facebook.reset();
    adjust.reset();
    engine::Engine::Reset();
    ZarnSDK::ResetStatics();
    services::Attribution::Reset();
    services::Social::Reset();
    engine::Log::SetSink(nullptr);
  }
  static void ClearRecords() {
    services::Attribution::Get().ClearRecords();
    services::Social::Get().ClearRecords();
  }
  std::shared_ptr<AdjustHelper> adjust;
  std::shared_ptr<FacebookHelper> facebook;
};

void LogEvent_Ours(benchmark::State& state) {
  Setup s;
  const auto params = TenParams();
  int64_t n = 0;
  for (auto _ : state) {
    s.adjust->LogEvent("level_up", params);
    s.facebook->LogEvent("level_up", params);
    if (++n % kClearEvery == 0) Setup::ClearRecords();
  }
  if (services::Attribution::Get().events().empty() && n % kClearEvery != 0) state.SkipWithError("no event reached the stand-in");
}

void LogEvent_Baseline(benchmark::State& state) {
  Setup s;
  const auto params = TenParams();
  const std::string token = "tok_level";
  const std::string name = "fb_level_up";
  int64_t n = 0;
  for (auto _ : state) {
    services::AttributionEvent ev(token);
    for (const auto& [key, value] : *params) ev.addCallbackParameter(key, value.ToString());
    ev.addCallbackParameter("openid", ZarnSDK::Tracer()->OpenId());
    services::Attribution::Get().trackEvent(ev);
    nlohmann::ordered_json obj = nlohmann::ordered_json::object();
    for (const auto& [key, value] : *params)
      std::visit(
          [&obj, &key = key](const auto& v) {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
              obj[key] = nullptr;
            else
              obj[key] = v;
          },
          value.value());
    services::Social::Get().LogAppEvent(name, 1.0f, obj);
    if (++n % kClearEvery == 0) Setup::ClearRecords();
  }
}

BENCHMARK(LogEvent_Baseline);
BENCHMARK(LogEvent_Ours);

}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv); }
