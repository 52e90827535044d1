/*
 * Sets the permission and the player's reply natively, then requests and reads the permission
 * through the Java bridge.
 */
#include "platform/plugin/permisstion_util.h"

#include <gtest/gtest.h>

#include "platform/testing/plugin_test_support.h"

namespace com::zarn::common {
namespace {

using engine::android::AndroidJavaClass;

using PermisstionUtilTest = test_support::PluginTest;

TEST_F(PermisstionUtilTest, RequestAsksOnlyWhileOffAndTakesThePlayersAnswer) {
  AndroidJavaClass util(PermisstionUtil::kClassName);
  struct Case {
    bool enabledBefore;
    bool answer;
    bool enabledAfter;
  };
  // The third case has the permission on and a refusal prepared: the result stays true, because
  // the reply is not consulted while the permission is on.
  for (const Case c : {Case{false, true, true}, Case{false, false, false}, Case{true, false, true}}) {
    plugin().permisstionUtil->SetEnabled(c.enabledBefore);
    plugin().permisstionUtil->SetPlayerAnswer(c.answer);
    EXPECT_EQ(util.CallStatic<bool>("IsNotificationEnabled"), c.enabledBefore);
    util.CallStatic("RequestNotification");
    EXPECT_EQ(util.CallStatic<bool>("IsNotificationEnabled"), c.enabledAfter) << c.enabledBefore << c.answer;
  }
  // All three requests count, including the one made with the permission already on. The counter
  // runs on across the cases because they share one plugin object.
  EXPECT_EQ(plugin().permisstionUtil->requests(), 3);
}

TEST_F(PermisstionUtilTest, NotificationsStartDisabled) {
  EXPECT_FALSE(AndroidJavaClass(PermisstionUtil::kClassName).CallStatic<bool>("IsNotificationEnabled"));
}

}  // namespace
}  // namespace com::zarn::common
