#include "platform/android/android_java.h"

#include <gtest/gtest.h>

#include "platform/testing/bridge_test_support.h"

namespace engine::android {
namespace {

class AndroidJavaTest : public test_support::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // Echoes each argument type back; an overloaded `which` tells which overload was picked.
    auto echo = [](const JavaArgs& a) { return a[0]; };
    // Signatures use JNI letters: (J)J takes a long and returns one, and [J is a long array. The
    // member wrong declares an int but answers with a String on purpose, and fail throws a C++
    // exception to show how that crosses the bridge.
    java().Register(JavaClassStub("test.Echo")
                        .Static("echo", "(Z)Z", echo)
                        .Static("echo", "(I)I", echo)
                        .Static("echo", "(J)J", echo)
                        .Static("echo", "(F)F", echo)
                        .Static("echo", "(D)D", echo)
                        .Static("echo", "(Ljava/lang/String;)Ljava/lang/String;", echo)
                        .Static("echo", "([J)[J", echo)
                        .Static("which", "(I)Ljava/lang/String;", [](const JavaArgs&) { return JavaValue("int"); })
                        .Static("which", "(J)Ljava/lang/String;", [](const JavaArgs&) { return JavaValue("long"); })
                        .Static("which", "(Ljava/lang/String;)Ljava/lang/String;", [](const JavaArgs&) { return JavaValue("String"); })
                        .Static("which", "(Ljava/util/List;)Ljava/lang/String;", [](const JavaArgs&) { return JavaValue("List"); })
                        .Static("which", "(Ljava/lang/Object;)Ljava/lang/String;", [](const JavaArgs&) { return JavaValue("Object"); })
                        .Static("fail", "()V", [](const JavaArgs&) -> JavaValue { throw std::runtime_error("disk on fire"); })
                        .Static("wrong", "()I", [](const JavaArgs&) { return JavaValue("not an int"); })
                        .StaticField("VERSION", "I", [] { return JavaValue(7); }));
  }
};

TEST_F(AndroidJavaTest, EachArgumentTypeCrossesAndIsRecordedWithItsDescriptor) {
  AndroidJavaClass echo("test.Echo");
  EXPECT_TRUE(echo.CallStatic<bool>("echo", true));
  EXPECT_EQ(echo.CallStatic<int32_t>("echo", -5), -5);
  // 1 << 40 does not fit in 32 bits, so a cut to int anywhere on the way would show.
  EXPECT_EQ(echo.CallStatic<int64_t>("echo", int64_t{1} << 40), int64_t{1} << 40);
  EXPECT_EQ(echo.CallStatic<float>("echo", 1.5f), 1.5f);
  EXPECT_EQ(echo.CallStatic<double>("echo", 2.25), 2.25);
  EXPECT_EQ(echo.CallStatic<std::string>("echo", "héllo"), "héllo");
  EXPECT_EQ(echo.CallStatic<JavaLongArray>("echo", JavaLongArray{1, -2, 3}), (JavaLongArray{1, -2, 3}));
  EXPECT_EQ(echo.CallStatic<std::optional<std::string>>("echo", std::optional<std::string>{}), std::nullopt);
  EXPECT_EQ(echo.CallStatic<std::string>("echo", JavaNull{kJavaStringClass}), "");

  auto calls = java().CallsTo("test.Echo", "echo");
  ASSERT_EQ(calls.size(), 9u);
  // In the order of the calls above. The last two entries are the empty optional and the typed
  // null, which both have to select the String overload.
  const char* signatures[] = {"(Z)Z", "(I)I", "(J)J", "(F)F", "(D)D", "(Ljava/lang/String;)Ljava/lang/String;", "([J)[J",
                              "(Ljava/lang/String;)Ljava/lang/String;", "(Ljava/lang/String;)Ljava/lang/String;"};
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].signature, signatures[i]) << i;
    EXPECT_EQ(calls[i].kind, JavaCallKind::Static);
    EXPECT_FALSE(calls[i].threw());
  }
  EXPECT_EQ(calls[2].args.at(0), JavaValue(int64_t{1} << 40));
  EXPECT_EQ(calls[6].ToString(), "test.Echo.echo(long[]{1, -2, 3})");
  EXPECT_EQ(calls[7].ToString(), "test.Echo.echo((java.lang.String)null)");
}

