#include "sdk/push/local_push_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "platform/android/java_core.h"
#include "platform/plugin/permisstion_util.h"
#include "platform/plugin/push_manager.h"
#include "platform/testing/plugin_test_support.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {
namespace {

using ::testing::ElementsAre;
using Color = LocalPushManager::Color;

class LocalPushTest : public test_support::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ZarnSDK::ResetStatics();
    engine().mutable_settings().productName = "Ovix Sample";
    engine().mutable_settings().identifier = "com.ovix.sample";
  }
  void TearDown() override {
    // The engine and SDK state go before the base fixture, the reverse of the set-up order.
    engine::Engine::Reset();
    ZarnSDK::ResetStatics();
    PluginTest::TearDown();
  }
  // An SDK object whose configuration has the given icon name.
  void MakeSdk(const std::string& icon) {
    auto cfg = std::make_shared<ZarnConfig>();
    cfg->PushIconName = icon;
    auto obj = engine::SceneObject::Create("sdk");
    // The object stays inactive while the component is added, so the configuration is in place
    // before activation wakes the SDK.
    obj->SetActive(false);
    obj->AddComponent<ZarnSDK>()->_config = cfg;
    obj->SetActive(true);
  }
  // Returns a copy, so a test must call it again to see later additions or cancellations.
  std::vector<push::Notification> Pending() { return plugin().pushManager->pending(); }
};

TEST_F(LocalPushTest, OneOffNotificationsFillInTheDefaults) {
  MakeSdk("my_icon");
  auto local = ZarnSDK::LocalPush();
  ASSERT_TRUE(local);
  const int32_t id = local->Add(60, "energy full");
  EXPECT_GE(id, 0);
  EXPECT_LT(id, 2147483647);
  ASSERT_EQ(Pending().size(), 1u);
  const auto n = Pending()[0];
  EXPECT_EQ(n.id, id);
  EXPECT_EQ(n.delaySeconds, 60);
  // A one-off notification carries no interval at all, rather than an interval of zero.
  EXPECT_FALSE(n.intervalSeconds);
  EXPECT_EQ(n.title, "Ovix Sample");
  EXPECT_EQ(n.message, "energy full");
  EXPECT_EQ(n.message2, "energy full");
  EXPECT_THAT(n.flags, ElementsAre(1, 1, 1));
  EXPECT_EQ(n.text, "");
  EXPECT_EQ(n.icon, "my_icon");
  EXPECT_EQ(n.color, 16777215);
  EXPECT_EQ(n.appId, "com.ovix.sample");
  EXPECT_EQ(n.channel, "default");
  EXPECT_TRUE(n.actions.empty());

  // An empty title becomes the product name; a repeating one keeps it empty.
  EXPECT_EQ(local->Add(7, 30, "", "m", "news", std::nullopt), 7);
  // Black gives colour 0, which shows that a given colour is kept apart from the absent one,
  // 16777215.
  EXPECT_EQ(local->AddRepeat(8, 30, 3600, "", "m", "news", engine::Color{0, 0, 0, 1}), 8);
  auto pending = Pending();
  ASSERT_EQ(pending.size(), 3u);
  // The entries with ids 7 and 8 are expected ahead of the first notification, although it was
  // added earlier. Ordering by id gives this whenever the drawn id is above 8.
  EXPECT_EQ(pending[0].title, "Ovix Sample");
  EXPECT_EQ(pending[0].channel, "news");
  EXPECT_EQ(pending[1].title, "");
  EXPECT_EQ(pending[1].intervalSeconds, 3600);
  EXPECT_EQ(pending[1].delaySeconds, 30);
  EXPECT_EQ(pending[1].color, 0);
  EXPECT_EQ(pending[1].icon, "my_icon");

  const int32_t repeat = local->AddRepeat(10, 20, "again");
  local->Cancel(7);
  pending = Pending();
  // Three were pending, the repeating one made four, and cancelling id 7 leaves three.
  ASSERT_EQ(pending.size(), 3u);
  for (const auto& p : pending) EXPECT_NE(p.id, 7);
  bool found = false;
  // The drawn id has no predictable position in the list, so the entry is searched by id. Its
  // title is the product name because the short overload supplies it before the title is passed
  // on.
  for (const auto& p : pending)
    if (p.id == repeat) found = p.title == "Ovix Sample" && p.intervalSeconds == 20;
  EXPECT_TRUE(found);
  ExpectNoLiveHandles();
}

TEST_F(LocalPushTest, ColoursAreOneIntWithClampedChannels) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In the first case 0.5 gives 127.5, cut to 127. In the fourth, 2 clamps to 255 while -1 and NaN
  // give 0, hence 255 * 65536 = 16711680. In the last, 25.5, 51 and 76.5 become 25, 51 and 76, and
  // the alpha of 0 changes nothing.
  struct Case {
    Color color;
    int32_t expected;
  } cases[] = {
      {engine::Color{1, 0.5f, 0, 1}, 255 * 65536 + 127 * 256},
      {engine::Color{0, 0, 0, 1}, 0},
      {std::nullopt, 16777215},
      {engine::Color{2, -1, nan, 1}, 16711680},
      {engine::Color{0.1f, 0.2f, 0.3f, 0}, 25 * 65536 + 51 * 256 + 76},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalPushManager::ToColorInt(c.color), c.expected);
}

