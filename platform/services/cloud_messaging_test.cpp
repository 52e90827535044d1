/*
 * Drives the messaging singleton from the test's own thread: each test queues outcomes, makes
 * calls, and compares what the callbacks saw with the recorded calls. The callbacks write to the
 * test's locals on the worker thread without a lock, so WaitIdle is what orders those writes
 * before the checks. A callback must have run, or its listener must be removed, before the locals
 * it captures go away.
 */
#include "platform/services/cloud_messaging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace services {
namespace {

using Op = CloudMessaging::Operation;
using Script = CloudMessaging::Script;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The singleton outlives each test, so it is reset on both sides: a script or listener left behind
// would otherwise change the next test's outcome.
class CloudMessagingTest : public ::testing::Test {
 protected:
  void SetUp() override { CloudMessaging::Reset(); }
  void TearDown() override { CloudMessaging::Reset(); }
  CloudMessaging& m() { return CloudMessaging::Get(); }
};

TEST_F(CloudMessagingTest, TokenRequestsFollowTheirScriptsThenTheDefault) {
  struct Case {
    const char* name;
    std::optional<Script> script;
    bool cancelled, faulted;
    std::string token;
  };
  const Case cases[] = {
      {"default", std::nullopt, false, false, CloudMessaging::kDefaultToken},
      {"answer", Script::Token("tok-9"), false, false, "tok-9"},
      {"failure", Script::Fail(), false, true, ""},
      {"cancel", Script::Cancel(), true, false, ""},
  };
  const auto caller = std::this_thread::get_id();
  // Each pass makes one request and queues at most one script, so nothing carries over; the
  // "default" row finds an empty queue and gets the default token.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.script) m().ScriptNext(Op::GetToken, *c.script);
    std::optional<TokenResult> got;
    std::thread::id ran_on;
    m().GetTokenAsync([&](const TokenResult& r) {
      got = r;
      ran_on = std::this_thread::get_id();
    });
    m().WaitIdle();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->completed);
    EXPECT_EQ(got->cancelled, c.cancelled);
    EXPECT_EQ(got->faulted, c.faulted);
    EXPECT_EQ(got->token, c.token);
    EXPECT_NE(ran_on, caller);
  }
  m().ScriptNext(Op::GetToken, Script::Throw("offline"));
  // This throw leaves the call itself on the caller's thread, so no WaitIdle is needed.
  EXPECT_THROW(m().GetTokenAsync([](const TokenResult&) {}), std::runtime_error);
  // Four rows and the throwing call make five entries: a call is recorded even when it throws.
  EXPECT_THAT(m().Calls(), ElementsAre("GetTokenAsync()", "GetTokenAsync()", "GetTokenAsync()", "GetTokenAsync()", "GetTokenAsync()"));
}

TEST_F(CloudMessagingTest, DelayedCompletionsWaitForTheirRelease) {
  // Status turns any status but Available into a Fail script, and the callback still receives that
  // status. Delay works only on a temporary, hence the chaining.
  m().ScriptNext(Op::CheckDependencies, Script::Status(DependencyStatus::UnavailableUpdating).Delay());
  m().ScriptNext(Op::RequestPermission, Script::Delayed());
  std::vector<std::string> order;
  m().CheckAndFixDependenciesAsync([&](DependencyStatus s) { order.push_back(EnumName(s)); });
  m().RequestPermissionAsync([&](const TaskState& t) { order.push_back(t.succeeded() ? "granted" : "refused"); });
  m().WaitIdle();
  EXPECT_THAT(order, IsEmpty());
  EXPECT_EQ(m().HeldCount(Op::CheckDependencies), 1u);
  // Released in the reverse order of the calls: held completions are kept per operation, so
  // "granted" arrives first.
  m().Release(Op::RequestPermission);
  m().WaitIdle();
  m().Release(Op::CheckDependencies);
  m().WaitIdle();
  EXPECT_THAT(order, ElementsAre("granted", "UnavailableUpdating"));
  EXPECT_EQ(m().HeldCount(Op::CheckDependencies), 0u);
}

TEST_F(CloudMessagingTest, MessagesWaitForTheFirstListenerAndTokensGoToTheListeners) {
  RemoteMessage early;
  early.message_id = "m1";
  m().DeliverMessage(early);
  m().WaitIdle();
  std::vector<std::string> got;
  const int id = m().AddMessageReceived([&](const RemoteMessage& r) { got.push_back(r.message_id); });
  const int tid = m().AddTokenReceived([&](const std::string& t) { got.push_back("token:" + t); });
  RemoteMessage later;
  later.message_id = "m2";
  m().DeliverMessage(later);
  m().DeliverToken("t2");
  m().WaitIdle();
  // The early message comes first although it was delivered before the listener existed; the rest
  // follow in delivery order.
  EXPECT_THAT(got, ElementsAre("m1", "m2", "token:t2"));
  m().RemoveMessageReceived(id);
  m().RemoveTokenReceived(tid);
  EXPECT_EQ(m().ListenerCount(), 0u);
}

TEST_F(CloudMessagingTest, AnalyticsEventsAreRecordedUnlessTheCallThrows) {
  m().LogEvent("open");
  m().LogEvent("level", {{"n", "3"}, {"hero", "mage"}});
  m().ScriptNext(Op::LogEvent, Script::Throw());
  EXPECT_THROW(m().LogEvent("lost"), std::runtime_error);
  // The throwing call leaves no event, yet it appears among the calls below.
  EXPECT_THAT(m().Events(), ElementsAre(AnalyticsEvent{"open", {}}, AnalyticsEvent{"level", {{"n", "3"}, {"hero", "mage"}}}));
  EXPECT_THAT(m().Calls(), ElementsAre("LogEvent(open)", "LogEvent(level, n=3, hero=mage)", "LogEvent(lost)"));
}

}  // namespace
}  // namespace services