TEST_F(AndroidJavaTest, OverloadIsChosenByTheArgumentTypeIncludingTypedNulls) {
  AndroidJavaClass echo("test.Echo");
  AndroidJavaObject list("java.util.ArrayList");
  struct Case {
    JavaValue arg;
    const char* overload;
  };
  // A null typed as ArrayList picks List over Object, just as a real list does, because ArrayList
  // is a List. The untyped null and the long[], which has no overload of its own, end up at
  // Object.
  const Case cases[] = {
      {JavaValue(1), "int"},
      {JavaValue(int64_t{1}), "long"},
      {JavaValue("x"), "String"},
      {JavaValue(JavaNull{kJavaStringClass}), "String"},
      {JavaValue(JavaNull{"java.util.ArrayList"}), "List"},
      {JavaValue(list.javaObject()), "List"},
      {JavaValue(nullptr), "Object"},
      {JavaValue(JavaLongArray{}), "Object"},
  };
  // A JavaValue argument passes through the conversion unchanged, so one call expression can cover
  // every Java type in the table.
  for (const auto& c : cases) EXPECT_EQ(echo.CallStatic<std::string>("which", c.arg), c.overload) << c.arg.ToString();
}

// Covers methods, fields and constructors. Each case differs from an existing member in one
// respect, or names a member that does not exist.
TEST_F(AndroidJavaTest, CallsThatMatchNoMemberThrowTheJavaErrorAndAreRecordedAsThrown) {
  AndroidJavaClass echo("test.Echo");
  struct Case {
    std::function<void()> call;
    const char* javaClass;
  };
  const Case cases[] = {
      {[&] { echo.CallStatic("echo", true); }, "java.lang.NoSuchMethodError"},              // result type differs
      {[&] { echo.CallStatic<bool>("echo", 1); }, "java.lang.NoSuchMethodError"},            // argument type differs
      {[&] { echo.CallStatic<bool>("echo", true, true); }, "java.lang.NoSuchMethodError"},   // arity differs
      {[&] { echo.CallStatic<std::string>("nothing"); }, "java.lang.NoSuchMethodError"},     // no such name
      {[&] { echo.GetStatic<int64_t>("VERSION"); }, "java.lang.NoSuchFieldError"},           // field type differs
      {[&] { AndroidJavaObject("test.Echo"); }, "java.lang.NoSuchMethodError"},              // no constructor
      {[&] { AndroidJavaObject("java.util.ArrayList", 3); }, "java.lang.NoSuchMethodError"}, // no such constructor
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Emptied for each case so that the single record checked below belongs to this call.
    java().ClearCalls();
    try {
      cases[i].call();
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "case " << i << " did not throw";
    } catch (const AndroidJavaException& e) {
      EXPECT_EQ(e.javaClassName(), cases[i].javaClass) << i;
    }
    auto calls = java().Calls();
    // An ASSERT, because the next line reads the first record and must not run on an empty list.
    ASSERT_EQ(calls.size(), 1u) << i;
    EXPECT_EQ(calls[0].exception, cases[i].javaClass) << i;
  }
  // The same field reads fine as int, which shows that the failure above came from the requested
  // type alone.
  EXPECT_EQ(echo.GetStatic<int32_t>("VERSION"), 7);
}

