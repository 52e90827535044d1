// The mediation stand-in: scripted outcomes, events from its worker raised on the main thread a
// frame later, readiness from a load until the show.
#include "platform/services/ad_mediation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/testing/engine_test_support.h"

namespace services {
namespace {

using ::testing::ElementsAre;

// Each test gets freshly reset mediation, with listeners that turn an event into one short line of
// text in `events`. A single ElementsAre can then check the kind of event, its payload and its
// order together.
class AdMediationTest : public engine::test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The reset comes before the subscriptions and empties the call log, which several tests
    // compare in full.
    AdMediation::Reset();
    // SetUp runs on the same thread as the test body, so every listener can compare against this
    // id to prove that it was not raised on the worker.
    main_ = std::this_thread::get_id();
    auto& m = AdMediation::Get();
    // Copies of this lambda end up in the listeners and hold a pointer to the fixture, so no event
    // may be raised through them once the fixture is destroyed.
    auto note = [this](std::string text) {
      EXPECT_EQ(std::this_thread::get_id(), main_) << text;
      events.push_back(std::move(text));
    };
    // std::to_string prints six decimals, so 0.0125 becomes "0.012500" and the first six
    // characters give "0.0125". A missing info reads as "-", which keeps it apart from an info
    // with empty fields.
    auto info = [](const std::optional<AdInfo>& i) {
      return i ? "{" + std::to_string(i->revenue).substr(0, 6) + "," + i->network + "," + i->unit + "," + i->placement + "}" : std::string("-");
    };
    auto err = [](const std::optional<AdErrorInfo>& e) { return e ? std::to_string(e->code) + ":" + e->message : std::string("-"); };
    m.OnSdkInitializedEvent += [note] { note("init"); };
    m.OnRewardedAdLoadedEvent += [note](const std::string& u, const std::optional<AdInfo>&) { note("r.loaded " + u); };
    m.OnRewardedAdLoadFailedEvent += [note, err](const std::string& u, const std::optional<AdErrorInfo>& e) { note("r.failed " + u + " " + err(e)); };
    m.OnRewardedAdDisplayFailedEvent += [note, err](const std::string& u, const std::optional<AdErrorInfo>& e, const std::optional<AdInfo>&) {
      note("r.display_failed " + u + " " + err(e));
    };
    m.OnRewardedAdHiddenEvent += [note](const std::string& u, const std::optional<AdInfo>&) { note("r.hidden " + u); };
    m.OnRewardedAdReceivedRewardEvent += [note](const std::string& u, const AdReward&, const std::optional<AdInfo>&) { note("r.reward " + u); };
    m.OnRewardedAdRevenuePaidEvent += [note, info](const std::string& u, const std::optional<AdInfo>& i) { note("r.paid " + u + " " + info(i)); };
    m.OnInterstitialLoadedEvent += [note](const std::string& u, const std::optional<AdInfo>&) { note("i.loaded " + u); };
    m.OnInterstitialHiddenEvent += [note](const std::string& u, const std::optional<AdInfo>&) { note("i.hidden " + u); };
    m.OnInterstitialRevenuePaidEvent += [note, info](const std::string& u, const std::optional<AdInfo>& i) { note("i.paid " + u + " " + info(i)); };
    m.OnBannerAdLoadedEvent += [note](const std::string& u, const std::optional<AdInfo>&) { note("b.loaded " + u); };
    m.OnBannerAdLoadFailedEvent += [note, err](const std::string& u, const std::optional<AdErrorInfo>& e) { note("b.failed " + u + " " + err(e)); };
  }
  void TearDown() override {
    // Resetting joins the worker, so it happens while the engine is still up; the order is the
    // reverse of SetUp.
    AdMediation::Reset();
    EngineTest::TearDown();
  }
  // The worker posts, then one frame delivers.
  void Deliver() {
    // Waiting first takes thread timing out of the test: the worker has posted what it had to, so
    // one Step is enough to raise it.
    AdMediation::Get().WaitIdle();
    // This also requires `events` to be empty on entry, so a test with several phases clears it in
    // between. The message is built only on failure, when front() has an element to return.
    EXPECT_TRUE(events.empty()) << "nothing is raised before the frame: " << events.front();
    Step();
  }

  std::thread::id main_;
  std::vector<std::string> events;
};

TEST_F(AdMediationTest, InitialisesOnceAfterInitialize) {
  auto& m = AdMediation::Get();
  m.SetSdkKey("key-1");
  m.SetVerboseLogging(true);
  EXPECT_FALSE(m.IsInitialized());
  m.InitializeSdk();
  // The repeated call is recorded like the first, yet only one "init" may be raised.
  m.InitializeSdk();
  Deliver();
  EXPECT_THAT(events, ElementsAre("init"));
  EXPECT_TRUE(m.IsInitialized());
  EXPECT_EQ(m.SdkKey(), "key-1");
  EXPECT_TRUE(m.VerboseLogging());
  EXPECT_THAT(m.Calls(), ElementsAre("SetSdkKey(key-1)", "SetVerboseLogging(True)", "InitializeSdk()", "InitializeSdk()"));
}

