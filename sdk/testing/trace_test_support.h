#pragma once
// Test support for tracing: a recording backend, and a fixture with a fresh engine, fresh SDK
// statics and tracing manager, the scripted transport and the publisher's plug-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/android/java_registry.h"
#include "platform/plugin/zarn_plugin.h"
#include "sdk/core/sdk_modules.h"
#include "sdk/testing/sdk_test_support.h"
#include "sdk/core/zarn_sdk.h"
#include "sdk/trace/trace_base.h"
#include "sdk/trace/trace_manager.h"
#include "sdk/trace/zarn_trace_helper.h"

namespace com::zarn::sdk::test_support {

// "k=v" pairs of a parameter dictionary, in order; "(null)" for a null dictionary.
inline std::string ParamsText(const TraceParamsPtr& p) {
  if (!p) return "(null)";
  std::string out;
  for (const auto& [k, v] : *p) {
    if (!out.empty()) out += ' ';
    out += k + "=" + v.ToString();
  }
  return out;
}

// A backend that records what reaches it: "name:key>mapped[params]" for plain events and
// "name:key>mapped$amount currency[params]" for purchases (when it takes purchases itself).
class RecordingBackend : public TraceBase, public HoldOnInitAttribute {
 public:
  RecordingBackend(std::string name, bool purchases) : name_(std::move(name)), purchases_(purchases) {}

  std::string GetTraceName() override { return name_; }
  void OnSdkInited() override { ++inited; }
  void SetTraceInfo(std::shared_ptr<StringMap> p_dic) override {
    maps.push_back(p_dic);
    TraceBase::SetTraceInfo(std::move(p_dic));
  }
  void LogEvent(const std::string& p_event_type, const TraceParamsPtr& p_params) override {
    TraceBase::LogEvent(p_event_type, p_params);
    calls.push_back(fmt::format("{}:{}>{}[{}]", name_, p_event_type, GetValue(p_event_type), ParamsText(p_params)));
  }
  void LogPurchaseEvent(const std::string& p_event_type, float p_amount, const std::string& p_currency,
                        const TraceParamsPtr& p_params) override {
    if (!purchases_) {
      TraceBase::LogPurchaseEvent(p_event_type, p_amount, p_currency, p_params);
      return;
    }
    calls.push_back(fmt::format("{}:{}>{}${} {}[{}]", name_, p_event_type, GetValue(p_event_type), p_amount, p_currency, ParamsText(p_params)));
  }

  // The last map applied, as pairs; empty when none.
  std::vector<std::pair<std::string, std::string>> Map() const {
    std::vector<std::pair<std::string, std::string>> out;
    if (!maps.empty() && maps.back())
      for (const auto& kv : *maps.back()) out.push_back(kv);
    return out;
  }

  std::vector<std::string> calls;
  std::vector<std::shared_ptr<StringMap>> maps;
  int inited = 0;

 private:
  std::string name_;
  bool purchases_;
};

inline std::string LoginAnswer(const std::string& open_id, const std::string& token) {
  return fmt::format(
      R"({{"success":true,"error":200,"message":"","account_type":1,"game_open_id":"{}","access_token":"{}",)"
      R"("data":{{"user_list":[{{"idd":86,"email":"player@example.com"}}],"user_social_list":[]}}}})",
      open_id, token);
}

class TraceTest : public SdkTest {
 protected:
  static constexpr const char* kReportUrl = "https://log.zarn.test/report";

  void SetUp() override {
    SdkTest::SetUp();
    TraceManager::ResetInstance();
    engine::android::JavaRegistry::Get().Reset();
    plugin = ZarnPlugin::Install();
  }
  void TearDown() override {
    scoped_.clear();
    TraceManager::ResetInstance();
    SdkTest::TearDown();
    plugin.reset();
    engine::android::JavaRegistry::Get().Reset();
  }

  static std::shared_ptr<ZarnConfig> TraceConfig(std::string report_url = kReportUrl) {
    auto cfg = TestConfig();
    cfg->TracerReportUrl = std::move(report_url);
    cfg->VerboseLog = true;
    return cfg;
  }

  // A backend module that the next Initialize builds (order 20 and on, after the log service).
  std::shared_ptr<RecordingBackend> AddBackend(const std::string& name, bool purchases = false, int order = 20) {
    auto backend = std::make_shared<RecordingBackend>(name, purchases);
    ModuleEntry e;
    e.order = order;
    e.name = "Recording_" + name + std::to_string(scoped_.size());
    e.create = [backend](const engine::Ref<ZarnSDK>&) -> ModulePtr { return backend; };
    scoped_.push_back(std::make_unique<ModuleRegistry::Scoped>(std::move(e)));
    return backend;
  }

  // The SDK object, without the init.
  void CreateSdk(std::shared_ptr<ZarnConfig> cfg = TraceConfig()) { sdk = MakeSdk(std::move(cfg)); }
  // Initialize and the init answer; the location request is still out.
  void Init() {
    if (!sdk.alive()) CreateSdk();
    ZarnSDK::Initialize();
    Step();
    ASSERT_TRUE(ZarnSDK::IsInited());
  }

  static std::shared_ptr<TraceManager> Tracer() { return TraceManager::Instance(); }
  static std::shared_ptr<ZarnTraceHelper> Zarn() {
    for (const auto& b : Tracer()->backends())
      if (auto z = std::dynamic_pointer_cast<ZarnTraceHelper>(b)) return z;
    return nullptr;
  }

  void SetNetwork(engine::NetworkReachability r) { engine().mutable_settings().reachability = r; }

  std::shared_ptr<ZarnPlugin> plugin;
  engine::Ref<ZarnSDK> sdk;

 private:
  std::vector<std::unique_ptr<ModuleRegistry::Scoped>> scoped_;
};

}  // namespace com::zarn::sdk::test_support
