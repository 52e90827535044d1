// The ad service against the mediation stand-in: what the game logic gets for each show, what
// reaches the mediation SDK, the retry delays on the test clock, banners, revenue.
#include "sdk/ads/max_ad_helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/services/ad_mediation.h"
#include "sdk/testing/sdk_test_support.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk::test_support {
namespace {

using services::AdErrorInfo;
using services::AdMediation;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Answer = ScriptedTransport::Answer;

// Runs the real helper on a scripted mediation SDK and records what the game logic would see. The
// recorders capture the fixture, so the helper's events must not fire after it is gone.
class MaxAdHelperTest : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    AdMediation::Reset();  // a fresh stand-in: scripts and subscribers of earlier tests are gone
    transport->Script("api/initpros", Answer::Fail());  // the ads start whatever the init answered
  }

  // The defaults give each ad kind its own id, so an expected call such as LoadRewardedAd(r1)
  // shows which setting it came from. Passing empty strings tests missing configuration.
  static std::shared_ptr<ZarnConfig> AdConfig(std::string reward = "r1", std::string insert = "i1", std::string banner = "b1") {
    auto cfg = TestConfig();
    cfg->AdAndroid.RewardUnitId = std::move(reward);
    cfg->AdAndroid.InsertUnitId = std::move(insert);
    cfg->AdAndroid.BannerUnitId = std::move(banner);
    cfg->MaxSdkKey = "max-key";
    return cfg;
  }

  // The SDK and its ad service, up to the mediation SDK's readiness (when `ready`).
  std::shared_ptr<MaxAdHelper> Start(std::shared_ptr<ZarnConfig> cfg = AdConfig(), bool ready = true) {
    MakeSdk(std::move(cfg));
    ZarnSDK::Initialize();
    // This waits for ZarnSDK's own init. The mediation SDK is still starting at this point, which
    // is why `ready` can stop here.
    EXPECT_TRUE(StepUntil([] { return ZarnSDK::IsInited(); }));
    auto helper = std::dynamic_pointer_cast<MaxAdHelper>(ZarnSDK::Ad());
    EXPECT_TRUE(helper) << "the SDK's ad service is the mediation helper";
    if (!helper) return nullptr;
    // The recorders are attached before Pump, so they also see failures of the first loads.
    helper->OnObstructed += [this](bool b) { obstructed.push_back(b); };
    helper->OnFailed += [this](const std::string& id, int code, const std::string& msg) { failed.push_back(id + "," + std::to_string(code) + "," + msg); };
    helper->OnPaided += [this](const std::shared_ptr<AdPaidInfo>& info) { paid.push_back(info); };
    if (ready) {
      Pump();
      EXPECT_TRUE(helper->IsInited());
    }
    return helper;
  }

  // Lets the worker post all it owes and the main thread take it, until nothing is left.
  void Pump(int rounds = 4) {
    // One round is not enough, because handling an event can create new work: the ready event
    // requests loads, whose answers need a further round. Step(0) moves no game time, so a retry
    // waiting 2 s does not fire here.
    for (int i = 0; i < rounds; ++i) {
      AdMediation::Get().WaitIdle();
      Step(0);
    }
  }

  AdvertManager::ResultCallback Recorder() {
    return [this](bool b) { callbacks.push_back(b); };
  }

  std::vector<bool> callbacks, obstructed;
  std::vector<std::string> failed;
  std::vector<std::shared_ptr<AdPaidInfo>> paid;
};

