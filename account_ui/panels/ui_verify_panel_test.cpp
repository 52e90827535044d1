/*
 * Tests the verification panel through the whole interface, with a scripted transport in place of
 * the server. Most cases begin with an e-mail registration, which makes the manager open the
 * panel, and then click, type or raise the client's events directly. Replies and frame updates are
 * taken in by Step, so checks made before a Step see only what the click or event did at once.
 * Time has two sources: frame lengths passed to Step drive the panel's countdown, while the test
 * clock drives the client's hold.
 */
#include "account_ui/panels/ui_verify_panel.h"

#include <gtest/gtest.h>

#include "account_ui/testing/gui_test_support.h"
#include "engine/ui/ui_driver.h"

namespace com::zarn::sdk {
namespace {

using Answer = test_support::ScriptedTransport::Answer;
using engine::Ref;
using engine::ui::UiDriver;
using test_support::ResultJson;

// The paths below are built on this one, so a change in the template's hierarchy is followed here.
constexpr const char* kPanel = "ZarnGUI(Clone)/View_main/Layer_popup/ui_verify(Clone)";
const std::string kResend = std::string(kPanel) + "/View/Layout_btn/Button_resend";
const std::string kSure = std::string(kPanel) + "/View/Layout_btn/Button_sure";
const std::string kField = std::string(kPanel) + "/View/Input_verify/InputField";
const std::string kWarn = std::string(kPanel) + "/View/Input_verify/Text_warn";
const std::string kDesc = std::string(kPanel) + "/View/Text_desc";

// Builds a result for raising the client's events by hand, without a request.
std::shared_ptr<ResultInfo> Result(bool ok, int error) {
  auto r = std::make_shared<ResultInfo>();
  r->success = ok;
  r->error = error;
  r->message = ok ? "" : "failed";
  return r;
}

class VerifyPanelTest : public test_support::GuiTest {
 protected:
  // The interface has to exist before its texts are set and before its information is handed to
  // the SDK. The default answer is a success, so a test that needs a refusal scripts it after
  // opening the panel.
  void SetUp() override {
    GuiTest::SetUp();
    gui_ = MakeGui();
    SetTranslations({{"TxSure", "OK"},
                     {"TxVerifyEmail", "Code sent to {0}."},
                     {"TxVerifyPhone", "SMS sent to {0}."},
                     {"TxResend", "Resend"},
                     {"TxFormatErr", "Enter the code."},
                     {"TxVerifyFailed", "Wrong code."},
                     {"Err500", "Server error"}});
    ZarnSDK::UpdateGuiInfo(*gui_);
    transport->SetDefault(Answer::Ok(ResultJson(true, 200)));
  }

