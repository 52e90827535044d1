/*
 * Tests the profile step from end to end against a scripted transport. Reach fills in the
 * registration panel and submits it to arrive at the profile panel with an account on the back
 * stack; a test then submits the profile, completes the verification with FinishVerify and checks
 * the requests sent or the panels left open. The registration request leaves only after that
 * verification, so the transport's answer can be changed between the two. Cases that loop must
 * hide the panels and clear the sent requests or the login before the next round.
 */
#include "account_ui/panels/ui_profile_panel.h"

#include <gtest/gtest.h>

#include "account_ui/panels/ui_get_avatar_panel.h"
#include "account_ui/panels/ui_login_panel.h"
#include "account_ui/panels/ui_regist_panel.h"
#include "account_ui/testing/gui_test_support.h"
#include "account_ui/widgets/show_anim.h"
#include "engine/ui/ui_driver.h"
#include "sdk/account/user_manager.h"

namespace com::zarn::sdk {
namespace {

using Answer = test_support::ScriptedTransport::Answer;
using engine::Ref;
using engine::ui::UiDriver;
using test_support::LoginJson;
using test_support::ResultJson;

constexpr const char* kLayer = "ZarnGUI(Clone)/View_main/Layer_popup/";

// A panel that leaves an account of any type on the back stack.
class AccountSource : public UIQueuePanel {
 public:
  // Static because the manager creates the instance from a template. The Guest default is neither
  // phone nor e-mail and so leads the submit to its alert.
  static inline AccountType type = AccountType::Guest;
  std::shared_ptr<BackData> GetBackData() override {
    auto data = std::make_shared<UIRegistPanel::RegisterData>();
    data->account_type = type;
    data->account = "guest-1";
    return data;
  }
};

class ProfilePanelTest : public test_support::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    gui_ = MakeGui();
    SetTranslations({{"TipsSysErr", "Sys error"}, {"TxCanUse", "Free"}});
    ZarnSDK::UpdateGuiInfo(*gui_);
    auto list = std::make_shared<std::vector<std::shared_ptr<RegionInfo>>>();
    // The order gives the region index: GB is 0 and CN is 1. Reach selects 1 for phone accounts,
    // and its code 86 becomes the prefix in "86-7700900123".
    for (auto [iso, idd] : {std::pair{"GB", 44}, std::pair{"CN", 86}}) {
      auto r = std::make_shared<RegionInfo>();
      r->iso2 = iso;
      r->idd = idd;
      r->name = iso;
      list->push_back(r);
    }
    gui_->SetRegionInfo(list);
    // Requests succeed unless a test changes this answer, so reaching the profile panel needs no
    // script of its own.
    transport->SetDefault(Answer::Ok(ResultJson(true, 200)));
  }
  template <class T>
  static Ref<T> Panel(const std::string& name) {
    // Gives a null reference when the panel is not in the popup layer, which lets tests check for
    // absence as well.
    auto o = Find(kLayer + name + "(Clone)");
    return o.alive() ? o->GetComponent<T>() : Ref<T>();
  }
  // The profile step of an e-mail ("ann@example.com", "Abcdefg1") or phone ("86-7700900123")
  // registration, reached through the registration panel.
  Ref<UIProfilePanel> Reach(AccountType type) {
    auto regist = gui_->ShowPanel("ui_register").As<UIRegistPanel>();
    Step();
    if (type == AccountType::Email) {
      regist->emailInput()->Input()->set_text("ann@example.com");
      regist->passwordInput()->Input()->set_text("Abcdefg1");
      regist->rePasswordInput()->Input()->set_text("Abcdefg1");
    } else {
      // False selects the second tab, the phone page; the e-mail page is the one open at first.
      regist->GotoTab(false);
      regist->regionSelect()->set_value(1);
      regist->phoneInput()->Input()->set_text("7700900123");
    }
    regist->OnClickSureHandler();
    Step();
    auto profile = Panel<UIProfilePanel>("ui_profile");
    // This function returns a value, so a fatal assertion cannot be used here; callers assert on
    // the result themselves.
    EXPECT_TRUE(profile.alive()) << log().All();
    Step();
    // Drops whatever the way here has sent, so later counts cover the profile submit alone.
    transport->sent.clear();
    return profile;
  }
  std::string Toast() const { return gui_->prompt()->transform()->Find("Text")->gameObject()->GetComponent<engine::ui::Text>()->text(); }
  Ref<ZarnGUI> gui_;
};