TEST_F(MaxAdHelperTest, StartsTheMediationSdkAndLoadsTheConfiguredUnits) {
  auto helper = Start(AdConfig(), false);
  ASSERT_TRUE(helper);
  EXPECT_FALSE(ZarnSDK::IsSuccessInited());
  EXPECT_FALSE(helper->IsInited());
  EXPECT_FALSE(helper->IsRewardLoaded("")) << "false before the mediation SDK is up";
  EXPECT_EQ(helper->FindUnit("r1"), nullptr) << "and no unit is made then";
  bool inited = false;
  helper->OnInited += [&] { inited = true; };
  Pump();
  EXPECT_TRUE(inited);
  EXPECT_TRUE(helper->IsInited());
  EXPECT_EQ(AdMediation::Get().SdkKey(), "max-key");
  // The order is part of the contract: key and log setting before the start, loads after it.
  // Actions leaves out the readiness queries that Calls lists.
  EXPECT_THAT(AdMediation::Get().Actions(),
              ElementsAre("SetSdkKey(max-key)", "SetVerboseLogging(False)", "InitializeSdk()", "LoadRewardedAd(r1)", "LoadInterstitial(i1)"));
  EXPECT_TRUE(log().Contains("ZarnSDK.Ad.InitSdk:[AdConfig:RewardUnitId=r1, InsertUnitId=i1, BannerUnitId=b1]"));
  EXPECT_TRUE(log().Contains("ZarnSDK.Ad.Inited."));
  EXPECT_TRUE(log().Contains("ZarnSDK.Ad.AdUnit.Load: id = r1, reward = True, play = False"));
  // The empty id falls back to the configured unit, r1 here and i1 on the next line.
  EXPECT_TRUE(helper->IsRewardLoaded(""));
  EXPECT_TRUE(helper->IsInsertLoaded(""));
  EXPECT_FALSE(helper->IsInsertLoaded("i7"));
  ASSERT_NE(helper->FindUnit("i7"), nullptr) << "a readiness query makes the unit";
  EXPECT_FALSE(helper->FindUnit("i7")->is_reward());
}

TEST_F(MaxAdHelperTest, ShowsBeforeInitStillReachTheMediationSdk) {
  auto helper = Start(AdConfig(), false);
  ASSERT_TRUE(helper);
  AdMediation::Get().ClearCalls();
  helper->ShowReward("r5", Recorder());
  // r5 is not ready, so the show becomes a load. Calls is used here because it also lists the
  // readiness query that led to that choice.
  EXPECT_THAT(AdMediation::Get().Calls(), ElementsAre("IsRewardedAdReady(r5)", "LoadRewardedAd(r5)"));
}

// One row of the table: `script` prepares the mediation SDK, `show` makes the request, and the
// vectors are the exact sequences expected afterwards. A null `warning` means that no log line is
// checked.
struct ShowCase {
  const char* name;
  std::function<void(AdMediation&)> script;
  std::function<void(MaxAdHelper&, AdvertManager::ResultCallback)> show;
  std::vector<bool> callbacks;
  std::vector<bool> obstructed;
  std::vector<std::string> actions;
  std::vector<std::string> failed;
  const char* warning = nullptr;
};