TEST_F(AndroidJavaTest, MissingClassThrowsClassNotFoundWithoutOpeningAHandle) {
  try {
    AndroidJavaClass missing("com.example.Missing");
    FAIL() << "no exception";
  } catch (const AndroidJavaException& e) {
    EXPECT_EQ(e.javaClassName(), "java.lang.ClassNotFoundException");
    EXPECT_EQ(e.javaMessage(), "com.example.Missing");
    EXPECT_STREQ(e.what(), "java.lang.ClassNotFoundException: com.example.Missing");
  }
  // The lookup throws while the handle's constructor argument is still being worked out, so no
  // count is opened for a class or for an object.
  EXPECT_THROW(AndroidJavaObject("com.example.Missing"), AndroidJavaException);
  ExpectNoLiveHandles();
}

TEST_F(AndroidJavaTest, JavaSideFailuresSurfaceAsAndroidJavaException) {
  AndroidJavaClass echo("test.Echo");
  java().ScriptThrow("test.Echo", "echo", "java.lang.IllegalStateException", "not now");
  try {
    echo.CallStatic<int32_t>("echo", 1);
    FAIL() << "no exception";
  } catch (const AndroidJavaException& e) {
    EXPECT_EQ(e.javaClassName(), "java.lang.IllegalStateException");
    EXPECT_EQ(e.javaMessage(), "not now");
  }
  try {
    echo.CallStatic("fail");
    FAIL() << "no exception";
  } catch (const AndroidJavaException& e) {
    EXPECT_EQ(e.javaClassName(), "java.lang.RuntimeException");
    EXPECT_EQ(e.javaMessage(), "disk on fire");
  }
  // Failed calls are recorded too, in call order, each with the Java class of its exception.
  auto calls = java().Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].exception, "java.lang.IllegalStateException");
  EXPECT_EQ(calls[1].exception, "java.lang.RuntimeException");
}

TEST_F(AndroidJavaTest, ScriptsReplaceTheAnswerButKeepTheSignatureCheck) {
  AndroidJavaClass echo("test.Echo");
  int seen = 0;
  // The lambda holds a reference to the local counter, so it must not run once this test has
  // ended; ClearScript removes it below.
  java().Script("test.Echo", "echo", [&](const JavaInvocation& inv) {
    ++seen;
    EXPECT_EQ(inv.signature, "(I)I");
    return JavaValue(inv.args.Int(0) * 2);
  });
  EXPECT_EQ(echo.CallStatic<int32_t>("echo", 21), 42);
  // The text matches the String overload's argument, but that overload returns a String and not an
  // int. The call is refused before the script runs, so the counter stays at 1.
  EXPECT_THROW(echo.CallStatic<int32_t>("echo", "21"), AndroidJavaException);
  EXPECT_EQ(seen, 1);
  java().ClearScript("test.Echo", "echo");
  EXPECT_EQ(echo.CallStatic<int32_t>("echo", 21), 21);
}

TEST_F(AndroidJavaTest, StandInsMustAnswerTheDeclaredTypeAndDeclareValidSignatures) {
  AndroidJavaClass echo("test.Echo");
  EXPECT_THROW(echo.CallStatic<int32_t>("wrong"), std::logic_error);
  // Three malformed signatures: Q is no type letter, "(I" has no closing bracket or result, and V
  // is allowed as a result but not as an argument. The last signature is valid, with nested arrays
  // and an array result.
  EXPECT_THROW(JavaClassStub("x.Y").Static("m", "(Q)V", [](const JavaArgs&) { return JavaValue(); }), std::invalid_argument);
  EXPECT_THROW(JavaClassStub("x.Y").Static("m", "(I", [](const JavaArgs&) { return JavaValue(); }), std::invalid_argument);
  EXPECT_THROW(JavaClassStub("x.Y").Static("m", "(V)V", [](const JavaArgs&) { return JavaValue(); }), std::invalid_argument);
  EXPECT_NO_THROW(JavaClassStub("x.Y").Static("m", "([[Ljava/lang/String;J)[I", [](const JavaArgs&) { return JavaValue(); }));
}

