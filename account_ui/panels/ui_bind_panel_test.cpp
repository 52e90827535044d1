/*
 * Runs the bind list and its e-mail and phone panels in a real GUI tree, with a scripted transport
 * giving the service's answers. The first fixture covers the list: row kinds, visibility, bound
 * rows and social sign-ins. The other two open their panel by clicking a row of the list, so that
 * going back has a list to return to. Log in before opening, since a panel without a valid login
 * hides itself, and script an answer before the step that delivers it. Tests then read the rows,
 * warnings, toasts and sent requests.
 */
#include "account_ui/panels/ui_bind_panel.h"

#include <gtest/gtest.h>

#include "account_ui/testing/bind_test_support.h"
#include "platform/plugin/google_login.h"
#include "platform/services/games_signin.h"
#include "platform/services/social.h"

namespace com::zarn::sdk {
namespace {

using Answer = test_support::ScriptedTransport::Answer;
using engine::Ref;
using engine::RuntimePlatform;
using engine::ui::UiDriver;
using test_support::ResultJson;

const std::string kBind = "ZarnGUI(Clone)/View_main/Layer_popup/ui_bind(Clone)";
// i is the number in the object's name and counts from 1, while Rows() and the panel's accessors
// count from 0: Row(5) is Rows()[4].
std::string Row(int i) { return kBind + "/View/Layout_button/Bind (" + std::to_string(i) + ")"; }

class BindPanelTest : public test_support::BindTest {
 protected:
  // Each row as "" (hidden), "+text" (pressable) or "-text" (bound, not pressable).
  static std::vector<std::string> Rows(const Ref<UIBindPanel>& panel) {
    std::vector<std::string> out;
    for (int i = 0; i < panel->BAND_LEN; ++i) {
      auto button = panel->buttonAt(i);
      // A row without a kind, a missing row and a hidden one all read as "", since the first two
      // have no button reference.
      if (!button.alive() || !button->gameObject()->activeSelf()) {
        out.push_back("");
        continue;
      }
      out.push_back((button->interactable() ? "+" : "-") + panel->textAt(i)->text());
    }
    return out;
  }
};

TEST_F(BindPanelTest, ARowKindIsItsNameFirstDigitRunWithinTheKnownKinds) {
  Init();
  // The edges: 7 is the last kind and 8 is refused, leading zeros do not matter, and the minus of
  // "Row-1" is skipped.
  struct Case {
    const char* name;
    AccountType type;
  } cases[] = {{"Row (1)", AccountType::Email}, {"Bind (7)", AccountType::GameCenter}, {"x9", AccountType::None},
               {"Row", AccountType::None},      {"0", AccountType::Guest},           {"a2b5", AccountType::Phone},
               {"Row-1", AccountType::Email},   {"Row (08)", AccountType::None},      {"Row (007)", AccountType::GameCenter}};
  for (const auto& c : cases) EXPECT_EQ(UIBindPanel::ParseRowType(c.name), c.type) << c.name;
  // Names without a number or with an unknown one are refused silently; the warning is kept for a
  // number that does not fit an int32.
  EXPECT_FALSE(log().Contains(engine::LogLevel::Warning, "BindPanel.OnInit"));
  EXPECT_EQ(UIBindPanel::ParseRowType("Row (99999999999)"), AccountType::None);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning,
                             "ZarnSDK.GUI.BindPanel.OnInit error:Row (99999999999), Value was either too large or too small for an Int32."));
}

