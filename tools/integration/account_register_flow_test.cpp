// The registration road of the account interface against the real local account service: the
// real panels driven through taps and keystrokes after a real SDK init.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "account_ui/manager/zarn_gui.h"
#include "account_ui/panels/ui_login_panel.h"
#include "account_ui/panels/ui_profile_panel.h"
#include "account_ui/panels/ui_regist_panel.h"
#include "account_ui/widgets/show_anim.h"
#include "engine/ui/ui_driver.h"
#include "platform/plugin/select_avatar.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/runtime_info.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"
#include "tools/account_service/account_routes.h"
#include "tools/account_service/account_service.h"
#include "tools/account_service/routes.h"
#include "tools/testing/client_service_test_support.h"

namespace com::zarn::sdk {
namespace {

using account_service::Reply;
using account_service::ScriptedAnswer;
using engine::ui::UiDriver;

// Every path here ends in a slash, so a child's name can be appended to it directly. The paths are
// built on one another, and namespace-scope constants in one source file are initialised in order
// of definition, so kPop has to stay above the paths made from it.
const std::string kPop = "ZarnGUI(Clone)/View_main/Layer_popup/";
const std::string kLogin = kPop + "ui_login(Clone)/View/";
const std::string kRegist = kPop + "ui_register(Clone)/View/";
const std::string kProfile = kPop + "ui_profile(Clone)/View/";
const std::string kVerify = kPop + "ui_verify(Clone)/View/";
const std::string kAlert = "ZarnGUI(Clone)/View_main/Layer_top/ui_alert(Clone)/View/";
// "Swich_page (0)" is the e-mail page and "Swich_page (1)" the phone page, on the register and the
// login panel alike. The spelling is that of the scene nodes and must match them exactly, or the
// lookup finds nothing.
const std::string kRegEmail = kRegist + "Swich_page (0)/Input_email/";
const std::string kRegPassword = kRegist + "Swich_page (0)/Input_password/";
const std::string kRegConfirm = kRegist + "Swich_page (0)/Input_repassword/";
const std::string kRegPhone = kRegist + "Swich_page (1)/Input_phone/";

// Fixture that patches the interface's configuration file before the SDK starts, brings up SDK and
// login interface in Start(), and offers helpers to wait for panels, read their fields and fill
// them. A test calls Start(), shows the login panel, waits for it, and calls Settle() before it
// taps.
class AccountRegisterFlowTest : public account_service::test_support::ClientServiceTest {
 protected:
  AccountRegisterFlowTest() : ClientServiceTest({.language = "en"}) {}

  void Configure(engine::AppSettings& settings) override { settings.platform = engine::RuntimePlatform::Android; }
  void SetUp() override {
    // The base set-up comes first because the lines below already ask the engine for its resources
    // path.
    ClientServiceTest::SetUp();
    // The multiple-login home: the interface opens no home view of its own.
    auto config = engine().settings().resourcesPath / "ZarnGUI/GUIConfig.asset.json";
    // The input stream is a temporary that closes at the end of this statement. The same file is
    // opened for writing below, which truncates it, so its content must be fully in memory by
    // then.
    auto doc = nlohmann::json::parse(std::ifstream(config));
    // The enum is stored as its integer value. Start() checks through GetConfig() that the
    // interface really read the patched file.
    doc["data"]["home_page"] = static_cast<int>(GUIConfig::HomePageMode::MultipleLogin);
    std::ofstream(config) << doc.dump();
  }

