// Password recovery and change through the real panels against the local account service: the
// login panel's "forgot" link, a code by e-mail typed into the code panel or the account's
// security questions, a new password and the fresh login panel that takes it; and the change of
// a logged-in account's password.
#include <gtest/gtest.h>

#include "account_ui/manager/zarn_gui.h"
#include "account_ui/panels/ui_panel.h"
#include "engine/ui/ui_driver.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_sdk.h"
#include "tools/account_service/account_common.h"
#include "tools/account_service/account_routes.h"
#include "tools/account_service/account_service.h"
#include "tools/account_service/routes.h"
#include "tools/testing/client_service_test_support.h"

namespace com::zarn::sdk {
namespace {

using engine::ui::UiDriver;

constexpr const char* kEmail = "lost@example.com";
constexpr const char* kOldPassword = "OldPass123";
constexpr const char* kNewPassword = "NewPass456";
// These paths are strings built from one another. Within a file such constants are initialised
// from top to bottom, so kPopup has to stay above the paths that start with it.
const std::string kPopup = "ZarnGUI(Clone)/View_main/Layer_popup";
const std::string kAlert = "ZarnGUI(Clone)/View_main/Layer_top/ui_alert(Clone)";
const std::string kLogin = kPopup + "/ui_login(Clone)/View";
const std::string kForget = kPopup + "/ui_forget(Clone)/View";
const std::string kVerify = kPopup + "/ui_verify(Clone)/View";
const std::string kNew = kPopup + "/ui_new_password(Clone)/View";
const std::string kQuest = kPopup + "/ui_quest_verify(Clone)/View";
const std::string kReset = kPopup + "/ui_reset_password(Clone)/View";

// Walks through password recovery and change on the panels, with an account placed directly in the
// service. Shown waits for a panel and lets it settle, Fill replaces a field's text, Idle waits
// for the account client, and LoginWith joins them into one login attempt. A test opens each panel
// through Shown before it types or clicks there.
class RecoveryUiServiceTest : public account_service::test_support::ClientServiceTest {
 protected:
  RecoveryUiServiceTest() : ClientServiceTest({.language = "en"}) {}

  void SetUp() override {
    ClientServiceTest::SetUp();
    // An account that signs in with the old password.
    client_.AddEmailAccount(kEmail, kOldPassword);
  }