TEST_F(BindPanelTest, RowsWithoutAKindAreHiddenAKindZeroRowIsLeftAloneAndMissingRowsCountAsNone) {
  // Six children: the seventh row is missing.
  nlohmann::json rows = nlohmann::json::array();
  // Names and positions disagree on purpose: "Bind (2)" is the sixth child and must still become
  // the phone row.
  for (const char* name : {"Row (1)", "x9", "Row", "Row (99999999999)", "0", "Bind (2)"})
    rows.push_back({{"name", name}, {"rect", true}, {"transform", {{"sizeDelta", {600, 90}}}},
                    {"components", {{{"type", "Image"}}, {{"type", "Button"}}}},
                    {"children", {{{"name", "Icon"}, {"rect", true}, {"components", {{{"type", "Image"}}}}},
                                  {{"name", "Text"}, {"rect", true}, {"components", {{{"type", "Text"}, {"props", {{"text", "as authored"}}}}}}}}}});
  nlohmann::json layout = {{"name", "Layout_button"}, {"rect", true}, {"components", {{{"type", "VerticalLayoutGroup"}}}}, {"children", rows}};
  WriteTemplate("Prefabs/ui_bind", PanelDoc("ui_bind", "UIBindPanel", nlohmann::json::array({layout})));
  MakeInterface();
  Login("", 0, "");
  auto panel = Open<UIBindPanel>("ui_bind");
  ASSERT_TRUE(panel.alive()) << log().All();
  // The last entry has no child behind it and keeps the None that Awake filled in.
  const AccountType kinds[] = {AccountType::Email, AccountType::None, AccountType::None, AccountType::None,
                               AccountType::Guest, AccountType::Phone, AccountType::None};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(panel->typeAt(i), kinds[i]) << i;
  // The fifth row keeps "as authored" because UpdateState passes over Guest rows.
  EXPECT_EQ(Rows(panel), (std::vector<std::string>{"+Link e-mail", "", "", "", "+as authored", "+Link phone", ""}));
  for (const char* hidden : {"x9", "Row", "Row (99999999999)"})
    EXPECT_FALSE(Find(kBind + "/View/Layout_button/" + hidden)->activeSelf()) << hidden;
  // Awake sets an icon for any kind but None, so the kind-0 row gets one although its text is left
  // alone.
  EXPECT_EQ(Find(kBind + "/View/Layout_button/0/Icon")->GetComponent<engine::ui::Image>()->sprite()->name(), "ic_user");
  EXPECT_EQ(Find(kBind + "/View/Layout_button/Bind (2)/Icon")->GetComponent<engine::ui::Image>()->sprite()->name(), "ic_phone");
  // The kind-0 row takes clicks but starts nothing.
  transport->sent.clear();
  Find(kBind + "/View/Layout_button/0")->GetComponent<engine::ui::Button>()->onClick().Invoke();
  Step();
  EXPECT_EQ(Panels(), std::vector<std::string>{"ui_bind(Clone)"});
  EXPECT_TRUE(transport->sent.empty());
  EXPECT_EQ(Toast(), "");
}

TEST_F(BindPanelTest, RowsFollowThePlatformTheSwitchesAndWhatIsBound) {
  using P = RuntimePlatform;
  using A = AccountType;
  // The expected rows stand in kind order: e-mail, phone, Google, Apple, Facebook, PlayGame,
  // GameCenter. With all switches on, a "" comes from the platform; in the two cases with mixed
  // switches it can come from either.
  struct Case {
    P platform;
    bool google, apple, facebook, playgame, gamecenter;
    std::vector<A> socials;
    bool email_phone;
    std::vector<std::string> rows;
  } cases[] = {
      {P::Android, true, true, true, true, true, {}, false,
       {"+Link e-mail", "+Link phone", "+Link Google", "", "+Link Facebook", "+Link Play", ""}},
      {P::IPhonePlayer, true, true, true, true, true, {}, false,
       {"+Link e-mail", "+Link phone", "", "+Link Apple", "+Link Facebook", "", "+Link Game Center"}},
      {P::LinuxPlayer, true, true, true, true, true, {}, false, {"+Link e-mail", "+Link phone", "", "", "", "", ""}},
      {P::Android, true, true, false, false, true, {}, false, {"+Link e-mail", "+Link phone", "+Link Google", "", "", "", ""}},
      {P::IPhonePlayer, true, false, true, true, false, {}, false, {"+Link e-mail", "+Link phone", "", "", "+Link Facebook", "", ""}},
      {P::Android, true, true, true, true, true, {A::Google, A::PlayGame}, true,
       {"-me@example.com", "-44-7700900123", "-Linked", "", "+Link Facebook", "-Linked", ""}},
      {P::IPhonePlayer, true, true, true, true, true, {A::Apple, A::Facebook, A::GameCenter}, false,
       {"+Link e-mail", "+Link phone", "", "-Linked", "-Linked", "", "-Linked"}},
  };
  MakeInterface();
  for (const auto& c : cases) {
    // Platform and switches are set before the panel opens, because UpdateState reads them during
    // Awake.
    engine().mutable_settings().platform = c.platform;
    auto& cfg = *gui_->GetConfig().Get();
    cfg.UseGoogleLogin = c.google;
    cfg.UseAppleLogin = c.apple;
    cfg.UseFacebookLogin = c.facebook;
    cfg.UseGooglePlayGame = c.playgame;
    cfg.UseAppleGameCenter = c.gamecenter;
    // The idd is 44 in every case, but the number is empty unless email_phone is set; the phone
    // row then still reads "+Link phone", so a region code alone does not count as bound.
    Login(c.email_phone ? "me@example.com" : "", 44, c.email_phone ? "7700900123" : "", c.socials);
    auto panel = Open<UIBindPanel>("ui_bind");
    ASSERT_TRUE(panel.alive());
    EXPECT_EQ(Rows(panel), c.rows) << static_cast<int>(c.platform);
    // Hidden rows are checked too: Awake sets the icons before UpdateState decides which rows to
    // show.
    for (int i = 1; i <= 7; ++i) {
      auto icon = Find(Row(i) + "/Icon")->GetComponent<engine::ui::Image>();
      EXPECT_EQ(icon->sprite()->name(), UIViewBase::IconOf(static_cast<AccountType>(i))) << i;
    }
    // Closes the panel so that the next case opens a new one, whose Awake reads the new settings.
    gui_->HideAllPanel();
    Step();
  }
}

