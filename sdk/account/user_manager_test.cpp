/*
 * Checks the account client's guard, busy state and module results from outside, by what it
 * raises, logs and sends. The fixture turns events into short strings such as "busy:on:Login", and
 * Take() returns and empties that list, so an expectation covers just what came since the last
 * call. Tests move the clock by hand, and scripted answers arrive in Step(), which lets a test
 * look at the state between a request and its answer. Login modules have to be added before
 * Init(), where the client collects them.
 */
#include "sdk/account/user_manager.h"

#include <functional>

#include "sdk/testing/user_test_support.h"
#include "sdk/core/runtime_info.h"

namespace com::zarn::sdk::test_support {
namespace {

using engine::LogLevel;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---- run guard ----

struct GuardCase {
  // The name as it stands in the log line, which can differ from the method called: LoginEmail
  // reports "Login", and LoginAuthWithOriginalGame reports "LoginAuthWithOriginal".
  const char* guard_name;
  std::function<bool(UserManager&)> call;
};

const std::vector<GuardCase>& GuardCases() {
  static const std::vector<GuardCase> cases = {
      {"Login", [](UserManager& u) { return u.LoginEmail("player@example.com", "Secret123"); }},
      {"LoginPhoneNo", [](UserManager& u) { return u.LoginPhoneNo("1-5550100"); }},
      {"LoginFacebook", [](UserManager& u) { return u.LoginFacebook(); }},
      {"LoginOriginalGame", [](UserManager& u) { return u.LoginOriginalGame(); }},
      {"LoginAuth", [](UserManager& u) { return u.LoginAuth(); }},
      {"LoginAuthWithOriginal", [](UserManager& u) { return u.LoginAuthWithOriginal(); }},
      {"LoginAuthWithOriginal", [](UserManager& u) { return u.LoginAuthWithOriginalGame(); }},
      {"LoginAuthWithFacebook", [](UserManager& u) { return u.LoginAuthWithFacebook(); }},
      {"RegistEmail", [](UserManager& u) { return u.RegistEmail("player@example.com", "Secret123", true); }},
      {"RegistPhone", [](UserManager& u) { return u.RegistPhone("1-5550100", false); }},
      {"FinishVerify", [](UserManager& u) { return u.FinishVerify(AccountType::Email, "246810"); }},
  };
  return cases;
}

// Stacks all three refusal reasons and then takes them away one by one, so each stage shows which
// check comes first.
TEST_F(UserTest, RunGuardRefusesInOrderNotInitedThenBusyThenNoNetwork) {
  for (const auto& c : GuardCases()) {
    SCOPED_TRACE(c.guard_name);
    const std::string name = c.guard_name;
    // Each round needs a client that was never inited, while the previous round left an inited one
    // behind, so SDK and client are rebuilt.
    user.reset();
    if (sdk.alive()) engine::Engine::Get().DestroyImmediate(sdk->owner());
    ZarnSDK::ResetStatics();
    NotInitedUser();
    // All three reasons at once: the missing init is reported.
    user->SwitchBusy(true, BusyReason::Login);
    SetNetwork(false);
    trace.clear();
    log().Clear();
    EXPECT_FALSE(c.call(*user));
    EXPECT_TRUE(log().Contains(LogLevel::Error, "ZarnSDK.User has not been initialized when " + name + "."));
    // No notice about the network either: the earlier refusals return before that check.
    EXPECT_THAT(Take(), IsEmpty());

    SetNetwork(true);
    Restart();
    user->SwitchBusy(true, BusyReason::Verify);
    SetNetwork(false);
    // 29 elapsed seconds is the last whole second below the limit of 30, so the guard still
    // refuses.
    clock_->Advance(29.0);
    Take();
    log().Clear();
    EXPECT_FALSE(c.call(*user));
    EXPECT_TRUE(log().Contains(LogLevel::Error, "ZarnSDK.User is busying when " + name + "."));
    EXPECT_THAT(Take(), IsEmpty());

    // With busy off and the network still down, the last check is the one reached.
    user->SwitchBusy(false, BusyReason::Verify);
    Take();
    EXPECT_FALSE(c.call(*user));
    EXPECT_THAT(Take(), ElementsAre("pop:NoNetwork"));
    SetNetwork(true);
    Step();
    EXPECT_THAT(transport->sent, IsEmpty());
    EXPECT_THAT(Take(), IsEmpty());
  }
}

// The guard compares with less than, so a state 29 seconds old still refuses and one of exactly 30
// lets the call through.
TEST_F(UserTest, BusyOverrideRunsOnTheMonotonicClock) {
  Init();
  ASSERT_TRUE(user->LoginEmail("player@example.com", "Secret123"));
  const int64_t record = Peer::BusyRecord(*user);
  Take();

  // A wall clock set back by a day neither locks the client nor frees it early.
  clock_->utc_ticks -= 24LL * 3600 * engine::Clock::kTicksPerSecond;
  clock_->Advance(29.0);
  EXPECT_FALSE(user->LoginEmail("player@example.com", "Secret123"));
  EXPECT_TRUE(log().Contains(LogLevel::Error, "ZarnSDK.User is busying when Login."));

  clock_->Advance(1.0);
  log().Clear();
  // One call gives two warnings, since RegistEmail goes on to SendVerify, which passes the guard
  // again while the old busy state is still on.
  EXPECT_TRUE(user->RegistEmail("other@example.com", "Secret123", false));
  EXPECT_TRUE(log().Contains(LogLevel::Warning, "ZarnSDK.User is busying when RegistEmail, But more than 30 seconds from last record."));
  EXPECT_TRUE(log().Contains(LogLevel::Warning, "ZarnSDK.User is busying when SendVerify, But more than 30 seconds from last record."));
  // The busy state did not change: the switch is raised, not logged, and the start is kept.
  EXPECT_THAT(Take(), ElementsAre("busy:on:Verify"));
  EXPECT_FALSE(log().Contains("SwitchBusy:Verify"));
  EXPECT_EQ(Peer::BusyRecord(*user), record);
  // The kept start lets the next operation through at once.
  EXPECT_TRUE(user->LoginPhoneNo("1-5550100"));
}

TEST_F(UserTest, SwitchBusyLogsRealChangesWithTheTimeCost) {
  Init();
  // The client is idle already, so the event is raised but no line is logged.
  user->SwitchBusy(false, BusyReason::Login);
  EXPECT_THAT(Take(), ElementsAre("busy:off:Login"));
  EXPECT_EQ(log().All(), "");

  user->SwitchBusy(true, BusyReason::Login);
  clock_->Advance(2.5);
  user->SwitchBusy(false, BusyReason::Login);
  EXPECT_THAT(Take(), ElementsAre("busy:on:Login", "busy:off:Login"));
  EXPECT_TRUE(log().Contains(LogLevel::Info, "ZarnSDK.User.SwitchBusy:Login, True"));
  EXPECT_TRUE(log().Contains(LogLevel::Info, "ZarnSDK.User.SwitchBusy:Login, False"));
  EXPECT_TRUE(log().Contains(LogLevel::Info, "ZarnSDK.User time cost for Login: 2.50s"));

  // Going idle under a reason that never started: the switch line, no time cost.
  log().Clear();
  // Verify leaves its start under its own key; ending with Login finds none, yet the single busy
  // flag goes off whatever the reason.
  user->SwitchBusy(true, BusyReason::Verify);
  user->SwitchBusy(false, BusyReason::Login);
  EXPECT_TRUE(log().Contains("ZarnSDK.User.SwitchBusy:Login, False"));
  EXPECT_FALSE(log().Contains("time cost"));
  EXPECT_FALSE(user->IsBusying());
}

// The test never sets the runtime's login state itself: the runtime learns of the login and the
// logout through its subscriptions to the client's events.
TEST_F(UserTest, SdkInitSwitchesBusyAndTheRuntimeFollowsLogins) {
  NotInitedUser();
  sdk = MakeSdk();
  ZarnSDK::Initialize();
  EXPECT_TRUE(user->IsBusying());
  EXPECT_FALSE(user->GetLoginInfo());  // no cache before the init ends
  Step();
  EXPECT_FALSE(user->IsBusying());
  EXPECT_THAT(Take(), ElementsAre("busy:on:Initialize", "busy:off:Initialize"));

  transport->Script("api/login", ScriptedTransport::Answer::Ok(LoginJson(1, "open-1", "tok-1")));
  ASSERT_TRUE(user->LoginEmail("player@example.com", "Secret123"));
  Step();
  EXPECT_TRUE(ZarnSDK::Runtime()->IsLogin());
  // No Step() is needed before the next check, as Logout raises its event inside the call.
  ASSERT_TRUE(user->Logout());
  EXPECT_FALSE(ZarnSDK::Runtime()->IsLogin());
}

// ---- login modules ----

TEST_F(UserTest, LaterModuleOfATypeWinsAndEveryModuleGetsTheHandler) {
  auto first = AddModule(AccountType::Facebook, "FacebookA", 10);
  auto second = AddModule(AccountType::Facebook, "FacebookB", 20);
  auto games = AddModule(AccountType::PlayGame, "Games", 30);
  auto center = AddModule(AccountType::GameCenter, "Center", 40);
  Init();
  EXPECT_EQ(Peer::Facebook(*user), second);
  EXPECT_EQ(Peer::PlayGame(*user), games);
  EXPECT_EQ(Peer::GameCenter(*user), center);
  for (const auto& m : {first, second, games, center}) EXPECT_EQ(m->registrations, 1);

  ASSERT_TRUE(user->LoginFacebook());
  EXPECT_EQ(first->logins, 0);
  EXPECT_EQ(second->logins, 1);
  EXPECT_THAT(Take(), ElementsAre("busy:on:ThirdLogin"));

  // The earlier module's result reaches the client too.
  first->Report(false, "17", "cancelled");
  // LoginFacebook set the process to Login, so this counts as a login failure whichever module
  // sent it.
  EXPECT_THAT(Take(), ElementsAre("busy:off:ThirdLogin", "login:fail:17"));
  EXPECT_EQ(last->message, "cancelled");
}

// The module's map mixes plain extras with keys the request sets itself; the former must be sent,
// and the latter must not replace the real account, token or time.
TEST_F(UserTest, ModuleSuccessLogsInWithItsExtraFieldsBehindTheFixedOnes) {
  auto fb = AddModule(AccountType::Facebook, "Facebook");
  Init();
  ASSERT_TRUE(user->LoginFacebook());
  Take();
  auto params = std::make_shared<StringMap>();
  params->Set("first_name", "Ada");
  params->Set("account", "intruder");
  params->Set("token", "forged");
  params->Set("random_time", "1");
  params->Set("last_name", "");
  fb->Report(true, "fb-uid-1", "fb-access-secret", "ada@example.com", params);
  EXPECT_THAT(Take(), ElementsAre("busy:off:ThirdLogin", "busy:on:Login"));

  ASSERT_EQ(transport->To("api/login").size(), 1u);
  const auto sent = transport->To("api/login")[0];
  EXPECT_THAT(FieldNames(sent), ElementsAre("appid", "platform", "account", "account_type", "language", "country", "device_id", "email",
                                            "first_name", "last_name", "random_time", "token"));
  EXPECT_EQ(sent.Field("account"), "fb-uid-1");
  EXPECT_EQ(sent.Field("account_type"), "5");
  EXPECT_EQ(sent.Field("token"), "fb-access-secret");
  EXPECT_EQ(sent.Field("email"), "ada@example.com");
  EXPECT_EQ(sent.Field("last_name"), "");
  EXPECT_NE(sent.Field("random_time"), "1");
  EXPECT_FALSE(log().Contains("fb-access-secret"));
}

// No sign-in was started, so the process is neither Login nor Bind. The busy-off events come
// anyway, because SwitchBusy raises its event even without a change.
TEST_F(UserTest, ModuleResultsWithoutAFlowOnlyLog) {
  auto fb = AddModule(AccountType::Facebook, "Facebook");
  Init();
  fb->Report(false, "3", "nothing asked");
  EXPECT_TRUE(log().Contains(LogLevel::Error, "ZarnSDK.User.OnInternalLoginResult failed no handler."));
  fb->Report(true, "fb-uid", "fb-token");
  EXPECT_TRUE(log().Contains(LogLevel::Error, "ZarnSDK.User.OnInternalLoginResult success no handler."));
  EXPECT_THAT(Take(), ElementsAre("busy:off:ThirdLogin", "busy:off:ThirdLogin"));
  Step();
  EXPECT_THAT(transport->sent, IsEmpty());
}

TEST_F(UserTest, FailureCodeThatIsNoIntegerKeepsTheMessage) {
  auto fb = AddModule(AccountType::Facebook, "Facebook");
  Init();
  // Spaces around the number and a sign are accepted; empty text, letters and 99999999999, which
  // is above the 32-bit maximum of 2147483647, give -1.
  struct Case {
    const char* uid;
    int code;
  } cases[] = {{"12", 12}, {" -4 ", -4}, {"+7", 7}, {"", -1}, {"abc", -1}, {"12x", -1}, {"99999999999", -1}};
  for (const auto& c : cases) {
    // Each failure report turns busy off again, so the next round passes the guard.
    ASSERT_TRUE(user->LoginFacebook());
    fb->Report(false, c.uid, "msg kept");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->error, c.code) << c.uid;
    EXPECT_EQ(last->message, "msg kept");
    EXPECT_FALSE(last->success);
  }
}

// The exception reaches the caller, but only after busy is off again; otherwise the client would
// refuse operations until the 30 seconds had passed.
TEST_F(UserTest, ThrowingModuleLeavesTheClientIdle) {
  auto fb = AddModule(AccountType::Facebook, "Facebook");
  Init();
  fb->throw_on_login = true;
  EXPECT_THROW(user->LoginFacebook(), std::runtime_error);
  EXPECT_FALSE(user->IsBusying());
  EXPECT_THAT(Take(), ElementsAre("busy:on:ThirdLogin", "busy:off:ThirdLogin"));
}

// The Google sign-in calls Java and not a login module, so its cleanup after a throw is checked
// separately.
TEST_F(UserTest, ThrowingGoogleCallLeavesTheClientIdle) {
  Init();
  engine::android::JavaRegistry::Get().ScriptThrow(Define::GOOGLE_LOGIN_CLASS_NAME, "Login", "java.lang.IllegalStateException", "no activity");
  EXPECT_ANY_THROW(user->LoginOriginal());
  EXPECT_FALSE(user->IsBusying());
  EXPECT_THAT(Take(), ElementsAre("busy:on:ThirdLogin", "busy:off:ThirdLogin"));
}

TEST_F(UserTest, AClientThatIsGoneIgnoresLateAnswersAndModuleResults) {
  auto fb = AddModule(AccountType::Facebook, "Facebook");
  Init();
  ASSERT_TRUE(user->LoginEmail("player@example.com", "Secret123"));
  Take();
  std::weak_ptr<UserManager> weak = user;
  user.reset();
  ZarnSDK::ResetStatics();
  // With the fixture's and the SDK's references gone, expiry proves that neither the pending
  // request nor the module's handler owns the client.
  EXPECT_TRUE(weak.expired());
  Step();  // the answer arrives for nobody
  fb->Report(true, "fb-uid", "fb-token");
  EXPECT_THAT(Take(), IsEmpty());
}

}  // namespace
}  // namespace com::zarn::sdk::test_support
