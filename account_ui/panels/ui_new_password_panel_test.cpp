/*
 * Drives both password panels through a built GUI with a scripted transport, and checks warnings,
 * alerts, shakes and requests. The fixture sets translations, so expectations compare readable
 * words, and answers requests with success by default. Table-driven cases fill the fields and
 * click sure, then look at the state right after the click, before time is advanced. Other tests
 * raise the user manager's result events directly, to check what a failure and a success do to the
 * panel.
 */
#include "account_ui/panels/ui_new_password_panel.h"

#include <gtest/gtest.h>

#include "account_ui/panels/ui_login_panel.h"
#include "account_ui/testing/gui_test_support.h"
#include "account_ui/widgets/ui_style.h"
#include "engine/ui/ui_driver.h"

namespace com::zarn::sdk {
namespace {

using Answer = test_support::ScriptedTransport::Answer;
using engine::Ref;
using engine::ui::UiDriver;
using test_support::ResultJson;

// Panels are looked up under the popup layer and alerts under the top layer, so a test can tell
// which of the two is on screen.
constexpr const char* kPopup = "ZarnGUI(Clone)/View_main/Layer_popup";
constexpr const char* kAlert = "ZarnGUI(Clone)/View_main/Layer_top/ui_alert(Clone)";

class PasswordPanelTest : public test_support::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    gui_ = MakeGui();
    SetTranslations({{"TxSure", "OK"}, {"TxInPwd", "Enter a password"}, {"TxDifPwd", "Not the same"}, {"TxPwdErr", "Bad password"},
                     {"TxSamePwd", "Same as before"}, {"TxFindPwdSucc", "Recovered"}, {"TxPwdResetSucc", "Changed"}});
    ZarnSDK::UpdateGuiInfo(*gui_);
    // A request that passes the panel's checks is therefore answered with success, which closes
    // the panel once time advances.
    transport->SetDefault(Answer::Ok(ResultJson(true, 200)));
  }

  // Opens a panel by name and gives its start and show animation a second to run. Requests sent
  // meanwhile are dropped, so later counts start at zero. It uses EXPECT because a fatal assertion
  // can't be used in a function that returns a value; callers assert on the result themselves.
  template <class T>
  Ref<T> Open(const std::string& name) {
    auto panel = gui_->ShowPanel(name).As<T>();
    EXPECT_TRUE(panel.alive()) << log().All();
    Step();
    Advance(1.0f);
    transport->sent.clear();
    return panel;
  }
  static std::string Path(const std::string& panel, const std::string& rest) { return std::string(kPopup) + "/" + panel + "(Clone)/View/" + rest; }
  // An inactive warning counts as none, whatever text it still holds.
  static std::string Warning(const std::shared_ptr<FrameInput>& f) { return f->WarnText()->gameObject()->activeSelf() ? f->WarnText()->text() : ""; }
  static std::string AlertText() { return Find(kAlert).alive() ? UiDriver::TextOf(std::string(kAlert) + "/View/Text_info") : ""; }
  static void CloseAlerts() {
    auto top = Find("ZarnGUI(Clone)/View_main/Layer_top")->transform();
    // Runs from the last child down, so removing one doesn't shift the indexes still to be
    // visited.
    for (int i = top->childCount() - 1; i >= 0; --i) engine::Destroy(top->GetChild(i)->gameObject());
  }
  static bool Shaking(const Ref<UIPanel>& p) {
    auto shake = p->Root()->GetComponent<ShakeAnim>();
    // ShowShake restarts a ShakeAnim it finds, so the component's presence alone doesn't prove a
    // running shake; it must also be enabled.
    return shake.alive() && shake->enabled();
  }
  static void Set(const std::shared_ptr<FrameInput>& f, const std::string& text) { f->Input()->set_text(text); }
  Ref<ZarnGUI> gui_;
};

TEST_F(PasswordPanelTest, TheChecklistFollowsThePasswordAndTheRepeatCheckJoinsAtTheFirstDifferentEnd) {
  // The checklist and the repeat check live in the shared base, so both panels must behave alike.
  for (const char* name : {"ui_new_password", "ui_reset_password"}) {
    SCOPED_TRACE(name);
    auto panel = Open<UIPasswordPanelBase>(name);
    ASSERT_TRUE(panel.alive());
    const auto& items = panel->checklist()->items();
    for (const auto& item : items) {
      ASSERT_TRUE(item.text.alive());
      EXPECT_EQ(item.text->color(), UIStyle::INPUT_FAIL);
    }
    // Eight lower-case letters meet some rules and miss others: the first and third rows pass, the
    // second and fourth fail.
    UiDriver::Type(Path(name, "Input_password/InputField"), "abcdefgh");
    EXPECT_EQ(items[0].text->color(), UIStyle::INPUT_PASS);
    EXPECT_EQ(items[1].text->color(), UIStyle::INPUT_FAIL);
    EXPECT_EQ(items[2].image->sprite()->name(), "condition_pass");
    EXPECT_EQ(items[3].image->sprite()->name(), "error_red");
    // The repeat: warned at the end of a different edit, then on every change until equal.
    UiDriver::Type(Path(name, "Input_repassword/InputField"), "abcdefg");
    // Typing alone must not add the change listener; ending the edit with seven letters against
    // eight does.
    EXPECT_FALSE(panel->repassChangedEvent());
    panel->repasswordInput()->Input()->DeactivateInputField();
    EXPECT_TRUE(panel->repassChangedEvent());
    EXPECT_EQ(Warning(panel->repasswordInput()), "Not the same");
    // Type adds to the text already there: "abcdefg" becomes "abcdefgh", which matches, and the
    // "x" after it breaks the match again.
    UiDriver::Type(Path(name, "Input_repassword/InputField"), "h");
    EXPECT_EQ(Warning(panel->repasswordInput()), "");
    UiDriver::Type(Path(name, "Input_repassword/InputField"), "x");
    EXPECT_EQ(Warning(panel->repasswordInput()), "Not the same");
    gui_->HideAllPanel();
    Step();
  }
}

