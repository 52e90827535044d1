/*
 * Tests the ping, the settings asset and the activity bridge on a test engine. For the ping, a
 * replaced factory hands out probes that answer on a chosen poll, and RunPing counts the frames
 * until the callback fires. The settings tests feed JSON through the asset loader, and the bridge
 * test scripts the Java side and counts how often the activity is read.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/ping.h"
#include "platform/testing/bridge_test_support.h"
#include "platform/android/java_core.h"
#include "shell/boot/android_activity_bridge.h"
#include "shell/boot/game_setting_info.h"
#include "shell/boot/reach_ping.h"

namespace {

using engine::LogLevel;

// A ping that answers on poll `answerAt` (never when 0) with `ms`; counts its polls.
struct ScriptedPing : engine::Ping::Probe {
  int answerAt, ms;
  // Shared with the fixture, so that the count outlives the probe and can be set back between
  // pings.
  std::shared_ptr<int> polls;
  ScriptedPing(int a, int m, std::shared_ptr<int> p) : answerAt(a), ms(m), polls(std::move(p)) {}
  // The count is raised before it is compared, so the first poll is number 1 and an answerAt of 0
  // never matches. The match is for equality: a count already past answerAt gives no answer.
  bool Poll() override { return ++*polls == answerAt; }
  int TimeMs() const override { return ms; }
};

class ReachPingTest : public engine::test_support::EngineTest {
 protected:
  void Configure(engine::AppSettings& s) override { s.buildSettings["PingTarget"] = "10.1.2.3"; }
  void SetUp() override {
    EngineTest::SetUp();
    // answerAt and answerMs are read when a probe is made, so a test can change them between
    // pings. The lambda holds this, which is why TearDown puts the previous factory back.
    previous_ = engine::Ping::SetFactory([this](const std::string& address) -> std::unique_ptr<engine::Ping::Probe> {
      targets.push_back(address);
      return std::make_unique<ScriptedPing>(answerAt, answerMs, polls);
    });
  }
  void TearDown() override {
    engine::Ping::SetFactory(previous_);
    EngineTest::TearDown();
  }
  // Starts a ping and steps 0.1 s frames until it reports; the number of frames after the first.
  int RunPing() {
    ReachPing::CreatePing("any", [this](int t) { results.push_back(t); });
    // Taken before the first step, so a report in the frame that starts the component gives 0
    // further frames.
    const size_t before = results.size();
    Step(0.1f);  // the component starts
    int frames = 0;
    // The bound turns a ping that never reports into a wrong count instead of an endless loop.
    while (results.size() == before && frames < 1000) {
      Step(0.1f);
      ++frames;
    }
    Step(0.1f);  // the object goes at the end of the frame that reported
    return frames;
  }
  bool PingObjectExists() {
    // A destroyed object may still be among the roots, so being listed is not enough.
    for (auto& r : engine().roots())
      if (!r->IsDestroyed() && r->name() == "ReachPing") return true;
    return false;
  }

  int answerAt = 0, answerMs = 0;
  std::shared_ptr<int> polls = std::make_shared<int>(0);
  std::vector<std::string> targets;
  std::vector<int> results;
  engine::Ping::Factory previous_;
};

TEST_F(ReachPingTest, WaitsOfEachTimeoutAndTheLaterDefault) {
  EXPECT_EQ(ReachPing::Timeout(), 2);
  // A limit of 2 takes 22 waits and the limit of 1 below takes 12: in both cases two more than the
  // limit divided by the 0.1 s step.
  EXPECT_EQ(RunPing(), 22);  // 22 waits of 0.1 s
  EXPECT_EQ(results, std::vector<int>{-1});
  EXPECT_EQ(targets, std::vector<std::string>{"10.1.2.3"}) << "the target is the setting, not the argument";
  EXPECT_FALSE(PingObjectExists());
  EXPECT_EQ(ReachPing::Timeout(), 20);

  // Zero and negative limits are ignored, so the 20 that holds after the first ping stays.
  ReachPing::Timeout(0);
  ReachPing::Timeout(-4);
  EXPECT_EQ(ReachPing::Timeout(), 20);
  ReachPing::Timeout(1);
  EXPECT_EQ(RunPing(), 12);
  EXPECT_EQ(results, (std::vector<int>{-1, -1}));
}

TEST_F(ReachPingTest, AnswerIsReportedAndANewPingMayStart) {
  answerAt = 4;  // at once, then after three waits
  answerMs = 42;
  EXPECT_EQ(RunPing(), 3);
  EXPECT_EQ(results, std::vector<int>{42});
  EXPECT_FALSE(PingObjectExists());
  *polls = 0;
  // The count is back at 0, so the new probe's first poll makes it 1 and matches. Left at 4, it
  // would go on to 5 and this ping would time out.
  answerAt = 1;  // answered at once
  answerMs = 7;
  EXPECT_EQ(RunPing(), 0);
  EXPECT_EQ(results, (std::vector<int>{42, 7}));
}

TEST_F(ReachPingTest, IgnoredCalls) {
  int called = 0;
  // An empty address and a null callback are both turned down before a ping object is made.
  ReachPing::CreatePing("", [&](int) { ++called; });
  ReachPing::CreatePing("1.2.3.4", nullptr);
  EXPECT_FALSE(PingObjectExists());

  answerAt = 1;
  ReachPing::CreatePing("a", [&](int t) { results.push_back(t); });
  ReachPing::CreatePing("b", [&](int) { ++called; });  // a ping runs: ignored
  for (int i = 0; i < 3; ++i) Step(0.1f);
  EXPECT_EQ(results.size(), 1u);
  // called belongs to the calls that must be dropped, so 0 shows that the second ping was not
  // queued behind the first.
  EXPECT_EQ(called, 0);
  EXPECT_EQ(targets.size(), 1u);
}

TEST_F(ReachPingTest, NoNetworkReportsAtOnceWithoutAPing) {
  engine().mutable_settings().reachability = engine::NetworkReachability::NotReachable;
  EXPECT_EQ(RunPing(), 0);
  EXPECT_EQ(results, std::vector<int>{-1});
  // The factory was not asked for a probe at all.
  EXPECT_TRUE(targets.empty());
}

TEST_F(ReachPingTest, RealPingOfLoopbackOrAMalformedTarget) {
  // With a null factory the real ping is used.
  engine::Ping::SetFactory(nullptr);
  engine().mutable_settings().buildSettings["PingTarget"] = "127.0.0.1";
  ReachPing::CreatePing("x", [this](int t) { results.push_back(t); });
  StepUntil([&] { return !results.empty(); });
  ASSERT_EQ(results.size(), 1u);
  // The machine that runs the test may not permit a ping, so a failure is accepted as long as a
  // warning explains it.
  if (results[0] < 0) {
    EXPECT_TRUE(log().Contains(LogLevel::Warning, "Ping: ")) << log().All();
  }

  // Lets the first ping's object go, because CreatePing is ignored while a ping is running.
  Step();
  ReachPing::Timeout(1);
  engine().mutable_settings().buildSettings["PingTarget"] = "not an address";
  ReachPing::CreatePing("x", [this](int t) { results.push_back(t); });
  Step();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1], -1);
  EXPECT_TRUE(log().Contains(LogLevel::Warning, "Ping: the address is not dotted IPv4")) << log().All();
}

class GameSettingInfoTest : public engine::test_support::EngineTest {
 protected:
  void Write(const std::string& text) {
    std::ofstream(engine().settings().resourcesPath / "GameSettingInfo.asset.json") << text;
  }
};

TEST_F(GameSettingInfoTest, MissingResourceGivesNothing) { EXPECT_FALSE(GameSettingInfo::Ins().alive()); }

TEST_F(GameSettingInfoTest, InsKeepsACopyUntilItIsDestroyed) {
  Write(R"({"type": "GameSettingInfo", "data": {"GooglePlayUrl": "https://play.example/a", "PackType": 2, "SocialUrl": "s"}})");
  auto first = GameSettingInfo::Ins();
  ASSERT_TRUE(first.alive());
  EXPECT_EQ(first->GetShopUrl(), "https://play.example/a");
  EXPECT_EQ(first->PackType, GameSettingInfo::EPackType::InternalTest);
  EXPECT_EQ(first->SocialUrl, "s");
  EXPECT_NE(first.Get(), engine::Resources::Load<GameSettingInfo>("GameSettingInfo").Get()) << "a copy";
  Step();
  EXPECT_EQ(GameSettingInfo::Ins().Get(), first.Get()) << "kept across frames";

  // Ins loads again only when the kept copy is no longer alive, so the copy is destroyed and given
  // a frame to go.
  engine::Destroy(first);
  Step();
  auto again = GameSettingInfo::Ins();
  ASSERT_TRUE(again.alive());
  EXPECT_NE(again.Get(), first.Get());
}

TEST_F(GameSettingInfoTest, PackagingSettingsRead) {
  // Parse needs the types registered, and this test does not go through Ins, which would do it.
  GameSettingInfo::RegisterTypes();
  auto asset = engine::DataAssetTypes::Parse(nlohmann::json::parse(
      R"({"type": "GreltSetting", "data": {"VerboseLog": true, "PackType": 1, "ScriptingDefineSymbols": ["A", "B"]}})"));
  auto grelt = std::dynamic_pointer_cast<GreltSetting>(asset);
  ASSERT_TRUE(grelt);
  EXPECT_TRUE(grelt->VerboseLog);
  EXPECT_EQ(grelt->PackType, GameSettingInfo::EPackType::OnlineTest);
  EXPECT_EQ(grelt->ScriptingDefineSymbols, (std::vector<std::string>{"A", "B"}));
  // Whole numbers 0 to 2 only: 2^32 + 1 does not wrap to 1, and no fraction or bool is cut down.
  for (const char* pack : {"7", "-1", "4294967297", "1e300", "1.5", "true"}) {
    SCOPED_TRACE(pack);
    // 7 and -1 are valid integers that fail the pack type's range check, while the other values
    // fail as integers. The two checks need not throw the same type, so the common base is
    // expected.
    EXPECT_THROW(engine::DataAssetTypes::Parse(nlohmann::json::parse(std::string(R"({"type": "GreltSetting", "data": {"PackType": )") + pack + "}}")),
                 std::exception);
  }
  // 2.0 is written as a fraction but is a whole number, so it is accepted where 1.5 is not.
  auto whole = std::dynamic_pointer_cast<GreltSetting>(
      engine::DataAssetTypes::Parse(nlohmann::json::parse(R"({"type": "GreltSetting", "data": {"PackType": 2.0}})")));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->PackType, GameSettingInfo::EPackType::InternalTest);
}

using AndroidActivityBridgeTest = engine::android::test_support::BridgeTest;

TEST_F(AndroidActivityBridgeTest, AsksTheActivityTakenOnce) {
  using engine::android::JavaInvocation;
  using engine::android::JavaValue;
  using engine::android::Player;
  EXPECT_TRUE(AndroidActivityBridge::Instance().is_gp_avalible());
  // The new answer is seen although the bridge is not rebuilt: it keeps the activity, not the
  // activity's answers.
  java().Script(Player::kActivityClassName, "is_gp_avalible", [](const JavaInvocation&) { return JavaValue(false); });
  EXPECT_FALSE(AndroidActivityBridge::Instance().is_gp_avalible());
  java().ScriptThrow(Player::kActivityClassName, "is_gp_avalible", "java.lang.IllegalStateException", "no services");
  EXPECT_THROW(AndroidActivityBridge::Instance().is_gp_avalible(), std::exception);
  size_t activityReads = 0;
  for (const auto& call : java().Calls())
    if (call.ToString() == "com.ovix.engine.Player.currentActivity") ++activityReads;
  EXPECT_EQ(activityReads, 1u);
}

}  // namespace