TEST_F(BindPanelTest, WithoutALoginThePanelToastsAndGoesAtOpenAndOnAClick) {
  MakeInterface();
  // No login was made, so UpdateState inside Awake raises the toast and hides the panel while it
  // is still opening.
  auto panel = Open<UIBindPanel>("ui_bind");
  EXPECT_EQ(Toast(), "Log in first");
  EXPECT_FALSE(panel.alive());
  EXPECT_TRUE(Panels().empty());
  // Open with a login that then goes: the next click refuses the same way.
  Login("", 0, "");
  ClearToast();
  panel = Open<UIBindPanel>("ui_bind");
  ASSERT_TRUE(panel.alive());
  EXPECT_EQ(Toast(), "");
  // Clearing the token makes the cached login invalid without telling the panel, so it is the
  // click that finds out.
  user->GetLoginInfo()->access_token.clear();
  UiDriver::Click(Row(1));
  Step();
  EXPECT_EQ(Toast(), "Log in first");
  EXPECT_FALSE(panel.alive());
  EXPECT_TRUE(Panels().empty());
}

TEST_F(BindPanelTest, ABoundKindToastsTheRefusalAndAnUnboundOneOpensItsPanel) {
  MakeInterface();
  Login("me@example.com", 0, "", {AccountType::Facebook});
  auto panel = Open<UIBindPanel>("ui_bind");
  ASSERT_TRUE(panel.alive());
  // Pressed before a refresh (the row itself is no longer pressable).
  for (auto t : {AccountType::Email, AccountType::Facebook}) {
    ClearToast();
    // Called directly, because the buttons of bound rows are not interactable and a driver click
    // would not reach the handler.
    panel->OnBindClickHandler(t);
    EXPECT_EQ(Toast(), "Already bound") << static_cast<int>(t);
  }
  Step();
  EXPECT_TRUE(transport->sent.empty());
  EXPECT_EQ(Panels(), std::vector<std::string>{"ui_bind(Clone)"});
  UiDriver::Click(Row(2));
  Step();
  // The list is not among the open panels while the phone panel is up; the cancel click below has
  // to bring it back.
  EXPECT_EQ(Panels(), std::vector<std::string>{"ui_bind_phone(Clone)"});
  // Back re-creates the list; the e-mail row of an account without an address opens its panel.
  UiDriver::Click(kBind.substr(0, kBind.rfind('/')) + "/ui_bind_phone(Clone)/View/Layout_btn/Button_cancel");
  Step();
  EXPECT_EQ(Panels(), std::vector<std::string>{"ui_bind(Clone)"});
  Login("", 0, "");
  // A new login raises no bind result here, so the rows are refreshed by hand before the e-mail
  // row can be pressed.
  Panel<UIBindPanel>("ui_bind")->UpdateState();
  UiDriver::Click(Row(1));
  Step();
  EXPECT_EQ(Panels(), std::vector<std::string>{"ui_bind_email(Clone)"});
  // The security button goes forward to the question panel, which asks for the questions (and,
  // with none in the answer, comes back).
  UiDriver::Click(std::string(kLayer) + "/ui_bind_email(Clone)/View/Layout_btn/Button_cancel");
  Step();
  transport->sent.clear();
  UiDriver::Click(kBind + "/View/Layout_button/Button_security");
  // Both panels are open at this point: the question panel lies over the list and does not replace
  // it, as the phone panel did.
  EXPECT_EQ(Panels(), (std::vector<std::string>{"ui_bind(Clone)", "ui_quest_update(Clone)"}));
  Step();
  EXPECT_EQ(Sent("api/security/user/questions"), 1u);
  EXPECT_EQ(Panels(), std::vector<std::string>{"ui_bind(Clone)"});
}

