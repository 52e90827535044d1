// The support-desk bridge against the desk's stand-in: the init sequence, the conversation's
// settings, the callbacks' texts written from the desk's thread.
#include "sdk/bridges/aihelp_mgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/testing/engine_test_support.h"
#include "platform/services/support_desk.h"

namespace com::zarn::sdk {
namespace {

using services::SupportDesk;
using ::testing::ElementsAre;

// The desk is one shared object reached through Get(), so the fixture resets it on both sides of
// every test. Without that, the exact call lists expected below would also hold calls left over
// from an earlier test.
class AIHelpMgrTest : public engine::test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SupportDesk::Reset();
  }
  void TearDown() override {
    SupportDesk::Reset();
    EngineTest::TearDown();
  }
};

TEST_F(AIHelpMgrTest, InitRegistersInOrderAndTheCallbacksWriteFromTheDesksThread) {
  AIHelpMgr mgr("KELTRA_app_k", "desk.zarn.example", "keltra_platform_i");
  ::testing::internal::CaptureStdout();
  mgr.Init();
  auto& desk = SupportDesk::Get();
  // Waits until the init text is out before the unread changes are raised, because the expected
  // output fixes the order of the texts.
  desk.WaitIdle();
  desk.ChangeOperationUnread(false);
  desk.ChangeOperationUnread(true);
  desk.SubmitSpecificForm();
  // The texts come from the desk's thread, so the capture may only be read once that thread is
  // idle; read earlier, it could miss the last ones.
  desk.WaitIdle();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // One exact comparison covers content, order and number of the texts. They follow each other
  // without a separator.
  EXPECT_EQ(out,
            "AIHelp init success"
            "OnOperationUnreadChangedCallback:False"
            "OnOperationUnreadChangedCallback:True"
            "______OnSpecificFormSubmittedCallback_________");
  // ElementsAre also fixes the order: languages and logging come before Initialize, the callbacks
  // after it. The key and the platform id show up only as <set>.
  EXPECT_THAT(desk.Calls(), ElementsAre("AdditionalSupportFor(2)", "EnableLogging(True)", "Initialize(<set>, desk.zarn.example, <set>, en)",
                                        "SetOnAIHelpInitializedCallback()", "SetOnSpecificFormSubmittedCallback()",
                                        "SetOnOperationUnreadChangedCallback()", "SetOnOpenCallback()", "SetOnCloseCallback()"));
  EXPECT_FALSE(log().All().find("KELTRA_app_k") != std::string::npos) << "the key is never logged";
}

TEST_F(AIHelpMgrTest, TheConversationAsksForAHumanWithTheDesksVersionAsWelcome) {
  AIHelpMgr mgr("k", "desk.zarn.example", "i");
  auto& desk = SupportDesk::Get();
  desk.SetVersion("5.0.7");
  ::testing::internal::CaptureStdout();
  mgr.Init();
  mgr.DisplayAIHelp();
  desk.WaitIdle();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "AIHelp init successAIHelp OnOpenCallBackAIHelp OnCloseCallBack");
  const auto conversations = desk.Conversations();
  // Stops the test here if the count is wrong, since conversations[0] below needs an element.
  ASSERT_EQ(conversations.size(), 1u);
  const auto& c = conversations[0];
  EXPECT_EQ(c.conversationIntent, SupportDesk::ConversationIntent::HUMAN_SUPPORT);
  EXPECT_FALSE(c.alwaysShowHumanSupportButtonInBotPage);
  EXPECT_EQ(c.welcomeMessage, "5.0.7");
  EXPECT_EQ(c.storyNode, "");
}

TEST_F(AIHelpMgrTest, WithoutADomainNothingIsInitialised) {
  AIHelpMgr mgr("k", "", "i");
  mgr.Init();
  // The list is empty, so the domain is checked before the first call to the desk, not just before
  // Initialize.
  EXPECT_TRUE(SupportDesk::Get().Calls().empty());
  EXPECT_TRUE(log().Contains(engine::LogLevel::Error, "AIHelpMgr.Init: no support-desk domain set"));
}

TEST_F(AIHelpMgrTest, TheSharedInstanceIsOneAndTakesItsIdentifiersFromTheBuildSettings) {
  // Written before either object is reached, so both find the domain whenever they read it.
  engine::Engine::Get().mutable_settings().buildSettings[AIHelpMgr::kDomainSetting] = "desk.zarn.example";
  AIHelpMgr& a = AIHelpMgr::Ins();
  EXPECT_EQ(&a, &AIHelpMgr::Ins());
  // Init runs on a default-constructed object, which shows that the identifiers come from the
  // settings and leaves the shared instance uninitialised by this test.
  AIHelpMgr fresh;
  fresh.Init();
  SupportDesk::Get().WaitIdle();
  EXPECT_THAT(SupportDesk::Get().Calls(), ::testing::Contains("Initialize(<set>, desk.zarn.example, <set>, en)"));
}

}  // namespace
}  // namespace com::zarn::sdk
