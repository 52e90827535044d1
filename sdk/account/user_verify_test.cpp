/*
 * Checks how verification codes are requested, timed, resent and confirmed, using a scripted
 * transport and a clock the tests move by hand. Calls on the user start a request; Step delivers
 * its answer, and Take returns the notices raised since the previous Take, in order. Several tests
 * write the process, email and phone straight into the user's operation record, which decides the
 * action field and the endpoint. An exact trace therefore depends on where Step and Take are
 * called.
 */
#include "sdk/testing/user_test_support.h"

namespace com::zarn::sdk::test_support {
namespace {

using Answer = ScriptedTransport::Answer;
using engine::LogLevel;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Starts every test from an initialised user; a test that needs the opposite state has to tear
// that down itself.
class VerifyTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    Init();
  }
  // Returns the live record by reference, so a test can put the user in the middle of a flow
  // without running the steps before it.
  OpreateInfo& op() { return Peer::Opreate(*user); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Step();
  }
};

TEST_F(VerifyTest, CodeRequestCarriesTheActionOfTheFlowInProgress) {
  struct Case {
    ProcessType process;
    const char* action;  // null: no field
  } cases[] = {{ProcessType::None, nullptr},
               {ProcessType::Regist, "register"},
               {ProcessType::Login, "login"},
               {ProcessType::Bind, "bind"},
               {ProcessType::FindBack, "forgetPassword"}};
  op().email = "player@example.com";
  op().phone = "44-7700900";
  for (const auto& c : cases) {
    SCOPED_TRACE(EnumName(c.process));
    op().process = c.process;
    // Emptying the list for each case keeps the counts below at one; otherwise the requests of
    // earlier cases would be found as well.
    transport->sent.clear();
    ASSERT_TRUE(user->ResendVerify(AccountType::Email));
    Step();
    ASSERT_TRUE(user->ResendVerify(AccountType::Phone));
    Step();
    auto mail = transport->To("email/api/sendVerifyMail");
    auto sms = transport->To("mobile/api/sendMsg");
    ASSERT_EQ(mail.size(), 1u);
    ASSERT_EQ(sms.size(), 1u);
    EXPECT_EQ(mail[0].attempt.verb, HttpVerb::GET);
    EXPECT_EQ(sms[0].attempt.verb, HttpVerb::GET);
    // The field names are compared as a whole, so a process of None must leave the action field
    // out rather than send it empty.
    if (c.action) {
      EXPECT_THAT(FieldNames(mail[0]), ElementsAre("action", "email"));
      EXPECT_THAT(FieldNames(sms[0]), ElementsAre("action", "phone_number"));
      EXPECT_EQ(mail[0].Field("action"), c.action);
      EXPECT_EQ(sms[0].Field("action"), c.action);
    } else {
      EXPECT_THAT(FieldNames(mail[0]), ElementsAre("email"));
      EXPECT_THAT(FieldNames(sms[0]), ElementsAre("phone_number"));
    }
    EXPECT_EQ(mail[0].Field("email"), "player@example.com");
    EXPECT_EQ(sms[0].Field("phone_number"), "44-7700900");
  }
}