TEST_F(BindPanelTest, SocialRowsStartTheirSignInAndASuccessfulBindRefreshesTheRows) {
  int google = 0;
  MakeInterface();
  // Counts the sign-in attempts and answers each with a cancellation, so no bind request follows
  // from Google.
  plugin->googleLogin->SetResponder([&](bool, const std::string&) -> std::optional<common::GoogleLogin::Result> {
    ++google;
    return common::GoogleLogin::Result::Failure("12501", "cancelled");
  });
  auto& games = services::GamesSignIn::Get();
  auto& social = services::Social::Get();
  // Matches by prefix, so anything a recorded call holds after the operation's name is ignored.
  auto calls = [](const std::vector<std::string>& all, const std::string& op) {
    int n = 0;
    for (const auto& c : all) n += c.starts_with(op) ? 1 : 0;
    return n;
  };
  // An ASSERT in here leaves the lambda only; the test itself goes on.
  auto close_alert = [this] {
    auto alert = Find("ZarnGUI(Clone)/View_main/Layer_top/ui_alert(Clone)");
    ASSERT_TRUE(alert.alive()) << "no alert";
    alert->GetComponent<UIAlertPanel>()->OnClickSureHandler();
    Step();
  };
  Login("me@example.com", 0, "");
  auto panel = Open<UIBindPanel>("ui_bind");
  ASSERT_TRUE(panel.alive());
  // Google through the plug-in's sign-in, cancelled.
  UiDriver::Click(Row(3));
  EXPECT_EQ(google, 1);
  Step();
  Step();
  close_alert();
  // The games service through its module, cancelled.
  games.Script(services::GamesSignIn::Op::Authenticate, services::ServiceScript::Failure("canceled"));
  UiDriver::Click(Row(6));
  EXPECT_EQ(calls(games.Calls(), "Authenticate"), 1);
  Step();
  Step();
  // A cancelled sign-in must also end the busy state, or the user manager would stay blocked for
  // the next one.
  EXPECT_FALSE(ZarnSDK::User()->IsBusying());
  // This path may or may not raise an alert; one that is open is closed so that it does not cover
  // the rows.
  if (Find("ZarnGUI(Clone)/View_main/Layer_top/ui_alert(Clone)").alive()) close_alert();
  // Facebook through its module, signed in: the bind goes out and its success refreshes the row.
  EXPECT_EQ(Rows(panel)[4], "+Link Facebook");
  // Scripted before the click, since the bind request goes out by itself once the sign-in
  // succeeds.
  transport->Script("api/bindAccount", Answer::Ok(ResultJson(true, 200)));
  transport->sent.clear();
  UiDriver::Click(Row(5));
  EXPECT_EQ(calls(social.Calls(), "LogInWithReadPermissions"), 1);
  // Sign-in and bind together take an unstated number of frames, so the wait is on the busy flag
  // and not on a count.
  ASSERT_TRUE(StepUntil([&] { return !ZarnSDK::User()->IsBusying(); }));
  Step();
  ASSERT_EQ(Sent("api/bindAccount"), 1u);
  // Nothing here calls UpdateState: the label changes through OnBindResult, which the open panel
  // listens to.
  EXPECT_EQ(Rows(panel)[4], "-Linked");
  // On iOS Game Center goes the games service's way.
  gui_->HideAllPanel();
  Step();
  engine().mutable_settings().platform = RuntimePlatform::IPhonePlayer;
  Login("me@example.com", 0, "");
  panel = Open<UIBindPanel>("ui_bind");
  UiDriver::Click(Row(7));
  // The recorded calls add up over the test: one from the PlayGame row and one from this click
  // make two.
  EXPECT_EQ(calls(games.Calls(), "Authenticate"), 2);
}

