#pragma once
// Test fixture: a fresh engine and the client against the local account service (see ClientRig),
// with the SDK's init and the in-game interface run on the test clock.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "engine/testing/engine_test_support.h"
#include "tools/testing/client_test_support.h"

namespace account_service::test_support {

class ClientServiceTest : public engine::test_support::EngineTest {
 protected:
  explicit ClientServiceTest(ClientOptions options = {}) : options_(std::move(options)) {}

  void SetUp() override {
    EngineTest::SetUp();
    client_.SetUp(options_);
  }
  void TearDown() override {
    client_.TearDown();
    EngineTest::TearDown();
  }

  static std::shared_ptr<com::zarn::sdk::ZarnConfig> Config() { return ClientRig::Config(); }
  engine::Ref<com::zarn::sdk::ZarnSDK> BeginInit(std::shared_ptr<com::zarn::sdk::ZarnConfig> config = Config()) {
    return client_.BeginInit(std::move(config));
  }
  // Frames until the SDK's init has ended; false if it never did.
  bool AwaitInit() {
    return StepUntil([] { return com::zarn::sdk::ZarnSDK::IsInited(); });
  }
  // An SDK inited in success against the service and an in-game interface.
  engine::Ref<com::zarn::sdk::ZarnGUI> StartGui(std::shared_ptr<com::zarn::sdk::ZarnConfig> config = Config()) {
    BeginInit(std::move(config));
    EXPECT_TRUE(AwaitInit());
    EXPECT_TRUE(com::zarn::sdk::ZarnSDK::IsSuccessInited());
    auto gui = com::zarn::sdk::ZarnGUI::CreateInGame(1000);
    EXPECT_TRUE(gui.alive());
    return gui;
  }

  ClientRig client_;
  AccountService& service_ = client_.service;
  std::shared_ptr<com::zarn::ZarnPlugin>& plugin_ = client_.plugin;

 private:
  ClientOptions options_;
};

}  // namespace account_service::test_support