TEST_F(ProfilePanelTest, WithoutAnAccountTheSubmitToastsAndAnUnknownKindAlerts) {
  // Shown directly by the manager and not from a registration panel, so there is no back stack and
  // no account.
  auto profile = gui_->ShowPanel("ui_profile").As<UIProfilePanel>();
  ASSERT_TRUE(profile.alive());
  Advance(1.0f, 0.05f);  // the entrance, then the touch background
  // Awake warns for each part it cannot find, so a log without "missing" shows that the template
  // and the code agree on the names.
  EXPECT_FALSE(log().Contains(engine::LogLevel::Warning, "missing")) << log().All();
  EXPECT_EQ(profile->registData(), nullptr);
  UiDriver::Click(std::string(kLayer) + "ui_profile(Clone)/View/Layout_btn/Button_sure");
  EXPECT_EQ(Toast(), "Sys error");
  EXPECT_EQ(gui_->prompt()->transform()->Find("Text")->gameObject()->GetComponent<engine::ui::Text>()->color(), UIStyle::INPUT_ERROR);
  Step();
  // The refusal is local: no request goes out.
  EXPECT_TRUE(transport->sent.empty());

  // A tap beside the view shakes it; the panel stays.
  EXPECT_EQ(UiDriver::ClickAt({5, 5}), "touch_back(Clone)");
  Step();
  EXPECT_TRUE(profile.alive());
  EXPECT_TRUE(profile->Root()->GetComponent<ShakeAnim>().alive());
  // The first profile panel has to go, or the lookup by name further down could find it instead of
  // the one opened from the source panel.
  gui_->HideAllPanel();
  Step();

  engine::ComponentTypes::Register<AccountSource>("AccountSource");
  WriteTemplate("Prefabs/p_source", PanelDoc("p_source", "AccountSource"));
  auto source = gui_->ShowPanel("p_source").As<UIQueuePanel>();
  ASSERT_TRUE(source.alive());
  // Going through the queue panel's own ShowPanel is what puts its back data on the stack for the
  // profile panel.
  source->ShowPanel("ui_profile");
  Step();
  profile = Panel<UIProfilePanel>("ui_profile");
  ASSERT_TRUE(profile.alive());
  ASSERT_NE(profile->registData(), nullptr);
  profile->OnClickSureHandler();
  const std::string alert = "ZarnGUI(Clone)/View_main/Layer_top/ui_alert(Clone)";
  ASSERT_TRUE(Find(alert).alive());
  EXPECT_EQ(UiDriver::TextOf(alert + "/View/Text_info"), "Sys error");
  // The alert for an unknown account kind can only be confirmed.
  EXPECT_FALSE(Find(alert + "/View/Button_cancel")->activeSelf());
  Step();
  EXPECT_TRUE(transport->sent.empty());
}