// The ids choose the path: r1 and i1 are loaded during Start, so they play at once, while r9 is
// unknown and has to be loaded first. In the load failure row the obstruction list is empty,
// because Play did not run and lowering a flag that is already false raises no event.
TEST_F(MaxAdHelperTest, WhatEachShowGivesTheGameLogic) {
  const std::vector<ShowCase> cases = {
      {"rewarded: load, show, reward, close", [](AdMediation&) {},
       [](MaxAdHelper& h, auto cb) { h.ShowReward("r9", cb); },
       {true},
       {true, false},
       {"LoadRewardedAd(r9)", "ShowRewardedAd(r9, null)", "LoadRewardedAd(r9)"},
       {}},
      {"rewarded: show, close without reward", [](AdMediation& m) { m.ScriptShow("r1", AdMediation::ShowScript::CloseOnly()); },
       [](MaxAdHelper& h, auto cb) { h.ShowRewardForPlacement(std::string("shop"), cb); },
       {},
       {true, false},
       {"ShowRewardedAd(r1, shop)", "LoadRewardedAd(r1)"},
       {}},
      {"interstitial: show, close", [](AdMediation&) {}, [](MaxAdHelper& h, auto cb) { h.ShowInsert(cb); },
       {true},
       {true, false},
       {"ShowInterstitial(i1, null)", "LoadInterstitial(i1)"},
       {}},
      {"display failed with error info",
       [](AdMediation& m) { m.ScriptShow("r1", AdMediation::ShowScript::DisplayFailed(AdErrorInfo{-5, "render"})); },
       [](MaxAdHelper& h, auto cb) { h.ShowReward(cb); },
       {false},
       {true, false},
       {"ShowRewardedAd(r1, null)", "LoadRewardedAd(r1)"},
       {"r1,-5,render"}},
      {"load failure while a show waits",
       [](AdMediation& m) { m.ScriptLoad("r9", AdMediation::LoadScript::Failed(AdErrorInfo{-1009, "no fill"})); },
       [](MaxAdHelper& h, auto cb) { h.ShowReward("r9", cb); },
       {false},
       {},
       {"LoadRewardedAd(r9)"},
       {"r9,-1009,no fill"},
       "ZarnSDK.Ad.Reward Ad(r9) load failed\xEF\xBC\x9A count = 1, -1009, no fill"},
      {"two shows before the load ends", [](AdMediation& m) { m.HoldWorker(true); },
       [](MaxAdHelper& h, auto cb) {
         // The worker is held, so r9 is still loading when the second show arrives. That show
         // replaces the callback and placement on the unit, and its own Load stops at the guard
         // with the expected warning.
         h.ShowReward("r9", [](bool) { ADD_FAILURE() << "the replaced callback is not called"; });
         h.ShowRewardForPlacement("r9", std::string("second"), cb);
       },
       {true},
       {true, false},
       {"LoadRewardedAd(r9)", "ShowRewardedAd(r9, second)", "LoadRewardedAd(r9)"},
       {},
       "ZarnSDK.Ad.AdUnit.Load but is loading."},
      {"rewarded id given to ShowInsert", [](AdMediation&) {}, [](MaxAdHelper& h, auto cb) { h.ShowInsert("r1", cb); },
       {true},
       {true, false},
       {"ShowRewardedAd(r1, null)", "LoadRewardedAd(r1)"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is rebuilt by hand for each row, so units, scripts and log entries do not carry
    // over. The recording vectors belong to the test object and outlive the rebuild, so they are
    // cleared separately.
    TearDown();
    SetUp();
    callbacks.clear();
    obstructed.clear();
    failed.clear();
    auto helper = Start();
    ASSERT_TRUE(helper);
    auto& m = AdMediation::Get();
    // Scripted after Start, so the first loads of r1 and i1 have already succeeded, and ClearCalls
    // then leaves only what the show itself causes.
    c.script(m);
    m.ClearCalls();
    c.show(*helper, Recorder());
    // Releases the worker for the row that held it. Its answers still need a main-thread step, so
    // the callback list must be empty until Pump.
    m.HoldWorker(false);
    EXPECT_THAT(callbacks, IsEmpty()) << "never inside the call";
    Pump();
    EXPECT_THAT(callbacks, ElementsAreArray(c.callbacks));
    EXPECT_THAT(obstructed, ElementsAreArray(c.obstructed));
    EXPECT_THAT(m.Actions(), ElementsAreArray(c.actions));
    EXPECT_THAT(failed, ElementsAreArray(c.failed));
    if (c.warning) {
      EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, c.warning));
    }
  }
}

