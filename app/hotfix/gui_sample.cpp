// The account interface in game: after the account road the sample opens the in-game interface,
// tries to log in with a wrong password, logs the service's alert as the screen shows it and
// confirms it by a tap on its button.
#include <string>

#include "account_ui/manager/zarn_gui.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/routine.h"
#include "engine/ui/ui_driver.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_sdk.h"

namespace hotfix_sample {

engine::Routine RunGuiSample(std::string email, float timeout) {
  using com::zarn::sdk::ZarnGUI;
  using com::zarn::sdk::ZarnSDK;
  using engine::ui::UiDriver;
  auto gui = ZarnGUI::CreateInGame(1000);
  auto user = ZarnSDK::User();
  if (!gui.alive() || !user) {
    engine::Log::Info("HotFixPanle: no account interface");
    co_return;
  }
  const std::string alert = "ZarnGUI(Clone)/View_main/Layer_top/ui_alert(Clone)";
  if (!user->LoginEmail(email, "Wrong2468")) {
    engine::Log::Info("HotFixPanle: wrong password not sent");
    co_return;
  }
  double deadline = engine::Time::realtimeSinceStartupAsDouble() + timeout;
  engine::WaitUntil shown([alert, deadline] {
    return UiDriver::Find(alert).alive() || engine::Time::realtimeSinceStartupAsDouble() > deadline;
  });
  co_await shown;
  if (!UiDriver::Find(alert).alive()) {
    engine::Log::Info("HotFixPanle: no alert for the wrong password");
    co_return;
  }
  co_await engine::WaitSeconds{0.5f};  // the alert has popped in
  engine::Log::Info("HotFixPanle: alert on screen\n" + UiDriver::Dump(alert));
  std::string who = UiDriver::Click(alert + "/View/Button_sure");
  co_await engine::NextFrame{};
  engine::Log::Info("HotFixPanle: alert confirmed by " + who + (UiDriver::Find(alert).alive() ? ", still open" : ", closed"));
  ZarnGUI::Destroy();
}

}  // namespace hotfix_sample