// The cases cover consent given and refused, a name and an empty one, an avatar and none, and both
// account kinds with their own request paths and account fields.
TEST_F(ProfilePanelTest, SubmitStartsTheRegistrationWithTheProfile) {
  struct Case {
    AccountType type;
    bool market;
    const char* name;
    const char* avatar;  // null: none chosen
    const char* code_path;
    const char* regist_path;
    const char* account_field;
    const char* account;
  } cases[] = {
      {AccountType::Email, true, "Ann", "3", "email/api/sendVerifyMail", "api/registerByEmail", "email", "ann@example.com"},
      {AccountType::Email, false, "", nullptr, "email/api/sendVerifyMail", "api/registerByEmail", "email", "ann@example.com"},
      {AccountType::Phone, true, "Bo", "17", "mobile/api/sendMsg", "api/registerByMobile", "phone_number", "86-7700900123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    auto profile = Reach(c.type);
    ASSERT_TRUE(profile.alive());
    // The toggle is on when the panel opens in each case, so the second case really has to switch
    // it off.
    EXPECT_TRUE(profile->marketToggle()->isOn());
    profile->marketToggle()->set_isOn(c.market);
    profile->userNameInput()->Input()->set_text(c.name);
    profile->firstNameInput()->Input()->set_text("First");
    profile->lastNameInput()->Input()->set_text("Last");
    if (c.avatar) {
      // The same sprite is used for ids 3 and 17. The id that is sent must therefore come from the
      // handler's first argument and not from the picture.
      auto sprite = gui_->GetSprite("icon_avatar_3");
      profile->OnAvatarChooseHandler(c.avatar, sprite);
      EXPECT_EQ(Find(std::string(kLayer) + "ui_profile(Clone)/View/Input_avatar/Image_avatar")->GetComponent<engine::ui::Image>()->sprite(), sprite);
    }
    UiDriver::Click(std::string(kLayer) + "ui_profile(Clone)/View/Layout_btn/Button_sure");
    Step();
    // The submit first asks for a verification code. The registration request follows once
    // FinishVerify supplies one.
    ASSERT_EQ(transport->To(c.code_path).size(), 1u) << log().All();
    ASSERT_TRUE(user->FinishVerify(c.type, "123456"));
    Step();
    auto sent = transport->To(c.regist_path);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Field(c.account_field), c.account);
    EXPECT_EQ(sent[0].Field("user_name"), c.name);
    EXPECT_EQ(sent[0].Field("first_name"), "First");
    EXPECT_EQ(sent[0].Field("last_name"), "Last");
    // With no avatar chosen the field is expected to read as empty, matching the empty id the
    // panel passes on.
    EXPECT_EQ(sent[0].Field("avatar_id"), c.avatar ? c.avatar : "");
    EXPECT_EQ(sent[0].Field("has_marketing"), c.market ? "1" : "0");
    // The typed password must not appear in the log in plain form.
    EXPECT_EQ(log().All().find("Abcdefg1"), std::string::npos);
    gui_->HideAllPanel();
    Step();
    // The next case expects exactly one request on each path, so those of this round are dropped.
    transport->sent.clear();
  }
}

TEST_F(ProfilePanelTest, TheAvatarButtonOpensTheSourcePanelAboveAndTakesItsChoice) {
  auto profile = Reach(AccountType::Email);
  ASSERT_TRUE(profile.alive());
  Advance(1.0f, 0.05f);
  const std::string view = std::string(kLayer) + "ui_profile(Clone)/View/";
  UiDriver::Click(view + "Input_avatar");
  auto source = Panel<UIGetAvatarPanel>("ui_get_avatar");
  ASSERT_TRUE(source.alive());
  Advance(1.0f, 0.05f);
  EXPECT_TRUE(profile.alive());  // it stays open beneath
  UiDriver::Click(std::string(kLayer) + "ui_get_avatar(Clone)/View/Button_buildin");
  Advance(1.0f, 0.05f);
  const std::string grid = std::string(kLayer) + "ui_choose_avatar(Clone)/View/";
  ASSERT_TRUE(Find(grid).alive());
  // Positions count from 0 while avatar ids here count from 1, so box 2 of the first row is avatar
  // "3".
  UiDriver::Click(grid + "Scroll View/Avatart_content/Box_item (0)/Box_avatar (2)");
  UiDriver::Click(grid + "Layout_btn/Button_sure");
  Step();
  // Confirming in the grid closes the source panel too, while the profile panel beneath keeps the
  // choice.
  EXPECT_FALSE(source.alive());
  EXPECT_EQ(profile->avatarUid(), "3");
  EXPECT_EQ(Find(view + "Input_avatar/Image_avatar")->GetComponent<engine::ui::Image>()->sprite(), gui_->GetSprite("icon_avatar_3"));

  // A choice that comes after the profile panel is gone reaches nothing.
  UiDriver::Click(view + "Input_avatar");
  source = Panel<UIGetAvatarPanel>("ui_get_avatar");
  ASSERT_TRUE(source.alive());
  // Destroys the profile panel while the source panel still holds its finish handler. The
  // handler's reference is then dead, so the choice is dropped, and the source panel must still
  // close as usual.
  engine().DestroyImmediate(profile->gameObject().Get().get());
  source->OnChooseAvatarHandler("2", gui_->GetSprite("icon_avatar_2"));
  Step();
  EXPECT_FALSE(source.alive());
}