TEST_F(LocalPushTest, TheIconDefaultsNowOrWhenTheSdkWakes) {
  // No SDK object yet: applied once it wakes.
  auto local = ZarnSDK::LocalPush();
  // The manager already exists here, so the empty name can only be filled by its subscription to
  // the waking.
  MakeSdk("");
  local->Add(5, "m");
  EXPECT_EQ(Pending().at(0).icon, "zarnpush_default");

  // With the SDK object there already: at construction.
  ZarnSDK::ResetStatics();
  MakeSdk("");
  // The name is emptied again after the waking, so that the constructor below is what fills it.
  ZarnSDK::Config()->PushIconName = "";
  LocalPushManager made;
  EXPECT_EQ(ZarnSDK::Config()->PushIconName, "zarnpush_default");
}

TEST_F(LocalPushTest, IdsFromOneGeneratorDoNotRepeat) {
  std::set<int32_t> ids;
  for (int i = 0; i < 200; ++i) ids.insert(LocalPushManager::NewId());
  // The set drops duplicates, so its size proves the ids distinct. With 19900 pairs among
  // 2147483647 values, a chance repeat has odds of about 1 in 108000.
  EXPECT_EQ(ids.size(), 200u);
}

TEST_F(LocalPushTest, CancelAllChannelsAndPermission) {
  auto local = ZarnSDK::LocalPush();
  local->NewChannel("events", "Events", "Game events", engine::Color{1, 0, 0, 1}, true, LocalPushManager::Importance::High, false, {100, 200});
  auto channels = plugin().pushManager->channels();
  // This must hold before the lookup below, since operator[] would insert an empty channel for a
  // missing key.
  ASSERT_EQ(channels.count("events"), 1u);
  const auto& c = channels["events"];
  EXPECT_EQ(c.name, "Events");
  EXPECT_EQ(c.description, "Game events");
  EXPECT_EQ(c.importance, 4);
  EXPECT_EQ(c.lights, 1);
  EXPECT_EQ(c.lightColor, 16711680);
  EXPECT_EQ(c.vibrate, 0);
  EXPECT_THAT(c.vibrationPattern, ElementsAre(100, 200));
  EXPECT_EQ(c.appId, "com.ovix.sample");

  // A delay of 0 makes the notification due at once, so ShowDue moves it to the showing ones
  // without any wait.
  local->Add(1, 0, "t", "m", "default", std::nullopt);
  plugin().pushManager->ShowDue();
  EXPECT_EQ(plugin().pushManager->showing().size(), 1u);
  local->CancelAll();
  EXPECT_TRUE(plugin().pushManager->showing().empty());

  EXPECT_FALSE(local->IsNotificationEnabled());
  local->RequestPermission();
  EXPECT_TRUE(log().Contains(engine::LogLevel::Info, "ZarnSDK.Push.RequestPermission Not authorized."));
  EXPECT_TRUE(local->IsNotificationEnabled());  // the stand-in's player grants it
  // Clearing the log keeps the first request's "Not authorized" line from failing the last check.
  log().Clear();
  local->RequestPermission();
  EXPECT_TRUE(log().Contains(engine::LogLevel::Info, "ZarnSDK.Push.RequestPermission Authorized."));
  EXPECT_FALSE(log().Contains("Not authorized"));
  ExpectNoLiveHandles();
}

TEST_F(LocalPushTest, AThrowingBridgeReachesTheCallerWithTheHandleReleased) {
  auto local = ZarnSDK::LocalPush();
  java().ScriptThrow("com.zarn.push.PushManager", "SetNotification", "java.lang.IllegalStateException", "no channel");
  EXPECT_THROW(local->Add(5, "m"), engine::android::AndroidJavaException);
  // The exception has unwound through Add by now, so the local class handle's destructor must have
  // released it.
  ExpectNoLiveHandles();
  java().ScriptThrow("com.zarn.push.PushManager", "CancelPendingNotification", "java.lang.IllegalStateException", "gone");
  EXPECT_THROW(local->Cancel(5), engine::android::AndroidJavaException);
  ExpectNoLiveHandles();
}

TEST_F(LocalPushTest, ActionsBecomeAJavaListThroughTheSetters) {
  auto obj = engine::SceneObject::Create("PushHandler");
  auto handler = obj->AddComponent<engine::Component>();
  // The first action takes its handler strings from the component's scene object; the second has
  // no handler.
  std::vector<LocalPushManager::Action> actions = {{"open", "Open", handler.Get().get()}, {"later", "Later"}};
  actions[1].Icon = "ic_later";
  actions[1].Foreground = false;
  EXPECT_EQ(actions[0].HandlerObject, "PushHandler");
  EXPECT_EQ(actions[0].HandlerMethod, "OnAction");
  EXPECT_FALSE(actions[0].Icon);
  EXPECT_TRUE(actions[0].Foreground);
  {
    // The list and its elements live in an inner block, so their handles are gone before the final
    // check for live ones.
    auto list = LocalPushManager::ToJavaList(actions);
    ASSERT_FALSE(list.IsNull());
    ASSERT_EQ(list.Call<int32_t>("size"), 2);
    auto second = list.Call<engine::android::AndroidJavaObject>("get", 1);
    const auto& a = second.javaObject()->As<push::PushAction>().action();
    EXPECT_EQ(a.identifier, "later");
    EXPECT_EQ(a.title, "Later");
    EXPECT_EQ(a.icon, "ic_later");
    EXPECT_FALSE(a.foreground);
    auto first = list.Call<engine::android::AndroidJavaObject>("get", 0);
    EXPECT_EQ(first.javaObject()->As<push::PushAction>().action().handlerObject, "PushHandler");
  }
  EXPECT_TRUE(LocalPushManager::ToJavaList({}).IsNull());
  ExpectNoLiveHandles();
}

}  // namespace
}  // namespace com::zarn::sdk
