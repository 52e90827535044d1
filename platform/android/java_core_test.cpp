/*
 * Checks the core Java classes by calling them through AndroidJavaClass and AndroidJavaObject,
 * then comparing the answers with the registry's call log, message log and handle count. The
 * BridgeTest fixture supplies the engine, the registry, a receiver for scene messages and Step(),
 * which lets posted messages arrive. The message tests send from other threads, join them, and
 * only then step, so the number received does not depend on timing.
 */
#include "platform/android/java_core.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/testing/bridge_test_support.h"

namespace engine::android {
namespace {

using JavaCoreTest = test_support::BridgeTest;

TEST_F(JavaCoreTest, CurrentActivityComesFromThePlayerClassAndAnswersTheGameCalls) {
  AndroidJavaClass player(Player::kClassName);
  AndroidJavaObject activity = player.GetStatic<AndroidJavaObject>("currentActivity");
  EXPECT_EQ(activity.className(), Player::kActivityClassName);
  EXPECT_TRUE(activity.Call<bool>("is_gp_avalible"));
  EXPECT_EQ(activity.Call<std::string>("getPackageName"), engine().settings().identifier);
  EXPECT_EQ(activity.javaObject(), java().CurrentActivity());

  // A script replaces the stub's function from the next call on, even for an object obtained
  // earlier.
  java().Script(Player::kActivityClassName, "is_gp_avalible", [](const JavaInvocation&) { return JavaValue(false); });
  EXPECT_FALSE(activity.Call<bool>("is_gp_avalible"));

  auto calls = java().Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, JavaCallKind::StaticField);
  EXPECT_EQ(calls[0].ToString(), "com.ovix.engine.Player.currentActivity");
  // The log holds the type the caller asked for, not the field's declared Landroid/app/Activity;.
  // The two may differ because both are references.
  EXPECT_EQ(calls[0].signature, "()Ljava/lang/Object;");
  EXPECT_EQ(calls[1].ToString(), "<com.ovix.engine.PlayerActivity>.is_gp_avalible()");
}

TEST_F(JavaCoreTest, StringArraysAreBuiltThroughReflectArray) {
  // The way string lists are handed to Java: Array.newInstance(String.class, n) and Array.set.
  AndroidJavaClass array("java.lang.reflect.Array");
  AndroidJavaObject strings = array.CallStatic<AndroidJavaObject>("newInstance", AndroidJavaClass(kJavaStringClass), 2);
  EXPECT_EQ(strings.className(), "[Ljava.lang.String;");
  array.CallStatic("set", strings, 0, AndroidJavaObject(kJavaStringClass, "a"));
  array.CallStatic("set", strings, 1, AndroidJavaObject(kJavaStringClass, "b"));
  EXPECT_EQ(array.CallStatic<int32_t>("getLength", strings), 2);
  EXPECT_EQ(array.CallStatic<AndroidJavaObject>("get", strings, 1).Call<std::string>("toString"), "b");

  // Reads the C++ storage directly, which shows that the slots hold JavaString objects.
  auto& elements = strings.javaObject()->As<JavaObjectArray>().elements();
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[0].As<JavaObjectPtr>()->As<JavaString>().text(), "a");

  struct Case {
    std::function<void()> call;
    const char* javaClass;
  };
  // The array has two slots, so 2 is the first index past the end. An ArrayList is wrong both as a
  // String element and as the array argument, and 1 << 30 is above kMaxLength, which is 1 << 20.
  const Case cases[] = {
      {[&] { array.CallStatic("set", strings, 2, AndroidJavaObject(kJavaStringClass, "c")); }, "java.lang.ArrayIndexOutOfBoundsException"},
      {[&] { array.CallStatic("set", strings, -1, AndroidJavaObject(kJavaStringClass, "c")); }, "java.lang.ArrayIndexOutOfBoundsException"},
      {[&] { array.CallStatic("set", strings, 0, AndroidJavaObject("java.util.ArrayList")); }, "java.lang.IllegalArgumentException"},
      {[&] { array.CallStatic("set", AndroidJavaObject("java.util.ArrayList"), 0, nullptr); }, "java.lang.IllegalArgumentException"},
      {[&] { array.CallStatic<AndroidJavaObject>("newInstance", AndroidJavaClass(kJavaStringClass), -1); }, "java.lang.NegativeArraySizeException"},
      {[&] { array.CallStatic<AndroidJavaObject>("newInstance", AndroidJavaClass(kJavaStringClass), 1 << 30); }, "java.lang.OutOfMemoryError"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    try {
      cases[i].call();
      ADD_FAILURE() << "case " << i << " did not throw";
    } catch (const AndroidJavaException& e) {
      EXPECT_EQ(e.javaClassName(), cases[i].javaClass) << i;
    }
  }
  // Temporary wrappers must have released their handles by now, including those passed to the
  // calls that threw.
  EXPECT_EQ(java().LiveHandles(), 2);  // the Array class and the array
}

TEST_F(JavaCoreTest, ArrayListKeepsWhatIsAdded) {
  AndroidJavaObject list("java.util.ArrayList");
  EXPECT_TRUE(list.Call<bool>("add", AndroidJavaObject("java.lang.Object")));
  // Text fits the Object parameter only in the registry's second, looser matching pass, since its
  // own descriptor is the String one.
  EXPECT_TRUE(list.Call<bool>("add", "text"));
  EXPECT_EQ(list.Call<int32_t>("size"), 2);
  EXPECT_EQ(list.Call<AndroidJavaObject>("get", 0).className(), kJavaObjectClass);
  EXPECT_EQ(list.Call<std::string>("get", 1), "text");
  try {
    list.Call<AndroidJavaObject>("get", 2);
    FAIL() << "no exception";
  } catch (const AndroidJavaException& e) {
    EXPECT_EQ(e.javaClassName(), "java.lang.IndexOutOfBoundsException");
  }
}

TEST_F(JavaCoreTest, MessagesFromJavaArriveOnTheMainThreadInTheNextFrame) {
  auto received = Receive("Target", "OnEvent");
  std::thread java_thread([] { Player::SendMessage("Target", "OnEvent", "hello"); });
  java_thread.join();
  // The thread has been joined, so the message is already posted and an empty list cannot be a
  // matter of timing.
  EXPECT_TRUE(received->empty()) << "delivered before the frame";
  Step();
  EXPECT_EQ(*received, std::vector<std::string>{"hello"});
  EXPECT_EQ(java().Messages(), (std::vector<JavaMessage>{{"Target", "OnEvent", "hello"}}));

  // Also reachable as a static Java call.
  AndroidJavaClass(Player::kClassName).CallStatic("SendMessage", "Target", "OnEvent", "again");
  Step();
  EXPECT_EQ(received->back(), "again");
}

TEST_F(JavaCoreTest, MessageBatchesFromConcurrentSendersStayContiguous) {
  auto received = Receive("Target", "OnEvent");
  constexpr int kThreads = 4, kBatches = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int b = 0; b < kBatches; ++b) Player::SendMessages("Target", "OnEvent", {"begin", std::to_string(t), "end"});
    });
  for (auto& th : threads) th.join();
  Step();
  // 4 threads times 50 batches times 3 messages makes 600.
  ASSERT_EQ(received->size(), size_t{kThreads * kBatches * 3});
  // A message slipped into a batch would shift the ones after it, so a begin or an end would miss
  // its place. The order of the batches is left open.
  for (size_t i = 0; i < received->size(); i += 3) {
    EXPECT_EQ((*received)[i], "begin");
    EXPECT_EQ((*received)[i + 2], "end");
  }
}

}  // namespace
}  // namespace engine::android