// Each row pairs an account kind and a configured next action with what should remain: the profile
// panel, the login panel and the manager itself. For instance, an e-mail success with ShowLogin
// replaces the profile with a filled login panel, while a failed result with the same action
// leaves the profile open.
TEST_F(ProfilePanelTest, ASuccessfulRegistrationMovesOnByTheNextAction) {
  struct Case {
    AccountType type;
    NextOnRegisterFinish next;
    bool success;
    bool destroy_on_login;
    bool profile_left;
    bool login_shown;
    bool gui_left;
  } cases[] = {
      {AccountType::Email, NextOnRegisterFinish::ShowLogin, true, false, false, true, true},
      {AccountType::Phone, NextOnRegisterFinish::ShowLogin, true, false, false, false, true},  // a phone success is a login
      {AccountType::Email, NextOnRegisterFinish::ShowCacheLogin, true, false, false, false, true},
      {AccountType::Email, NextOnRegisterFinish::EnterGame, true, false, false, false, true},
      {AccountType::Email, NextOnRegisterFinish::EnterGame, true, true, false, false, false},
      {AccountType::Email, NextOnRegisterFinish::ShowLogin, false, false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(EnumName(c.next)) + (c.type == AccountType::Phone ? " phone" : " email") + (c.success ? "" : " failed"));
    // The row with destroy_on_login removes the manager, so the row after it starts by creating a
    // new one.
    if (!gui_.alive()) {
      gui_ = ZarnGUI::CreateInGame(1000);
      ZarnSDK::UpdateGuiInfo(*gui_);
    }
    // Both settings are in place before the submit, because they are read when the results arrive.
    ZarnSDK::Config()->NextOnRegistDone = c.next;
    gui_->GetConfig()->DestroyOnLogin = c.destroy_on_login;
    auto profile = Reach(c.type);
    ASSERT_TRUE(profile.alive());
    profile->OnClickSureHandler();
    Step();
    int hides = 0;
    gui_->OnPanelAllHide += [&hides] { ++hides; };
    // The code request has already been answered by the default. This answer is for the
    // registration request that FinishVerify releases: login data on success, or a refusal with
    // code 405.
    transport->SetDefault(c.success ? Answer::Ok(LoginJson(static_cast<int>(c.type), "open-1", "tok-1")) : Answer::Ok(ResultJson(false, 405)));
    ASSERT_TRUE(user->FinishVerify(c.type, "123456"));
    Step();
    Step();
    // Restored so that the next round can pass through the registration panel again.
    transport->SetDefault(Answer::Ok(ResultJson(true, 200)));
    EXPECT_EQ(profile.alive(), c.profile_left);
    EXPECT_EQ(gui_.alive(), c.gui_left);
    auto login = Panel<UILoginPanel>("ui_login");
    EXPECT_EQ(login.alive(), c.login_shown);
    if (login.alive()) {
      // Page 0 is the e-mail page. It must hold the account and password typed in the registration
      // panel, carried there by way of the profile panel's back data.
      EXPECT_EQ(login->CurrentPage(), 0);
      EXPECT_EQ(login->emailInput()->Input()->text(), "ann@example.com");
      EXPECT_EQ(login->passwordInput()->Input()->text(), "Abcdefg1");
    }
    if (gui_.alive()) {
      gui_->HideAllPanel();
      Step();
    }
    gui_ = {};
    // Fetched anew, so that a manager destroyed by the login shows up as dead at the top of the
    // loop.
    gui_ = ZarnGUI::Instance();
    // A case may have ended logged in; the next one has to start without a user.
    user->Logout();
  }
}

}  // namespace
}  // namespace com::zarn::sdk
