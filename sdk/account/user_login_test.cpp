/*
 * Runs the account client's logins, relogins, registrations and logout against a scripted
 * transport and compares the exact events they raise. A call sends its request at once, while the
 * answer waits until Step runs a frame. Take returns the events recorded since its last use, so
 * tests call it between phases to separate what a call raises from what the answer raises. Some
 * tests reuse one client for several rows, where the cached login carries over from row to row.
 */
#include "sdk/testing/user_test_support.h"
#include "sdk/core/encrypter.h"
#include "sdk/core/time_helper.h"

namespace com::zarn::sdk::test_support {
namespace {

using Answer = ScriptedTransport::Answer;
using engine::LogLevel;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class LoginTest : public UserTest {
 protected:
  // The fixed client id lets a test compare the whole Java call as text.
  static std::shared_ptr<ZarnConfig> Config() {
    auto cfg = TestConfig();
    cfg->GooleClientId = "client-id";
    cfg->VerboseLog = true;  // detail lines too must carry no secret
    return cfg;
  }
  // A plain request needs one frame for its answer. A Google sign-in needs more, because its
  // result first starts a login request that has an answer of its own.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Step();
  }
  // The registry is reached through a global accessor and keeps its calls across clients, so a
  // test that counts per row has to clear it first.
  std::vector<std::string> GoogleCalls() {
    std::vector<std::string> out;
    for (const auto& c : engine::android::JavaRegistry::Get().CallsTo(Define::GOOGLE_LOGIN_CLASS_NAME, "Login")) out.push_back(c.ToString());
    return out;
  }
  // No value of a secret field that was sent shows in the log.
  void ExpectNoSecretInLog() {
    // Collects the secrets from the requests still in transport->sent, so clearing that list also
    // removes its values from this check. Empty values are skipped because find("") returns 0 in
    // any string and would count as a leak.
    const std::string all = log().All();
    for (const auto& s : transport->sent)
      for (const auto& [k, v] : s.Fields())
        if (!v.empty() && (k == "token" || k == "password" || k == "access_token" || k == "auth_code" || k == "game_open_id" || k == "check_token")) {
          EXPECT_EQ(all.find(v), std::string::npos) << "field " << k << " in the log";
        }
  }
};

// Kept in sending order: the matcher compares position by position, so a reordered request fails
// as well as one with a missing field.
const std::vector<std::string> kLoginFields = {"appid", "platform", "account", "account_type", "language", "country", "device_id", "random_time", "token"};
const std::vector<std::string> kRegistFields = {"language", "country", "device_id", "has_consent", "has_marketing", "user_name", "first_name", "last_name", "avatar_id"};

// Takes the first list by value, so the shared constants stay unchanged. The e-mail registration
// row gets 4 + 9 = 13 fields, the phone row 3 + 9 = 12.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every operation sends exactly one request, switches busy on inside the call and raises
// nothing else there; its answer switches busy off, then raises its event.
TEST_F(LoginTest, EveryOperationSendsOneRequestAndReportsAfterTheBusyStateIsOff) {
  // One row describes a whole operation: setup brings the client to the needed state, call is the
  // step under test, and the rest is what must be seen.
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::function<bool()> call;
    HttpVerb verb;
    const char* path;
    std::vector<std::string> fields;
    const char* reason;  // null: no busy switch
    std::string answer;
    std::vector<std::string> inside;  // raised inside the call
    std::vector<std::string> after;   // raised when the answer arrives
  };
  auto cached = [this] { Cache(MakeLogin(AccountType::Email)); };
  // Leaves a registration waiting for its code. The Step delivers the answer to the code request,
  // so the client is idle again when FinishVerify is called.
  auto regist_email = [this] {
    ASSERT_TRUE(user->RegistEmail("new@example.com", "Secret123", true, "ada", "Ada", "L", "7"));
    Step();
  };
  auto regist_phone = [this] {
    ASSERT_TRUE(user->RegistPhone("44-7700900", false));
    Step();
  };
  auto phone_login = [this] {
    ASSERT_TRUE(user->LoginPhoneNo("44-7700900"));
    Step();
  };
  const std::string login_answer = LoginJson(1, "open-new", "tok-new-secret");
  // With a login cached, the three LoginAuthWith rows expect the same request as LoginAuth. The
  // FinishVerify rows turn one method into a login or a registration purely through the operation
  // their setup started.
  const std::vector<Case> cases = {
      {"LoginEmail", [] {}, [this] { return user->LoginEmail("player@example.com", "Secret123"); }, HttpVerb::POST, "api/login", kLoginFields,
       "Login", login_answer, {}, {"login:ok:200"}},
      {"LoginPhoneNo", [] {}, [this] { return user->LoginPhoneNo("44-7700900"); }, HttpVerb::GET, "mobile/api/sendMsg",
       {"action", "phone_number"}, "Verify", ResultJson(true, 200), {}, {"verify:ok:200:mobile:44-7700900"}},
      {"FinishVerify phone login", phone_login, [this] { return user->FinishVerify(AccountType::Phone, "2468"); }, HttpVerb::POST,
       "api/login", kLoginFields, "Login", login_answer, {}, {"login:ok:200"}},
      {"LoginAuth", cached, [this] { return user->LoginAuth(); }, HttpVerb::POST, "api/loginAuth",
       {"appid", "platform", "game_open_id", "access_token"}, "Login", login_answer, {}, {"login:ok:200"}},
      {"LoginAuthWithOriginal", cached, [this] { return user->LoginAuthWithOriginal(); }, HttpVerb::POST, "api/loginAuth",
       {"appid", "platform", "game_open_id", "access_token"}, "Login", login_answer, {}, {"login:ok:200"}},
      {"LoginAuthWithOriginalGame", cached, [this] { return user->LoginAuthWithOriginalGame(); }, HttpVerb::POST, "api/loginAuth",
       {"appid", "platform", "game_open_id", "access_token"}, "Login", login_answer, {}, {"login:ok:200"}},
      {"LoginAuthWithFacebook", cached, [this] { return user->LoginAuthWithFacebook(); }, HttpVerb::POST, "api/loginAuth",
       {"appid", "platform", "game_open_id", "access_token"}, "Login", login_answer, {}, {"login:ok:200"}},
      {"RegistEmail", [] {}, [this] { return user->RegistEmail("new@example.com", "Secret123", true); }, HttpVerb::GET,
       "email/api/sendVerifyMail", {"action", "email"}, "Verify", ResultJson(true, 200), {}, {"verify:ok:200:email:new@example.com"}},
      {"FinishVerify e-mail registration", regist_email, [this] { return user->FinishVerify(AccountType::Email, "246810"); },
       HttpVerb::POST, "api/registerByEmail", Concat({"appid", "email", "auth_code", "password"}, kRegistFields), "Register", login_answer,
       {}, {"login:ok:200"}},
      {"RegistPhone", [] {}, [this] { return user->RegistPhone("44-7700900", false); }, HttpVerb::GET, "mobile/api/sendMsg",
       {"action", "phone_number"}, "Verify", ResultJson(true, 200), {}, {"verify:ok:200:mobile:44-7700900"}},
      {"FinishVerify phone registration", regist_phone, [this] { return user->FinishVerify(AccountType::Phone, "246810"); },
       HttpVerb::POST, "api/registerByMobile", Concat({"appid", "phone_number", "auth_code"}, kRegistFields), "Register", login_answer,
       {}, {"login:ok:200"}},
      {"Logout", cached, [this] { return user->Logout(); }, HttpVerb::POST, "api/logout", {"game_open_id", "access_token"}, nullptr,
       ResultJson(true, 200), {"logout"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new client, and ClearLoginInfo drops a login an earlier row may have cached,
    // so the rows do not depend on their order.
    Restart(Config());
    user->ClearLoginInfo();
    // Setup steps need a plain success for their code request; the row's own answer is set only
    // afterwards.
    transport->SetDefault(Answer::Ok(ResultJson(true, 200)));
    c.setup();
    transport->SetDefault(Answer::Ok(c.answer));
    // Requests and events of the setup are dropped here, so the counts below cover the tested call
    // alone.
    transport->sent.clear();
    Take();
    ASSERT_TRUE(c.call());
    // Checked before any frame runs, which proves the request leaves inside the call.
    ASSERT_EQ(transport->sent.size(), 1u);
    const auto sent = transport->sent[0];
    EXPECT_EQ(sent.attempt.verb, c.verb);
    EXPECT_EQ(sent.Address(), std::string(kBase) + c.path);
    EXPECT_THAT(FieldNames(sent), ElementsAreArray(c.fields));
    // For LoginEmail this becomes "busy:on:Login" alone; for Logout, which has no reason, it is
    // just "logout".
    std::vector<std::string> inside;
    if (c.reason) inside.push_back(std::string("busy:on:") + c.reason);
    inside.insert(inside.end(), c.inside.begin(), c.inside.end());
    EXPECT_THAT(Take(), ElementsAreArray(inside));
    Step();
    std::vector<std::string> after;
    if (c.reason) after.push_back(std::string("busy:off:") + c.reason);
    after.insert(after.end(), c.after.begin(), c.after.end());
    EXPECT_THAT(Take(), ElementsAreArray(after));
    // Still one after the answer: handling it must not start another request.
    EXPECT_EQ(transport->sent.size(), 1u);
    ExpectNoSecretInLog();
  }
}

TEST_F(LoginTest, EmailLoginSendsThePasswordDigestBoundToTheSentTime) {
  Init(Config());
  ASSERT_TRUE(user->LoginEmail("player@example.com", "Secret123"));
  const auto sent = transport->sent.at(0);
  EXPECT_EQ(sent.Field("account"), "player@example.com");
  EXPECT_EQ(sent.Field("account_type"), "1");
  EXPECT_EQ(sent.Field("platform"), "android");
  EXPECT_EQ(sent.Field("appid"), "demo");
  const std::string time = sent.Field("random_time").value_or("");
  EXPECT_EQ(time, std::to_string(ZarnSDK::Time()->ServerSeconds()));
  // The digest is computed again from the time found in the request, so the test fails if the
  // token was made with another second than the one sent.
  EXPECT_EQ(sent.Field("token"), Encrypter::Clark("Secret123", std::stoll(time)).value());
  EXPECT_FALSE(log().Contains("Secret123"));
}

// The first row has a bad address and a bad password but expects one notice, which fixes the order
// of the checks. The lists also hold no busy event, so a refusal cannot leave the client busy.
TEST_F(LoginTest, FormatChecksStopAtTheFirstFailureBeforeTheClientGoesBusy) {
  Init(Config());
  struct Case {
    const char* name;
    std::function<bool()> call;
    const char* notice;
  };
  const std::vector<Case> cases = {
      {"bad address and password", [this] { return user->LoginEmail("not-an-address", "short"); }, "pop:EmailFormatError"},
      {"bad password", [this] { return user->LoginEmail("player@example.com", "alllowercase1"); }, "pop:PasswordFormatError"},
      {"bad phone", [this] { return user->LoginPhoneNo("44-77"); }, "pop:PhoneFormatError"},
      {"bad registration address", [this] { return user->RegistEmail("x@", "Secret123", false); }, "pop:EmailFormatError"},
      {"bad registration password", [this] { return user->RegistEmail("ab@example.com", "Secret", false); }, "pop:PasswordFormatError"},
      {"bad registration phone", [this] { return user->RegistPhone("0-7700900", false); }, "pop:PhoneFormatError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.call());
    EXPECT_THAT(Take(), ElementsAre(c.notice));
  }
  // The phone login's code is checked before its phone text.
  Peer::Opreate(*user).process = ProcessType::Login;
  // Written straight into the client, because LoginPhoneNo would refuse this number before storing
  // it.
  Peer::Opreate(*user).phone = "44-77";
  // FinishVerify returns true although the login behind it is refused, so here only the notice
  // shows the failure.
  EXPECT_TRUE(user->FinishVerify(AccountType::Phone, "123"));
  EXPECT_THAT(Take(), ElementsAre("pop:VerifiyFormatError"));
  // Four characters pass the length check that three failed, so the number is tested next.
  EXPECT_TRUE(user->FinishVerify(AccountType::Phone, "1234"));
  EXPECT_THAT(Take(), ElementsAre("pop:PhoneFormatError"));
  EXPECT_THAT(transport->sent, IsEmpty());
}

TEST_F(LoginTest, LoginAnswersReachTheEventAndOnlyValidLoginsAreCached) {
  Init(Config());
  // The rows share one client and their order counts: the first caches "tok-a", and each later row
  // must leave it in place. The second is reported as a success, yet its login without a token is
  // not stored.
  struct Case {
    const char* name;
    Answer answer;
    const char* event;
    const char* cached_token;  // what the cache holds afterwards
  } cases[] = {
      {"valid login", Answer::Ok(LoginJson(1, "open-a", "tok-a")), "login:ok:200", "tok-a"},
      {"success without a token", Answer::Ok(LoginJson(1, "open-b", "")), "login:ok:200", "tok-a"},
      {"refused", Answer::Ok(LoginJson(1, "open-c", "tok-c", false, 403)), "login:fail:403", "tok-a"},
      {"HTTP error", Answer::Http(500, "HTTP/1.1 500 Internal Server Error"), "login:fail:500", "tok-a"},
      {"not JSON", Answer::Ok("<html>"), "login:fail:0", "tok-a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transport->SetDefault(c.answer);
    ASSERT_TRUE(user->LoginEmail("player@example.com", "Secret123"));
    Step();
    EXPECT_THAT(Take(), ElementsAre("busy:on:Login", "busy:off:Login", c.event));
    ASSERT_TRUE(user->GetLoginInfo());
    EXPECT_EQ(user->GetLoginInfo()->access_token, c.cached_token);
  }
  EXPECT_GT(user->GetLoginInfo()->update_time(), 0);  // refreshed when stored
}

TEST_F(LoginTest, TokenReloginKeepsTheCachedAccountType) {
  Init(Config());
  Cache(MakeLogin(AccountType::Facebook));
  // The answer claims type 1 while the cached login is Facebook, 5. Both the reported result and
  // the new cache entry must say 5.
  transport->SetDefault(Answer::Ok(LoginJson(1, "open-r", "tok-r")));
  ASSERT_TRUE(user->LoginAuth());
  Step();
  EXPECT_THAT(Take(), ElementsAre("busy:on:Login", "busy:off:Login", "login:ok:200"));
  EXPECT_EQ(std::dynamic_pointer_cast<LoginInfo>(last)->account_type, 5);
  EXPECT_EQ(user->GetLoginInfo()->access_token, "tok-r");
  EXPECT_EQ(user->GetLoginInfo()->account_type, 5);

  // A logout while the relogin is in flight: the answer keeps its own type and is reported.
  ASSERT_TRUE(user->LoginAuth());
  // Called before the frame that delivers the relogin's answer, so that answer finds no cached
  // login to take a type from.
  ASSERT_TRUE(user->Logout());
  Step();
  // "logout" comes before "busy:off:Login" because logout reports inside its call. The logout
  // request's own answer adds no event.
  EXPECT_THAT(Take(), ElementsAre("busy:on:Login", "logout", "busy:off:Login", "login:ok:200"));
  EXPECT_EQ(std::dynamic_pointer_cast<LoginInfo>(last)->account_type, 1);
}

// Covers the ways an expired token can end: types without a sign-in and missing modules report the
// 401, while a started sign-in holds the result back.
TEST_F(LoginTest, ExpiredTokenRestartsTheSignInOfTheCachedType) {
  struct Case {
    AccountType cached;
    bool module;
    std::vector<std::string> after;  // raised when the 401 arrives
    bool google_call;
  } cases[] = {
      {AccountType::Email, false, {"busy:off:Login", "login:fail:401"}, false},
      {AccountType::Phone, false, {"busy:off:Login", "login:fail:401"}, false},
      {AccountType::Guest, false, {"busy:off:Login", "login:fail:401"}, false},
      {AccountType::Facebook, false, {"busy:off:Login", "pop:PluginsNull", "login:fail:401"}, false},
      {AccountType::Facebook, true, {"busy:off:Login", "busy:on:ThirdLogin"}, false},
      {AccountType::Google, false, {"busy:off:Login", "busy:on:ThirdLogin"}, true},
      {AccountType::Apple, false, {"busy:off:Login", "busy:on:ThirdLogin"}, true},
      {AccountType::PlayGame, false, {"busy:off:Login", "pop:PluginsNull", "login:fail:401"}, false},
      {AccountType::PlayGame, true, {"busy:off:Login", "busy:on:ThirdLogin"}, false},
      {AccountType::GameCenter, true, {"busy:off:Login", "busy:on:ThirdLogin"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} module={}", GetInfo(c.cached), c.module));
    std::shared_ptr<ScriptedLoginModule> fb, games;
    // Modules outlast a client, so those of the row before are removed. New ones must be added
    // before Restart, since the client looks for modules when the init ends.
    ClearModules();
    if (c.module) {
      fb = AddModule(AccountType::Facebook, "Facebook");
      games = AddModule(AccountType::PlayGame, "Games");
    }
    engine::android::JavaRegistry::Get().ClearCalls();
    Restart(Config());
    Cache(MakeLogin(c.cached));
    // Only the relogin path gets the 401; the api/login request that follows a Google sign-in
    // still receives the default answer.
    transport->Script("api/loginAuth", Answer::Ok(ResultJson(false, 401, "token expired")));
    ASSERT_TRUE(user->LoginAuth());
    // Drops "busy:on:Login", so the row lists only what the 401 causes.
    Take();
    Step();
    EXPECT_THAT(Take(), ElementsAreArray(c.after));
    // The expired login is gone in each row, also where no sign-in could be started.
    EXPECT_FALSE(user->GetLoginInfo());
    EXPECT_EQ(GoogleCalls().size(), c.google_call ? 1u : 0u);
    if (c.module) {
      // The sum is enough here: whichever module fits the cached type must be started once and the
      // other not at all.
      EXPECT_EQ(fb->logins + games->logins, 1);
    }
    if (c.google_call) {
      // The relaunched sign-in ends the flow with its own result.
      Frames(3);
      EXPECT_THAT(Take(), ElementsAre("busy:off:ThirdLogin", "busy:on:Login", "busy:off:Login", "login:ok:200"));
    }
  }
}

TEST_F(LoginTest, OtherReloginFailuresKeepTheCache) {
  Init(Config());
  Cache(MakeLogin(AccountType::Google));
  // A server error says nothing about the token, so the login must survive it. The second half of
  // the test relies on that, as its relogin uses the same cached login.
  transport->SetDefault(Answer::Http(500, "HTTP/1.1 500 Internal Server Error"));
  ASSERT_TRUE(user->LoginAuth());
  Step();
  EXPECT_THAT(Take(), ElementsAre("busy:on:Login", "busy:off:Login", "login:fail:500"));
  EXPECT_TRUE(user->GetLoginInfo());
  EXPECT_THAT(GoogleCalls(), IsEmpty());

  // A 401 over HTTP whose relaunch cannot start still ends with the 401.
  transport->SetDefault(Answer::Http(401, "HTTP/1.1 401 Unauthorized"));
  // The exception passes through InternalLoginOriginal, which switches busy off and throws it on,
  // and ends in RelaunchSignIn, which logs it and returns false. The event list below shows this
  // path.
  engine::android::JavaRegistry::Get().ScriptThrow(Define::GOOGLE_LOGIN_CLASS_NAME, "Login", "java.lang.IllegalStateException", "gone");
  ASSERT_TRUE(user->LoginAuth());
  Frames(2);
  EXPECT_THAT(Take(), ElementsAre("busy:on:Login", "busy:off:Login", "busy:on:ThirdLogin", "busy:off:ThirdLogin", "login:fail:401"));
  EXPECT_FALSE(user->IsBusying());
  EXPECT_TRUE(log().Contains(LogLevel::Warning, "ZarnSDK.User.LoginAuth relaunch failed:"));
}

TEST_F(LoginTest, GoogleSignInSkipsTheBusyAndNetworkTestsAndLogsInWithItsAccount) {
  Init(Config());
  // Busy and without network, the two states in which other operations are refused.
  user->SwitchBusy(true, BusyReason::Verify);
  SetNetwork(false);
  Take();
  plugin->googleLogin->SetResponder([](bool, const std::string&) { return std::nullopt; });  // left open
  ASSERT_TRUE(user->LoginOriginal());
  EXPECT_THAT(GoogleCalls(), ElementsAre("com.zarn.common.GoogleLogin.Login(true, \"client-id\")"));
  EXPECT_THAT(Take(), ElementsAre("busy:on:ThirdLogin"));
  // Needed before the result arrives, because the login request that follows it goes through the
  // normal run check.
  SetNetwork(true);
  plugin->googleLogin->Answer(common::GoogleLogin::Result::Success("g-uid-1", "g-id-token-secret", "g@example.com"));
  Frames(2);
  ASSERT_EQ(transport->To("api/login").size(), 1u);
  const auto sent = transport->To("api/login")[0];
  // The address from the sign-in is an extra field, so it stands after device_id and before
  // random_time and token, which are set last.
  EXPECT_THAT(FieldNames(sent), ElementsAre("appid", "platform", "account", "account_type", "language", "country", "device_id", "email",
                                            "random_time", "token"));
  EXPECT_EQ(sent.Field("account"), "g-uid-1");
  EXPECT_EQ(sent.Field("account_type"), "3");
  // Unlike an e-mail password, the Google token is sent unchanged.
  EXPECT_EQ(sent.Field("token"), "g-id-token-secret");
  EXPECT_EQ(sent.Field("email"), "g@example.com");
  EXPECT_THAT(Take(), ElementsAre("busy:off:ThirdLogin", "busy:on:Login", "busy:off:Login", "login:ok:200"));
  EXPECT_FALSE(log().Contains("g-id-token-secret"));

  // A failed sign-in reaches the login event with the plug-in's code and message.
  plugin->googleLogin->SetResponder([](bool, const std::string&) {
    return std::optional(common::GoogleLogin::Result::Failure("12501", "cancelled"));
  });
  ASSERT_TRUE(user->LoginOriginal());
  Frames(2);
  // There is no "busy:on:Login": a failed sign-in raises the login event directly, with the text
  // "12501" turned into the result's code.
  EXPECT_THAT(Take(), ElementsAre("busy:on:ThirdLogin", "busy:off:ThirdLogin", "login:fail:12501"));
  EXPECT_EQ(last->message, "cancelled");
}

TEST_F(LoginTest, FallbackReloginsSignInWhenNothingIsCached) {
  auto games = AddModule(AccountType::PlayGame, "Games");
  Init(Config());
  // With nothing cached the call falls through to the Facebook sign-in, and the notice shows that
  // its module is missing. The plain LoginAuth below has no such fallback and reports NotLogin.
  EXPECT_FALSE(user->LoginAuthWithFacebook());
  EXPECT_THAT(Take(), ElementsAre("pop:PluginsNull"));
  EXPECT_FALSE(user->LoginAuth());
  EXPECT_THAT(Take(), ElementsAre("pop:NotLogin"));

  ASSERT_TRUE(user->LoginAuthWithOriginalGame());
  EXPECT_EQ(games->logins, 1);
  // The failure ends the open sign-in and switches busy off; without it the next relogin would be
  // refused.
  games->Report(false, "4", "no");
  Take();
  plugin->googleLogin->SetResponder([](bool, const std::string&) { return std::nullopt; });  // left open
  ASSERT_TRUE(user->LoginAuthWithOriginal());
  EXPECT_EQ(GoogleCalls().size(), 1u);
  EXPECT_THAT(Take(), ElementsAre("busy:on:ThirdLogin"));
  // Neither the failed games sign-in nor the open Google one has produced an account, so nothing
  // may reach the service.
  EXPECT_THAT(transport->sent, IsEmpty());
}

TEST_F(LoginTest, GameCenterTokenNeedsTheServiceKey) {
  auto center = AddModule(AccountType::GameCenter, "Center");
  auto games = AddModule(AccountType::PlayGame, "Games");
  Init(Config());
  ASSERT_TRUE(user->LoginOriginalGame());
  Take();
  // A GameCenter result makes Login encrypt "gc-player" instead of using the token "ignored". With
  // no usable key that fails.
  center->Report(true, "gc-player", "ignored");
  // The encryption comes before the busy switch, so the notice is not followed by "busy:on:Login",
  // and no login event is raised.
  EXPECT_THAT(Take(), ElementsAre("busy:off:ThirdLogin", "pop:SystemError"));
  EXPECT_THAT(transport->sent, IsEmpty());
}

TEST_F(LoginTest, LogoutDropsTheCachedLoginAndReportsAtOnce) {
  Init(Config());
  // With no login cached, logout returns false and stays silent, so a caller that waits for the
  // event must look at the return value.
  EXPECT_FALSE(user->Logout());
  EXPECT_THAT(Take(), IsEmpty());
  EXPECT_THAT(transport->sent, IsEmpty());

  Cache(MakeLogin(AccountType::Email, "open-9", "tok-9-secret"));
  // Puts the client in the state that stops other operations, to show that logout goes through all
  // the same.
  user->SwitchBusy(true, BusyReason::Login);
  Take();
  EXPECT_TRUE(user->Logout());  // no busy test and no busy switch
  EXPECT_THAT(Take(), ElementsAre("logout"));
  EXPECT_FALSE(user->GetLoginInfo());
  const auto sent = transport->sent.at(0);
  EXPECT_EQ(sent.Field("game_open_id"), "open-9");
  EXPECT_EQ(sent.Field("access_token"), "tok-9-secret");
  EXPECT_FALSE(user->Logout());
  // Gives the logout request's answer time to arrive; it must not raise a second "logout".
  Frames(2);
  EXPECT_THAT(Take(), IsEmpty());
  EXPECT_FALSE(log().Contains("tok-9-secret"));

  // Without network the login still goes (the request cannot).
  Cache(MakeLogin(AccountType::Email));
  SetNetwork(false);
  EXPECT_TRUE(user->Logout());
  EXPECT_THAT(Take(), ElementsAre("logout"));
  EXPECT_FALSE(user->GetLoginInfo());
}

}  // namespace
}  // namespace com::zarn::sdk::test_support