TEST_F(BindPanelTest, AFailedBindKeepsTheRowsAndAnswersAfterThePanelWentDoNothing) {
  MakeInterface();
  Login("", 0, "");
  auto panel = Open<UIBindPanel>("ui_bind");
  ASSERT_TRUE(panel.alive());
  auto fail = std::make_shared<ResultInfo>(false, 500, "failed");
  // The event is raised directly, which stands for a failed bind without a request.
  user->OnBindResult.Invoke(fail);
  Step();
  EXPECT_EQ(Rows(panel)[0], "+Link e-mail");
  EXPECT_EQ(Panels(), std::vector<std::string>{"ui_bind(Clone)"});
  // The alert does not come from the list, whose handler ignores a failure; it shows that the
  // event was still answered elsewhere.
  EXPECT_EQ(AlertText(), "Server error");
  gui_->HideAllPanel();
  Step();
  ASSERT_FALSE(panel.alive());
  // With a valid login and a success, a subscription that outlived the panel would have something
  // to act on.
  Login("me@example.com", 0, "");
  user->OnBindResult.Invoke(std::make_shared<ResultInfo>(true, 200, ""));
  Step();
  EXPECT_TRUE(Panels().empty());
  EXPECT_EQ(Toast(), "");
}

// ---- e-mail ----

class BindEmailPanelTest : public test_support::BindTest {
 protected:
  // The account has no address, which keeps the e-mail row pressable. The check is an EXPECT
  // because an ASSERT cannot be used in a function that returns a value; each test asserts on the
  // result instead. Requests sent on the way are dropped, so tests count their own.
  Ref<UIBindEmailPanel> OpenFromList() {
    MakeInterface();
    Login("", 0, "");
    Open<UIBindPanel>("ui_bind");
    UiDriver::Click(Row(1));
    Step();
    auto panel = Panel<UIBindEmailPanel>("ui_bind_email");
    EXPECT_TRUE(panel.alive());
    transport->sent.clear();
    return panel;
  }
  // Setting the text also raises onValueChanged, which is how typing makes the address usable
  // again.
  static void Type(const Ref<UIBindEmailPanel>& p, const std::string& text) { p->emailInput()->Input()->set_text(text); }
  // The end of an edit is raised by hand, with the text the field holds.
  static void EndEdit(const Ref<UIBindEmailPanel>& p) { p->emailInput()->Input()->onEndEdit().Invoke(p->emailInput()->Input()->text()); }
};

TEST_F(BindEmailPanelTest, TheEndOfAnEditChecksTheFormatOnlyAndSubmitRefusesInOrder) {
  auto panel = OpenFromList();
  ASSERT_TRUE(panel.alive());
  Type(panel, "not-an-address");
  // The flag means "not known to be taken", so even a badly formed address has it set after
  // typing.
  EXPECT_TRUE(panel->emailUsable());
  EndEdit(panel);
  EXPECT_EQ(Warning(panel->emailInput()), "Bad address");
  Type(panel, "me@example.com");
  EndEdit(panel);
  EXPECT_EQ(Warning(panel->emailInput()), "");
  Step();
  EXPECT_TRUE(transport->sent.empty());  // no service check at the end of an edit
  // usable = false has a refusal put in by hand. The empty case needs none: its text clears the
  // flag by itself, and the expected warning shows that emptiness is tested before the flag.
  struct Case {
    const char* text;
    bool usable;
    const char* warning;
  } cases[] = {{"", true, "Enter an address"}, {"me@example.com", false, "Taken"}, {"bad@", true, "Bad address"}};
  for (const auto& c : cases) {
    Type(panel, c.text);
    // Must follow Type, which would otherwise lift the refusal again.
    if (!c.usable) panel->OnEmailCheckUserCallbackHandler(false, c.text);
    // Ends the shake of the previous case, so a shake seen afterwards belongs to this submit.
    StopShake(panel);
    panel->OnClickSureHandler();
    EXPECT_EQ(Warning(panel->emailInput()), c.warning) << c.text;
    EXPECT_TRUE(Shaking(panel)) << c.text;
  }
  Step();
  EXPECT_TRUE(transport->sent.empty());
}

