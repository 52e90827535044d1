/*
 * Opens the sign-in panel in a manager with two regions and known warning texts, types into its
 * fields and presses its buttons. What the user would see is read back from the warning labels,
 * the shake animation and the active state of the buttons; what reaches the service is counted in
 * the transport. Requests add up over a test, so counts are compared with a value taken before the
 * action. Tests that open the panel in a loop close it or destroy the manager after each round.
 */
#include "account_ui/panels/ui_login_panel.h"

#include <gtest/gtest.h>

#include "account_ui/testing/gui_test_support.h"
#include "account_ui/widgets/show_anim.h"
#include "sdk/account/user_manager.h"

namespace com::zarn::sdk {
namespace {

using engine::Ref;

class LoginPanelTest : public test_support::GuiTest {
 protected:
  // The platform has to be set before the panel is shown, because its Awake decides there and then
  // which social buttons are active and bound.
  Ref<UILoginPanel> Open(engine::RuntimePlatform platform = engine::RuntimePlatform::Android) {
    engine().mutable_settings().platform = platform;
    gui_ = MakeGui();
    SetTranslations({{"TxEmailErr", "Bad address"}, {"TxPwdErr", "Bad password"}, {"TxPhoneErr", "Bad phone"},
                     {"TxEmptyEmail", "Enter an address"}, {"TxEmptyPwd", "Enter a password"}, {"TxEmptyPhone", "Enter a number"},
                     {"TipsInRegion", "Choose a region"}});
    auto regions = std::make_shared<std::vector<std::shared_ptr<RegionInfo>>>();
    // The order gives the dropdown values: 0 is GB with 44, 1 is CN with 86.
    for (auto [iso, idd] : {std::pair{"GB", 44}, std::pair{"CN", 86}}) {
      auto r = std::make_shared<RegionInfo>();
      r->iso2 = iso;
      r->idd = idd;
      r->name = iso;
      regions->push_back(r);
    }
    ZarnSDK::UpdateGuiInfo(*gui_);
    // With regions_off_ the manager gets no region list, which is how a test reaches the "Choose a
    // region" warning. It must be set before Open.
    gui_->SetRegionInfo(regions_off_ ? nullptr : regions);
    auto panel = gui_->ShowPanel("ui_login").As<UILoginPanel>();
    EXPECT_TRUE(panel.alive()) << log().All();
    Step();
    return panel;
  }
  static void Type(const std::shared_ptr<FrameInput>& frame, const std::string& text) { frame->Input()->set_text(text); }
  // The label may keep an old text while hidden, so an inactive one counts as no warning and gives
  // "".
  static std::string Warning(const std::shared_ptr<FrameInput>& frame) {
    return frame->WarnText()->gameObject()->activeSelf() ? frame->WarnText()->text() : "";
  }
  size_t Sent(const std::string& key) const { return transport->To(key).size(); }
  // The shake is recognised by its component on the view root. Tests look for it straight after
  // the submit, before more frames run.
  bool Shaking(const Ref<UILoginPanel>& panel) { return panel->Root()->gameObject()->GetComponent<ShakeAnim>().alive(); }
  Ref<ZarnGUI> gui_;
  bool regions_off_ = false;
};

TEST_F(LoginPanelTest, OpensOnTheEmailPageAndSizesTheViewByPage) {
  auto panel = Open();
  EXPECT_EQ(panel->CurrentPage(), 0);
  ASSERT_NE(panel->emailInput(), nullptr);
  ASSERT_NE(panel->passwordInput(), nullptr);
  ASSERT_NE(panel->phoneInput(), nullptr);
  EXPECT_TRUE(panel->regionSelect().alive());
  EXPECT_TRUE(panel->passwordInput()->Input().As<PasswordInput>().alive());
  // 1025 is the e-mail page's height; going to the phone page must give 855 and leave the width at
  // 800.
  EXPECT_FLOAT_EQ(panel->Root()->rect().height, 1025);
  panel->GotoTab(false);
  EXPECT_EQ(panel->CurrentPage(), 1);
  EXPECT_FLOAT_EQ(panel->Root()->rect().height, 855);
  EXPECT_FLOAT_EQ(panel->Root()->rect().width, 800);
  panel->GotoTab(true);
  EXPECT_FLOAT_EQ(panel->Root()->rect().height, 1025);
  EXPECT_FALSE(log().Contains(engine::LogLevel::Warning, "missing"));
}

TEST_F(LoginPanelTest, EmailSubmitChecksInOrderAndOnlyAValidAddressReachesTheClient) {
  struct Case {
    const char* email;
    const char* password;
    const char* email_warn;
    const char* password_warn;
    bool sent;
  } cases[] = {
      {"", "", "Enter an address", "", false},
      {"", "short", "Enter an address", "", false},
      {"player@example.com", "", "", "Enter a password", false},
      {"not-an-address", "Secret123", "Bad address", "", false},
      {"player@example.com", "Secret123", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.email) + " / " + c.password);
    auto panel = Open();
    // The transport keeps the requests of earlier rows, so the row is judged by the difference: 1
    // for the valid pair, 0 for the others.
    size_t before = Sent("login");
    Type(panel->emailInput(), c.email);
    Type(panel->passwordInput(), c.password);
    panel->OnClickSureHandler();
    EXPECT_EQ(Warning(panel->emailInput()), c.email_warn);
    EXPECT_EQ(Warning(panel->passwordInput()), c.password_warn);
    EXPECT_EQ(Shaking(panel), !c.sent);
    Step();
    EXPECT_EQ(Sent("login") - before, c.sent ? 1u : 0u);
    gui_->HideAllPanel();
    Step();
  }
}

TEST_F(LoginPanelTest, ATooShortPasswordComesBackAsAFieldWarning) {
  auto panel = Open();
  Type(panel->emailInput(), "player@example.com");
  Type(panel->passwordInput(), "short");
  // The submit itself only asks whether the password is empty, so "short" passes it. The warning
  // and the shake arrive through CheckOnPopInfoHandler during the same click, hence no frame is
  // stepped before the checks.
  panel->OnClickSureHandler();
  EXPECT_EQ(Warning(panel->passwordInput()), "Bad password");
  EXPECT_TRUE(Shaking(panel));
  // The typed password must not turn up anywhere in the log.
  EXPECT_FALSE(log().All().find("short") != std::string::npos);
}

TEST_F(LoginPanelTest, OnlyTheThreeFormatNoticesAreConsumed) {
  auto panel = Open();
  EXPECT_TRUE(panel->CheckOnPopInfoHandler(PopupType::EmailFormatError));
  EXPECT_EQ(Warning(panel->emailInput()), "Bad address");
  EXPECT_TRUE(panel->CheckOnPopInfoHandler(PopupType::PhoneFormatError));
  EXPECT_EQ(Warning(panel->phoneInput()), "Bad phone");
  EXPECT_TRUE(panel->CheckOnPopInfoHandler(PopupType::PasswordFormatError));
  EXPECT_EQ(Warning(panel->passwordInput()), "Bad password");
  // Types other than the three format errors must return false, so that the caller can show them
  // in its own way.
  EXPECT_FALSE(panel->CheckOnPopInfoHandler(static_cast<PopupType>(6)));
  EXPECT_FALSE(panel->CheckOnPopInfoHandler(PopupType::VerifiyFormatError));
}

TEST_F(LoginPanelTest, PhoneSubmitNeedsARegionAndANumberAndChoosingARegionClearsTheWarning) {
  regions_off_ = true;
  auto panel = Open();
  panel->GotoTab(false);
  Type(panel->phoneInput(), "1234567");
  panel->OnClickSureHandler();
  EXPECT_EQ(Warning(panel->phoneInput()), "Choose a region");
  EXPECT_TRUE(Shaking(panel));
  gui_->HideAllPanel();
  Step();
  regions_off_ = false;
  panel = Open();
  panel->GotoTab(false);
  // The number is still blank and a region is available now, so the check gets past the region and
  // stops at the empty number.
  panel->OnClickSureHandler();
  EXPECT_EQ(Warning(panel->phoneInput()), "Enter a number");
  size_t before = Sent("");
  // "12" is too short even with the region's code in front. This failure arms the one-time
  // dropdown listener, which the next change of region needs.
  Type(panel->phoneInput(), "12");
  panel->OnClickSureHandler();
  EXPECT_EQ(Warning(panel->phoneInput()), "Bad phone");
  // Changing the region fires that listener, which resets the phone field: both the warning text
  // and the error mode must go without a new submit.
  panel->regionSelect()->set_value(1);
  EXPECT_EQ(Warning(panel->phoneInput()), "");
  EXPECT_FALSE(panel->phoneInput()->Input()->errorMode());
  Step();
  EXPECT_EQ(Sent(""), before);
}

TEST_F(LoginPanelTest, BackDataKeepsPageAndTextsAcrossTheRegistrationRoundTrip) {
  // The sign-up button opens ui_register, so a minimal template of that name, built on the plain
  // UIQueuePanel, is written and registered before the panel is opened.
  WriteTemplate("Prefabs/ui_register", PanelDoc("ui_register", "UIQueuePanel"));
  engine::ComponentTypes::Register<UIQueuePanel>("UIQueuePanel");
  auto panel = Open();
  panel->GotoTab(false);
  Type(panel->phoneInput(), "7700900");
  panel->GotoTab(true);
  Type(panel->emailInput(), "player@example.com");
  Type(panel->passwordInput(), "Secret123");
  // Page 0 is showing, yet the phone number typed on page 1 must be in the data as well.
  auto data = std::dynamic_pointer_cast<UILoginPanel::LoginBackData>(panel->GetBackData());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->tab, 0);
  EXPECT_EQ(data->email, "player@example.com");
  EXPECT_EQ(data->password, "Secret123");
  EXPECT_EQ(data->phone, "7700900");
  panel->emailInput()->ActionBtn()->onClick().Invoke();
  Step();
  EXPECT_FALSE(panel.alive());
  auto reg = gui_->gameObject()->GetComponentInChildren<UIQueuePanel>();
  ASSERT_TRUE(reg.alive());
  // The login panel is a queue panel too, so the search above could also have found it; this makes
  // sure it is the registration panel.
  EXPECT_FALSE(reg.As<UILoginPanel>().alive());
  // Going back builds a new login panel, and its page and texts can only come from the data saved
  // when the first one was replaced.
  reg->HideBack();
  Step();
  auto again = gui_->gameObject()->GetComponentInChildren<UILoginPanel>();
  ASSERT_TRUE(again.alive());
  EXPECT_EQ(again->CurrentPage(), 0);
  EXPECT_EQ(again->emailInput()->Input()->text(), "player@example.com");
  EXPECT_EQ(again->passwordInput()->Input()->text(), "Secret123");
  EXPECT_EQ(again->phoneInput()->Input()->text(), "7700900");
  // The type registry outlives this test, so the extra type is taken out again.
  engine::ComponentTypes::Unregister("UIQueuePanel");
}