TEST_F(PasswordPanelTest, TheNewPasswordChecksEmptinessThenTheRepeatThenTheFormat) {
  // Gives the recovery an account and a code, the state the request is made from.
  auto& op = Peer::Opreate(*user);
  op.account_type = AccountType::Email;
  op.account = "player@example.com";
  op.auth_code = "code-from-check";
  auto panel = Open<UINewPasswordPanel>("ui_new_password");
  ASSERT_TRUE(panel.alive());
  // Each row names the two inputs and the warning expected under each field; a row without
  // warnings is one that must be sent.
  struct Case {
    const char* password;
    const char* repeat;
    const char* password_warn;
    const char* repeat_warn;
  } cases[] = {
      {"", "", "Enter a password", ""},
      {"", "Secret123", "Enter a password", ""},
      {"abc", "abd", "", "Not the same"},
      {"abc", "abc", "Bad password", ""},
      {"Secret123", "Secret123", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.password) + " / " + c.repeat);
    // Emptied first so that a repeated value is still a change of text, as with "abc" in the third
    // and fourth rows.
    Set(panel->passwordInput(), "");
    Set(panel->repasswordInput(), "");
    Set(panel->passwordInput(), c.password);
    Set(panel->repasswordInput(), c.repeat);
    transport->sent.clear();
    UiDriver::Click(Path("ui_new_password", "Layout_btn/Button_sure"));
    EXPECT_EQ(Warning(panel->passwordInput()), c.password_warn);
    EXPECT_EQ(Warning(panel->repasswordInput()), c.repeat_warn);
    const bool sent = !*c.password_warn && !*c.repeat_warn;
    // A click ends either in a shake or in a request, not in both.
    EXPECT_EQ(Shaking(panel), !sent);
    ASSERT_EQ(transport->sent.size(), sent ? 1u : 0u);
    if (sent) {
      EXPECT_NE(transport->sent[0].Address().find("api/findBackPassword"), std::string::npos);
    }
    // Holds for the sent row too, because the answer's alert has not appeared yet right after the
    // click.
    EXPECT_EQ(AlertText(), "");
    // Lets the shake run out, or the last row, which expects none, would still see the one before
    // it.
    Advance(1.0f);
  }
}

TEST_F(PasswordPanelTest, ANewPasswordEndsInAnAlertThatOpensAFreshLoginPanel) {
  auto panel = Open<UINewPasswordPanel>("ui_new_password");
  ASSERT_TRUE(panel.alive());
  auto failed = std::make_shared<ResultInfo>();
  failed->error = 500;
  // Raises the result directly, so no request is needed to reach the handler.
  user->OnFindBackPasswordResult.Invoke(failed);
  Step();
  EXPECT_TRUE(Find(std::string(kPopup) + "/ui_new_password(Clone)").alive());
  CloseAlerts();
  Step();
  auto ok = std::make_shared<ResultInfo>();
  ok->success = true;
  ok->error = 200;
  user->OnFindBackPasswordResult.Invoke(ok);
  Step();
  EXPECT_FALSE(Find(std::string(kPopup) + "/ui_new_password(Clone)").alive());
  EXPECT_EQ(AlertText(), "Recovered");
  EXPECT_FALSE(Find(std::string(kAlert) + "/View/Button_cancel")->activeSelf());
  Advance(1.0f);
  UiDriver::Click(std::string(kAlert) + "/View/Button_sure");
  Step();
  auto login_obj = Find(std::string(kPopup) + "/ui_login(Clone)");
  ASSERT_TRUE(login_obj.alive());
  auto login = login_obj->GetComponent<UILoginPanel>();
  // The alert opens the login panel through the manager and not through a queue panel's ShowPanel,
  // so it gets no stack and isn't marked as opened from another panel.
  EXPECT_FALSE(login->prevPanels());
  EXPECT_FALSE(login->isBack());
}

