// The stand-ins that answer on the main thread (attribution, social, games sign-in): results come
// a frame (or the scripted frames) after the call, never inside it; calls before the start are
// recorded as ignored; scripts throw, fail or answer; a reset drops what is pending.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/testing/engine_test_support.h"
#include "platform/services/attribution.h"
#include "platform/services/games_signin.h"
#include "platform/services/social.h"

namespace services {
namespace {

using ::testing::ElementsAre;

// The engine fixture is set up first and torn down last, so the services are reset while it is
// still in place.
class MainThreadServicesTest : public engine::test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Attribution::Reset();
    Social::Reset();
    GamesSignIn::Reset();
  }
  void TearDown() override {
    Attribution::Reset();
    Social::Reset();
    GamesSignIn::Reset();
    EngineTest::TearDown();
  }
};

// Covers the order of attribution callbacks: tracking before the start, a second start, a failed
// event, and a deep link that arrives later than the event.
TEST_F(MainThreadServicesTest, AttributionIgnoresTrackingBeforeStartAndCallsBackAFrameLater) {
  auto& a = Attribution::Get();
  a.trackEvent(AttributionEvent("early"));
  a.trackAdRevenue(AttributionAdRevenue("applovin_max_sdk"));
  EXPECT_EQ(a.getAdid(), "");

  std::vector<std::string> seen;
  AttributionConfig cfg("tok", AttributionEnvironment::Production, false);
  cfg.setEventSuccessDelegate([&](const AttributionEventSuccess& s) { seen.push_back("ok " + s.eventToken + " " + s.adid); }, "Adjust");
  cfg.setDeferredDeeplinkDelegate([&](const std::string& url) { seen.push_back("link " + url); }, "Adjust");
  // One extra frame of delay puts the link in the second Step, while the undelayed event success
  // arrives in the first.
  a.Script(Attribution::Op::Start, ServiceScript::Answer("ovix://promo", 1));
  a.start(cfg);
  a.start(cfg);
  // A queued script serves one call: "lost" takes the failure, and "e1" falls back to the default
  // answer. That is why only "e1" reaches the success delegate.
  a.QueueScript(Attribution::Op::TrackEvent, ServiceScript::Failure());
  a.trackEvent(AttributionEvent("lost"));
  a.trackEvent(AttributionEvent("e1"));
  EXPECT_TRUE(seen.empty()) << "nothing inside the call";
  Step();
  EXPECT_THAT(seen, ElementsAre(std::string("ok e1 ") + Attribution::kDefaultAdid));
  Step();
  EXPECT_THAT(seen, ElementsAre(std::string("ok e1 ") + Attribution::kDefaultAdid, "link ovix://promo"));

  a.Script(Attribution::Op::TrackAdRevenue, ServiceScript::Throw("boom"));
  EXPECT_THROW(a.trackAdRevenue(AttributionAdRevenue("applovin_max_sdk")), std::runtime_error);
  EXPECT_THAT(a.Calls(), ElementsAre("trackEvent(early) ignored", "trackAdRevenue(applovin_max_sdk) ignored", "getAdid()",
                                     "start(<set>, Production)", "start(<set>, Production) ignored", "trackEvent(lost)", "trackEvent(e1)",
                                     "trackAdRevenue(applovin_max_sdk)"));
  // Three events were tracked and the one before the start was ignored, which leaves two; the
  // scripted failure does not remove its event.
  ASSERT_EQ(a.events().size(), 2u);
}