TEST_F(AndroidJavaTest, HandlesAreCountedAndReleasedOnEveryPath) {
  {
    AndroidJavaClass echo("test.Echo");
    AndroidJavaObject list("java.util.ArrayList");
    EXPECT_EQ(java().LiveHandles(), 2);
    // The move carries the reference over, so the count stays at 2. The first Dispose lowers it to
    // 1 and the second changes nothing; the class handle goes at the end of the block.
    AndroidJavaObject moved = std::move(list);
    EXPECT_TRUE(list.IsNull());
    EXPECT_EQ(java().LiveHandles(), 2);
    moved.Dispose();
    moved.Dispose();
    EXPECT_EQ(java().LiveHandles(), 1);
    EXPECT_THROW(moved.Call<int32_t>("size"), NullReferenceError);
  }
  ExpectNoLiveHandles();

  // A throwing call unwinds through the handles that made it.
  java().ScriptThrow("java.util.ArrayList", "size", "java.lang.IllegalStateException", "boom");
  // A lambda gives the three handles a scope of their own, which the exception from size has to
  // unwind before the count is checked.
  auto scoped = [] {
    AndroidJavaClass echo("test.Echo");
    AndroidJavaObject list("java.util.ArrayList");
    AndroidJavaObject returned = echo.CallStatic<AndroidJavaObject>("which", list);  // a String, held as an object
    EXPECT_EQ(returned.className(), kJavaStringClass);
    return list.Call<int32_t>("size");
  };
  EXPECT_THROW(scoped(), AndroidJavaException);
  ExpectNoLiveHandles();

  // A reset starts counting afresh; handles from before release harmlessly.
  auto old = std::make_unique<AndroidJavaObject>("java.util.ArrayList");
  java().Reset();
  EXPECT_EQ(java().LiveHandles(), 0);
  AndroidJavaObject fresh("java.util.ArrayList");
  // The old handle was counted before the reset. Releasing it must not lower the new count, which
  // would drop from 1 to 0 while fresh is still open.
  old.reset();
  EXPECT_EQ(java().LiveHandles(), 1);
}

TEST_F(AndroidJavaTest, RecordsKeepOnlyTheLatestCalls) {
  AndroidJavaClass echo("test.Echo");
  // Five calls more than the registry keeps. The arguments run from 0 to total - 1, so 0 to 4 are
  // dropped and 5 is the oldest one left.
  const int total = static_cast<int>(JavaRegistry::kMaxRecords) + 5;
  for (int i = 0; i < total; ++i) echo.CallStatic<int32_t>("echo", i);
  auto calls = java().Calls();
  ASSERT_EQ(calls.size(), JavaRegistry::kMaxRecords);
  EXPECT_EQ(calls.front().args.at(0), JavaValue(5));
  EXPECT_EQ(calls.back().args.at(0), JavaValue(total - 1));
}

// The method is declared on the base alone, yet it is found through the derived object and
// receives that object as self, so className gives the derived name.
TEST_F(AndroidJavaTest, InstanceMembersAreFoundThroughTheSupertypes) {
  java().Register(JavaClassStub("test.Base").Method("name", "()Ljava/lang/String;", [](JavaObject& self, const JavaArgs&) {
    return JavaValue("base of " + self.className());
  }));
  java().Register(JavaClassStub("test.Derived", {"test.Base"}).Constructor("()V", [](const JavaArgs&) {
    return std::make_shared<JavaObject>("test.Derived");
  }));
  AndroidJavaObject d("test.Derived");
  EXPECT_EQ(d.Call<std::string>("name"), "base of test.Derived");
  // Assignability runs one way, from the derived class to its base.
  EXPECT_TRUE(java().IsAssignable("test.Derived", "test.Base"));
  EXPECT_FALSE(java().IsAssignable("test.Base", "test.Derived"));
  auto calls = java().Calls();
  // Constructing the object is recorded as a call as well, ahead of the method call. The receiver
  // is printed with its actual class and not with the class that declares the method.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].ToString(), "new test.Derived()");
  EXPECT_EQ(calls[1].ToString(), "<test.Derived>.name()");
  EXPECT_EQ(calls[1].kind, JavaCallKind::Instance);
}

}  // namespace
}  // namespace engine::android