  // An inited SDK against the service and the login-time interface with the multiple-login home.
  engine::Ref<ZarnGUI> Start() {
    auto cfg = Config();
    // With this setting the e-mail test expects to land on a filled login panel after registering,
    // while the phone test expects to be logged in straight away.
    cfg->NextOnRegistDone = NextOnRegisterFinish::ShowLogin;
    BeginInit(cfg);
    EXPECT_TRUE(AwaitInit());
    EXPECT_TRUE(ZarnSDK::IsSuccessInited());
    auto gui = ZarnGUI::CreateLogin(1000);
    EXPECT_TRUE(gui.alive());
    EXPECT_EQ(gui->GetConfig()->home_page, GUIConfig::HomePageMode::MultipleLogin);
    // The translations come with the first show.
    EXPECT_TRUE(StepUntil([] { return !ZarnSDK::User()->IsBusying(); }));
    // The counter runs from here on, so a test sets all_hidden_ to 0 just before the step whose
    // hide events it wants to count.
    gui->OnPanelAllHide += [this] { ++all_hidden_; };
    return gui;
  }
  // Lets the entrance animations end.
  void Settle() { Advance(1.0f, 0.05f); }
  // Asks only whether a live object is found at the path, not whether it is active. Where
  // visibility matters, as for a warning line, activeInHierarchy() is tested separately.
  static bool Shown(const std::string& path) { return UiDriver::Find(path).alive(); }
  bool Wait(const std::string& path) { return StepUntil([&] { return Shown(path); }); }
  bool WaitGone(const std::string& path) { return StepUntil([&] { return !Shown(path); }); }
  // The frame's warning line as shown ("" while hidden).
  static std::string Line(const std::string& frame) {
    // The frame argument must bring its own trailing slash. A missing line and a hidden one both
    // read as "", so an empty result does not tell them apart.
    auto warn = UiDriver::Find(frame + "Text_warn");
    return warn.alive() && warn->activeInHierarchy() ? UiDriver::TextOf(frame + "Text_warn") : "";
  }
  // The checklist rows met, as "1" and "0" by the row's sprite.
  static std::string Rules() {
    // Row 0 is the leftmost character. "0010" therefore means that only Item (2) shows the pass
    // sprite; a row whose dump lacks that sprite name counts as not met.
    std::string out;
    for (int i = 0; i < 4; ++i)
      out += UiDriver::Dump(kRegPassword + "Layout_rule/Item (" + std::to_string(i) + ")/Image").find("sprite=condition_pass") != std::string::npos
                 ? '1'
                 : '0';
    return out;
  }
  template <class T>
  static engine::Ref<T> Component(const std::string& path) {
    // A path that is not found gives an empty Ref rather than a failure, so wait for the panel
    // before using the result without an alive() check.
    auto o = UiDriver::Find(path);
    return o.alive() ? o->GetComponent<T>() : engine::Ref<T>();
  }
  // The login panel's sign-up on the e-mail page, then the address and the password twice.
  void OpenRegisterAndFill(const std::string& email, const std::string& password) {
    // Expects the login panel to be open on its e-mail page. Click returns the name of the object
    // that took the tap, which the failure message prints to show what was in the way if the
    // register panel never opens.
    std::string hit = UiDriver::Click(kLogin + "Swich_page (0)/Input_email/Button_action");
    ASSERT_TRUE(Wait(kRegist)) << hit << "\n" << UiDriver::Dump("ZarnGUI(Clone)");
    Settle();
    UiDriver::Type(kRegEmail + "InputField", email);
    UiDriver::Type(kRegPassword + "InputField", password);  // leaving the address checks it
    UiDriver::Type(kRegConfirm + "InputField", password);
  }
  // Types the service's code into the verification panel and confirms.
  void EnterCode() {
    // A fatal assertion in a helper returns from the helper only, so the test body goes on. The
    // wait that follows each EnterCode() call is what then ends the test.
    ASSERT_TRUE(Wait(kVerify));
    Settle();
    UiDriver::Type(kVerify + "Input_verify/InputField", account_service::kVerifyCode);
    UiDriver::Click(kVerify + "Layout_btn/Button_sure");
  }
  std::string Log() { return log().All(); }