TEST_F(VerifyTest, SentCodeStartsItsHoldAndAFailedRequestKeepsTheEarlierOne) {
  EXPECT_EQ(user->GetVerifyValidTotalSeconds(AccountType::Email), 180);
  EXPECT_EQ(user->GetVerifyValidTotalSeconds(AccountType::Phone), 60);
  EXPECT_EQ(user->GetVerifyValidTotalSeconds(AccountType::Guest), 300);

  ASSERT_TRUE(user->RegistPhone("44-7700900", true));
  EXPECT_THAT(Take(), ElementsAre("busy:on:Verify"));  // nothing raised inside the call
  Step();
  EXPECT_THAT(Take(), ElementsAre("busy:off:Verify", "verify:ok:200:mobile:44-7700900"));
  // The hold starts at 60 with the successful answer and belongs to the phone channel alone, so
  // email still reads 0.
  EXPECT_EQ(user->GetVerifyRemainSeconds(AccountType::Phone), 60);
  EXPECT_EQ(user->GetVerifyRemainSeconds(AccountType::Email), 0);

  // The hold runs on the monotonic clock, whatever the wall clock does.
  clock_->utc_ticks += 3600LL * engine::Clock::kTicksPerSecond;
  // 30.5 of the 60 seconds pass, leaving 29.5, which reads as 29; the hour added to the wall clock
  // must not count.
  clock_->Advance(30.5);
  EXPECT_EQ(user->GetVerifyRemainSeconds(AccountType::Phone), 29);  // truncated toward zero

  transport->Script("email/api/sendVerifyMail", Answer::Ok(ResultJson(false, 409, "too many")));
  ASSERT_TRUE(user->RegistEmail("player@example.com", "Secret123", false));
  Step();
  EXPECT_THAT(Take(), ElementsAre("busy:on:Verify", "busy:off:Verify", "verify:fail:409:email:player@example.com"));
  EXPECT_EQ(user->GetVerifyRemainSeconds(AccountType::Phone), 29);

  // Another 31 seconds take the remaining 29.5 to -1.5, and truncation toward zero makes that -1,
  // so an expired hold can read negative.
  clock_->Advance(31.0);
  EXPECT_EQ(user->GetVerifyRemainSeconds(AccountType::Phone), -1);  // -1.5: no clamping
}

TEST_F(VerifyTest, NetworkFailureOfTheCodeRequestReachesItsEvent) {
  // Three failures are scripted and four frames run, yet the trace holds a single failure notice,
  // with code 0 and no hold started.
  transport->Script("mobile/api/sendMsg", Answer::Fail(), 3);
  ASSERT_TRUE(user->LoginPhoneNo("44-7700900"));
  Frames(4);
  EXPECT_THAT(Take(), ElementsAre("busy:on:Verify", "busy:off:Verify", "verify:fail:0:mobile:44-7700900"));
  EXPECT_EQ(user->GetVerifyRemainSeconds(AccountType::Phone), 0);
}

TEST_F(VerifyTest, RemainSecondsBeforeInitLogsAndIsZero) {
  // The fixture has already initialised the SDK, so its statics and the user are dropped before a
  // user without Init is made.
  ZarnSDK::ResetStatics();
  user.reset();
  NotInitedUser();
  EXPECT_EQ(user->GetVerifyRemainSeconds(AccountType::Email), 0);
  EXPECT_TRUE(log().Contains(LogLevel::Error, "ZarnSDK.User has not been initialized when GetVerifyValidSeconds."));
}

TEST_F(VerifyTest, ResendNeedsARecordedAccountOfThatChannel) {
  // Channels without a code are refused silently, while email and phone without a recorded address
  // raise one popup each; none of the four calls sends a request.
  EXPECT_FALSE(user->ResendVerify(AccountType::Guest));
  EXPECT_FALSE(user->ResendVerify(AccountType::Google));
  EXPECT_THAT(Take(), IsEmpty());
  EXPECT_FALSE(user->ResendVerify(AccountType::Email));
  EXPECT_FALSE(user->ResendVerify(AccountType::Phone));
  EXPECT_THAT(Take(), ElementsAre("pop:SystemError", "pop:SystemError"));
  EXPECT_THAT(transport->sent, IsEmpty());
}