  // An e-mail registration whose code was sent; the manager opens the panel.
  Ref<UIVerifyPanel> Registered() {
    EXPECT_TRUE(user->RegistEmail("new@example.com", "Secret123", true));
    // Takes in the reply to the registration's send request, on which the panel is opened.
    Step();
    auto panel = Panel();
    EXPECT_TRUE(panel.alive());
    Step();  // the panel wakes and starts its entrance
    // Drops the requests made while opening, so tests count from zero.
    transport->sent.clear();
    return panel;
  }
  static Ref<UIVerifyPanel> Panel() {
    auto o = Find(kPanel);
    return o.alive() ? o->GetComponent<UIVerifyPanel>() : Ref<UIVerifyPanel>();
  }
  // Counts by component and not by name, so other popups in the layer are left out and a duplicate
  // panel would show up as 2.
  static int PanelCount() {
    auto layer = Find("ZarnGUI(Clone)/View_main/Layer_popup");
    int n = 0;
    for (int i = 0; layer.alive() && i < layer->transform()->childCount(); ++i)
      n += layer->transform()->GetChild(i)->gameObject()->GetComponent<UIVerifyPanel>().alive() ? 1 : 0;
    return n;
  }
  static bool ResendInteractable() { return Find(kResend)->GetComponent<engine::ui::Button>()->interactable(); }
  static std::string Warning() {
    auto w = Find(kWarn);
    // A hidden warning reads as "", whatever text it still holds.
    return w->activeSelf() ? w->GetComponent<engine::ui::Text>()->text() : "";
  }
  static bool Shaking(const Ref<UIVerifyPanel>& panel) {
    auto shake = panel->Root()->GetComponent<ShakeAnim>();
    return shake.alive() && shake->enabled();
  }
  Ref<ZarnGUI> gui_;
};

TEST_F(VerifyPanelTest, ACodeSentOpensOnePanelFilledWithTheAddressAndTheHold) {
  auto panel = Registered();
  ASSERT_TRUE(panel.alive());
  EXPECT_EQ(panel->accountType(), AccountType::Email);
  EXPECT_EQ(UiDriver::TextOf(kDesc), "Code sent to new@example.com.");
  // The full hold of 180 seconds, read from the client by SetInfo.
  EXPECT_EQ(UiDriver::TextOf(kResend), "180s");
  EXPECT_FALSE(ResendInteractable());
  // A second code result while the panel is open opens nothing more.
  user->OnSendVerifyResult.Invoke(Result(true, 200), AccountType::Email, "new@example.com");
  Step();
  EXPECT_EQ(PanelCount(), 1);
  // Closing tells the manager, so the next code opens a new panel.
  UiDriver::Click(std::string(kPanel) + "/View/Button_close");
  Step();
  EXPECT_EQ(PanelCount(), 0);
  // A phone result this time, so the description proves that the new panel was filled from this
  // event and not from the registration.
  user->OnSendVerifyResult.Invoke(Result(true, 200), AccountType::Phone, "44-7700900");
  Step();
  ASSERT_EQ(PanelCount(), 1);
  EXPECT_EQ(UiDriver::TextOf(kDesc), "SMS sent to 44-7700900.");
  // HideAllPanel also clears the open flag.
  gui_->HideAllPanel();
  Step();
  EXPECT_EQ(PanelCount(), 0);
  user->OnSendVerifyResult.Invoke(Result(true, 200), AccountType::Email, "new@example.com");
  Step();
  EXPECT_EQ(PanelCount(), 1);
}

TEST_F(VerifyPanelTest, TheCountdownTicksOnceAFrameCarriesTheRestAndOffersTheResendAtZero) {
  auto panel = Registered();
  ASSERT_TRUE(panel.alive());
  // Leaving aside what the opening steps gathered, the sum goes 0.4, 0.8, then 2.5, which ticks
  // once and keeps 1.5. The next frame has no length but still ticks on what was kept, leaving
  // 0.5, and the last one has too little to tick.
  struct Frame {
    float dt;
    const char* label;
  } frames[] = {{0.4f, "180s"}, {0.4f, "180s"}, {1.7f, "179s"}, {0.0f, "178s"}, {0.0f, "178s"}};
  for (const auto& f : frames) {
    Step(f.dt);
    EXPECT_EQ(UiDriver::TextOf(kResend), f.label) << f.dt;
    EXPECT_FALSE(ResendInteractable());
  }
  EXPECT_LT(panel->passTime(), 1.0f);
  // A failed send holds the resend for three ticks.
  user->OnSendVerifyResult.Invoke(Result(false, 500), AccountType::Email, "new@example.com");
  // Matches the handler's log text letter for letter, so the two have to change together.
  EXPECT_TRUE(log().Contains("UIVerfyPanel.OnSendVerifyResultHandler"));
  const char* labels[] = {"3s", "2s", "1s", "Resend"};
  for (int i = 0; i < 4; ++i) {
    // The first label is checked without a step because the failure handler shows the hold at
    // once. It also clears the gathered time, so each step of 1.0 is exactly one tick.
    if (i > 0) Step(1.0f);
    EXPECT_EQ(UiDriver::TextOf(kResend), labels[i]) << i;
    EXPECT_EQ(ResendInteractable(), i == 3) << i;
  }
  // Once the account client's hold is over a new SetInfo offers the resend at once.
  clock_->Advance(200);
  // The clock moved 200 seconds, past the 180 of the hold, but the panel counts frame time and
  // learns of it only when SetInfo asks the client again.
  panel->SetInfo(AccountType::Email, "new@example.com");
  EXPECT_EQ(UiDriver::TextOf(kResend), "Resend");
  EXPECT_TRUE(ResendInteractable());
}

TEST_F(VerifyPanelTest, ResendSendsAgainAndRestartsTheCountdownOrHoldsThreeSecondsWhenRefused) {
  auto panel = Registered();
  ASSERT_TRUE(panel.alive());
  clock_->Advance(200);
  panel->SetInfo(AccountType::Email, "new@example.com");
  ASSERT_TRUE(ResendInteractable());
  UiDriver::Click(kResend);
  // Off before the reply is taken in, and with no countdown running yet.
  EXPECT_FALSE(ResendInteractable());
  ASSERT_EQ(transport->sent.size(), 1u);
  EXPECT_NE(transport->sent[0].Address().find("email/api/sendVerifyMail"), std::string::npos);
  Step();
  // The successful send came back through the result handler, which read a fresh hold.
  EXPECT_EQ(UiDriver::TextOf(kResend), "180s");
  EXPECT_EQ(PanelCount(), 1);
  // Refused while a request runs: the same short hold as a failed send.
  ASSERT_TRUE(user->LoginEmail("new@example.com", "Secret123"));
  // Called directly because the button is off during the countdown. No Step has followed the
  // login, so its request is still running and the resend is refused.
  panel->OnClickResendHandler();
  EXPECT_EQ(UiDriver::TextOf(kResend), "3s");
  EXPECT_FALSE(ResendInteractable());
}

TEST_F(VerifyPanelTest, SubmitSendsCodesLongerThanThreeUnitsAndRefusesShorterOnes) {
  auto panel = Registered();
  ASSERT_TRUE(panel.alive());
  // The last two cases tell units from bytes and characters: two emoji are 2 characters but 4
  // units and pass, while three accented letters are 6 bytes but 3 units and are refused.
  struct Case {
    const char* code;
    bool sent;
  } cases[] = {{"", false}, {"123", false}, {"1234", true}, {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", true}, {"\xC3\xA9\xC3\xA9\xC3\xA9", false}};
  // A wrong code keeps the panel for the next case.
  transport->SetDefault(Answer::Ok(ResultJson(false, 407, "wrong code")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_TRUE(Panel().alive());
    // The empty case types nothing, so it depends on the field being cleared here.
    panel->input()->Input()->set_text("");
    if (*c.code) UiDriver::Type(kField, c.code);
    transport->sent.clear();
    UiDriver::Click(kSure);
    // Checked before the Step that brings the 407 reply, so a warning or a shake seen here can
    // come only from the length check.
    EXPECT_EQ(transport->sent.size(), c.sent ? 1u : 0u);
    EXPECT_EQ(Warning(), c.sent ? "" : "Enter the code.");
    EXPECT_EQ(Shaking(panel), !c.sent);
    // Takes in the 407 reply for the codes that were sent, then lets its warning and shake pass
    // before the next case.
    Step();
    Advance(1.0f);
    transport->sent.clear();
  }
}

TEST_F(VerifyPanelTest, AWrongCodeIsShownInPlaceOtherResultsCloseThePanel) {
  auto panel = Registered();
  ASSERT_TRUE(panel.alive());
  transport->SetDefault(Answer::Ok(ResultJson(false, 407, "wrong code")));
  UiDriver::Type(kField, "246810");
  UiDriver::Click(kSure);
  ASSERT_EQ(transport->sent.size(), 1u);
  // The code completes the registration that opened the panel, so it goes to the registration
  // address.
  EXPECT_NE(transport->sent[0].Address().find("api/registerByEmail"), std::string::npos);
  // Cleared so that the alert check below covers only what the 407 reply causes.
  log().Clear();
  Step();
  EXPECT_TRUE(Panel().alive());
  EXPECT_EQ(Warning(), "Wrong code.");
  EXPECT_TRUE(Shaking(panel));
  EXPECT_FALSE(log().Contains("ZarnSDK.GUI.ShowAlert:"));
  // The recovery check: refused stays, confirmed closes.
  user->OnFindBackPasswordVerifyResult.Invoke(false);
  EXPECT_TRUE(Panel().alive());
  user->OnFindBackPasswordVerifyResult.Invoke(true);
  Step();
  EXPECT_EQ(PanelCount(), 0);

  // The bind event stands for the three results that share one handler. The panel closes in each
  // case; only the failures are also expected to raise an alert, which the panel itself does not
  // do.
  struct Case {
    bool ok;
    int error;
    bool alert;
  } cases[] = {{true, 200, false}, {false, 500, true}, {false, 404, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // The case before closed the panel, so a new send result opens another one.
    user->OnSendVerifyResult.Invoke(Result(true, 200), AccountType::Phone, "44-7700900");
    Step();
    ASSERT_EQ(PanelCount(), 1);
    log().Clear();
    user->OnBindResult.Invoke(Result(c.ok, c.error));
    Step();
    EXPECT_EQ(PanelCount(), 0);
    EXPECT_EQ(log().Contains("ZarnSDK.GUI.ShowAlert:"), c.alert);
    // Clears whatever the case left open, such as the alert, before the next one.
    gui_->HideAllPanel();
    Step();
  }
}

TEST_F(VerifyPanelTest, TheFormatNoticeIsShownOnTheFieldAndOthersAreLeftToTheToast) {
  auto panel = Registered();
  ASSERT_TRUE(panel.alive());
  // Asked directly, since the return value is what matters here; the format notice below goes the
  // full way through the client's event.
  EXPECT_FALSE(panel->CheckOnPopInfoHandler(PopupType::Busying));
  EXPECT_EQ(Warning(), "");
  user->OnPopInfo.Invoke(PopupType::VerifiyFormatError);
  EXPECT_EQ(Warning(), "Enter the code.");
  EXPECT_TRUE(Shaking(panel));
}

TEST_F(VerifyPanelTest, DescriptionTextsThatAreNoValidFormatShowUnchanged) {
  auto panel = Registered();
  ASSERT_TRUE(panel.alive());
  // One argument is given, so only {0} is filled in. An index without an argument, an unclosed
  // brace and a text without a placeholder have to come out as written.
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {{"To {0}.", "To a@b.c."}, {"To {1}.", "To {1}."}, {"To {", "To {"}, {"Sent.", "Sent."}};
  for (const auto& c : cases) {
    auto map = std::make_shared<StringMap>();
    map->Set("TxVerifyEmail", c.text);
    gui_->SetTranslate(map);
    // The description is formatted only in SetInfo, so a new translation shows after this call.
    panel->SetInfo(AccountType::Email, "a@b.c");
    EXPECT_EQ(UiDriver::TextOf(kDesc), c.want) << c.text;
  }
}

}  // namespace
}  // namespace com::zarn::sdk