  // Waits for the object, then for its entrance to end.
  bool Shown(const std::string& path) {
    // A panel that does not appear gives false, which the callers turn into a test failure before
    // they touch its fields.
    if (!StepUntil([&] { return UiDriver::Find(path).alive(); })) return false;
    Advance(1.0f, 0.05f);
    return true;
  }
  static void Fill(const std::string& field, const std::string& text) {
    auto input = UiDriver::Find(field)->GetComponent<engine::ui::InputField>();
    // Some fields come already filled, for example with the address carried over, so the text is
    // emptied before typing. The field must exist, since the result of Find is used without a
    // check.
    input->set_text("");
    UiDriver::Type(field, text);
  }
  // Gives false if the client is still busy when the wait runs out, so the result has to be
  // checked.
  bool Idle() {
    return StepUntil([] { return !ZarnSDK::User()->IsBusying(); });
  }
  // Logs in through the login panel on screen; true for a success.
  bool LoginWith(const std::string& password) {
    Fill(kLogin + "/Swich_page (0)/Input_email/InputField", kEmail);
    Fill(kLogin + "/Swich_page (0)/Input_password/InputField", password);
    UiDriver::Click(kLogin + "/Layout_btn/Button_sure");
    // The login is judged after the client is idle and one more frame has run, so the answer has
    // reached both the stored login and the panel.
    EXPECT_TRUE(Idle());
    Step();
    auto login = ZarnSDK::User()->GetLoginInfo();
    // Reads the client's stored login and not the panel, so nobody may be logged in beforehand or
    // a refused password would count as a success.
    return login && login->IsValid();
  }
};

TEST_F(RecoveryUiServiceTest, ACodeByEmailSetsANewPasswordThatTheFreshLoginPanelTakes) {
  auto gui = StartGui();
  gui->ShowPanel("ui_login");
  ASSERT_TRUE(Shown(kLogin));
  Fill(kLogin + "/Swich_page (0)/Input_email/InputField", kEmail);
  // This is the "forgot" link beside the password field. The address typed above is expected to
  // travel with it to the next panel.
  UiDriver::Click(kLogin + "/Swich_page (0)/Input_password/Button_action");
  ASSERT_TRUE(Shown(kForget));
  EXPECT_EQ(UiDriver::TextOf(kForget + "/View_choose/Input_email/InputField"), kEmail);

  // The code goes out and the code panel opens for it.
  UiDriver::Click(kForget + "/Layout_btn/Button_sure");
  ASSERT_TRUE(Shown(kVerify));
  EXPECT_EQ(UiDriver::TextOf(kVerify + "/Text_desc"), std::string("A verification code was sent to ") + kEmail + ".");
  UiDriver::Type(kVerify + "/Input_verify/InputField", account_service::kVerifyCode);
  UiDriver::Click(kVerify + "/Layout_btn/Button_sure");

  // Confirmed: the code panel goes and the new password comes.
  ASSERT_TRUE(Shown(kNew));
  // The earlier panels have to be gone and not merely covered, so that there is no way back into a
  // finished step.
  EXPECT_FALSE(UiDriver::Find(kVerify).alive());
  EXPECT_FALSE(UiDriver::Find(kForget).alive());
  Fill(kNew + "/Input_password/InputField", kNewPassword);
  Fill(kNew + "/Input_repassword/InputField", kNewPassword);
  UiDriver::Click(kNew + "/Layout_btn/Button_sure");
  ASSERT_TRUE(Shown(kAlert));
  EXPECT_EQ(UiDriver::TextOf(kAlert + "/View/Text_info"), "Your password was changed. Please log in with the new one.");
  EXPECT_FALSE(UiDriver::Find(kNew).alive());
  UiDriver::Click(kAlert + "/View/Button_sure");

  // A fresh login panel, with nothing to go back to, takes the new password.
  ASSERT_TRUE(Shown(kLogin));
  auto fresh = UiDriver::Find(kPopup + "/ui_login(Clone)")->GetComponent<UIQueuePanel>();
  // No earlier panels may be attached to this one, or its back button would lead into the
  // completed recovery.
  EXPECT_FALSE(fresh->prevPanels());
  ASSERT_TRUE(LoginWith(kNewPassword));

  // The old password is refused by the service.
  ASSERT_TRUE(ZarnSDK::User()->Logout());
  Step();
  // Removes the panels still open, and the step lets that happen, so that the login panel found
  // next is a new one.
  gui->HideAllPanel();
  Step();
  gui->ShowPanel("ui_login");
  ASSERT_TRUE(Shown(kLogin));
  // The login attempt still runs to its end here, and the alert that follows shows the service's
  // refusal.
  EXPECT_FALSE(LoginWith(kOldPassword));
  ASSERT_TRUE(Shown(kAlert));
  EXPECT_EQ(UiDriver::TextOf(kAlert + "/View/Text_info"), "You are not allowed to do this.");

  const std::string all = log().All();
  // Runs at the end so that the log covers the whole recovery, including the refused attempt with
  // the old password.
  for (const char* secret : {kOldPassword, kNewPassword, account_service::kVerifyCode})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in the log";
}

TEST_F(RecoveryUiServiceTest, APasswordChangeThenARecoveryBySecurityQuestions) {
  auto gui = StartGui();
  auto user = ZarnSDK::User();
  ASSERT_TRUE(user->LoginEmail(kEmail, kOldPassword));
  ASSERT_TRUE(Idle());
  ASSERT_TRUE(user->GetLoginInfo() && user->GetLoginInfo()->IsValid());
  auto answers = std::make_shared<std::vector<std::shared_ptr<QuestionInfo::QuestionData>>>();
  // Three questions are answered by id, and the recovery further down asks for two of them.
  for (auto [id, answer] : {std::pair{"2", "Paris"}, std::pair{"4", "Dune"}, std::pair{"5", "Mini"}})
    answers->push_back(std::make_shared<QuestionInfo::QuestionData>(id, answer));
  ASSERT_TRUE(user->ConfirmQuestionsForUpdate(answers));
  ASSERT_TRUE(Idle());
  size_t stored = 0;
  service_.Inspect([&](account_service::ServiceContext& ctx) {
    // If the account is not found the count stays 0, and the check below stops the test.
    if (auto* a = ctx.State<account_service::AccountState>().FindByEmail(kEmail)) stored = a->security.size();
  });
  ASSERT_EQ(stored, 3u);

  // The change: the same password is refused on the panel, a new one is taken.
  gui->ShowPanel("ui_reset_password");
  ASSERT_TRUE(Shown(kReset));
  Fill(kReset + "/Input_current/InputField", kOldPassword);
  // The new password repeats the current one on purpose, and both new fields agree, so the
  // sameness check is the one that refuses it.
  Fill(kReset + "/Input_password/InputField", kOldPassword);
  Fill(kReset + "/Input_repassword/InputField", kOldPassword);
  UiDriver::Click(kReset + "/Layout_btn/Button_sure");
  ASSERT_TRUE(Shown(kAlert));
  EXPECT_EQ(UiDriver::TextOf(kAlert + "/View/Text_info"), "The new password is the same as the current one.");
  UiDriver::Click(kAlert + "/View/Button_sure");
  // The old alert has to be gone first, because the next Shown(kAlert) would otherwise be
  // satisfied by it straight away.
  ASSERT_TRUE(StepUntil([] { return !UiDriver::Find(kAlert).alive(); }));
  // The current password typed earlier is still in its field, so just the two new-password fields
  // are filled again.
  Fill(kReset + "/Input_password/InputField", "Changed789");
  Fill(kReset + "/Input_repassword/InputField", "Changed789");
  UiDriver::Click(kReset + "/Layout_btn/Button_sure");
  ASSERT_TRUE(Shown(kAlert));
  EXPECT_EQ(UiDriver::TextOf(kAlert + "/View/Text_info"), "Your password was changed.");
  EXPECT_FALSE(UiDriver::Find(kReset).alive());
  UiDriver::Click(kAlert + "/View/Button_sure");
  ASSERT_TRUE(user->Logout());
  // The closing alert is waited out as well, so that the alert expected after the recovery is a
  // fresh one.
  ASSERT_TRUE(StepUntil([] { return !UiDriver::Find(kAlert).alive(); }));

  // Recovery by the questions.
  gui->ShowPanel("ui_login");
  ASSERT_TRUE(Shown(kLogin));
  Fill(kLogin + "/Swich_page (0)/Input_email/InputField", kEmail);
  UiDriver::Click(kLogin + "/Swich_page (0)/Input_password/Button_action");
  ASSERT_TRUE(Shown(kForget));
  // Switches the panel from the e-mail way to the security questions; the address must show up in
  // that field too.
  UiDriver::Click(kForget + "/View_choose/Input_quest/Toggle");
  EXPECT_EQ(UiDriver::TextOf(kForget + "/View_choose/Input_quest/InputField"), kEmail);
  UiDriver::Click(kForget + "/Layout_btn/Button_sure");
  ASSERT_TRUE(Shown(kQuest));
  // The questions shown belong to the first two stored answers, ids 2 and 4, so "Paris" and "Dune"
  // are the replies. The third answer is not typed in.
  EXPECT_EQ(UiDriver::TextOf(kQuest + "/View_quest/Input_quest (1)/Text_quest"), "In which city were you born?");
  EXPECT_EQ(UiDriver::TextOf(kQuest + "/View_quest/Input_quest (2)/Text_quest"), "What is your favourite book?");
  Fill(kQuest + "/View_quest/Input_quest (1)/InputField", "Paris");
  Fill(kQuest + "/View_quest/Input_quest (2)/InputField", "Dune");
  UiDriver::Click(kQuest + "/Layout_btn/Button_sure");
  ASSERT_TRUE(Shown(kNew));
  Fill(kNew + "/Input_password/InputField", "Final321a");
  Fill(kNew + "/Input_repassword/InputField", "Final321a");
  UiDriver::Click(kNew + "/Layout_btn/Button_sure");
  ASSERT_TRUE(Shown(kAlert));
  EXPECT_EQ(UiDriver::TextOf(kAlert + "/View/Text_info"), "Your password was changed. Please log in with the new one.");
  UiDriver::Click(kAlert + "/View/Button_sure");
  ASSERT_TRUE(Shown(kLogin));
  EXPECT_TRUE(LoginWith("Final321a"));

  const std::string all = log().All();
  // The security answers open the account just as a password does, so they are held to the same
  // rule of staying out of the log.
  for (const char* secret : {kOldPassword, "Changed789", "Final321a", "Paris", "Dune", "Mini"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in the log";
}

TEST_F(RecoveryUiServiceTest, TheResendComesBackAfterTheHoldAndThreeTicksAfterAFailedSend) {
  auto gui = StartGui();
  gui->ShowPanel("ui_forget");
  ASSERT_TRUE(Shown(kForget));
  Fill(kForget + "/View_choose/Input_email/InputField", kEmail);
  UiDriver::Click(kForget + "/Layout_btn/Button_sure");
  ASSERT_TRUE(Shown(kVerify));
  const std::string resend = kVerify + "/Layout_btn/Button_resend";
  auto button = UiDriver::Find(resend)->GetComponent<engine::ui::Button>();
  // Counts each mail request the service has received in this test. The list is not cleared, so
  // the expected totals run 1, 2, 3.
  auto sends = [this] {
    int n = 0;
    for (const auto& r : service_.Requests()) n += r.path == "/ums/email/api/sendVerifyMail" ? 1 : 0;
    return n;
  };
  EXPECT_EQ(sends(), 1);
  EXPECT_FALSE(button->interactable());
  // The hold runs out on both clocks: the client's and the panel's frames.
  clock_->Advance(181);
  Advance(181.0f, 0.5f);
  EXPECT_EQ(UiDriver::TextOf(resend), "Resend");
  ASSERT_TRUE(button->interactable());
  UiDriver::Click(resend);
  // The button is disabled by the click itself, before any answer, so a quick second click cannot
  // send another mail.
  EXPECT_FALSE(button->interactable());
  ASSERT_TRUE(Idle());
  Step();
  EXPECT_EQ(sends(), 2);
  // A successful send starts the full hold again. That is why the test moves 181 seconds on, one
  // more than the label's 180.
  EXPECT_EQ(UiDriver::TextOf(resend), "180s");
  EXPECT_FALSE(button->interactable());

  // A failed send offers the resend again three ticks later.
  service_.Script("/ums/email/api/sendVerifyMail", account_service::ScriptedAnswer::Status(500, "down").Times(1));
  clock_->Advance(181);
  Advance(181.0f, 0.5f);
  ASSERT_TRUE(button->interactable());
  UiDriver::Click(resend);
  ASSERT_TRUE(Idle());
  // A frame of zero length lets the panel take in the failed answer without using up any of the
  // countdown, so the loop starts at "3s".
  Step(0.0f, 0.0f);
  EXPECT_EQ(sends(), 3);
  const char* labels[] = {"3s", "2s", "1s", "Resend"};
  // The first pass reads the label without moving time, and each later one moves a second: "3s",
  // "2s", "1s", then "Resend" at i = 3, where the button becomes usable again.
  for (int i = 0; i < 4; ++i) {
    if (i > 0) Step(1.0f);
    EXPECT_EQ(UiDriver::TextOf(resend), labels[i]) << i;
    EXPECT_EQ(button->interactable(), i == 3) << i;
  }
}

}  // namespace
}  // namespace com::zarn::sdk