TEST_F(BindEmailPanelTest, ASubmitChecksTheAddressThenSendsTheCodeOrMarksItTaken) {
  auto panel = OpenFromList();
  ASSERT_TRUE(panel.alive());
  // The answers are used in the order they are scripted: the first submit is refused, the second
  // accepted.
  transport->Script("api/checkAccountUnique", Answer::Ok(ResultJson(false, 405)));
  transport->Script("api/checkAccountUnique", Answer::Ok(ResultJson(true, 200)));
  Type(panel, "taken@example.com");
  StopShake(panel);
  UiDriver::Click(std::string(kLayer) + "/ui_bind_email(Clone)/View/Layout_btn/Button_sure");
  // Looked at before the step, while the check has no answer yet.
  EXPECT_TRUE(gui_->layers()->layer_cover()->gameObject()->activeSelf());  // the busy cover
  Step();
  ASSERT_EQ(Sent("api/checkAccountUnique"), 1u);
  EXPECT_EQ(transport->To("api/checkAccountUnique")[0].Field("account"), "taken@example.com");
  EXPECT_EQ(Warning(panel->emailInput()), "Taken");
  EXPECT_FALSE(panel->emailUsable());
  EXPECT_TRUE(Shaking(panel));
  EXPECT_EQ(Sent("sendVerifyMail"), 0u);
  // A usable address goes on to the code.
  Type(panel, "free@example.com");
  panel->OnClickSureHandler();
  // One step answers the check and a second lets the code request that follows from it go out.
  Step();
  Step();
  ASSERT_EQ(Sent("sendVerifyMail"), 1u);
  EXPECT_EQ(transport->To("sendVerifyMail")[0].Field("email"), "free@example.com");
  // A stale answer (the text changed since) leaves the frame alone.
  panel->OnEmailCheckUserCallbackHandler(false, "other@example.com");
  EXPECT_TRUE(panel->emailUsable());
  panel->OnEmailCheckUserCallbackHandler(true, "free@example.com");
  // The confirmation is read from the same text object as the warnings.
  EXPECT_EQ(panel->emailInput()->WarnText()->text(), "Free");
}

TEST_F(BindEmailPanelTest, ASuccessfulBindGoesBackToAListShowingTheAddress) {
  auto panel = OpenFromList();
  ASSERT_TRUE(panel.alive());
  auto login = user->GetLoginInfo();
  // The cached record is changed before the event, because the list that comes back reads its rows
  // from that cache.
  login->GetUserInfo()->email = "me@example.com";
  user->OnBindResult.Invoke(std::make_shared<ResultInfo>(true, 200, ""));
  Step();
  EXPECT_FALSE(panel.alive());
  auto list = Panel<UIBindPanel>("ui_bind");
  ASSERT_TRUE(list.alive());
  EXPECT_EQ(UiDriver::TextOf(Row(1) + "/Text"), "me@example.com");
  EXPECT_FALSE(Find(Row(1))->GetComponent<engine::ui::Button>()->interactable());
}

TEST_F(BindEmailPanelTest, ACheckAnsweredAfterThePanelWentDoesNothing) {
  auto panel = OpenFromList();
  ASSERT_TRUE(panel.alive());
  transport->Script("api/checkAccountUnique", Answer::Ok(ResultJson(true, 200)));
  Type(panel, "free@example.com");
  panel->OnClickSureHandler();
  // Destroyed while the check is still unanswered; the callback then finds its Ref dead and does
  // not go on to BindEmail.
  engine::DestroyImmediate(panel->gameObject());
  Step();
  Step();
  EXPECT_EQ(Sent("api/checkAccountUnique"), 1u);
  EXPECT_EQ(Sent("sendVerifyMail"), 0u);
  EXPECT_TRUE(Panels().empty());
}

// ---- phone ----

