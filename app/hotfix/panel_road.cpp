// The account interface's panel road in game: a fresh account registered through the panels
// (address, password twice, profile with a built-in avatar, the service's code), the login panel
// the registration opens filled in, a wrong password typed over it (its alert logged as shown and
// confirmed), then the right one. The password and the code are typed, never logged.
#include <string>

#include "account_ui/manager/zarn_gui.h"
#include "app/hotfix/screen_waits.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/routine.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_driver.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"

namespace hotfix_sample {

namespace {

using engine::ui::UiDriver;

// This one must stay first, since the paths below are built from it and globals in one source are
// initialised from top to bottom. They all end with a slash so that a child's name can be appended
// directly.
const std::string kPop = "ZarnGUI(Clone)/View_main/Layer_popup/";
const std::string kLogin = kPop + "ui_login(Clone)/View/";
const std::string kRegist = kPop + "ui_register(Clone)/View/";
const std::string kProfile = kPop + "ui_profile(Clone)/View/";
const std::string kSource = kPop + "ui_get_avatar(Clone)/View/";
const std::string kGrid = kPop + "ui_choose_avatar(Clone)/View/";
const std::string kVerify = kPop + "ui_verify(Clone)/View/";
// The alert sits in the top layer, not among the popups, so it does not build on kPop.
const std::string kAlert = "ZarnGUI(Clone)/View_main/Layer_top/ui_alert(Clone)/View/";

// Whether the object exists (closed panels are destroyed).
bool Alive(const std::string& path) { return UiDriver::Find(path).alive(); }

}  // namespace

// Every step taps or types, waits for the panel that should follow, then checks that it is there,
// because a wait also ends on timeout. The first missing panel ends the road with its name in the
// log.
engine::Routine RunPanelRoad(float timeout, std::string code) {
  using com::zarn::sdk::ZarnGUI;
  using com::zarn::sdk::ZarnSDK;
  auto user = ZarnSDK::User();
  auto config = ZarnSDK::Config();
  auto gui = ZarnGUI::CreateInGame(1000);
  if (!gui.alive() || !user || !config) {
    engine::Log::Info("HotFixPanle: panel road failed at the account interface");
    co_return;
  }
  // Drops the session left by an earlier sample, so that the login info checked at the end can
  // only come from this road.
  user->Logout();
  // The config is shared with the rest of the SDK, so the old choice is kept and put back on both
  // ways out: in fail and before the final "done".
  const auto next = config->NextOnRegistDone;
  config->NextOnRegistDone = com::zarn::sdk::NextOnRegisterFinish::ShowLogin;
  const std::string email = "panel" + std::to_string(engine::Clock::UnixMilliseconds()) + "@example.com";
  const std::string password = "Panel2468a";
  // It captures this routine's locals by reference, which works because they live as long as the
  // routine does. It cannot end the routine itself, so each call is followed by co_return. A new
  // exit after this point has to go through it too, or the changed setting stays.
  auto fail = [&](const std::string& where) {
    config->NextOnRegistDone = next;
    engine::Log::Info("HotFixPanle: panel road failed at " + where);
    ZarnGUI::Destroy();
  };

  gui->ShowPanel(com::zarn::sdk::UIDefind::UI_LOGIN);
  co_await Shown(kLogin, timeout);
  if (!Visible(kLogin)) {
    fail("the login panel");
    co_return;
  }
  UiDriver::Click(kLogin + "Swich_page (0)/Input_email/Button_action");
  co_await Shown(kRegist, timeout);
  if (!Visible(kRegist)) {
    fail("the registration panel");
    co_return;
  }
  UiDriver::Type(kRegist + "Swich_page (0)/Input_email/InputField", email);
  UiDriver::Type(kRegist + "Swich_page (0)/Input_password/InputField", password);
  UiDriver::Type(kRegist + "Swich_page (0)/Input_repassword/InputField", password);
  const std::string line = kRegist + "Swich_page (0)/Input_email/Text_warn";
  {
    // A timeout here does not fail the road: the text is logged as it stands, and the wait for the
    // profile panel decides whether the form was accepted.
    auto until = Until([line] { return UiDriver::Find(line)->activeInHierarchy(); }, timeout);  // named: see engine/routine.h
    co_await std::move(until);
  }
  engine::Log::Info("HotFixPanle: address check: " + UiDriver::TextOf(line));
  UiDriver::Click(kRegist + "Layout_btn/Button_sure");
  co_await Shown(kProfile, timeout);
  if (!Visible(kProfile)) {
    fail("the profile panel");
    co_return;
  }
  UiDriver::Type(kProfile + "Input_name/InputField", "Panel player");
  UiDriver::Click(kProfile + "Input_avatar");
  co_await Shown(kSource, timeout);
  if (!Visible(kSource)) {
    fail("the avatar source panel");
    co_return;
  }
  UiDriver::Click(kSource + "Button_buildin");
  co_await Shown(kGrid, timeout);
  if (!Visible(kGrid)) {
    fail("the avatar grid");
    co_return;
  }
  UiDriver::Click(kGrid + "Scroll View/Avatart_content/Box_item (0)/Box_avatar (2)");  // id 3
  UiDriver::Click(kGrid + "Layout_btn/Button_sure");
  {
    // Both avatar panels have to be gone, as they lie over the profile whose picture is dumped and
    // whose button is tapped next.
    auto until = Until([] { return !Alive(kGrid) && !Alive(kSource); }, timeout);  // named: see engine/routine.h
    co_await std::move(until);
  }
  engine::Log::Info("HotFixPanle: avatar chosen\n" + UiDriver::Dump(kProfile + "Input_avatar"));
  UiDriver::Click(kProfile + "Layout_btn/Button_sure");
  co_await Shown(kVerify, timeout);
  if (!Visible(kVerify)) {
    fail("the verification panel");
    co_return;
  }
  UiDriver::Type(kVerify + "Input_verify/InputField", code);
  UiDriver::Click(kVerify + "Layout_btn/Button_sure");
  {
    // Waits for the change of panels to be complete: the login panel open and the profile closed.
    auto until = Until([] { return Alive(kLogin) && !Alive(kProfile); }, timeout);  // named: see engine/routine.h
    co_await std::move(until);
  }
  if (!Alive(kLogin)) {
    fail("the login panel after the registration");
    co_return;
  }
  co_await engine::WaitSeconds{0.6f};  // the entrance animation
  engine::Log::Info("HotFixPanle: login panel filled with " + UiDriver::TextOf(kLogin + "Swich_page (0)/Input_email/InputField"));
  const std::string field = kLogin + "Swich_page (0)/Input_password/InputField";
  // The panel opens already filled in, so the field is emptied before the wrong password is typed.
  UiDriver::Find(field)->GetComponent<engine::ui::InputField>()->set_text("");
  UiDriver::Type(field, "Wrong1357a");
  UiDriver::Click(kLogin + "Layout_btn/Button_sure");
  co_await Shown(kAlert, timeout);
  if (!Visible(kAlert)) {
    fail("the wrong password's alert");
    co_return;
  }
  engine::Log::Info("HotFixPanle: panel alert on screen\n" + UiDriver::Dump(kAlert));
  UiDriver::Click(kAlert + "Button_sure");
  // One frame for the alert to react to the tap before the field under it is used again.
  co_await engine::NextFrame{};
  // Emptied again so that nothing of the wrong attempt stays in front of the right password.
  UiDriver::Find(field)->GetComponent<engine::ui::InputField>()->set_text("");
  UiDriver::Type(field, password);
  UiDriver::Click(kLogin + "Layout_btn/Button_sure");
  {
    // The login panel closing is the sign of success, since a refused login leaves it open under
    // an alert.
    auto until = Until([] { return !Alive(kLogin); }, timeout);  // named: see engine/routine.h
    co_await std::move(until);
  }
  // A closed panel alone does not prove a login, so the user must hold login info as well.
  if (Alive(kLogin) || !user->GetLoginInfo()) {
    fail("the login with the right password");
    co_return;
  }
  // The successful end does not pass through fail, so the setting is put back here.
  config->NextOnRegistDone = next;
  engine::Log::Info("HotFixPanle: panel road done");
  ZarnGUI::Destroy();
}

}  // namespace hotfix_sample