TEST_F(VerifyTest, FinishVerifyRoutesByChannelAndFlow) {
  struct Case {
    AccountType type;
    ProcessType process;
    bool recorded;
    const char* path;        // the request sent, or null
    const char* trace;       // the notice raised, or null
    const char* error_line;  // the error line, or null
  } cases[] = {
      {AccountType::Email, ProcessType::FindBack, true, "api/verifyMailCode", nullptr, nullptr},
      {AccountType::Email, ProcessType::Bind, true, "api/bindAccount", nullptr, nullptr},
      {AccountType::Email, ProcessType::Regist, true, "api/registerByEmail", nullptr, nullptr},
      {AccountType::Email, ProcessType::None, true, nullptr, nullptr, "ZarnSDK.User.FinishEmailVerify no handler."},
      {AccountType::Email, ProcessType::Login, true, nullptr, nullptr, "ZarnSDK.User.FinishEmailVerify no handler."},
      {AccountType::Phone, ProcessType::Regist, true, "api/registerByMobile", nullptr, nullptr},
      {AccountType::Phone, ProcessType::Login, true, "api/login", nullptr, nullptr},
      {AccountType::Phone, ProcessType::Bind, true, "api/bindAccount", nullptr, nullptr},
      {AccountType::Phone, ProcessType::FindBack, true, "api/verifyMobileCode", nullptr, nullptr},
      {AccountType::Phone, ProcessType::None, true, nullptr, nullptr, "ZarnSDK.User.FinishPhoneVerify no handler."},
      {AccountType::Email, ProcessType::Regist, false, nullptr, "pop:SystemError", nullptr},
      {AccountType::Phone, ProcessType::Login, false, nullptr, "pop:SystemError", nullptr},
      {AccountType::Guest, ProcessType::Regist, true, nullptr, nullptr, nullptr},
      {AccountType::Google, ProcessType::Login, true, nullptr, nullptr, nullptr},
  };
  Cache(MakeLogin(AccountType::Email));  // a bind needs a login
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", GetInfo(c.type), EnumName(c.process), c.recorded));
    op().process = c.process;
    op().email = c.recorded ? "player@example.com" : "";
    op().phone = c.recorded ? "44-7700900" : "";
    op().password = "Secret123";
    transport->sent.clear();
    log().Clear();
    // Discards notices left by the previous case's answer, so that the trace below belongs to this
    // call alone.
    Take();
    // The result is true even when no handler exists or the account is missing; the outcome shows
    // in the request, popup or error line instead, and the code is stored in every case.
    EXPECT_TRUE(user->FinishVerify(c.type, "2468"));
    EXPECT_EQ(op().auth_code, "2468");
    if (c.path) {
      ASSERT_EQ(transport->sent.size(), 1u);
      EXPECT_EQ(transport->sent[0].Address(), std::string(kBase) + c.path);
    } else {
      EXPECT_THAT(transport->sent, IsEmpty());
    }
    std::vector<std::string> raised = Take();
    // A case that sends a request is not checked for notices, as sending can raise a busy notice
    // that the table does not list.
    if (c.trace) {
      EXPECT_THAT(raised, ElementsAre(c.trace));
    } else if (!c.path) {
      EXPECT_THAT(raised, IsEmpty());
    }
    if (c.error_line) {
      EXPECT_TRUE(log().Contains(LogLevel::Error, c.error_line));
    }
    Step();  // the answer, so the next case starts idle
    ASSERT_FALSE(user->IsBusying());
  }
}

TEST_F(VerifyTest, RecoveryCodeCheckReportsItsAnswerOrOnlyANetworkNotice) {
  op().process = ProcessType::FindBack;
  op().email = "player@example.com";
  ASSERT_TRUE(user->FinishVerify(AccountType::Email, "246810"));
  auto sent = transport->To("api/verifyMailCode");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].attempt.verb, HttpVerb::GET);
  EXPECT_THAT(FieldNames(sent[0]), ElementsAre("email", "auth_code"));
  EXPECT_EQ(sent[0].Field("auth_code"), "246810");
  EXPECT_THAT(Take(), ElementsAre("busy:on:VerifyValid"));
  Step();
  EXPECT_THAT(Take(), ElementsAre("busy:off:VerifyValid", "findback_verify:ok"));

  transport->Script("api/verifyMobileCode", Answer::Ok(ResultJson(false, 407, "wrong code")));
  op().phone = "44-7700900";
  ASSERT_TRUE(user->FinishVerify(AccountType::Phone, "1111"));
  EXPECT_THAT(FieldNames(transport->To("api/verifyMobileCode")[0]), ElementsAre("phone_number", "auth_code"));
  Step();
  EXPECT_THAT(Take(), ElementsAre("busy:on:VerifyValid", "busy:off:VerifyValid", "findback_verify:fail"));
  EXPECT_EQ(op().auth_code, "1111");  // kept for the recovery itself

  // Unlike a refusal by the server, a failed connection raises the network popup and no
  // findback_verify notice, so a listener cannot count on one for every check.
  transport->Script("api/verifyMailCode", Answer::Fail(), 3);
  ASSERT_TRUE(user->FinishVerify(AccountType::Email, "246810"));
  Frames(4);
  EXPECT_THAT(Take(), ElementsAre("busy:on:VerifyValid", "busy:off:VerifyValid", "pop:NoNetwork"));
}

}  // namespace
}  // namespace com::zarn::sdk::test_support