TEST_F(MaxAdHelperTest, TheRewardEndsTheObstructionBeforeTheCloseAndOneCallbackAnswersTwice) {
  auto helper = Start();
  ASSERT_TRUE(helper);
  std::vector<std::string> order;
  helper->OnObstructed += [&](bool b) { order.push_back(b ? "covered" : "uncovered"); };
  helper->ShowReward([&](bool b) { order.push_back(b ? "granted" : "refused"); });
  // r1 is ready, so Play runs inside ShowReward and raises the obstruction before the call
  // returns.
  EXPECT_THAT(order, ElementsAre("covered"));
  AdMediation::Get().WaitIdle();
  EXPECT_THAT(order, ElementsAre("covered")) << "the worker has posted; the main thread takes it next frame";
  Step(0);
  // OnPlayCallback lowers the obstruction first and calls the callback second, so game logic
  // resumes with the screen reported clear.
  EXPECT_THAT(order, ElementsAre("covered", "uncovered", "granted"));
  Pump();
  // The close also lowers the obstruction, but the flag is already false, so no second "uncovered"
  // appears.
  EXPECT_THAT(order, ElementsAre("covered", "uncovered", "granted"));
  EXPECT_TRUE(log().Contains("ZarnSDK.Ad.AdUnit.Callback:r1, True"));
  EXPECT_TRUE(log().Contains("ZarnSDK.Ad.SetObstructed:False"));

  // The kept callback: a display failure answers false, a later close of the same unit true.
  AdMediation::Get().ScriptShow("i1", AdMediation::ShowScript::DisplayFailed());
  helper->ShowInsert(Recorder());
  Pump();
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.Ad.Insert Ad(i1) display failed."));
  // The message is fed in directly, and no step follows: its handlers run inside this call.
  AdMediation::Get().HandleMessage(R"({"event":"InterstitialHidden","unit":"i1"})");
  EXPECT_THAT(callbacks, ElementsAre(false, true));
}

TEST_F(MaxAdHelperTest, FailedLoadsRetryAfterGrowingDelaysOnGameTime) {
  auto& m = AdMediation::Get();
  // The scripts are consumed in order. The first load and six retries take the seven failures, the
  // seventh retry succeeds, and the last script, without error info, waits for the reload after
  // the show below.
  for (int i = 0; i < 7; ++i) m.ScriptLoad("r1", AdMediation::LoadScript::Failed(AdErrorInfo{-1009, "no fill"}));
  m.ScriptLoad("r1", AdMediation::LoadScript::Loaded());
  m.ScriptLoad("r1", AdMediation::LoadScript::Failed());
  auto helper = Start();
  ASSERT_TRUE(helper);
  // Counts exact matches, so interstitial loads and readiness queries do not disturb the numbers.
  auto loads = [&] {
    int n = 0;
    for (const auto& c : m.Calls()) n += c == "LoadRewardedAd(r1)";
    return n;
  };
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.Ad.Reward Ad(r1) load failed\xEF\xBC\x9A count = 1, -1009, no fill"));
  // The delay before each retry: 2 to the power of the failure count, with the count capped at 6.
  // The sixth and seventh failures therefore both wait 64 s.
  for (float delay : {2.0f, 4.0f, 8.0f, 16.0f, 32.0f, 64.0f, 64.0f}) {
    SCOPED_TRACE(delay);
    int before = loads();
    // Stops a quarter second short, and the next step covers the rest. Quarters are exact in
    // binary floating point, so 1.75 + 0.25 is exactly 2 and the retry falls due on the second
    // step.
    Step(delay - 0.25f, 0);  // game time only: the retry waits on scaled time
    EXPECT_EQ(loads(), before) << "not yet";
    Step(0.25f, 0);
    EXPECT_EQ(loads(), before + 1);
    // Delivers the result of this retry, whose failure schedules the next one.
    Pump();
  }
  EXPECT_EQ(helper->FindUnit("r1")->failed_count, 0) << "the eighth load succeeded";
  EXPECT_TRUE(helper->IsRewardLoaded("r1"));
  // A success resets the count: the next failure waits 2 s again.
  log().Clear();
  // The ad plays and closes, and its reload takes the last scripted failure. The count was 0, so
  // this failure is number 1.
  helper->ShowReward(Recorder());
  Pump();
  bool exact = false;
  // Compares the whole text, because a substring check would also accept the longer line that
  // carries a code and message.
  for (const auto& e : log().Entries()) exact |= e.text == "ZarnSDK.Ad.Reward Ad(r1) load failed\xEF\xBC\x9A count = 1";
  EXPECT_TRUE(exact) << "the line without error info, byte for byte";
  int before = loads();
  Step(1.75f, 1.75f);
  EXPECT_EQ(loads(), before);
  Step(0.25f, 0.25f);
  EXPECT_EQ(loads(), before + 1);
}

