/*
 * Runs the deletion panel against scripted network answers, from the click on a button to the
 * state of the interface afterwards. The fixture logs in, opens the panel and empties the list of
 * sent requests, so the counts in the tests cover what the panel itself sends. One test follows a
 * success, the other a failure, a cancel and a late result.
 */
#include "account_ui/panels/ui_delete_panel.h"

#include <gtest/gtest.h>

#include "account_ui/testing/bind_test_support.h"

namespace com::zarn::sdk {
namespace {

using Answer = test_support::ScriptedTransport::Answer;
using engine::ui::UiDriver;
using test_support::ResultJson;

const std::string kDelete = "ZarnGUI(Clone)/View_main/Layer_popup/ui_delete(Clone)";
const std::string kAlert = "ZarnGUI(Clone)/View_main/Layer_top/ui_alert(Clone)";

class DeletePanelTest : public test_support::BindTest {
 protected:
  engine::Ref<UIDeletePanel> OpenDelete() {
    MakeInterface();
    Login("me@example.com", 0, "");
    auto panel = Open<UIDeletePanel>("ui_delete");
    EXPECT_TRUE(panel.alive());
    // The show animation is added by GetShowAnim, so its presence shows that the override was
    // used.
    EXPECT_TRUE(panel->gameObject()->GetComponent<PopAnim>().alive());
    transport->sent.clear();
    return panel;
  }
};

TEST_F(DeletePanelTest, ASuccessfulDeletionPutsTheInterfaceInLoginModeUnderTheNotice) {
  auto panel = OpenDelete();
  ASSERT_TRUE(panel.alive());
  UiDriver::Click(kDelete + "/View/Layout_btn/Button_sure");
  Step();
  ASSERT_EQ(Sent("api/delete"), 1u);
  EXPECT_EQ(transport->To("api/delete")[0].attempt.verb, HttpVerb::DELETE);
  EXPECT_FALSE(panel.alive());
  EXPECT_TRUE(Panels().empty());
  EXPECT_EQ(gui_->GetMode(), CallMode::Login);
  EXPECT_TRUE(log().Contains("ZarnSDK.GUI.SetLoginMode."));
  EXPECT_EQ(AlertText(), "Deleted");
  EXPECT_FALSE(Find(kAlert + "/View/Button_cancel")->activeSelf());
}

TEST_F(DeletePanelTest, AFailureIsAnAlertOverTheOpenPanelAndCancelClosesWithoutARequest) {
  auto panel = OpenDelete();
  ASSERT_TRUE(panel.alive());
  // Scripted before the click, so that the request meets a failure.
  transport->Script("api/delete", Answer::Ok(ResultJson(false, 500)));
  panel->OnClickSureHandler();
  Step();
  EXPECT_TRUE(panel.alive());
  EXPECT_EQ(gui_->GetMode(), CallMode::InGame);
  EXPECT_EQ(AlertText(), "Server error");
  // With the failure alert removed, the empty AlertText at the end means that no new alert
  // appeared.
  engine::DestroyImmediate(Find(kAlert));
  transport->sent.clear();
  UiDriver::Click(kDelete + "/View/Layout_btn/Button_cancel");
  Step();
  EXPECT_FALSE(panel.alive());
  // Cancel must not reach the service.
  EXPECT_TRUE(transport->sent.empty());
  // A result after the panel went changes nothing.
  user->OnDeleteResult.Invoke(std::make_shared<ResultInfo>(true, 200, ""));
  Step();
  EXPECT_EQ(gui_->GetMode(), CallMode::InGame);
  EXPECT_EQ(AlertText(), "");
}

}  // namespace
}  // namespace com::zarn::sdk
