// The in-game account road through the interface: the in-game interface with its account view,
// then the password change typed into its panel like a player would. One "HotFixPanle: <step>
// done" (or "failed") line per step; the typed passwords never reach the log, and no panel that
// holds one is dumped.
#include <memory>
#include <string>

#include "account_ui/manager/zarn_gui.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/routine.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_driver.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_sdk.h"

namespace hotfix_sample {

namespace {

using com::zarn::sdk::ZarnGUI;
using com::zarn::sdk::ZarnSDK;
using engine::ui::UiDriver;

const std::string kMain = "ZarnGUI(Clone)/View_main/";
const std::string kView = kMain + "view_ingame(Clone)";
const std::string kReset = kMain + "Layer_popup/ui_reset_password(Clone)/View";
const std::string kAlert = kMain + "Layer_top/ui_alert(Clone)";

void Step(const std::string& name, bool ok) { engine::Log::Info("HotFixPanle: " + name + (ok ? " done" : " failed")); }

bool ValidLogin() {
  auto user = ZarnSDK::User();
  auto login = user ? user->GetLoginInfo() : nullptr;
  return login && login->IsValid();
}

void Fill(const std::string& field, const std::string& text) {
  if (auto input = UiDriver::Find(field); input.alive()) {
    if (auto f = input->GetComponent<engine::ui::InputField>(); f.alive()) f->set_text("");
    UiDriver::Type(field, text);
  }
}

}  // namespace

engine::Routine RunInGameSample(std::string email, std::string password, float timeout) {
  auto user = ZarnSDK::User();
  auto gui = ZarnGUI::CreateInGame(1000);
  if (!gui.alive() || !user) {
    engine::Log::Info("HotFixPanle: no account interface");
    co_return;
  }
  auto deadline = [timeout] {
    const double at = engine::Time::realtimeSinceStartupAsDouble() + timeout;
    return [at] { return engine::Time::realtimeSinceStartupAsDouble() > at; };
  };

  // The account view: shown once the interface has its translations.
  gui->ShowTest();
  auto late = deadline();
  engine::WaitUntil viewed([late] { return UiDriver::Find(kView).alive() || late(); });
  co_await viewed;
  const bool view_ok = UiDriver::Find(kView).alive();
  Step("in-game view", view_ok);
  if (!view_ok) co_return;

  // The password change needs the account logged in.
  if (!ValidLogin() && user->LoginEmail(email, password)) {
    auto late_login = deadline();
    engine::WaitUntil logged([user, late_login] { return !user->IsBusying() || late_login(); });
    co_await logged;
  }
  auto result = std::make_shared<int>(0);  // 0: none yet, 1: success, -1: failure
  engine::Event<void(const std::shared_ptr<com::zarn::sdk::ResultInfo>&)>::Handler on_result =
      [result](const std::shared_ptr<com::zarn::sdk::ResultInfo>& r) { *result = r && r->success ? 1 : -1; };
  user->OnResetPasswordResult += on_result;
  UiDriver::Click(kView + "/View/Button_pwd_reset");
  auto late_panel = deadline();
  engine::WaitUntil opened([late_panel] { return UiDriver::Find(kReset).alive() || late_panel(); });
  co_await opened;
  if (UiDriver::Find(kReset).alive()) {
    co_await engine::WaitSeconds{0.5f};  // the panel has dropped in
    const std::string changed = password + "x";
    Fill(kReset + "/Input_current/InputField", password);
    Fill(kReset + "/Input_password/InputField", changed);
    Fill(kReset + "/Input_repassword/InputField", changed);
    UiDriver::Click(kReset + "/Layout_btn/Button_sure");
    auto late_result = deadline();
    engine::WaitUntil answered([result, late_result] { return *result != 0 || late_result(); });
    co_await answered;
  }
  user->OnResetPasswordResult -= on_result;
  Step("password change", *result == 1);
  if (UiDriver::Find(kAlert).alive()) {
    co_await engine::WaitSeconds{0.5f};
    engine::Log::Info("HotFixPanle: " + UiDriver::TextOf(kAlert + "/View/Text_info"));
    UiDriver::Click(kAlert + "/View/Button_sure");
    co_await engine::NextFrame{};
  }
  ZarnGUI::Destroy();
  co_await engine::NextFrame{};
}

}  // namespace hotfix_sample