// Each OnFailed handler call records whether the matching warning is already in the log: false for
// the load failure, true for the display failure. The message text tells the two apart.
TEST_F(MaxAdHelperTest, OnFailedComesBeforeTheLoadWarningAndAfterTheDisplayWarning) {
  auto& m = AdMediation::Get();
  m.ScriptLoad("r1", AdMediation::LoadScript::Failed(AdErrorInfo{-1, "load"}));
  // Started without waiting for readiness, so the handler below is attached before the first load
  // fails.
  auto helper = Start(AdConfig(), false);
  ASSERT_TRUE(helper);
  std::vector<bool> warned;
  helper->OnFailed += [&](const std::string& id, int, const std::string& msg) {
    const char* text = msg == "load" ? "ZarnSDK.Ad.Reward Ad(r1) load failed" : "ZarnSDK.Ad.Reward Ad(r1) display failed:-2, display.";
    warned.push_back(log().Contains(engine::LogLevel::Warning, text));
    EXPECT_EQ(id, "r1");
  };
  Pump();
  // Lets the 2 s retry run; it succeeds, so the show below reaches the display step instead of
  // waiting on a load.
  Step(2.0f, 0);
  Pump();
  m.ScriptShow("r1", AdMediation::ShowScript::DisplayFailed(AdErrorInfo{-2, "display"}));
  helper->ShowReward(Recorder());
  Pump();
  EXPECT_THAT(warned, ElementsAre(false, true));
}

// The test still holds the helper, so its weak token stays valid. The retry is dropped because it
// ran as a routine of the SDK object that is destroyed here.
TEST_F(MaxAdHelperTest, ARetryWhoseSdkObjectIsGoneIsDropped) {
  AdMediation::Get().ScriptLoad("r1", AdMediation::LoadScript::Failed());
  auto helper = Start();
  ASSERT_TRUE(helper);
  engine::Destroy(ZarnSDK::Instance());
  Step(0);
  // Clears the calls made during startup, so whatever is left after the step could come only from
  // the retry.
  AdMediation::Get().ClearCalls();
  // Three seconds is past the 2 s delay of a first failure, so a surviving retry would have loaded
  // by now.
  Step(3.0f, 3.0f);
  EXPECT_THAT(AdMediation::Get().Actions(), IsEmpty());
}

TEST_F(MaxAdHelperTest, RevenueBecomesAPaidRecordInUsdAndReportsWithoutAdInfoAreDropped) {
  auto helper = Start();
  ASSERT_TRUE(helper);
  auto& m = AdMediation::Get();
  m.ScriptShow("r1", AdMediation::ShowScript::PaysWithoutAdInfo());
  helper->ShowReward(Recorder());
  // Besides delivering the report, this lets the unit close and reload, so the next show can play
  // at once.
  Pump();
  EXPECT_THAT(paid, IsEmpty());
  m.ScriptShow("r1", AdMediation::ShowScript::Pays(0.5, "NetA"));
  helper->ShowRewardForPlacement(std::string("chest"), Recorder());
  Pump();
  ASSERT_EQ(paid.size(), 1u);
  // 0.5 is exact in binary, so both the equality and the printed text are stable.
  EXPECT_EQ(paid[0]->amount, 0.5);
  EXPECT_EQ(paid[0]->ToString(),
            "[AdPaidInfo:sdk_type=ApplivinMax, amount=0.5, currency=USD, network_name=NetA, ad_identifier=r1, placement=chest]");
  EXPECT_TRUE(log().Contains("ZarnSDK.Ad.Ad(r1) paid:[AdInfo:Revenue=0.5, NetworkName=NetA, AdUnitIdentifier=r1, Placement=chest]"));
}