TEST_F(AdMediationTest, DefaultsLoadThenPayRewardAndCloseAndReadinessLastsUntilTheShow) {
  auto& m = AdMediation::Get();
  EXPECT_FALSE(m.IsRewardedAdReady("r1"));
  m.LoadRewardedAd("r1");
  // WaitIdle alone is used here to look at the moment between the worker's report and the frame:
  // the ad is already ready, while the loaded event is raised only by the Step below.
  m.WaitIdle();
  EXPECT_TRUE(m.IsRewardedAdReady("r1")) << "ready as soon as the worker reports the load";
  EXPECT_FALSE(m.IsInterstitialReady("r1")) << "readiness is per kind";
  Step();
  EXPECT_THAT(events, ElementsAre("r.loaded r1"));
  events.clear();

  m.ShowRewardedAd("r1", "menu");
  Deliver();
  EXPECT_FALSE(m.IsRewardedAdReady("r1"));
  // The order matters: revenue is reported before the reward, and the ad closes last.
  EXPECT_THAT(events, ElementsAre("r.paid r1 {0.0125,SampleNetwork,r1,menu}", "r.reward r1", "r.hidden r1"));
  events.clear();

  m.LoadInterstitial("i1");
  // No frame runs between this load and the show, so the single Step in Deliver raises the loaded
  // event and the show's events together, in that order.
  m.WaitIdle();
  m.ShowInterstitial("i1", std::nullopt);
  Deliver();
  EXPECT_THAT(events, ElementsAre("i.loaded i1", "i.paid i1 {0.0125,SampleNetwork,i1,}", "i.hidden i1"));
  // The readiness queries made above leave no entry here. A placement of nullopt is logged as
  // "null", although the ad info of the same show carries an empty string.
  EXPECT_THAT(m.Actions(), ElementsAre("LoadRewardedAd(r1)", "ShowRewardedAd(r1, menu)", "LoadInterstitial(i1)", "ShowInterstitial(i1, null)"));
}

TEST_F(AdMediationTest, ScriptedOutcomesPerUnit) {
  auto& m = AdMediation::Get();
  // Scripts queue up per unit and each load uses one. The first two loads of r1 fail, with and
  // without error details, while r2 is untouched by r1's queue.
  m.ScriptLoad("r1", AdMediation::LoadScript::Failed(AdErrorInfo{-1009, "no fill"}));
  m.ScriptLoad("r1", AdMediation::LoadScript::Failed());
  m.LoadRewardedAd("r1");
  m.LoadRewardedAd("r1");
  m.LoadRewardedAd("r2");
  m.LoadRewardedAd("r1");  // the script is used up: loaded
  Deliver();
  EXPECT_THAT(events, ElementsAre("r.failed r1 -1009:no fill", "r.failed r1 -", "r.loaded r2", "r.loaded r1"));
  events.clear();

  // Both units are ready from the loads above. A failed display raises no payment, reward or
  // hidden event, and CloseOnly raises hidden alone.
  m.ScriptShow("r1", AdMediation::ShowScript::DisplayFailed(AdErrorInfo{-5, "render"}));
  m.ScriptShow("r2", AdMediation::ShowScript::CloseOnly());
  m.ShowRewardedAd("r1", std::nullopt);
  m.ShowRewardedAd("r2", std::nullopt);
  m.ShowRewardedAd("r2", std::nullopt);  // not ready any more
  Deliver();
  EXPECT_THAT(events, ElementsAre("r.display_failed r1 -5:render", "r.hidden r2", "r.display_failed r2 -23:ad not ready"));
  events.clear();

  // A payment without ad info is still raised, as "-", and the reward and the close follow as
  // usual.
  m.ScriptShow("r3", AdMediation::ShowScript::PaysWithoutAdInfo());
  m.LoadRewardedAd("r3");
  m.WaitIdle();
  m.ShowRewardedAd("r3", std::nullopt);
  Deliver();
  EXPECT_THAT(events, ElementsAre("r.loaded r3", "r.paid r3 -", "r.reward r3", "r.hidden r3"));
}

