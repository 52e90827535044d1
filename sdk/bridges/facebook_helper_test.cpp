// The social backend against the social stand-in: the sign-in results the account client gets,
// the profile parameters, the app's activation and the traced events.
#include "sdk/bridges/facebook_helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/services/social.h"
#include "sdk/core/zarn_config.h"
#include "sdk/testing/bridges_test_support.h"

namespace com::zarn::sdk {
namespace {

using engine::LogLevel;
using services::ServiceScript;
using services::Social;
using ::testing::ElementsAre;

// One result as the account client's handler gets it.
struct Reported {
  AccountType type;
  bool succ;
  // On failure uid holds the code and token the error text, for example "2" and "network down".
  std::string uid, token, email;
  std::shared_ptr<StringMap> params;
};

// Collects what the login handler receives, so that the tests can check the number of reports as
// well as their content.
class FacebookHelperTest : public test_support::BridgeTest {
 protected:
  // The module with a recording handler, after the social SDK's initialisation ended.
  std::shared_ptr<FacebookHelper> Ready(bool force = true, bool verbose = false) {
    auto cfg = TestConfig();
    cfg->ThirdForceLogin = force;
    cfg->VerboseLog = verbose;
    Init(cfg);
    auto fb = Module<FacebookHelper>();
    EXPECT_TRUE(fb);
    // The account client registered its handler at the init's end; this test takes its place.
    handler_owner_ = std::make_shared<FacebookHelper>(sdk);
    // A separate helper is needed because RegisteOnLoginResult keeps the first handler, and the
    // SDK's own module already has one. Being the newest helper, it also becomes
    // FacebookHelper::Instance().
    handler_owner_->RegisteOnLoginResult([this](AccountType t, bool succ, const std::string& uid, const std::string& token,
                                                const std::string& email, const std::shared_ptr<StringMap>& params) {
      reports.push_back({t, succ, uid, token, email, params});
    });
    // Lets the initialisation's callback arrive, so the tests start with an activated SDK.
    Step();
    return handler_owner_;
  }
  // Flattens the parameters to "key=value;" pairs. A null pointer gives "null" and an empty map
  // gives "", so the two stay distinguishable.
  static std::string Params(const std::shared_ptr<StringMap>& p) {
    if (!p) return "null";
    std::string out;
    for (const auto& [k, v] : *p) out += k + "=" + v + ";";
    return out;
  }

