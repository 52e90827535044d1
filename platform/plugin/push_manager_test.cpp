/*
 * Schedules notifications, actions and channels through the Java bridge and checks the stored
 * state through the native manager. Time is simulated by passing explicit moments to ShowDue, so
 * no test waits. Messages to a handler arrive only after Step.
 */
#include "platform/plugin/push_manager.h"

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "platform/testing/plugin_test_support.h"

namespace com::zarn::push {
namespace {

using engine::android::AndroidJavaClass;
using engine::android::AndroidJavaException;
using engine::android::AndroidJavaObject;
using engine::android::JavaLongArray;
using engine::android::JavaNull;

// The helpers fill in fixed values for the arguments a test does not care about. Keep their order
// in line with the Java signature, because the bridge call takes them by position.
class PushManagerTest : public test_support::PluginTest {
 protected:
  PushManager& manager() { return *plugin().pushManager; }
  void Schedule(int id, int delay, const AndroidJavaObject& actions) {
    AndroidJavaClass(PushManager::kClassName)
        .CallStatic("SetNotification", id, delay, "Title", "msg", "msg2", 1, 2, 3, "", "icon", 255, "com.ovix.client", "default", actions);
  }
  void Schedule(int id, int delay) {
    AndroidJavaClass(PushManager::kClassName)
        .CallStatic("SetNotification", id, delay, "Title", "msg", "msg2", 1, 2, 3, "", "icon", 255, "com.ovix.client", "default",
                    JavaNull{"java.util.ArrayList"});
  }
  void ScheduleRepeating(int id, int delay, int interval) {
    AndroidJavaClass(PushManager::kClassName)
        .CallStatic("SetRepeatingNotification", id, delay, "", "msg", "msg", interval, 1, 1, 1, "", "icon", 0, "com.ovix.client", "default",
                    JavaNull{"java.util.ArrayList"});
  }
};

TEST_F(PushManagerTest, NotificationsKeepTheirArgumentsAndShowWhenDue) {
  int64_t now = engine::Clock::UnixSeconds();
  Schedule(1, 60);
  ScheduleRepeating(2, 10, 100);
  auto pending = manager().pending();
  ASSERT_EQ(pending.size(), 2u);
  // Entries come sorted by id, so index 0 is the plain notification and index 1 the repeating one.
  const auto& n = pending[0];
  EXPECT_EQ(n.title, "Title");
  EXPECT_EQ(n.message2, "msg2");
  EXPECT_EQ(n.flags[2], 3);
  EXPECT_EQ(n.icon, "icon");
  EXPECT_EQ(n.color, 255);
  EXPECT_EQ(n.channel, "default");
  EXPECT_FALSE(n.intervalSeconds);
  EXPECT_EQ(n.dueUnixSeconds, now + 60);
  EXPECT_EQ(pending[1].intervalSeconds, 100);

  // At 30 only the repeating one, due at 10, has come up; the plain one waits for 60.
  manager().ShowDue(now + 30);
  ASSERT_EQ(manager().showing().size(), 1u);
  EXPECT_EQ(manager().showing()[0].id, 2);
  ASSERT_EQ(manager().pending().size(), 2u) << "a repeating one stays pending";
  // The first showing was due at 10, and one interval of 100 later is 110.
  EXPECT_EQ(manager().pending()[1].dueUnixSeconds, now + 110);

  // From 110 to 345 two full intervals pass, so the next time is 110 + 3 * 100 = 410 and not 210
  // or 310.
  manager().ShowDue(now + 345);  // skips the times that passed unseen
  // Id 2 shows again in its old place and id 1 joins it, which makes two entries and not three.
  EXPECT_EQ(manager().showing().size(), 2u);
  ASSERT_EQ(manager().pending().size(), 1u);
  EXPECT_EQ(manager().pending()[0].dueUnixSeconds, now + 410);

  AndroidJavaClass(PushManager::kClassName).CallStatic("ClearShowingNotifications");
  EXPECT_TRUE(manager().showing().empty());
  // Cancelling is what ends a repeating notification; clearing the showing ones has left it
  // pending.
  AndroidJavaClass(PushManager::kClassName).CallStatic("CancelPendingNotification", 2);
  EXPECT_TRUE(manager().pending().empty());
}

TEST_F(PushManagerTest, SchedulingAnIdAgainReplacesIt) {
  Schedule(5, 60);
  Schedule(5, 5);
  ASSERT_EQ(manager().pending().size(), 1u);
  // The second call wins although its delay is shorter; the two are not merged.
  EXPECT_EQ(manager().pending()[0].delaySeconds, 5);
}

TEST_F(PushManagerTest, ActionsBuiltThroughTheBridgeSendTheirHandlerWhenTapped) {
  auto received = Receive("Game", "OnAction");
  AndroidJavaObject list("java.util.ArrayList");
  AndroidJavaObject action(PushAction::kClassName);
  action.Call("setIdentifier", "claim");
  action.Call("setTitle", "Claim");
  // A null icon must stay distinct from an empty one, which the nullopt check below relies on.
  action.Call("setIcon", JavaNull{"java.lang.String"});
  action.Call("setForeground", true);
  action.Call("setHandlerObject", "Game");
  action.Call("setHandlerMethod", "OnAction");
  EXPECT_TRUE(list.Call<bool>("add", action));
  Schedule(9, 0, list);

  const Action a = manager().pending().at(0).actions.at(0);
  EXPECT_EQ(a.identifier, "claim");
  EXPECT_EQ(a.title, "Claim");
  EXPECT_EQ(a.icon, std::nullopt);
  EXPECT_TRUE(a.foreground);

  // The action exists already, but taps look only among showing notifications.
  EXPECT_FALSE(manager().TapAction(9, "claim")) << "not showing yet";
  // Without an argument the engine's clock is used, and a delay of 0 is due at once.
  manager().ShowDue();
  EXPECT_FALSE(manager().TapAction(9, "other"));
  EXPECT_TRUE(manager().TapAction(9, "claim"));
  Step();
  EXPECT_EQ(*received, std::vector<std::string>{"claim"});
}

TEST_F(PushManagerTest, AnActionListWithSomethingElseThanActionsIsRefused) {
  AndroidJavaObject list("java.util.ArrayList");
  // The list itself accepts a string; the refusal comes only when the notification is scheduled.
  list.Call<bool>("add", "not an action");
  try {
    Schedule(1, 0, list);
    FAIL() << "no exception";
  } catch (const AndroidJavaException& e) {
    EXPECT_EQ(e.javaClassName(), "java.lang.ClassCastException");
  }
  // The exception is raised while the arguments are read, before anything is stored.
  EXPECT_TRUE(manager().pending().empty());
}

TEST_F(PushManagerTest, ChannelsAreKeptById) {
  AndroidJavaClass(PushManager::kClassName)
      .CallStatic("CreateChannel", "news", "News", "Game news", 4, 1, 0xFF0000, 1, JavaLongArray{0, 100, 50}, "com.ovix.client");
  auto channels = manager().channels();
  ASSERT_EQ(channels.count("news"), 1u);
  EXPECT_EQ(channels["news"].importance, 4);
  EXPECT_EQ(channels["news"].lightColor, 0xFF0000);
  EXPECT_EQ(channels["news"].vibrationPattern, (std::vector<int64_t>{0, 100, 50}));
}

}  // namespace
}  // namespace com::zarn::push