TEST_F(AdMediationTest, BannersReportTheirLoadAndRecordEveryCall) {
  auto& m = AdMediation::Get();
  // Only b2 is scripted to fail; b1 has no script and loads. Creating a banner is what reports a
  // load, so the colour, show and hide calls add log entries but no events.
  m.ScriptBanner("b2", {false, AdErrorInfo{3, "timeout"}, std::nullopt});
  m.CreateBanner("b1", BannerPosition::TopCenter);
  m.SetBannerBackgroundColor("b1", AdColor{0, 0, 0, 1});
  m.ShowBanner("b1");
  m.HideBanner("b1");
  m.CreateBanner("b2", BannerPosition::BottomCenter);
  m.ShowMediationDebugger();
  Deliver();
  EXPECT_THAT(events, ElementsAre("b.loaded b1", "b.failed b2 3:timeout"));
  EXPECT_THAT(m.Calls(), ElementsAre("CreateBanner(b1, TopCenter)", "SetBannerBackgroundColor(b1, 0, 0, 0, 1)", "ShowBanner(b1)",
                                     "HideBanner(b1)", "CreateBanner(b2, BottomCenter)", "ShowMediationDebugger()"));
}

TEST_F(AdMediationTest, TheReceiverSurvivesASceneLoadAndRefusesUnreadableMessages) {
  auto& m = AdMediation::Get();
  m.LoadRewardedAd("r1");
  m.WaitIdle();
  // The scene changes after the worker has posted and before the frame delivers, so the event
  // arrives only if its receiver is not tied to the old scene.
  engine().LoadEmptyScene();
  Step();
  EXPECT_THAT(events, ElementsAre("r.loaded r1"));
  // Text that does not parse and valid JSON with an unknown event name are both refused through
  // the return value, without raising anything.
  EXPECT_FALSE(m.HandleMessage("not json"));
  EXPECT_FALSE(m.HandleMessage(R"({"event":"Elsewhere"})"));
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "AdMediation: unreadable message"));
}

TEST_F(AdMediationTest, MessageNumbersAnIntegerCannotHoldReadAsZero) {
  struct Case {
    std::string number;
    int32_t value;
  };
  // Fractions are cut towards zero and both ends of the int32 range are accepted. One step beyond
  // gives 0, neither clamped nor wrapped: 2147483648 would wrap to INT32_MIN, and
  // 18446744073709551615 to -1.
  const std::vector<Case> cases = {
      {"7", 7},         {"-7", -7},         {"7.9", 7},       {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
      {"2147483648", 0}, {"-2147483649", 0}, {"1e300", 0},     {"-1e300", 0},             {"18446744073709551615", 0},
  };
  auto& m = AdMediation::Get();
  int32_t amount = -1;
  // This listener is added to the one from SetUp, so a reward also appends "r.reward r1" to
  // `events`; the loop clears the list each time round for that reason.
  m.OnRewardedAdReceivedRewardEvent += [&](const std::string&, const AdReward& r, const std::optional<AdInfo>&) { amount = r.amount; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    events.clear();
    // No case expects -1, so a reward event that never arrives cannot pass for one that read as 0.
    amount = -1;
    // HandleMessage raises the event before it returns when called directly, so no Step is needed.
    // The number is spliced in as raw JSON text, which lets the cases use forms that an int32_t
    // could not hold.
    EXPECT_TRUE(m.HandleMessage(R"({"event":"RewardedLoadFailed","unit":"r1","error":{"code":)" + c.number + R"(,"message":"m"}})"));
    EXPECT_THAT(events, ElementsAre("r.failed r1 " + std::to_string(c.value) + ":m"));
    EXPECT_TRUE(m.HandleMessage(R"({"event":"RewardedReceivedReward","unit":"r1","reward":{"label":"coin","amount":)" + c.number + "}}"));
    EXPECT_EQ(amount, c.value);
  }
}

TEST_F(AdMediationTest, AHeldWorkerKeepsALoadOpenUntilReleased) {
  auto& m = AdMediation::Get();
  // The hold is set before the load, so the load stays queued. Neither WaitIdle nor a frame makes
  // the ad ready; only the release does.
  m.HoldWorker(true);
  m.LoadRewardedAd("r1");
  m.WaitIdle();  // returns: a held worker owes nothing yet
  EXPECT_FALSE(m.IsRewardedAdReady("r1"));
  Step();
  EXPECT_THAT(events, ::testing::IsEmpty());
  m.HoldWorker(false);
  Deliver();
  EXPECT_TRUE(m.IsRewardedAdReady("r1"));
  EXPECT_THAT(events, ElementsAre("r.loaded r1"));
}

TEST_F(AdMediationTest, ResetJoinsAWorkerWithWorkLeft) {
  auto& m = AdMediation::Get();
  // With this many loads the worker probably still has some left when the reset arrives, but the
  // checks hold however far it got.
  for (int i = 0; i < 50; ++i) m.LoadInterstitial("i" + std::to_string(i));
  AdMediation::Reset();  // joins; what was not posted is dropped
  // Get is called again instead of using `m`, so the checks do not rely on a reference taken
  // before the reset.
  EXPECT_TRUE(AdMediation::Get().Calls().empty());
  EXPECT_FALSE(AdMediation::Get().IsInterstitialReady("i0"));
}

}  // namespace
}  // namespace services