// b1 is first shown at the top, so a later request for the bottom reuses the same banner. The
// expected calls have one CreateBanner for b1 and two ShowBanner.
TEST_F(MaxAdHelperTest, BannersKeepTheirFirstPositionAndUnknownOnesMakeNoRecord) {
  auto helper = Start();
  ASSERT_TRUE(helper);
  auto& m = AdMediation::Get();
  m.ScriptBanner("b2", {false, AdErrorInfo{7, "no fill"}, std::nullopt});
  m.ClearCalls();
  // Neither this query nor the hide below may create a banner, which the null FindBanner confirms.
  // No call for b9 appears in the list of actions either.
  EXPECT_FALSE(helper->IsBannerShow("b9"));
  helper->HideBanner("b9");
  EXPECT_EQ(helper->FindBanner("b9"), nullptr);
  helper->ShowBanner("", true);
  helper->HideBanner("");
  EXPECT_FALSE(helper->IsBannerShow(""));
  helper->ShowBanner("b1", false);
  EXPECT_TRUE(helper->IsBannerShow("b1"));
  EXPECT_TRUE(helper->FindBanner("b1")->is_top());
  helper->ShowBanner("b2", false);
  Pump();
  EXPECT_THAT(m.Actions(), ElementsAre("CreateBanner(b1, TopCenter)", "SetBannerBackgroundColor(b1, 0, 0, 0, 1)", "ShowBanner(b1)",
                                       "HideBanner(b1)", "ShowBanner(b1)", "CreateBanner(b2, BottomCenter)",
                                       "SetBannerBackgroundColor(b2, 0, 0, 0, 1)", "ShowBanner(b2)"));
  EXPECT_TRUE(log().Contains("ZarnSDK.Ad.Banner Ad loaded."));
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.Ad.Banner Ad(b2) load failed\xEF\xBC\x9A 7, no fill"));
  EXPECT_THAT(failed, ElementsAre("b2,7,no fill"));
}

TEST_F(MaxAdHelperTest, AnIdStillEmptyIsRefusedAndNothingReachesTheMediationSdk) {
  auto helper = Start(AdConfig("", "", ""));
  ASSERT_TRUE(helper);
  auto& m = AdMediation::Get();
  // With no configured ids the mediation SDK still starts, but no loads follow.
  EXPECT_THAT(m.Actions(), ElementsAre("SetSdkKey(max-key)", "SetVerboseLogging(False)", "InitializeSdk()"));
  m.ClearCalls();
  EXPECT_FALSE(helper->IsRewardLoaded(""));
  helper->ShowReward(Recorder());
  helper->ShowInsertForPlacement(std::string("p"), Recorder());
  helper->ShowBanner("", true);
  EXPECT_FALSE(helper->IsBannerShow(""));
  helper->HideBanner("");
  EXPECT_THAT(callbacks, IsEmpty()) << "never inside the call";
  // One frame is enough for both refusals, since each waits for the next frame and not for game
  // time.
  Step(0);
  EXPECT_THAT(callbacks, ElementsAre(false, false));
  // Calls, not Actions, so this proves that not even a readiness query was sent for an empty id.
  EXPECT_THAT(m.Calls(), IsEmpty());
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.Ad.ShowRewardForPlacement: no ad unit id."));
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.Ad.IsRewardLoaded: no ad unit id."));
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.Ad.ShowBanner: no ad unit id."));
}

TEST_F(MaxAdHelperTest, TheConsoleOpensOnlyOnceInited) {
  auto helper = Start(AdConfig(), false);
  ASSERT_TRUE(helper);
  // Before readiness the request is dropped, not queued, so the console has to be asked for again
  // after Pump.
  helper->ShowConsole();
  EXPECT_THAT(AdMediation::Get().Actions(), ::testing::Not(::testing::Contains("ShowMediationDebugger()")));
  Pump();
  helper->ShowConsole();
  EXPECT_THAT(AdMediation::Get().Actions(), ::testing::Contains("ShowMediationDebugger()"));
}

}  // namespace
}  // namespace com::zarn::sdk::test_support
