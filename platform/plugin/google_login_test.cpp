/*
 * Drives the sign-in through the Java bridge and compares the events that come out with the
 * expected string lists. Events arrive only after Step, so each test first makes the call, then
 * steps, then looks at what was received.
 */
#include "platform/plugin/google_login.h"

#include <gtest/gtest.h>

#include "platform/testing/plugin_test_support.h"

namespace com::zarn::common {
namespace {

using engine::android::AndroidJavaClass;

class GoogleLoginTest : public test_support::PluginTest {
 protected:
  void Login(bool force, const char* clientId) { AndroidJavaClass(GoogleLogin::kClassName).CallStatic("Login", force, clientId); }
};

TEST_F(GoogleLoginTest, DefaultSignInSendsTheAccountAsAnEventNextFrame) {
  auto received = ReceiveEvents();
  plugin().googleLogin->SetAccount("4711", "id-token", "a@b.c");
  Login(true, "client");
  // The event must not arrive while the Java call is still running, so this check has to stand
  // before Step.
  EXPECT_TRUE(received->empty()) << "answered inside the call";
  Step();
  EXPECT_EQ(Events(*received), (std::vector<std::vector<std::string>>{{"Google Login", "True", "4711", "id-token", "a@b.c"}}));
}

TEST_F(GoogleLoginTest, NoClientIdFailsWithTheDeveloperError) {
  auto received = ReceiveEvents();
  Login(false, "");
  Step();
  auto events = Events(*received);
  // The sizes are asserted first because indexing a missing event or string below would be
  // undefined.
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].size(), 4u);
  EXPECT_EQ(events[0][0], "Google Login");
  EXPECT_EQ(events[0][1], "False");
  EXPECT_EQ(events[0][2], "10");
}

TEST_F(GoogleLoginTest, AResponderDecidesAndCanLeaveTheSignInOpen) {
  auto received = ReceiveEvents();
  std::vector<std::pair<bool, std::string>> asked;
  // The lambda captures the local list by reference, so it may only be called while this test body
  // is running.
  plugin().googleLogin->SetResponder([&](bool force, const std::string& clientId) -> std::optional<GoogleLogin::Result> {
    asked.emplace_back(force, clientId);
    return std::nullopt;
  });
  Login(true, "client");
  Step();
  // A step has passed and there is still no event, which shows that an empty answer keeps the
  // sign-in open instead of failing it.
  EXPECT_TRUE(received->empty());
  EXPECT_EQ(asked, (std::vector<std::pair<bool, std::string>>{{true, "client"}}));

  plugin().googleLogin->Answer(GoogleLogin::Result::Failure("12501", "cancelled"));
  Step();
  EXPECT_EQ(Events(*received), (std::vector<std::vector<std::string>>{{"Google Login", "False", "12501", "cancelled"}}));
}

}  // namespace
}  // namespace com::zarn::common