  int all_hidden_ = 0;
};

// Walks login, register, profile and then back by the cancel buttons. It checks that each earlier
// panel returns with its typed text and comes in with LeftAnim, the opposite of the RightAnim used
// when going forward.
TEST_F(AccountRegisterFlowTest, BackFromTheProfileRestoresTheRegistrationAndThenTheLogin) {
  auto gui = Start();
  gui->ShowPanel(UIDefind::UI_LOGIN);
  ASSERT_TRUE(Wait(kLogin));
  Settle();
  // Typed on the login panel before leaving it, so that the last expectation can prove this field
  // survived the trip through the other two panels.
  UiDriver::Type(kLogin + "Swich_page (0)/Input_email/InputField", "back@example.com");
  OpenRegisterAndFill("back@example.com", "Abcdefg1");
  ASSERT_TRUE(StepUntil([] { return Line(kRegEmail) == "This account can be used."; })) << Line(kRegEmail);
  UiDriver::Click(kRegist + "Layout_btn/Button_sure");
  ASSERT_TRUE(Wait(kProfile));
  Settle();
  UiDriver::Click(kProfile + "Layout_btn/Button_cancel");
  // Both conditions are awaited together, because the arrival of one panel alone does not show
  // that the other has gone.
  ASSERT_TRUE(StepUntil([] { return Shown(kRegist) && !Shown(kProfile); }));
  Step();
  EXPECT_TRUE(Component<LeftAnim>(kPop + "ui_register(Clone)").alive());
  EXPECT_EQ(UiDriver::TextOf(kRegEmail + "InputField"), "back@example.com");
  // The input field's text() holds the real password, while TextOf reads what is drawn. The eight
  // characters of "Abcdefg1" appear as eight asterisks, so both the kept value and its masking are
  // checked.
  EXPECT_EQ(Component<engine::ui::InputField>(kRegPassword + "InputField")->text(), "Abcdefg1");
  EXPECT_EQ(Component<engine::ui::InputField>(kRegConfirm + "InputField")->text(), "Abcdefg1");
  EXPECT_EQ(UiDriver::TextOf(kRegPassword + "InputField"), "********");
  Settle();
  UiDriver::Click(kRegist + "Layout_btn/Button_cancel");
  ASSERT_TRUE(StepUntil([] { return Shown(kLogin) && !Shown(kRegist); }));
  Step();
  EXPECT_TRUE(Component<LeftAnim>(kPop + "ui_login(Clone)").alive());
  EXPECT_EQ(UiDriver::TextOf(kLogin + "Swich_page (0)/Input_email/InputField"), "back@example.com");
}

// Covers three refusals in one session: a taken address shown at the field, a dropped check shown
// as a toast, and a wrong password shown as an alert. The later parts reuse the panels left open
// by the earlier ones, so their order matters.
TEST_F(AccountRegisterFlowTest, RefusalsOfTheServiceShowOnTheFieldsAndInAlerts) {
  auto gui = Start();
  gui->ShowPanel(UIDefind::UI_LOGIN);
  ASSERT_TRUE(Wait(kLogin));
  Settle();

  // A taken address.
  service_.Script("/ums/api/checkAccountUnique", ScriptedAnswer::With(Reply::Result(false, 405, "taken")).Times(1));
  OpenRegisterAndFill("taken@example.com", "Abcdefg1");
  // The text shown belongs to the client: the scripted reply carries code 405 and the message
  // "taken", and the field shows the translated sentence instead.
  ASSERT_TRUE(StepUntil([] { return Line(kRegEmail) == "This account is already in use."; })) << Line(kRegEmail);
  auto regist = Component<UIRegistPanel>(kPop + "ui_register(Clone)");
  EXPECT_FALSE(regist->emailUsable());
  UiDriver::Click(kRegist + "Layout_btn/Button_sure");
  EXPECT_EQ(Line(kRegEmail), "This account is already in use.");
  // The profile must not open for a refused address. The extra frames give a wrong transition time
  // to appear before its absence is checked.
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_FALSE(Shown(kProfile));

  // A dropped check: the no-network toast, and the address still usable.
  service_.Script("/ums/api/checkAccountUnique", ScriptedAnswer::Drop().Times(10));
  // Typing adds to what the field holds, so this changes the address and calls for a new check.
  // Typing an empty string into the password field then only moves the focus, which is what sends
  // the check.
  UiDriver::Type(kRegEmail + "InputField", "x");
  UiDriver::Type(kRegPassword + "InputField", "");
  ASSERT_TRUE(StepUntil([&] { return gui->prompt()->gameObject()->activeInHierarchy(); }));
  EXPECT_EQ(gui->prompt()->transform()->Find("Text")->gameObject()->GetComponent<engine::ui::Text>()->text(), "No network connection.");
  // A check without an answer is not treated as a refusal: the address stays usable and the
  // earlier warning is cleared.
  EXPECT_TRUE(regist->emailUsable());
  EXPECT_EQ(Line(kRegEmail), "");

  // Back on the login panel, a wrong password: the service's 403 alert, the panel kept.
  UiDriver::Click(kRegist + "Layout_btn/Button_cancel");
  ASSERT_TRUE(Wait(kLogin));
  Settle();
  service_.Script("/ums/api/login", ScriptedAnswer::With(Reply::Result(false, 403, "password error")).Times(1));
  UiDriver::Type(kLogin + "Swich_page (0)/Input_email/InputField", "someone@example.com");
  UiDriver::Type(kLogin + "Swich_page (0)/Input_password/InputField", "Wrong1234");
  UiDriver::Click(kLogin + "Layout_btn/Button_sure");
  ASSERT_TRUE(Wait(kAlert));
  // The alert is chosen by code 403; the reply's own message, "password error", is not what the
  // player sees.
  EXPECT_EQ(UiDriver::TextOf(kAlert + "Text_info"), "You are not allowed to do this.");
  Settle();
  UiDriver::Click(kAlert + "Button_sure");
  ASSERT_TRUE(WaitGone(kAlert));
  EXPECT_TRUE(Shown(kLogin));
  // Both passwords typed in this test are searched for, the one from the register panel and the
  // one from the refused login.
  EXPECT_EQ(Log().find("Wrong1234"), std::string::npos);
  EXPECT_EQ(Log().find("Abcdefg1"), std::string::npos);
}

// Takes the whole e-mail road: checklist, gallery avatar, verification code, return to the login
// panel with both fields filled, and login. At the end the requests recorded by the service are
// compared with what was entered.
TEST_F(AccountRegisterFlowTest, AnEmailAccountWithAGalleryAvatarIsRegisteredThenLoggedInFromTheFilledLoginPanel) {
  auto gui = Start();
  gui->ShowPanel(UIDefind::UI_LOGIN);
  ASSERT_TRUE(Wait(kLogin));
  Settle();
  UiDriver::Click(kLogin + "Swich_page (0)/Input_email/Button_action");
  ASSERT_TRUE(Wait(kRegist));
  Step();
  EXPECT_TRUE(Component<RightAnim>(kPop + "ui_register(Clone)").alive());
  Settle();
  UiDriver::Type(kRegEmail + "InputField", "new.player@example.com");
  // The password key by key: the rows tick as the rules are met.
  struct Key {
    // Keys accumulate, giving "abcdefgh1B" at the end. The first "a" meets row 2; seven letters
    // change nothing more; the eighth, "h", meets row 0; "1" meets row 3; "B" meets row 1.
    const char* keys;
    const char* rules;
  } keys[] = {{"a", "0010"}, {"bcdefg", "0010"}, {"h", "1010"}, {"1", "1011"}, {"B", "1111"}};
  for (const auto& k : keys) {
    UiDriver::Type(kRegPassword + "InputField", k.keys);
    EXPECT_EQ(Rules(), k.rules) << k.keys;
  }
  ASSERT_TRUE(StepUntil([] { return Line(kRegEmail) == "This account can be used."; })) << Line(kRegEmail);
  UiDriver::Type(kRegConfirm + "InputField", "abcdefgh1B");
  UiDriver::Click(kRegist + "Layout_btn/Button_sure");
  ASSERT_TRUE(Wait(kProfile));
  Settle();
  UiDriver::Type(kProfile + "Input_name/InputField", "Newbie");
  UiDriver::Type(kProfile + "Input_first/InputField", "New");
  UiDriver::Type(kProfile + "Input_last/InputField", "Player");

  // A gallery picture: the picker stand-in answers, the panel uploads it and shows it back.
  plugin_->selectAvatar->SetResponder([](bool camera, const std::string&, bool) -> std::optional<common::SelectAvatar::Pick> {
    // Only the gallery request gets a picture. A camera request gets nothing, so the flow below
    // can succeed only if the panel asked for the gallery.
    if (camera) return std::nullopt;
    return common::SelectAvatar::Pick::Picture(common::SelectAvatar::DefaultPicture());
  });
  UiDriver::Click(kProfile + "Input_avatar");
  const std::string source = kPop + "ui_get_avatar(Clone)/View/";
  ASSERT_TRUE(Wait(source));
  Settle();
  UiDriver::Click(source + "Button_picture");
  ASSERT_TRUE(WaitGone(source)) << Log();
  auto image = Component<engine::ui::Image>(kProfile + "Input_avatar/Image_avatar");
  ASSERT_TRUE(image->sprite().alive());
  EXPECT_EQ(image->sprite()->texture()->width(), 64);
  auto profile = Component<UIProfilePanel>(kPop + "ui_profile(Clone)");
  ASSERT_TRUE(profile->avatarUid().has_value());
  // Copied now because the profile panel is gone by the time the registration request is compared
  // with it.
  const std::string avatar_id = *profile->avatarUid();
  EXPECT_FALSE(avatar_id.empty());

  UiDriver::Click(kProfile + "Layout_btn/Button_sure");
  EnterCode();
  ASSERT_TRUE(StepUntil([] { return Shown(kLogin) && !Shown(kProfile); })) << Log();
  Settle();
  EXPECT_EQ(UiDriver::TextOf(kLogin + "Swich_page (0)/Input_email/InputField"), "new.player@example.com");
  EXPECT_EQ(Component<engine::ui::InputField>(kLogin + "Swich_page (0)/Input_password/InputField")->text(), "abcdefgh1B");
  all_hidden_ = 0;
  UiDriver::Click(kLogin + "Layout_btn/Button_sure");
  ASSERT_TRUE(StepUntil([&] { return ZarnSDK::User()->GetLoginInfo() != nullptr && !Shown(kLogin); })) << Log();
  // The extra frames would let a second hide event arrive, so the count of 1 means exactly once
  // and not merely at least once.
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_EQ(all_hidden_, 1);
  EXPECT_EQ(gui->layers()->layer_pop()->childCount(), 0);

  // Without this flag the loop would pass unnoticed if no registration request had been sent,
  // since its expectations would never run.
  bool registered = false;
  for (const auto& r : service_.Requests())
    if (r.path == "/ums/api/registerByEmail") {
      registered = true;
      EXPECT_EQ(r.Field("avatar_id"), avatar_id);
      EXPECT_EQ(r.Field("user_name"), "Newbie");
      EXPECT_EQ(r.Field("has_marketing"), "1");
    }
  EXPECT_TRUE(registered);
  EXPECT_EQ(Log().find("abcdefgh1B"), std::string::npos);
  EXPECT_EQ(Log().find(account_service::kVerifyCode), std::string::npos);
}

// Registers by phone number with a built-in avatar, is logged in directly, then logs out and
// enters again with the same number and a code.
TEST_F(AccountRegisterFlowTest, APhoneAccountWithABuiltInAvatarIsRegisteredThenLogsInByCode) {
  auto gui = Start();
  gui->ShowPanel(UIDefind::UI_LOGIN);
  ASSERT_TRUE(Wait(kLogin));
  Settle();
  UiDriver::Click(kLogin + "Toggle_group/Toggle (1)");
  UiDriver::Click(kLogin + "Swich_page (1)/Input_phone/Button_action");
  ASSERT_TRUE(Wait(kRegist));
  Settle();
  auto regist = Component<UIRegistPanel>(kPop + "ui_register(Clone)");
  // The register panel opens on the page matching the login panel's toggle, so the phone page is
  // expected here without another tap.
  ASSERT_EQ(regist->CurrentPage(), 1);
  regist->regionSelect()->SetRegionCode(44);
  EXPECT_EQ(UiDriver::TextOf(kRegPhone + "Dropdown/Label"), "+44");
  UiDriver::Type(kRegPhone + "InputField", "7700900123");
  UiDriver::Click(kRegist + "Layout_btn/Button_sure");  // leaving the number checks it first
  ASSERT_TRUE(Wait(kProfile)) << Line(kRegPhone);
  Settle();

  UiDriver::Click(kProfile + "Input_avatar");
  const std::string source = kPop + "ui_get_avatar(Clone)/View/";
  const std::string grid = kPop + "ui_choose_avatar(Clone)/View/";
  ASSERT_TRUE(Wait(source));
  Settle();
  UiDriver::Click(source + "Button_buildin");
  ASSERT_TRUE(Wait(grid));
  Settle();
  // Box numbers count from 0 and avatar ids from 1: Box_avatar (2) in the first item gives avatar
  // "3" and the sprite icon_avatar_3.
  UiDriver::Click(grid + "Scroll View/Avatart_content/Box_item (0)/Box_avatar (2)");
  UiDriver::Click(grid + "Layout_btn/Button_sure");
  // One confirmation closes both the grid and the source panel beneath it.
  ASSERT_TRUE(StepUntil([&] { return !Shown(grid) && !Shown(source); }));
  EXPECT_EQ(Component<UIProfilePanel>(kPop + "ui_profile(Clone)")->avatarUid(), "3");
  EXPECT_NE(UiDriver::Dump(kProfile + "Input_avatar/Image_avatar").find("sprite=icon_avatar_3"), std::string::npos);

  all_hidden_ = 0;
  UiDriver::Click(kProfile + "Layout_btn/Button_sure");
  EnterCode();
  ASSERT_TRUE(StepUntil([&] { return ZarnSDK::User()->GetLoginInfo() != nullptr && !Shown(kProfile); })) << Log();
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_EQ(all_hidden_, 1);
  bool registered = false;
  for (const auto& r : service_.Requests())
    if (r.path == "/ums/api/registerByMobile") {
      registered = true;
      // The number travels as region code, hyphen and typed digits: 44 and 7700900123 become
      // "44-7700900123".
      EXPECT_EQ(r.Field("phone_number"), "44-7700900123");
      EXPECT_EQ(r.Field("avatar_id"), "3");
    }
  EXPECT_TRUE(registered);

  // Logged out, the same number logs in by a code.
  ZarnSDK::User()->Logout();
  gui->ShowPanel(UIDefind::UI_LOGIN);
  ASSERT_TRUE(Wait(kLogin));
  Settle();
  UiDriver::Click(kLogin + "Toggle_group/Toggle (1)");
  // The login panel has a region selector of its own, so the code is set here too; the number must
  // match the one registered under 44.
  Component<UILoginPanel>(kPop + "ui_login(Clone)")->regionSelect()->SetRegionCode(44);
  UiDriver::Type(kLogin + "Swich_page (1)/Input_phone/InputField", "7700900123");
  UiDriver::Click(kLogin + "Layout_btn/Button_sure");
  EnterCode();
  ASSERT_TRUE(StepUntil([&] { return ZarnSDK::User()->GetLoginInfo() != nullptr && !Shown(kLogin); })) << Log();
  EXPECT_EQ(Log().find(account_service::kVerifyCode), std::string::npos);
}

}  // namespace
}  // namespace com::zarn::sdk
