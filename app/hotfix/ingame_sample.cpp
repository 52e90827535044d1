// The in-game account road through the interface, tapped and typed like a player would: the
// in-game interface with its account view, a phone bound by code from the bind list, the three
// security questions set, the password changed and the account deleted. One "HotFixPanle:
// <step> done" (or "failed") line per step; the typed passwords, codes and answers never reach
// the log, and no panel that holds one is dumped.
#include <memory>
#include <string>

#include "account_ui/manager/ui_utils.h"
#include "account_ui/manager/zarn_gui.h"
#include "app/hotfix/screen_waits.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/routine.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_driver.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_sdk.h"

namespace hotfix_sample {

namespace {

using com::zarn::sdk::ResultInfo;
using com::zarn::sdk::ZarnGUI;
using com::zarn::sdk::ZarnSDK;
using engine::ui::UiDriver;

const std::string kMain = "ZarnGUI(Clone)/View_main/";
const std::string kPopup = kMain + "Layer_popup/";
const std::string kView = kMain + "view_ingame(Clone)";
const std::string kAlert = kMain + "Layer_top/ui_alert(Clone)";
const std::string kBind = kPopup + "ui_bind(Clone)/View";
const std::string kPhone = kPopup + "ui_bind_phone(Clone)/View";
const std::string kVerify = kPopup + "ui_verify(Clone)/View";
const std::string kQuest = kPopup + "ui_quest_update(Clone)/View";
const std::string kReset = kPopup + "ui_reset_password(Clone)/View";
const std::string kDelete = kPopup + "ui_delete(Clone)/View";
const std::string kNumber = "7700900456";
const char* const kAnswers[] = {"Bluebird", "Harbour", "Lantern"};

void Report(const std::string& name, bool ok) { engine::Log::Info("HotFixPanle: " + name + (ok ? " done" : " failed")); }

bool ValidLogin() {
  auto user = ZarnSDK::User();
  auto login = user ? user->GetLoginInfo() : nullptr;
  return login && login->IsValid();
}

void Fill(const std::string& field, const std::string& text) {
  auto input = UiDriver::Find(field);
  if (!input.alive()) return;
  if (auto f = input->GetComponent<engine::ui::InputField>(); f.alive()) f->set_text("");
  UiDriver::Type(field, text);
}

// The drop-down's option of the dialling code, or -1.
int RegionIndex(const std::string& dropdown, const std::string& text) {
  auto obj = UiDriver::Find(dropdown);
  auto select = obj.alive() ? obj->GetComponent<engine::ui::Dropdown>() : engine::Ref<engine::ui::Dropdown>();
  if (!select.alive()) return -1;
  for (size_t i = 0; i < select->options().size(); ++i)
    if (select->options()[i].text == text) return static_cast<int>(i);
  return -1;
}

// Taps the open list's item of that option.
void TapRegionItem(int index, const std::string& text) {
  auto root = UiDriver::Find("ZarnGUI(Clone)");
  if (!root.alive()) return;
  auto item = com::zarn::sdk::UIUtils::GetChild(root->transform(), "Item " + std::to_string(index) + ": " + text);
  if (item.alive()) UiDriver::ClickAt(UiDriver::CenterOf(*item->gameObject()));
}

int RegionValue(const std::string& dropdown) {
  auto obj = UiDriver::Find(dropdown);
  auto select = obj.alive() ? obj->GetComponent<engine::ui::Dropdown>() : engine::Ref<engine::ui::Dropdown>();
  return select.alive() ? select->value() : -1;
}

}  // namespace

engine::Routine RunInGameSample(std::string email, std::string password, std::string code, float timeout) {
  auto user = ZarnSDK::User();
  auto gui = ZarnGUI::CreateInGame(1000);
  if (!gui.alive() || !user) {
    engine::Log::Info("HotFixPanle: no account interface");
    co_return;
  }
  auto idle = [user] { return !user->IsBusying(); };

  // The account view, shown once the interface has its translations.
  gui->ShowTest();
  {
    auto wait = Until([] { return UiDriver::Find(kView).alive(); }, timeout);
    co_await std::move(wait);
  }
  Report("in-game view", UiDriver::Find(kView).alive());
  if (!UiDriver::Find(kView).alive()) co_return;
  if (!ValidLogin() && user->LoginEmail(email, password)) {
    auto wait = Until(idle, timeout);
    co_await std::move(wait);
  }

  // A phone bound from the bind list: region, number, then the code typed into its panel.
  UiDriver::Click(kView + "/View/Button_bind");
  co_await Shown(kBind, timeout);
  const std::string phone_row = kBind + "/Layout_button/Bind (2)";
  bool bound = false;
  if (Visible(phone_row)) {
    UiDriver::Click(phone_row);
    co_await Shown(kPhone, timeout);
    // The region: the drop-down opened by a tap, then its "+44" item tapped.
    const std::string dropdown = kPhone + "/Input_phone/Dropdown";
    const int region = Visible(kPhone) ? RegionIndex(dropdown, "+44") : -1;
    if (region >= 0) {
      UiDriver::Click(dropdown);
      co_await engine::NextFrame{};
      TapRegionItem(region, "+44");
      co_await engine::NextFrame{};
    }
    if (region >= 0 && RegionValue(dropdown) == region) {
      Fill(kPhone + "/Input_phone/InputField", kNumber);
      UiDriver::Click(kPhone + "/Layout_btn/Button_sure");
      co_await Shown(kVerify, timeout);
      if (Visible(kVerify)) {
        UiDriver::Type(kVerify + "/Input_verify/InputField", code);
        UiDriver::Click(kVerify + "/Layout_btn/Button_sure");
        {
          auto wait = Until([] { return !UiDriver::Find(kPhone).alive() && Visible(kBind); }, timeout);
          co_await std::move(wait);
        }
        auto login = user->GetLoginInfo();
        auto info = login ? login->GetUserInfo() : nullptr;
        bound = info && info->idd == 44 && info->phone_number == kNumber;
      }
    }
  }
  Report("phone bind", bound);

  // The three security questions, from the bind list.
  bool saved = false;
  if (Visible(kBind)) {
    auto result = std::make_shared<int>(0);
    engine::Event<void(const std::shared_ptr<ResultInfo>&)>::Handler on_result =
        [result](const std::shared_ptr<ResultInfo>& r) { *result = r && r->success ? 1 : -1; };
    user->OnConfirmQuestionResult += on_result;
    UiDriver::Click(kBind + "/Layout_button/Button_security");
    co_await Shown(kQuest, timeout);
    if (Visible(kQuest)) {
      for (int i = 0; i < 3; ++i) Fill(kQuest + "/View_quest/Input_quest (" + std::to_string(i + 1) + ")/InputField", kAnswers[i]);
      UiDriver::Click(kQuest + "/Layout_btn/Button_sure");
      {
        auto wait = Until([result] { return *result != 0; }, timeout);
        co_await std::move(wait);
      }
    }
    user->OnConfirmQuestionResult -= on_result;
    saved = *result == 1;
  }
  Report("questions", saved);
  gui->HideAllPanel();
  co_await engine::NextFrame{};

  // The password change from the view's button.
  auto changed = std::make_shared<int>(0);
  engine::Event<void(const std::shared_ptr<ResultInfo>&)>::Handler on_reset =
      [changed](const std::shared_ptr<ResultInfo>& r) { *changed = r && r->success ? 1 : -1; };
  user->OnResetPasswordResult += on_reset;
  UiDriver::Click(kView + "/View/Button_pwd_reset");
  co_await Shown(kReset, timeout);
  if (Visible(kReset)) {
    const std::string next = password + "x";
    Fill(kReset + "/Input_current/InputField", password);
    Fill(kReset + "/Input_password/InputField", next);
    Fill(kReset + "/Input_repassword/InputField", next);
    UiDriver::Click(kReset + "/Layout_btn/Button_sure");
    {
      auto wait = Until([changed] { return *changed != 0; }, timeout);
      co_await std::move(wait);
    }
  }
  user->OnResetPasswordResult -= on_reset;
  Report("password change", *changed == 1);
  co_await Shown(kAlert, 2);
  if (Visible(kAlert)) {
    engine::Log::Info("HotFixPanle: " + UiDriver::TextOf(kAlert + "/View/Text_info"));
    UiDriver::Click(kAlert + "/View/Button_sure");
    co_await engine::NextFrame{};
  }

  // The deletion from the view's button: the interface goes back to login mode.
  UiDriver::Click(kView + "/View/Button_delete");
  co_await Shown(kDelete, timeout);
  bool deleted = false;
  if (Visible(kDelete)) {
    UiDriver::Click(kDelete + "/Layout_btn/Button_sure");
    {
      auto wait = Until([gui] { return !gui.alive() || gui->GetMode() == com::zarn::sdk::CallMode::Login; }, timeout);
      co_await std::move(wait);
    }
    deleted = gui.alive() && gui->GetMode() == com::zarn::sdk::CallMode::Login && !ValidLogin();
    co_await Shown(kAlert, 2);
    if (Visible(kAlert)) engine::Log::Info("HotFixPanle: " + UiDriver::TextOf(kAlert + "/View/Text_info"));
  }
  Report("deletion", deleted);
  ZarnGUI::Destroy();
  co_await engine::NextFrame{};
}

}  // namespace hotfix_sample
