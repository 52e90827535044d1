#pragma once
// Test support for the outside-service bridges: an SDK inited against the scripted transport
// with the plug-in installed, a fresh tracing manager and the stand-ins reset, and the built module of a class.
#include <gtest/gtest.h>

#include <memory>

#include "platform/android/java_registry.h"
#include "platform/plugin/zarn_plugin.h"
#include "platform/services/attribution.h"
#include "platform/services/games_signin.h"
#include "platform/services/social.h"
#include "sdk/core/zarn_sdk.h"
#include "sdk/testing/sdk_test_support.h"
#include "sdk/trace/trace_manager.h"

namespace com::zarn::sdk::test_support {

class BridgeTest : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    TraceManager::ResetInstance();
    services::Attribution::Reset();
    services::Social::Reset();
    services::GamesSignIn::Reset();
    engine::android::JavaRegistry::Get().Reset();
    plugin = ZarnPlugin::Install();
  }
  void TearDown() override {
    TraceManager::ResetInstance();
    SdkTest::TearDown();
    plugin.reset();
    engine::android::JavaRegistry::Get().Reset();
  }

  // Builds the modules and ends the first init request; the log so far is dropped unless asked.
  void Init(std::shared_ptr<ZarnConfig> cfg = TestConfig(), bool keep_log = false) {
    config = cfg;
    sdk = MakeSdk(std::move(cfg));
    ZarnSDK::Tracer();  // the tracing manager waits for the init's end
    ZarnSDK::Initialize();
    Step();
    EXPECT_TRUE(ZarnSDK::IsInited());
    Step();
    if (!keep_log) log().Clear();
  }

  // The built module of class T (null when it was dropped).
  template <class T>
  std::shared_ptr<T> Module() {
    auto list = ZarnSDK::GetInterfaceInstance<T>();
    return list && !list->empty() ? list->front() : nullptr;
  }

  std::shared_ptr<ZarnPlugin> plugin;
  std::shared_ptr<ZarnConfig> config;
  engine::Ref<ZarnSDK> sdk;
};

}  // namespace com::zarn::sdk::test_support
