// The support-desk stand-in: callbacks from its own thread, the initialised one only after
// both the initialisation and its registration.
#include "platform/services/support_desk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace services {
namespace {

using ::testing::ElementsAre;

// Gives each test a fresh desk and a list of the callbacks that ran. The list has its own mutex
// because callbacks append on the worker while the test thread reads. The reset in `TearDown`
// stops the worker before the fixture's members go, which the callbacks reach through `this`.
class SupportDeskTest : public ::testing::Test {
 protected:
  void SetUp() override { SupportDesk::Reset(); }
  void TearDown() override { SupportDesk::Reset(); }

  std::function<void()> Note(std::string text) {
    return [this, text] {
      std::lock_guard lock(mutex_);
      // `main_` is taken when the fixture is constructed, so a callback run directly inside a desk
      // call would fail here.
      EXPECT_NE(std::this_thread::get_id(), main_) << text;
      seen_.push_back(text);
    };
  }
  std::vector<std::string> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  std::thread::id main_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

TEST_F(SupportDeskTest, CallbacksRunOnTheDesksThreadInTheirOrder) {
  auto& desk = SupportDesk::Get();
  desk.SetOnOpenCallback(Note("open"));
  desk.SetOnCloseCallback(Note("close"));
  desk.SetOnSpecificFormSubmittedCallback(Note("form"));
  // `Note` builds a callback and the trailing call runs it at once, still on the worker, so the
  // thread check applies here too.
  desk.SetOnOperationUnreadChangedCallback([this](bool unread) { Note(unread ? "unread:True" : "unread:False")(); });
  desk.SubmitSpecificForm();
  desk.ChangeOperationUnread(false);
  desk.WaitIdle();
  EXPECT_THAT(Seen(), ElementsAre("form", "unread:False")) << "no initialised callback without one registered";

  desk.Initialize("KEY", "desk.example", "ID", "en");
  desk.WaitIdle();
  EXPECT_TRUE(desk.initialized());
  // Registered after initialisation has finished, so the job queued by this setter is the one that
  // fires it.
  desk.SetOnAIHelpInitializedCallback(Note("init"));
  desk.WaitIdle();
  // Replaces the stored callback, but the desk has already fired once, so "init again" must not
  // show up in the list.
  desk.SetOnAIHelpInitializedCallback(Note("init again"));
  desk.ShowConversation(SupportDesk::BuildConversationConfig(SupportDesk::ConversationIntent::HUMAN_SUPPORT, false, "hello", ""));
  desk.WaitIdle();
  EXPECT_THAT(Seen(), ElementsAre("form", "unread:False", "init", "open", "close")) << "initialised once, then the conversation";
}

TEST_F(SupportDeskTest, RecordsCallsWithoutTheIdentifiersAndAnswersItsVersion) {
  auto& desk = SupportDesk::Get();
  desk.SetVersion("9.9.9");
  desk.AdditionalSupportFor(SupportDesk::PublishCountryOrRegion::IN);
  desk.EnableLogging(true);
  desk.Initialize("KEY_app_x", "desk.example", "", "en");
  EXPECT_EQ(desk.GetSDKVersion(), "9.9.9");
  desk.ShowConversation(SupportDesk::BuildConversationConfig(SupportDesk::ConversationIntent::HUMAN_SUPPORT, false, "9.9.9", ""));
  desk.WaitIdle();
  // `SetVersion` leaves no entry, and `IN` is logged as its number, 2. The empty story node leaves
  // nothing after the last comma.
  EXPECT_THAT(desk.Calls(), ElementsAre("AdditionalSupportFor(2)", "EnableLogging(True)", "Initialize(<set>, desk.example, <empty>, en)",
                                        "GetSDKVersion()", "ShowConversation(2, False, 9.9.9, )"));
  ASSERT_EQ(desk.Conversations().size(), 1u);
  EXPECT_EQ(desk.Conversations()[0].welcomeMessage, "9.9.9");
}

}  // namespace
}  // namespace services