class BindPhonePanelTest : public test_support::BindTest {
 protected:
  // The phone counterpart of the e-mail fixture's opener: the account has no number, so row 2 can
  // be pressed.
  Ref<UIBindPhonePanel> OpenFromList() {
    MakeInterface();
    Login("", 0, "");
    Open<UIBindPanel>("ui_bind");
    UiDriver::Click(Row(2));
    Step();
    auto panel = Panel<UIBindPhonePanel>("ui_bind_phone");
    EXPECT_TRUE(panel.alive());
    transport->sent.clear();
    // Throws away the lines collected while opening, so a later Take() shows what the test itself
    // caused.
    Take();
    return panel;
  }
  static void Type(const Ref<UIBindPhonePanel>& p, const std::string& text) { p->phoneInput()->Input()->set_text(text); }
  static void EndEdit(const Ref<UIBindPhonePanel>& p) { p->phoneInput()->Input()->onEndEdit().Invoke(p->phoneInput()->Input()->text()); }
};

TEST_F(BindPhonePanelTest, TheEndOfAnEditChecksTheNumberAndAsksTheServiceQuietly) {
  // Set before opening, so the dropdown has no region to offer and GetRegionInfo gives null.
  regions_off_ = true;
  auto panel = OpenFromList();
  ASSERT_TRUE(panel.alive());
  // "770" is too short and "77a0900" holds a letter, while "+-12" has the four characters needed
  // and must fail as a number. All three are refused ahead of the region check, which would fail
  // here too.
  for (const char* bad : {"770", "77a0900", "+-12"}) {
    Type(panel, bad);
    EndEdit(panel);
    EXPECT_EQ(Warning(panel->phoneInput()), "Bad phone") << bad;
  }
  Type(panel, "7700900123");
  EndEdit(panel);
  EXPECT_EQ(Warning(panel->phoneInput()), "Choose a region");
  EXPECT_TRUE(panel->regionArmed());
  Step();
  // The number itself was acceptable, but without a region there is nothing complete to ask about.
  EXPECT_TRUE(transport->sent.empty());
  gui_->HideAllPanel();
  Step();

  regions_off_ = false;
  panel = OpenFromList();
  panel->dropdown()->set_value(1);  // +44
  transport->Script("api/checkAccountUnique", Answer::Ok(ResultJson(false, 405)));
  Type(panel, "7700900123");
  EndEdit(panel);
  // Read before the step: the number counts as usable while the answer is still on its way.
  EXPECT_TRUE(panel->phoneUsable());
  EXPECT_EQ(Warning(panel->phoneInput()), "");
  Step();
  ASSERT_EQ(Sent("api/checkAccountUnique"), 1u);
  EXPECT_EQ(transport->To("api/checkAccountUnique")[0].Field("account"), "44-7700900123");
  EXPECT_EQ(Warning(panel->phoneInput()), "Taken");
  EXPECT_FALSE(panel->phoneUsable());
  for (const auto& line : Take()) EXPECT_EQ(line.find("CheckUsable"), std::string::npos) << line;  // no cover
  // Any change makes the number usable again; an answer for another region is stale.
  Type(panel, "7700900124");
  EXPECT_TRUE(panel->phoneUsable());
  // The digits match the field but the region does not: the panel rebuilds "44-7700900124", so
  // this refusal is ignored.
  panel->OnPhoneCheckUserCallbackHandler(false, "1-7700900124");
  EXPECT_TRUE(panel->phoneUsable());
  panel->OnPhoneCheckUserCallbackHandler(true, "44-7700900124");
  EXPECT_EQ(panel->phoneInput()->WarnText()->text(), "Free");
}