TEST_F(PasswordPanelTest, TheChangeChecksTheCurrentPasswordFirstAndAlertsTheRest) {
  Cache(test_support::MakeLogin(AccountType::Email, "open-1", "tok-1"));
  auto panel = Open<UIResetPasswordPanel>("ui_reset_password");
  ASSERT_TRUE(panel.alive());
  // The current password's own end of edit.
  for (auto [text, warn] : {std::pair{"abc", "Bad password"}, std::pair{"", ""}, std::pair{"Secret123", ""}}) {
    Set(panel->currentInput(), text);
    // Set only writes the text, so the end of the edit is played by calling the handler.
    panel->OnPasswordEndEditHandler(text);
    EXPECT_EQ(Warning(panel->currentInput()), warn) << text;
    Set(panel->currentInput(), "");
  }
  // The first row shows that a bad current password is reported before an empty new one, the
  // second that emptiness comes before a differing repeat. The last two must be sent, with and
  // without a current password.
  struct Case {
    const char* current;
    const char* password;
    const char* repeat;
    const char* current_warn;
    const char* repeat_warn;
    const char* alert;
    bool error_look;  // the new input's error look
  } cases[] = {
      {"abc", "", "", "Bad password", "", "", false},
      {"Secret123", "", "x", "", "", "Enter a password", true},
      {"Secret123", "abc", "abd", "", "Not the same", "", false},
      {"Secret123", "abc", "abc", "", "", "Bad password", false},
      {"Secret123", "Secret123", "Secret123", "", "", "Same as before", false},
      {"", "Secret456", "Secret456", "", "", "", false},
      {"Secret123", "Secret456", "Secret456", "", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " / " + c.password + " / " + c.repeat);
    for (const auto& f : {panel->currentInput(), panel->passwordInput(), panel->repasswordInput()}) {
      Set(f, "");
      // Clears the error look left by the row before; the third row expects it off right after the
      // second turned it on.
      f->SetNormalState();
    }
    Set(panel->currentInput(), c.current);
    Set(panel->passwordInput(), c.password);
    Set(panel->repasswordInput(), c.repeat);
    transport->sent.clear();
    UiDriver::Click(Path("ui_reset_password", "Layout_btn/Button_sure"));
    EXPECT_EQ(Warning(panel->currentInput()), c.current_warn);
    EXPECT_EQ(Warning(panel->repasswordInput()), c.repeat_warn);
    EXPECT_EQ(AlertText(), c.alert);
    EXPECT_EQ(panel->passwordInput()->Input()->errorMode(), c.error_look);
    if (*c.alert) {
      EXPECT_FALSE(Find(std::string(kAlert) + "/View/Button_cancel")->activeSelf());
    }
    const bool sent = !*c.current_warn && !*c.repeat_warn && !*c.alert;
    EXPECT_EQ(Shaking(panel), !sent);
    ASSERT_EQ(transport->sent.size(), sent ? 1u : 0u);
    if (sent) {
      EXPECT_NE(transport->sent[0].Address().find("api/resetPwd"), std::string::npos);
      // An empty current password goes out empty.
      EXPECT_EQ(transport->sent[0].Field("old_password").value_or("<none>").empty(), !*c.current);
      // The new password must not go out as it was typed.
      EXPECT_NE(transport->sent[0].Field("password"), std::optional<std::string>(c.password));
    }
    // Removes the alert of a rejected row, so the one read after the wait can only come from the
    // answer.
    CloseAlerts();
    Advance(1.0f);
    if (sent) {
      // A success closes the panel with its own alert.
      EXPECT_FALSE(Find(std::string(kPopup) + "/ui_reset_password(Clone)").alive());
      EXPECT_EQ(AlertText(), "Changed");
      CloseAlerts();
      // The success closed the panel, so the next row needs a new one in the same variable.
      panel = Open<UIResetPasswordPanel>("ui_reset_password");
      ASSERT_TRUE(panel.alive());
    }
  }
}

TEST_F(PasswordPanelTest, AChangedPasswordClosesThePanelWithItsAlertAndAFailureKeepsIt) {
  auto panel = Open<UIResetPasswordPanel>("ui_reset_password");
  ASSERT_TRUE(panel.alive());
  auto failed = std::make_shared<ResultInfo>();
  failed->error = 403;
  user->OnResetPasswordResult.Invoke(failed);
  Step();
  EXPECT_TRUE(Find(std::string(kPopup) + "/ui_reset_password(Clone)").alive());
  // Checks just that the success text is absent, whether or not the failure raised some other
  // alert.
  EXPECT_NE(AlertText(), "Changed");
  CloseAlerts();
  Step();
  auto ok = std::make_shared<ResultInfo>();
  ok->success = true;
  ok->error = 200;
  user->OnResetPasswordResult.Invoke(ok);
  Step();
  EXPECT_FALSE(Find(std::string(kPopup) + "/ui_reset_password(Clone)").alive());
  EXPECT_EQ(AlertText(), "Changed");
  EXPECT_FALSE(Find(std::string(kAlert) + "/View/Button_cancel")->activeSelf());
}

}  // namespace
}  // namespace com::zarn::sdk
