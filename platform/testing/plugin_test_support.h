#pragma once
// Test fixture for code that calls the publisher's plug-in: the bridge fixture plus a freshly
// installed plug-in, and a receiver that groups the event stream at "ZarnSDK" into events.
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/bridge_test_support.h"
#include "platform/plugin/zarn_plugin.h"

namespace com::zarn::test_support {

class PluginTest : public engine::android::test_support::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    plugin_ = ZarnPlugin::Install();
  }
  void TearDown() override {
    plugin_.reset();
    BridgeTest::TearDown();
  }

  ZarnPlugin& plugin() { return *plugin_; }

  // Every string the plug-in sends to "ZarnSDK", markers included, once frames are stepped.
  std::shared_ptr<std::vector<std::string>> ReceiveEvents() { return Receive(kEventReceiver, kEventMethod); }

  // The received stream as events: the strings between each "event_begin" and "event_finish".
  static std::vector<std::vector<std::string>> Events(const std::vector<std::string>& stream) {
    std::vector<std::vector<std::string>> out;
    std::vector<std::string>* open = nullptr;
    for (const auto& s : stream) {
      if (s == kEventBegin) {
        open = &out.emplace_back();
      } else if (s == kEventFinish) {
        open = nullptr;
      } else if (open) {
        open->push_back(s);
      } else {
        ADD_FAILURE() << "string outside an event: " << s;
      }
    }
    EXPECT_EQ(open, nullptr) << "event not finished";
    return out;
  }

 private:
  std::shared_ptr<ZarnPlugin> plugin_;
};

}  // namespace com::zarn::test_support
