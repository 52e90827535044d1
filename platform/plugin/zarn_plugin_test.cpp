/*
 * Checks the contract between C++ callers and the plug-in's Java classes. One table lists a sample
 * call per method with its expected record and JNI signature, and two tests walk it: one lets each
 * call succeed and compares the record, the other makes each call throw and checks that the
 * exception arrives and no handle stays alive. The remaining tests cover a null without a Java
 * type and the framing of events. The registry is shared by the rows, so each loop clears what the
 * previous row left behind.
 */
#include "platform/plugin/zarn_plugin.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/testing/plugin_test_support.h"

namespace com::zarn {
namespace {

using engine::android::AndroidJavaClass;
using engine::android::AndroidJavaException;
using engine::android::AndroidJavaObject;
using engine::android::JavaCallKind;
using engine::android::JavaLongArray;
using engine::android::JavaNull;

using ZarnPluginTest = test_support::PluginTest;

// Every call the SDK makes into the plug-in, made the way the SDK makes it: one class handle per
// call, the arguments in their Java types.
struct ContractCase {
  // Class and method serve twice: as the expected record and as the key under which the exception
  // test scripts its throw. A constructor goes by the name "<init>".
  const char* className;
  const char* method;
  std::function<void()> call;
  const char* recorded;   // the call as recorded
  const char* signature;  // its JNI signature
};

// Each lambda keeps its handle as a temporary or a local, so it is released when the call returns
// or throws. This is what allows the tests to demand zero live handles once a row has run.
std::vector<ContractCase> ContractCases() {
  return {
      {"com.zarn.common.ClientHelper", "GetUID", [] { AndroidJavaClass(common::ClientHelper::kClassName).CallStatic<std::string>("GetUID", "candidate"); },
       "com.zarn.common.ClientHelper.GetUID(\"candidate\")", "(Ljava/lang/String;)Ljava/lang/String;"},
      {"com.zarn.common.ClientHelper", "getLanguage", [] { AndroidJavaClass(common::ClientHelper::kClassName).CallStatic<std::string>("getLanguage"); },
       "com.zarn.common.ClientHelper.getLanguage()", "()Ljava/lang/String;"},
      {"com.zarn.common.ClientHelper", "getRegionCode", [] { AndroidJavaClass(common::ClientHelper::kClassName).CallStatic<std::string>("getRegionCode"); },
       "com.zarn.common.ClientHelper.getRegionCode()", "()Ljava/lang/String;"},
      {"com.zarn.common.ClientHelper", "GetDeepLink", [] { AndroidJavaClass(common::ClientHelper::kClassName).CallStatic<std::string>("GetDeepLink"); },
       "com.zarn.common.ClientHelper.GetDeepLink()", "()Ljava/lang/String;"},
      {"com.zarn.common.GoogleLogin", "Login", [] { AndroidJavaClass(common::GoogleLogin::kClassName).CallStatic("Login", false, "client-id"); },
       "com.zarn.common.GoogleLogin.Login(false, \"client-id\")", "(ZLjava/lang/String;)V"},
      {"com.zarn.common.SelectAvatar", "Choose",
       [] { AndroidJavaClass(common::SelectAvatar::kClassName).CallStatic("Choose", true, "avatar.png", "Pick one", false); },
       "com.zarn.common.SelectAvatar.Choose(true, \"avatar.png\", \"Pick one\", false)", "(ZLjava/lang/String;Ljava/lang/String;Z)V"},
      {"com.zarn.common.PermisstionUtil", "IsNotificationEnabled",
       [] { AndroidJavaClass(common::PermisstionUtil::kClassName).CallStatic<bool>("IsNotificationEnabled"); },
       "com.zarn.common.PermisstionUtil.IsNotificationEnabled()", "()Z"},
      {"com.zarn.common.PermisstionUtil", "RequestNotification",
       [] { AndroidJavaClass(common::PermisstionUtil::kClassName).CallStatic("RequestNotification"); },
       "com.zarn.common.PermisstionUtil.RequestNotification()", "()V"},
      {"com.zarn.push.PushManager", "SetNotification",
       [] {
         // The null names its class because a signature is derived from the argument types:
         // JavaNull{"java.util.ArrayList"} contributes Ljava/util/ArrayList; at the end, which a
         // bare nullptr could not supply.
         AndroidJavaClass(push::PushManager::kClassName)
             .CallStatic("SetNotification", 7, 60, "Title", "msg", "msg", 1, 1, 1, "", "zarnpush_default", 16777215, "com.ovix.client", "default",
                         JavaNull{"java.util.ArrayList"});
       },
       "com.zarn.push.PushManager.SetNotification(7, 60, \"Title\", \"msg\", \"msg\", 1, 1, 1, \"\", \"zarnpush_default\", 16777215, "
       "\"com.ovix.client\", \"default\", (java.util.ArrayList)null)",
       "(IILjava/lang/String;Ljava/lang/String;Ljava/lang/String;IIILjava/lang/String;Ljava/lang/String;ILjava/lang/String;Ljava/lang/String;"
       "Ljava/util/ArrayList;)V"},
      {"com.zarn.push.PushManager", "SetRepeatingNotification",
       [] {
         // Takes one more integer than SetNotification, the 3600 after the two "msg" strings, so
         // the middle group of the signature reads IIII here and III there. Argument order
         // matters, since neighbouring integers swapped by mistake would still give the same
         // signature.
         AndroidJavaClass(push::PushManager::kClassName)
             .CallStatic("SetRepeatingNotification", 8, 60, "", "msg", "msg", 3600, 1, 1, 1, "", "zarnpush_default", 0, "com.ovix.client", "default",
                         JavaNull{"java.util.ArrayList"});
       },
       "com.zarn.push.PushManager.SetRepeatingNotification(8, 60, \"\", \"msg\", \"msg\", 3600, 1, 1, 1, \"\", \"zarnpush_default\", 0, "
       "\"com.ovix.client\", \"default\", (java.util.ArrayList)null)",
       "(IILjava/lang/String;Ljava/lang/String;Ljava/lang/String;IIIILjava/lang/String;Ljava/lang/String;ILjava/lang/String;Ljava/lang/String;"
       "Ljava/util/ArrayList;)V"},
      {"com.zarn.push.PushManager", "CancelPendingNotification",
       [] { AndroidJavaClass(push::PushManager::kClassName).CallStatic("CancelPendingNotification", 7); },
       "com.zarn.push.PushManager.CancelPendingNotification(7)", "(I)V"},
      {"com.zarn.push.PushManager", "ClearShowingNotifications",
       [] { AndroidJavaClass(push::PushManager::kClassName).CallStatic("ClearShowingNotifications"); },
       "com.zarn.push.PushManager.ClearShowingNotifications()", "()V"},
      {"com.zarn.push.PushManager", "CreateChannel",
       [] {
         // JavaLongArray becomes [J in the signature and long[]{0, 250, 250} in the record; the
         // four integers before it give IIII.
         AndroidJavaClass(push::PushManager::kClassName)
             .CallStatic("CreateChannel", "default", "Default", "All notifications", 3, 1, 16711680, 0, JavaLongArray{0, 250, 250}, "com.ovix.client");
       },
       "com.zarn.push.PushManager.CreateChannel(\"default\", \"Default\", \"All notifications\", 3, 1, 16711680, 0, long[]{0, 250, 250}, "
       "\"com.ovix.client\")",
       "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;IIII[JLjava/lang/String;)V"},
      {"com.zarn.push.PushAction", "<init>", [] { AndroidJavaObject action(push::PushAction::kClassName); }, "new com.zarn.push.PushAction()", "()V"},
  };
}

TEST_F(ZarnPluginTest, EveryPluginCallIsRecordedWithItsClassMethodAndTypedArguments) {
  for (const auto& c : ContractCases()) {
    // Drops the previous row's record, so the count of one below belongs to this call alone.
    java().ClearCalls();
    ASSERT_NO_THROW(c.call()) << c.recorded;
    auto calls = java().Calls();
    // Must be an ASSERT: the lines below index calls[0], which does not exist if nothing was
    // recorded.
    ASSERT_EQ(calls.size(), 1u) << c.recorded;
    EXPECT_EQ(calls[0].className, c.className);
    EXPECT_EQ(calls[0].method, c.method);
    EXPECT_EQ(calls[0].ToString(), c.recorded);
    EXPECT_EQ(calls[0].signature, c.signature) << c.recorded;
    EXPECT_FALSE(calls[0].threw()) << c.recorded;
  }
  ExpectNoLiveHandles();
}

TEST_F(ZarnPluginTest, AJavaExceptionInAnyPluginCallReachesTheCallerWithTheHandleReleased) {
  for (const auto& c : ContractCases()) {
    // Replaces the normal outcome of just this method; a row whose call returns normally is
    // reported by the ADD_FAILURE below.
    java().ScriptThrow(c.className, c.method, "java.lang.SecurityException", "denied");
    try {
      c.call();
      ADD_FAILURE() << c.recorded << " did not throw";
    } catch (const AndroidJavaException& e) {
      EXPECT_EQ(e.javaClassName(), "java.lang.SecurityException") << c.recorded;
      EXPECT_EQ(e.javaMessage(), "denied");
    }
    // Checked inside the loop so that a leaked handle is blamed on the row that caused it. In the
    // PushAction row the exception leaves the constructor itself.
    EXPECT_EQ(java().LiveHandles(), 0) << c.recorded;
    // Removes the scripted throw, so it does not outlive its row.
    java().ClearScript(c.className, c.method);
  }
}

TEST_F(ZarnPluginTest, AnUntypedNullForTheActionListMatchesNoMethod) {
  AndroidJavaClass manager(push::PushManager::kClassName);
  try {
    // Same argument list as a valid call except for the bare nullptr, which has no Java type to
    // match against a parameter, so the lookup fails before any method runs.
    manager.CallStatic("SetNotification", 7, 60, "Title", "msg", "msg", 1, 1, 1, "", "icon", 0, "com.ovix.client", "default", nullptr);
    FAIL() << "no exception";
  } catch (const AndroidJavaException& e) {
    EXPECT_EQ(e.javaClassName(), "java.lang.NoSuchMethodError");
  }
  // Confirms that the failed lookup scheduled nothing.
  EXPECT_TRUE(plugin().pushManager->pending().empty());
}

TEST_F(ZarnPluginTest, EventsReachZarnSDKFramedAndInOrderOnTheNextFrame) {
  auto received = ReceiveEvents();
  SendEvent({"Choose Avatar", "1"});
  // An empty event still sends both markers, so the two events add up to 4 + 2 = 6 messages, none
  // of them visible before Step().
  SendEvent({});
  EXPECT_TRUE(received->empty());
  Step();
  EXPECT_EQ(*received, (std::vector<std::string>{"event_begin", "Choose Avatar", "1", "event_finish", "event_begin", "event_finish"}));
}

}  // namespace
}  // namespace com::zarn