  std::vector<Reported> reports;
  // Keeps the helper alive between the steps, since its callbacks do nothing once it is gone. It
  // is declared after reports and therefore destroyed first, which matters because its handler
  // writes there.
  std::shared_ptr<FacebookHelper> handler_owner_;
};

// Five login results, each with and without forced login and with and without an earlier sign-in,
// make 20 runs. The reported result must depend on the login result alone; only the LogOut call
// depends on the other two.
TEST_F(FacebookHelperTest, TheResultTableAcrossForcedLoginAndAnEarlierSignIn) {
  struct Row {
    const char* name;
    Social::LoginScript script;
    bool succ;
    std::string uid, token, email, params;
    std::string line;
  };
  // The default user supplies the expected id, token and e-mail, so the table does not repeat the
  // first two as literals.
  const services::SocialUser user;
  const std::vector<Row> rows = {
      {"no result", Social::LoginScript::NoResult(), false, "0", "unknow error", "", "null", "ZarnSDK.Trace.Facebook login failed and result is null."},
      {"cancelled", Social::LoginScript::Cancelled("user closed"), false, "1", "user closed", "", "null",
       "ZarnSDK.Trace.Facebook login failed: cancel = True, error = user closed, raw = {\"cancelled\":true}"},
      {"cancelled without text", Social::LoginScript::Cancelled(), false, "1", "", "", "null",
       "ZarnSDK.Trace.Facebook login failed: cancel = True, error = , raw = {\"cancelled\":true}"},
      {"failed", Social::LoginScript::Failed("network down"), false, "2", "network down", "", "null",
       "ZarnSDK.Trace.Facebook login failed: cancel = False, error = network down, raw = {\"error\":true}"},
      {"signed in", Social::LoginScript::SignedIn(), true, user.user_id, user.token, user.email,
       "first_name=Player;last_name=One;user_name=Player;", "ZarnSDK.Trace.Facebook login success: userid = 1000200030004000, "
                                                            "email = player@example.com, token = 19"},
  };
  for (const auto& row : rows)
    for (bool force : {true, false})
      for (bool signed_in : {true, false}) {
        SCOPED_TRACE(fmt::format("{} force={} signed_in={}", row.name, force, signed_in));
        // Called by hand because the framework wraps these two around the whole test, not around
        // each run. Every combination needs its own SDK, call list and log.
        TearDown();
        SetUp();
        reports.clear();
        auto fb = Ready(force);
        auto& social = Social::Get();
        social.SetSignedIn(signed_in);
        social.ScriptLogin(row.script);
        // Cleared after the setup, so that the expected line can only come from this sign-in.
        log().Clear();
        fb->Login();
        EXPECT_TRUE(reports.empty()) << "nothing inside the call";
        // A success needs two steps, one for the login's callback and one for the profile query's.
        // A failure is reported in the first, and the second then shows that no further report
        // follows.
        Step();
        Step();
        // Must hold before reports[0] is read.
        ASSERT_EQ(reports.size(), 1u);
        const auto& r = reports[0];
        EXPECT_EQ(r.type, AccountType::Facebook);
        EXPECT_EQ(r.succ, row.succ);
        EXPECT_EQ(r.uid, row.uid);
        EXPECT_EQ(r.token, row.token);
        EXPECT_EQ(r.email, row.email);
        EXPECT_EQ(Params(r.params), row.params);
        EXPECT_TRUE(log().Contains(LogLevel::Info, row.line)) << log().All();
        // Built up in call order. A forced success over an earlier sign-in gives Init, two
        // ActivateApp, LogOut, LogInWithReadPermissions and GraphRequest; a cancelled first login
        // has neither LogOut nor GraphRequest.
        std::vector<std::string> expected = {"Init()", "ActivateApp()"};
        if (force && signed_in) expected.push_back("LogOut()");
        expected.push_back("LogInWithReadPermissions(public_profile, email)");
        if (row.succ) expected.push_back("GraphRequest(GET, me?fields=email,short_name)");
        // The test's own module activates the already initialised SDK once more.
        expected.insert(expected.begin() + 2, "ActivateApp()");
        EXPECT_EQ(social.Calls(), expected);
        // The log may show the token's length, 19 in the success row, but not its text.
        EXPECT_EQ(log().All().find(user.token), std::string::npos) << "token in the log";
      }
}

TEST_F(FacebookHelperTest, ProfileParametersAndGraphReadsThatFail) {
  struct Row {
    const char* name;
    std::optional<ServiceScript> graph;  // none: the user's own dictionary
    bool throws = false;
    std::optional<services::SocialProfile> profile;
    std::string email, params;
    std::vector<std::string> lines;
  };
  // In the "e-mail no text" row the number 12 cannot be read as text, so the e-mail is empty while
  // "al" is still read; with no profile there are no parameters either. In the "no short name" row
  // the user name falls back to the full name without its blanks.
  const std::vector<Row> rows = {
      {"middle name", std::nullopt, false, services::SocialProfile{"Ann", "Marie", "Lee", "Ann Marie Lee"}, "player@example.com",
       "first_name=Ann Marie;last_name=Lee;user_name=Player;", {"ZarnSDK.Trace.Facebook result info: Player, player@example.com"}},
      {"no short name", ServiceScript::Answer(R"({"email":"a@b.c"})"), false, services::SocialProfile{"Ann", "", "Lee", "Ann  Lee Jr"},
       "a@b.c", "first_name=Ann;last_name=Lee;user_name=AnnLeeJr;", {"ZarnSDK.Trace.FB.short_name error: "}},
      {"e-mail no text", ServiceScript::Answer(R"({"email":12,"short_name":"al"})"), false, std::nullopt, "", "null",
       {"ZarnSDK.Trace.FB.email error: ", "ZarnSDK.Trace.Facebook result info: al, "}},
      {"query failed", ServiceScript::Failure("graph down"), false, std::nullopt, "", "null", {"ZarnSDK.Trace.Facebook result info: , "}},
      {"query throws", ServiceScript::Throw("no graph"), true, services::SocialProfile{"Bo", "", "Ng", "Bo Ng"}, "",
       "first_name=Bo;last_name=Ng;user_name=BoNg;", {"ZarnSDK.Trace.Facebook result info: , "}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    reports.clear();
    auto fb = Ready();
    auto& social = Social::Get();
    // Replaced after Ready and before Login, because the profile is read only when the query's
    // result is handled.
    social.User().profile = row.profile;
    if (row.graph) social.Script(Social::Op::GraphRequest, *row.graph);
    fb->Login();
    Step();
    Step();
    ASSERT_EQ(reports.size(), 1u);
    // Holds for every row: missing or broken profile data costs some fields, never the sign-in
    // itself.
    EXPECT_TRUE(reports[0].succ);
    EXPECT_EQ(reports[0].email, row.email);
    EXPECT_EQ(Params(reports[0].params), row.params);
    // The expected lines may be just the start of the logged ones, which leaves the wording of the
    // parser's error open.
    for (const auto& line : row.lines) EXPECT_TRUE(log().Contains(LogLevel::Info, line)) << line;
  }
}

TEST_F(FacebookHelperTest, AResumeDuringTheFirstInitialisationStartsNoSecondOne) {
  // Delays the answer by three steps, which leaves room for a pause and a resume while the
  // initialisation is still running.
  Social::Get().Script(Social::Op::Init, ServiceScript::Answer(std::nullopt, 3));
  Init();
  auto fb = Module<FacebookHelper>();
  ASSERT_TRUE(fb);
  EXPECT_EQ(FacebookHelper::Instance(), fb.get());
  int inited = 0;
  fb->OnInited += [&] { ++inited; };
  fb->OnApplicationPause(true);
  // This resume finds init_pending_ set and returns without calling the SDK.
  fb->OnApplicationPause(false);
  EXPECT_FALSE(fb->IsInited());
  // Exactly as many steps as the scripted delay, after which the callback has activated the app
  // and raised OnInited.
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_TRUE(fb->IsInited());
  EXPECT_EQ(inited, 1);
  fb->OnApplicationPause(true);
  fb->OnApplicationPause(false);
  // One Init in all. The first activation comes from the initialisation's callback, the second
  // from the resume after it; the early resume has added nothing.
  EXPECT_THAT(Social::Get().Calls(), ElementsAre("Init()", "ActivateApp()", "ActivateApp()"));
  EXPECT_EQ(inited, 1);

  // Already initialised: activated at once, no OnInited.
  auto second = std::make_shared<FacebookHelper>(sdk);
  EXPECT_EQ(FacebookHelper::Instance(), second.get());
  second->OnInited += [&] { ++inited; };
  Step();
  // Still 1: the second helper took the direct path, which does not raise OnInited.
  EXPECT_EQ(inited, 1);
  EXPECT_EQ(Social::Get().Calls().back(), "ActivateApp()");
  second.reset();
  // Null although the first helper is still alive: the destructor clears the pointer and does not
  // go back to an earlier object.
  EXPECT_EQ(FacebookHelper::Instance(), nullptr);
}

TEST_F(FacebookHelperTest, AThrowingInitialisationDropsTheModuleAndLeavesNoInstance) {
  // The exception passes from Init through ActivateApp and out of the constructor, so the module
  // is never made.
  Social::Get().Script(Social::Op::Init, ServiceScript::Throw("no app id"));
  Init(TestConfig(), true);
  EXPECT_FALSE(Module<FacebookHelper>());
  EXPECT_TRUE(log().Contains(LogLevel::Warning, "ZarnSDK.Module create failed:FacebookHelper, no app id"));
  // The constructor has put back the previous value, which was null here.
  EXPECT_EQ(FacebookHelper::Instance(), nullptr);
}

TEST_F(FacebookHelperTest, ASecondHandlerIsRefusedAndTheFirstKeepsReporting) {
  auto fb = Ready();
  // Counts calls to the refused handler and has to stay 0.
  int second = 0;
  fb->RegisteOnLoginResult([&](AccountType, bool, const std::string&, const std::string&, const std::string&,
                               const std::shared_ptr<StringMap>&) { ++second; });
  EXPECT_TRUE(log().Contains(LogLevel::Error, "ZarnSDK.Trace.Facebook RegisteOnLoginReulst is already exists."));
  Social::Get().ScriptLogin(Social::LoginScript::NoResult());
  fb->Login();
  Step();
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(second, 0);
  // The SDK's own module went to the account client.
  EXPECT_EQ(Module<ILoginInterface>()->GetAccountType(), AccountType::Facebook);
}

TEST_F(FacebookHelperTest, EventsAreMappedAndPurchasesAreNot) {
  // Verbose logging is on because the purchase line is written only then.
  auto fb = Ready(true, true);
  // "buy" gets a mapping too, so a purchase that used it by mistake would show as fb_buy.
  fb->SetTraceInfo(std::make_shared<StringMap>(StringMap{{"level", "fb_level"}, {"buy", "fb_buy"}}));
  // One parameter each of integer, text, boolean and floating type, to cover their conversion to
  // JSON and to fix the key order.
  auto params = std::make_shared<TraceParams>(TraceParams{{"stage", 4}, {"hero", "mage"}, {"win", true}, {"ratio", 0.5}});
  fb->LogEvent("level", params);
  fb->LogPurchaseEvent("buy", 4.99f, "USD", params);
  fb->LogEvent("level", nullptr);
  // Taken by reference: the second check further down relies on it to see the calls added in
  // between.
  const auto& calls = Social::Get().Calls();
  // Fewer than three calls would make end() - 3 invalid.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_THAT(std::vector<std::string>(calls.end() - 3, calls.end()),
              ElementsAre(R"(LogAppEvent(fb_level, 1, {"stage":4,"hero":"mage","win":true,"ratio":0.5}))",
                          R"(LogPurchase(4.99, USD, {"stage":4,"hero":"mage","win":true,"ratio":0.5}))", "LogAppEvent(fb_level, 1, null)"));
  EXPECT_TRUE(log().Contains(LogLevel::Info, "ZarnSDK.Trace.facebook.Report:level, fb_level"));
  EXPECT_TRUE(log().Contains(LogLevel::Info, "ZarnSDK.Trace.FB.LogPurchase:buy, 4.99, USD"));

  // A parameter that is not UTF-8 still goes out, the broken byte shown as U+FFFD.
  auto odd = std::make_shared<TraceParams>(TraceParams{{"hero", "m\xFF" "age"}});
  // The literal above is split after \xFF because a hex escape takes in every hex digit that
  // follows, and the "a" of "age" is one.
  fb->LogEvent("level", odd);
  fb->LogPurchaseEvent("buy", 1.0f, "USD", odd);
  EXPECT_THAT(std::vector<std::string>(calls.end() - 2, calls.end()),
              ElementsAre("LogAppEvent(fb_level, 1, {\"hero\":\"m\xEF\xBF\xBD" "age\"})", "LogPurchase(1, USD, {\"hero\":\"m\xEF\xBF\xBD" "age\"})"));
}

}  // namespace
}  // namespace com::zarn::sdk
