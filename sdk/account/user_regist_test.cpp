/*
 * Drives registration and the closing bind request through a scripted transport, checking the
 * fields sent, the order of events and the state left behind. The usual path is to set the default
 * answer, start a flow, call Step so the answer is handled, then read the collected events with
 * Take. Take also empties the list, so each expectation covers only what happened since the
 * previous one. The answer has to be scripted before the call that sends the request. Some bind
 * cases write the pending operation directly through Peer instead of running the code request
 * first.
 */
#include "sdk/testing/user_test_support.h"
#include "sdk/core/encrypter.h"

namespace com::zarn::sdk::test_support {
namespace {

using Answer = ScriptedTransport::Answer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RegistTest : public UserTest {
 protected:
  static std::shared_ptr<ZarnConfig> Config(NextOnRegisterFinish next) {
    auto cfg = TestConfig();
    cfg->NextOnRegistDone = next;
    return cfg;
  }
  // RegistEmail and its code answer; the registration answer is `answer`.
  void StartEmail(const Answer& answer) {
    // The code request must succeed whatever the test is about, so the caller's answer is
    // installed only after it has been handled.
    transport->SetDefault(Answer::Ok(ResultJson(true, 200)));
    ASSERT_TRUE(user->RegistEmail("new@example.com", "Secret123", true, "ada", "Ada", "Lovelace", "12"));
    Step();
    // A sent e-mail code starts a 180-second countdown, which the tests later use to tell whether
    // the code is still pending.
    ASSERT_EQ(user->GetVerifyRemainSeconds(AccountType::Email), 180);
    transport->SetDefault(answer);
    // Drops the code request and its events, so sent.at(0) and the next Take belong to the
    // registration alone.
    transport->sent.clear();
    Take();
  }
};

// Pairs each setting with an answer. EnterGame gives a login event only for a valid login,
// ShowCacheLogin caches but reports a registration, and ShowLogin does not cache.
TEST_F(RegistTest, EmailRegistrationEndsByTheSettingAndTheAnswer) {
  const Answer valid = Answer::Ok(LoginJson(1, "open-r", "tok-r"));
  // Successful but with an empty token, so IsValid fails: this separates "registered" from "can be
  // logged in".
  const Answer no_login = Answer::Ok(LoginJson(1, "open-r", ""));
  const Answer wrong_code = Answer::Ok(LoginJson(-1, "", "", false, 407));
  struct Case {
    NextOnRegisterFinish next;
    Answer answer;
    const char* event;
    bool cached;
  } cases[] = {
      {NextOnRegisterFinish::EnterGame, valid, "login:ok:200", true},
      {NextOnRegisterFinish::EnterGame, no_login, "regist:ok:200", false},
      {NextOnRegisterFinish::EnterGame, wrong_code, "regist:fail:407", false},
      {NextOnRegisterFinish::ShowLogin, valid, "regist:ok:200", false},
      {NextOnRegisterFinish::ShowCacheLogin, valid, "regist:ok:200", true},
      {NextOnRegisterFinish::ShowCacheLogin, wrong_code, "regist:fail:407", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", EnumName(c.next), c.event));
    Restart(Config(c.next));
    // An earlier case may have cached a login, which would spoil the check of c.cached.
    user->ClearLoginInfo();
    EXPECT_EQ(user->GetNextActionOnRegistFinish(), c.next);
    StartEmail(c.answer);
    ASSERT_TRUE(user->FinishVerify(AccountType::Email, "246810"));
    Step();
    // Busy must be off before the result event, so a listener doesn't run while the registration
    // still counts as busy.
    EXPECT_THAT(Take(), ElementsAre("busy:on:Register", "busy:off:Register", c.event));
    EXPECT_EQ(static_cast<bool>(user->GetLoginInfo()), c.cached);
    // A successful registration ends the pending code.
    if (last->success) {
      EXPECT_EQ(user->GetVerifyRemainSeconds(AccountType::Email), 0);
    } else {
      // A refused code leaves the countdown running. The bound of 170 instead of 180 allows for
      // time passed since the code was sent.
      EXPECT_GT(user->GetVerifyRemainSeconds(AccountType::Email), 170);
    }
  }
}

TEST_F(RegistTest, EmailRegistrationSendsTheRecordedProfileAndThePasswordDigest) {
  Init();
  StartEmail(Answer::Ok(ResultJson(false, 407, "verify code error")));
  ASSERT_TRUE(user->FinishVerify(AccountType::Email, "246810"));
  // A copy, so it stays usable after transport->sent is cleared further down; at(0) throws if
  // nothing was sent.
  const auto sent = transport->sent.at(0);
  EXPECT_EQ(sent.Field("appid"), "demo");
  EXPECT_EQ(sent.Field("email"), "new@example.com");
  EXPECT_EQ(sent.Field("auth_code"), "246810");
  EXPECT_EQ(sent.Field("password"), Encrypter::Sert("Secret123").value());
  EXPECT_EQ(sent.Field("has_consent"), "1");
  EXPECT_EQ(sent.Field("has_marketing"), "1");
  EXPECT_EQ(sent.Field("user_name"), "ada");
  EXPECT_EQ(sent.Field("first_name"), "Ada");
  EXPECT_EQ(sent.Field("last_name"), "Lovelace");
  EXPECT_EQ(sent.Field("avatar_id"), "12");
  // The digest stands in for the password in the request, so it must stay out of the log too.
  EXPECT_FALSE(log().Contains(Encrypter::Sert("Secret123").value()));
  Step();
  EXPECT_THAT(Take(), ElementsAre("busy:on:Register", "busy:off:Register", "regist:fail:407"));

  // A wrong code keeps the password, so the user can type the code again.
  transport->SetDefault(Answer::Ok(LoginJson(1, "open-r", "tok-r")));
  transport->sent.clear();
  ASSERT_TRUE(user->FinishVerify(AccountType::Email, "246811"));
  ASSERT_EQ(transport->sent.size(), 1u);
  EXPECT_EQ(transport->sent[0].Field("password"), Encrypter::Sert("Secret123").value());
  Step();
  EXPECT_THAT(Take(), ElementsAre("busy:on:Register", "busy:off:Register", "login:ok:200"));

  // After a success the plain password is gone: a repeated code is refused before going busy.
  transport->sent.clear();
  // FinishVerify returns true even though nothing is sent; the popup and the empty transport are
  // what show the refusal.
  EXPECT_TRUE(user->FinishVerify(AccountType::Email, "246810"));
  EXPECT_THAT(Take(), ElementsAre("pop:PasswordFormatError"));
  EXPECT_THAT(transport->sent, IsEmpty());
  EXPECT_TRUE(Peer::Opreate(*user).password.empty());
}

// Here the registration is abandoned before its code is entered, so the clearing in
// OnRegistEmailAnswer never runs and Logout has to wipe the password.
TEST_F(RegistTest, LogoutDropsAPendingRegistrationPassword) {
  Init();
  Cache(MakeLogin(AccountType::Email));
  StartEmail(Answer::Ok(ResultJson(true, 200)));
  ASSERT_TRUE(user->Logout());
  EXPECT_TRUE(Peer::Opreate(*user).password.empty());
}

TEST_F(RegistTest, PhoneRegistrationLogsInOnSuccessAndReportsFailures) {
  // ShowLogin would give an e-mail registration a "regist" event and no cached login; the "login"
  // event and cached token below show the phone path ignores it.
  Restart(Config(NextOnRegisterFinish::ShowLogin));  // plays no part for a phone
  user->ClearLoginInfo();
  ASSERT_TRUE(user->RegistPhone("44-7700900", false, "bob"));
  Step();
  // The phone countdown is 60 seconds, against 180 for e-mail.
  EXPECT_EQ(user->GetVerifyRemainSeconds(AccountType::Phone), 60);
  Take();

  transport->SetDefault(Answer::Ok(ResultJson(false, 407, "verify code error")));
  transport->sent.clear();
  ASSERT_TRUE(user->FinishVerify(AccountType::Phone, "000000"));
  const auto sent = transport->sent.at(0);
  EXPECT_EQ(sent.Field("phone_number"), "44-7700900");
  EXPECT_EQ(sent.Field("has_marketing"), "0");
  EXPECT_EQ(sent.Field("user_name"), "bob");
  // The field must be absent altogether, not just empty.
  EXPECT_FALSE(sent.Field("password"));
  Step();
  EXPECT_THAT(Take(), ElementsAre("busy:on:Register", "busy:off:Register", "regist:fail:407"));
  EXPECT_GT(user->GetVerifyRemainSeconds(AccountType::Phone), 50);

  transport->SetDefault(Answer::Ok(LoginJson(2, "open-p", "tok-p")));
  // The same pending code entry serves a second attempt after the refused one, with no new
  // RegistPhone call.
  ASSERT_TRUE(user->FinishVerify(AccountType::Phone, "246810"));
  Step();
  EXPECT_THAT(Take(), ElementsAre("busy:on:Register", "busy:off:Register", "login:ok:200"));
  ASSERT_TRUE(user->GetLoginInfo());
  EXPECT_EQ(user->GetLoginInfo()->access_token, "tok-p");
  EXPECT_EQ(user->GetVerifyRemainSeconds(AccountType::Phone), 0);
}

// ---- the bind request that ends a bind flow ----

TEST_F(RegistTest, BindAnswerUpdatesTheCachedLoginInPlace) {
  Init();
  EXPECT_TRUE(user->FinishVerify(AccountType::Phone, "2468"));  // no phone recorded
  EXPECT_THAT(Take(), ElementsAre("pop:SystemError"));

  // Sets up a pending phone bind by hand, which skips the code request and its events.
  auto& op = Peer::Opreate(*user);
  op.process = ProcessType::Bind;
  op.phone = "86-13800001111";
  EXPECT_TRUE(user->FinishVerify(AccountType::Phone, "2468"));
  EXPECT_THAT(Take(), ElementsAre("pop:NotLogin"));  // nothing to bind to
  EXPECT_THAT(transport->sent, IsEmpty());

  Cache(MakeLogin(AccountType::Email, "open-b", "tok-b-secret"));
  EXPECT_TRUE(user->FinishVerify(AccountType::Phone, "2468"));
  const auto sent = transport->sent.at(0);
  EXPECT_EQ(sent.Address(), std::string(kBase) + "api/bindAccount");
  // Checks the exact names and their order; social_email is part of the request even for a phone
  // bind.
  EXPECT_THAT(FieldNames(sent), ElementsAre("appid", "game_open_id", "access_token", "account_type", "account", "check_token", "device_id",
                                            "social_email"));
  EXPECT_EQ(sent.Field("account_type"), "2");
  EXPECT_EQ(sent.Field("check_token"), "2468");
  Step();
  EXPECT_THAT(Take(), ElementsAre("busy:on:Bind", "busy:off:Bind", "bind:ok:200"));
  auto login = user->GetLoginInfo();
  // The recorded "86-13800001111" is split at the hyphen into the dialling code 86 and the number
  // 13800001111.
  EXPECT_EQ(login->GetUserInfo()->idd, 86);
  EXPECT_EQ(login->GetUserInfo()->phone_number, "13800001111");

  // An outside-service bind adds its social entry.
  user->OnInternalLoginResult(AccountType::Facebook, true, "fb-1", "fb-token", "fb@example.com", nullptr);
  Step();
  EXPECT_THAT(Take(), ElementsAre("busy:off:ThirdLogin", "busy:on:Bind", "busy:off:Bind", "bind:ok:200"));
  // Reads through the pointer fetched before this second bind, so it passes only if the cached
  // login object itself was updated.
  ASSERT_TRUE(login->GetSocialInfo(AccountType::Facebook));
  EXPECT_EQ(login->GetSocialInfo(AccountType::Facebook)->open_id, "fb-1");
  EXPECT_EQ(login->GetSocialInfo(AccountType::Facebook)->social_email, "fb@example.com");

  // A failed sign-in during a bind reaches the bind event.
  user->OnInternalLoginResult(AccountType::Facebook, false, "408", "social token error", "", nullptr);
  // On failure the third argument carries the error code, so "408" comes out as bind:fail:408. No
  // busy:on:Bind appears, as no bind request follows.
  EXPECT_THAT(Take(), ElementsAre("busy:off:ThirdLogin", "bind:fail:408"));
}

}  // namespace
}  // namespace com::zarn::sdk::test_support