TEST_F(MainThreadServicesTest, AResetDropsWhatIsPendingAndTheComponentTakesTheDefaults) {
  auto& a = Attribution::Get();
  // Set before the component is added, because the component takes its settings from these
  // defaults when it is created.
  a.ComponentDefaults().logLevel = AttributionLogLevel::Suppress;
  auto c = engine::SceneObject::Create("sdk")->AddComponent<AttributionComponent>();
  EXPECT_EQ(c->settings.logLevel, AttributionLogLevel::Suppress);

  // One flag is shared by the callbacks of all three services, so a single surviving delivery
  // fails the test.
  bool called = false;
  AttributionConfig cfg("tok", AttributionEnvironment::Production, false);
  cfg.setEventSuccessDelegate([&](const AttributionEventSuccess&) { called = true; }, "Adjust");
  a.start(cfg);
  a.trackEvent(AttributionEvent("e"));
  Social::Get().Init([&] { called = true; });
  GamesSignIn::Get().Authenticate([&](bool, const std::optional<std::string>&) { called = true; });
  Attribution::Reset();
  Social::Reset();
  GamesSignIn::Reset();
  // With no delay scripted, a surviving callback would run in the first Step; the second leaves
  // room for a later one.
  Step();
  Step();
  EXPECT_FALSE(called);
  EXPECT_FALSE(Social::Get().IsInitialized());
  // The reset also restores the defaults, so the Suppress set above is gone.
  EXPECT_EQ(Attribution::Get().ComponentDefaults().logLevel, AttributionLogLevel::Info);
}

// Runs the login outcomes as a table, each flattened into one string: the cancel flag, the error
// or "-", and whether the user is signed in. "null" stands for a callback that got no result
// object.
TEST_F(MainThreadServicesTest, SocialSignsInCancelsFailsOrGivesNoResult) {
  struct Row {
    Social::LoginScript script;
    std::string expect;
  };
  const std::vector<Row> rows = {
      {Social::LoginScript::SignedIn(), "result cancel=0 error=- in=1"},
      {Social::LoginScript::Cancelled(), "result cancel=1 error=- in=0"},
      {Social::LoginScript::Failed("denied"), "result cancel=0 error=denied in=0"},
      {Social::LoginScript::NoResult(), "null in=0"},
  };
  for (const auto& row : rows) {
    // Needed for each row: NoResult leaves the login state alone, so without the reset a sign-in
    // from an earlier row could show through as in=1.
    Social::Reset();
    auto& s = Social::Get();
    s.ScriptLogin(row.script);
    std::string got;
    s.LogInWithReadPermissions({"public_profile"}, [&](const SocialLoginResult* r) {
      // Read inside the callback to prove that the login state is already updated when the
      // callback runs.
      const std::string in = Social::Get().IsLoggedIn() ? "1" : "0";
      // The result lives only for the duration of the callback, so it is turned into text here
      // rather than keeping the pointer.
      got = r ? "result cancel=" + std::to_string(r->Cancelled) + " error=" + r->Error.value_or("-") + " in=" + in : "null in=" + in;
    });
    EXPECT_EQ(got, "");
    Step();
    EXPECT_EQ(got, row.expect);
  }
  Social::Get().ScriptLogin(Social::LoginScript::Throw("sdk broke"));
  // The throw happens before anything is posted, so the null callback is never reached.
  EXPECT_THROW(Social::Get().LogInWithReadPermissions({}, nullptr), std::runtime_error);
}

TEST_F(MainThreadServicesTest, SocialGraphReadsFailForMissingOrWrongEntries) {
  auto& s = Social::Get();
  // The graph requests do not look at the login state; this is for the access token checked
  // further down.
  s.SetSignedIn(true);
  std::vector<SocialGraphResult> got;
  auto keep = [&](const SocialGraphResult& r) { got.push_back(r); };
  s.GraphRequest("me", "GET", keep);
  // A script is read when the request is made, so replacing the standing one between calls gives
  // three different outcomes that all arrive in a single Step.
  s.Script(Social::Op::GraphRequest, ServiceScript::Answer(R"({"email":7})"));
  s.GraphRequest("me", "GET", keep);
  s.Script(Social::Op::GraphRequest, ServiceScript::Failure("graph down"));
  s.GraphRequest("me", "GET", keep);
  Step();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Text("email"), "player@example.com");
  EXPECT_EQ(got[0].Text("short_name"), "Player");
  // Here email is present but is the number 7, so the conversion to text throws; short_name on the
  // next line throws because it is absent.
  EXPECT_ANY_THROW(got[1].Text("email"));
  EXPECT_ANY_THROW(got[1].Text("short_name"));
  EXPECT_FALSE(got[2].ResultDictionary);
  EXPECT_EQ(got[2].Error, "graph down");
  // A failed request carries no dictionary at all, so Text throws before it looks up the key.
  EXPECT_ANY_THROW(got[2].Text("email"));
  ASSERT_TRUE(s.CurrentAccessToken());
  EXPECT_EQ(s.CurrentAccessToken()->UserId, s.User().user_id);
  s.LogOut();
  EXPECT_FALSE(s.CurrentAccessToken());
  EXPECT_FALSE(s.CurrentProfile());
}