TEST_F(BindPhonePanelTest, SubmitRefusesInOrderAndChoosingARegionClearsTheWarning) {
  regions_off_ = true;
  auto panel = OpenFromList();
  ASSERT_TRUE(panel.alive());
  // The panel starts with its usable flag false, yet the empty field is what gets reported, since
  // that is tested first.
  panel->OnClickSureHandler();
  EXPECT_EQ(Warning(panel->phoneInput()), "Enter a number");
  EXPECT_TRUE(Shaking(panel));
  Type(panel, "7700900123");
  panel->OnPhoneCheckUserCallbackHandler(false, "44-7700900123");  // no region: not counted
  EXPECT_TRUE(panel->phoneUsable());
  StopShake(panel);
  panel->OnClickSureHandler();
  EXPECT_EQ(Warning(panel->phoneInput()), "Choose a region");
  EXPECT_TRUE(panel->regionArmed());
  EXPECT_TRUE(Shaking(panel));
  gui_->HideAllPanel();
  Step();

  regions_off_ = false;
  panel = OpenFromList();
  panel->dropdown()->set_value(1);
  // Two digits fail at submit as well, where the joined "44-12" is tested and the length rule of
  // the edit handler plays no part.
  Type(panel, "12");
  panel->OnClickSureHandler();
  EXPECT_EQ(Warning(panel->phoneInput()), "Bad phone");
  EXPECT_TRUE(panel->regionArmed());
  // One change of region is enough to clear the warning and take the listener off again.
  panel->dropdown()->set_value(0);
  EXPECT_FALSE(panel->regionArmed());
  EXPECT_EQ(Warning(panel->phoneInput()), "");
  Type(panel, "7700900123");
  // The region goes back to 44 before the refusal comes in, because an answer counts only when it
  // matches the number built from text and region.
  panel->dropdown()->set_value(1);
  panel->OnPhoneCheckUserCallbackHandler(false, "44-7700900123");
  panel->OnClickSureHandler();
  EXPECT_EQ(Warning(panel->phoneInput()), "Taken");
  Step();
  // Every submit above was refused locally, so none of them reached the service.
  EXPECT_TRUE(transport->sent.empty());
}

TEST_F(BindPhonePanelTest, ASubmitChecksThenSendsTheCodeAndASuccessfulBindGoesBack) {
  auto panel = OpenFromList();
  ASSERT_TRUE(panel.alive());
  panel->dropdown()->set_value(1);
  Type(panel, "7700900123");
  transport->Script("api/checkAccountUnique", Answer::Ok(ResultJson(true, 200)));
  panel->OnClickSureHandler();
  Step();
  Step();
  ASSERT_EQ(Sent("api/checkAccountUnique"), 1u);
  ASSERT_EQ(Sent("mobile/api/sendMsg"), 1u);
  // The code request carries the joined form that was checked, region code included, not the bare
  // digits from the field.
  EXPECT_EQ(transport->To("mobile/api/sendMsg")[0].Field("phone_number"), "44-7700900123");
  auto login = user->GetLoginInfo();
  // Both parts are put into the cached record, since the row text is joined from idd and number
  // when the list is drawn again.
  login->GetUserInfo()->idd = 44;
  login->GetUserInfo()->phone_number = "7700900123";
  user->OnBindResult.Invoke(std::make_shared<ResultInfo>(true, 200, ""));
  Step();
  EXPECT_FALSE(panel.alive());
  ASSERT_TRUE(Panel<UIBindPanel>("ui_bind").alive());
  EXPECT_EQ(UiDriver::TextOf(Row(2) + "/Text"), "44-7700900123");
  EXPECT_FALSE(Find(Row(2))->GetComponent<engine::ui::Button>()->interactable());
}

TEST_F(BindPhonePanelTest, AnAnswerAfterThePanelWentDoesNothing) {
  auto panel = OpenFromList();
  ASSERT_TRUE(panel.alive());
  panel->dropdown()->set_value(1);
  Type(panel, "7700900123");
  transport->Script("api/checkAccountUnique", Answer::Ok(ResultJson(true, 200)));
  panel->OnClickSureHandler();
  // The check is under way when the panel goes, so its positive answer must not lead to a code
  // request.
  engine::DestroyImmediate(panel->gameObject());
  Step();
  Step();
  EXPECT_EQ(Sent("api/checkAccountUnique"), 1u);
  EXPECT_EQ(Sent("mobile/api/sendMsg"), 0u);
  // OnDestroy has taken the panel off this event. A handler still attached would try to go back
  // and could bring the list up again, so no panel may be open afterwards.
  user->OnBindResult.Invoke(std::make_shared<ResultInfo>(true, 200, ""));
  Step();
  EXPECT_TRUE(Panels().empty());
}

}  // namespace
}  // namespace com::zarn::sdk
