/*
 * Ties the confirmation button to the account manager: the click asks for the deletion, and the
 * interface changes when a successful result arrives through the event joined in Awake.
 */
#include "account_ui/panels/ui_delete_panel.h"

#include "account_ui/manager/zarn_gui.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

using engine::Delegate;
using engine::Ref;

namespace {
using ResultDelegate = Delegate<void(const std::shared_ptr<ResultInfo>&)>;
}

void UIDeletePanel::Awake() {
  UIPanel::Awake();
  InitOperateButton();
  if (auto user = ZarnSDK::User()) {
    user->OnDeleteResult += ResultDelegate::Bind(engine::RefTo(this), &UIDeletePanel::OnDeleteResultHandler);
    __subscribed = true;
  }
}

void UIDeletePanel::OnDestroy() {
  UIPanel::OnDestroy();
  // The flag pairs the removal with the join in Awake, so a panel that found no user then has
  // nothing to leave.
  if (!__subscribed) return;
  __subscribed = false;
  if (auto user = ZarnSDK::User()) user->OnDeleteResult -= ResultDelegate::Bind(engine::RefTo(this), &UIDeletePanel::OnDeleteResultHandler);
}

Ref<ShowAnim> UIDeletePanel::GetShowAnim() { return gameObject()->AddComponent<PopAnim>(); }

void UIDeletePanel::OnClickSureHandler() {
  if (auto user = ZarnSDK::User()) user->DeleteAccount();
}

void UIDeletePanel::OnDeleteResultHandler(const std::shared_ptr<ResultInfo>& p_info) {
  // A failed result leaves the panel open for another try.
  if (IsDestroyed() || !p_info || !p_info->success) return;
  auto gui = ZarnGUI::Instance();
  if (!gui.alive()) return;
  // Taken before HideAllPanel closes this panel; the steps after that use just the locals gui and
  // text.
  const std::string text = GetText("TxDetSuccess");
  gui->HideAllPanel();
  gui->SetLoginMode();
  gui->ShowAlert(text, false, nullptr);
}

}  // namespace com::zarn::sdk