TEST_F(MainThreadServicesTest, SocialInitCompletesOnALaterFrameAndActivationBeforeItIsIgnored) {
  auto& s = Social::Get();
  // A delay of 2 means the third Step: the first two only re-post the job with 1 and then 0 frames
  // left, and the third runs it.
  s.Script(Social::Op::Init, ServiceScript::Answer(std::nullopt, 2));
  int done = 0;
  s.Init([&] { ++done; });
  // Only recorded as ignored: the initialized flag is set by the delivery, not by the call to
  // Init.
  s.ActivateApp();
  Step();
  Step();
  EXPECT_EQ(done, 0);
  EXPECT_FALSE(s.IsInitialized());
  Step();
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(s.IsInitialized());
  s.ActivateApp();
  EXPECT_THAT(s.Calls(), ElementsAre("Init()", "ActivateApp() ignored", "ActivateApp()"));
}

// Checks both refusals and a sign-in, then scripts a throw for one operation at a time and runs
// them all.
TEST_F(MainThreadServicesTest, GamesSignInAuthenticatesOrRefusesAndEachCallCanThrow) {
  auto& g = GamesSignIn::Get();
  EXPECT_EQ(g.GetUserId(), "") << "nobody signed in";
  std::vector<std::string> got;
  auto note = [&](bool ok, const std::optional<std::string>& m) { got.push_back(std::to_string(ok) + ":" + m.value_or("<none>")); };
  g.Script(GamesSignIn::Op::Authenticate, ServiceScript::Failure());
  g.Authenticate(note);
  // The first request has already taken its script, so this replacement affects only the second: a
  // refusal without text, then one with "refused".
  g.Script(GamesSignIn::Op::Authenticate, ServiceScript::Failure("refused"));
  g.Authenticate(note);
  EXPECT_TRUE(got.empty());
  Step();
  EXPECT_THAT(got, ElementsAre("0:<none>", "0:refused"));
  EXPECT_FALSE(g.IsAuthenticated());
  g.Script(GamesSignIn::Op::Authenticate, ServiceScript::Answer());
  g.Authenticate(note);
  Step();
  EXPECT_TRUE(g.IsAuthenticated());
  EXPECT_EQ(g.GetIdToken(), g.User().id_token);

  for (auto op : {GamesSignIn::Op::InitializeInstance, GamesSignIn::Op::SetDebugLogEnabled, GamesSignIn::Op::Activate,
                  GamesSignIn::Op::IsAuthenticated, GamesSignIn::Op::Authenticate, GamesSignIn::Op::GetUserId, GamesSignIn::Op::GetIdToken,
                  GamesSignIn::Op::GetUserEmail}) {
    // Clears the previous round's standing Throw, which would otherwise raise the count to 2.
    GamesSignIn::Reset();
    auto& fresh = GamesSignIn::Get();
    fresh.SetAuthenticated(true);
    fresh.Script(op, ServiceScript::Throw("step broke"));
    int threw = 0;
    auto attempt = [&](auto fn) {
      try {
        fn();
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "step broke");
        ++threw;
      }
    };
    attempt([&] { fresh.InitializeInstance(GamesClientConfigurationBuilder().RequestEmail().Build()); });
    attempt([&] { fresh.SetDebugLogEnabled(true); });
    attempt([&] { fresh.Activate(); });
    attempt([&] { fresh.IsAuthenticated(); });
    // An empty callback is allowed. No Step runs inside the loop, so the posted job stays pending
    // and the next reset makes it stale.
    attempt([&] { fresh.Authenticate(nullptr); });
    attempt([&] { fresh.GetUserId(); });
    attempt([&] { fresh.GetIdToken(); });
    attempt([&] { fresh.GetUserEmail(); });
    // Exactly one of the eight attempts may throw; 0 would mean the scripted operation ignored its
    // script.
    EXPECT_EQ(threw, 1) << "only the scripted step throws";
  }
}

}  // namespace
}  // namespace services