TEST_F(LoginPanelTest, SocialButtonsFollowPlatformAndFlags) {
  struct Case {
    engine::RuntimePlatform platform;
    std::vector<const char*> shown;
  } cases[] = {
      {engine::RuntimePlatform::Android, {"Button_facebook", "Button_google", "Button_playgame"}},
      {engine::RuntimePlatform::IPhonePlayer, {"Button_facebook", "Button_apple", "Button_gamecenter"}},
  };
  for (const auto& c : cases) {
    auto panel = Open(c.platform);
    for (const char* name : {"Button_facebook", "Button_apple", "Button_gamecenter", "Button_google", "Button_playgame"}) {
      // Compares contents through std::string, since equal literals need not share one address.
      bool expected = std::find_if(c.shown.begin(), c.shown.end(), [&](const char* s) { return std::string(s) == name; }) != c.shown.end();
      auto button = UIUtils::GetChild(panel->transform(), name);
      ASSERT_TRUE(button.alive()) << name;
      EXPECT_EQ(button->gameObject()->activeSelf(), expected) << name;
    }
    gui_->HideAllPanel();
    Step();
  }
}

TEST_F(LoginPanelTest, ShowLoginInfoFillsThePageOfTheAccount) {
  auto panel = Open();
  panel->ShowLoginInfo(AccountType::Email, "player@example.com", "Secret123");
  EXPECT_EQ(panel->CurrentPage(), 0);
  EXPECT_EQ(panel->emailInput()->Input()->text(), "player@example.com");
  EXPECT_EQ(panel->passwordInput()->Input()->text(), "Secret123");
  panel->ShowLoginInfo(AccountType::Phone, "86-1234567", "");
  EXPECT_EQ(panel->CurrentPage(), 1);
  EXPECT_EQ(panel->phoneInput()->Input()->text(), "1234567");
  EXPECT_EQ(panel->regionSelect()->GetRegionInfo()->idd, 86);
  // The first has no separator and the second no numeric region, so neither splits. The number and
  // region of the good account before them must remain.
  for (const char* bad : {"861234567", "x-123"}) {
    panel->ShowLoginInfo(AccountType::Phone, bad, "");
    EXPECT_EQ(panel->phoneInput()->Input()->text(), "1234567") << bad;
    EXPECT_EQ(panel->regionSelect()->GetRegionInfo()->idd, 86) << bad;
  }
}

TEST_F(LoginPanelTest, ASuccessfulLoginClosesEverythingAndDestroysTheInterfaceWhenConfigured) {
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy);
    auto panel = Open();
    // Set before the login result is raised, because the setting decides what happens to the
    // manager on success.
    gui_->GetConfig()->DestroyOnLogin = destroy;
    // A failed result must leave the panel open; only the successful one after it closes
    // everything.
    ZarnSDK::User()->OnLoginResult.Invoke(std::make_shared<ResultInfo>(false, 403, "no"));
    Step();
    EXPECT_TRUE(panel.alive());
    ZarnSDK::User()->OnLoginResult.Invoke(std::make_shared<ResultInfo>(true, 200, ""));
    Step();
    EXPECT_FALSE(panel.alive());
    EXPECT_EQ(ZarnGUI::Instance().alive(), !destroy);
    if (!destroy) {
      // In the first round the manager survives the login, so it is destroyed by hand and the
      // second round starts with a new one.
      engine::Destroy(gui_->gameObject());
      Step();
    }
  }
}

}  // namespace
}  // namespace com::zarn::sdk
