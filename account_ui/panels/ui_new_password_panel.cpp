/*
 * Backs the two screens on which a player types a new password twice. A shared base finds the two
 * fields on Awake, feeds the rule checklist as the password changes and watches the repeat field;
 * the derived panels add their submit checks and join the user manager's result event. A click on
 * sure runs the checks in a fixed order and either marks the first failure and shakes, or sends
 * the request. The answer comes back later through the joined event, and a success hides the panel
 * and shows an alert. The event is left again in OnDestroy.
 */
#include "account_ui/panels/ui_new_password_panel.h"

#include "account_ui/manager/ui_utils.h"
#include "account_ui/manager/zarn_gui.h"
#include "base/type_name.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/client_helper.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

using engine::Delegate;

namespace {

using ResultDelegate = UserManager::ResultEvent::Handler;
using TextDelegate = Delegate<void(const std::string&)>;

// A missing frame or a dead input reads as empty text, so the submit checks treat it like a field
// left blank.
std::string TextOf(const std::shared_ptr<FrameInput>& p_frame) {
  return p_frame && p_frame->Input().alive() ? p_frame->Input()->text() : std::string();
}

}  // namespace

// ---- UIPasswordPanelBase ----

void UIPasswordPanelBase::Awake() {
  UIQueuePanel::Awake();
  auto self = engine::RefTo(this);
  __input_pwd1 = FrameInput::Create(transform(), "Input_password");
  __input_pwd2 = FrameInput::Create(transform(), "Input_repassword");
  // typeid on the dereferenced this gives the runtime type, so the warning names the derived panel
  // and not this base.
  if (!__input_pwd1) engine::Log::Warning("ZarnSDK.GUI." + base::SimpleTypeName(typeid(*this)) + ": Input_password missing.");
  if (!__input_pwd2) engine::Log::Warning("ZarnSDK.GUI." + base::SimpleTypeName(typeid(*this)) + ": Input_repassword missing.");
  if (__input_pwd1) {
    // Created only when the password frame was found, which is why the change handler tests the
    // pointer first.
    __rule_list = std::make_unique<PasswordChecklist>(__input_pwd1->Root());
    if (__input_pwd1->Input().alive())
      __input_pwd1->Input()->onValueChanged().AddListener(TextDelegate::Bind(self, &UIPasswordPanelBase::OnPasswordValueChangedHandler));
  }
  __confirm = ConfirmCheck(__input_pwd1, __input_pwd2);
  if (__input_pwd2 && __input_pwd2->Input().alive())
    __input_pwd2->Input()->onEndEdit().AddListener(TextDelegate::Bind(self, &UIPasswordPanelBase::OnRePasswordEndEditHandler));
  InitOperateButton();
}

void UIPasswordPanelBase::OnDestroy() { UIQueuePanel::OnDestroy(); }

void UIPasswordPanelBase::OnPasswordValueChangedHandler(const std::string& p_text) {
  if (__rule_list) __rule_list->Check(p_text);
}

// EndEdit stands first in the condition, so it runs at the end of every edit, even once the flag
// is set. The flag keeps a second change listener from being added.
void UIPasswordPanelBase::OnRePasswordEndEditHandler(const std::string& p_text) {
  if (!__confirm.EndEdit(p_text) || __repass_changed_event) return;
  __repass_changed_event = true;
  if (__input_pwd2 && __input_pwd2->Input().alive())
    __input_pwd2->Input()->onValueChanged().AddListener(TextDelegate::Bind(engine::RefTo(this), &UIPasswordPanelBase::OnRePasswordValueChangedHandler));
}

void UIPasswordPanelBase::OnRePasswordValueChangedHandler(const std::string& p_text) { __confirm.ValueChanged(p_text); }

std::string UIPasswordPanelBase::Password() const { return TextOf(__input_pwd1); }
std::string UIPasswordPanelBase::RePassword() const { return TextOf(__input_pwd2); }

void UIPasswordPanelBase::Warn(const std::shared_ptr<FrameInput>& p_frame, const char* p_key) {
  if (p_frame) p_frame->SetWarnText(GetText(p_key), true);
}

// The false hides the alert's cancel button, and the null callback means nothing follows its
// closing.
void UIPasswordPanelBase::Alert(const char* p_key) {
  if (auto gui = ZarnGUI::Instance(); gui.alive()) gui->ShowAlert(GetText(p_key), false, nullptr);
}

// ---- UINewPasswordPanel ----

void UINewPasswordPanel::Awake() {
  UIPasswordPanelBase::Awake();
  if (auto user = ZarnSDK::User()) {
    user->OnFindBackPasswordResult += ResultDelegate::Bind(engine::RefTo(this), &UINewPasswordPanel::OnFindBackPasswordResultHandler);
    // Remembers that the handler was added, so OnDestroy removes it only in that case.
    __user_joined = true;
  }
}

void UINewPasswordPanel::OnDestroy() {
  UIPasswordPanelBase::OnDestroy();
  if (!__user_joined) return;
  __user_joined = false;
  if (auto user = ZarnSDK::User())
    user->OnFindBackPasswordResult -= ResultDelegate::Bind(engine::RefTo(this), &UINewPasswordPanel::OnFindBackPasswordResultHandler);
}

// The first failing check wins: empty, then different, then badly formed. So "abc" with "abd" is
// told of the difference, and "abc" twice of the format.
void UINewPasswordPanel::OnClickSureHandler() {
  const std::string password = Password();
  if (password.empty()) Warn(__input_pwd1, "TxInPwd");
  else if (password != RePassword()) Warn(__input_pwd2, "TxDifPwd");
  else if (!ClientHelper::IsPassword(password)) Warn(__input_pwd1, "TxPwdErr");
  else {
    if (auto user = ZarnSDK::User()) user->FindBackPassword(password);
    // Leaves before the shake below, which is for rejected input.
    return;
  }
  ShowShake();
}

void UINewPasswordPanel::OnFindBackPasswordResultHandler(const std::shared_ptr<ResultInfo>& p_info) {
  auto gui = ZarnGUI::Instance();
  // A failed or missing result leaves the panel open, so the player can submit again.
  if (!gui.alive() || !p_info || !p_info->success) return;
  HidePanel();
  // Whatever the answer, a fresh login panel: no back stack to return through.
  gui->ShowAlert(GetText("TxFindPwdSucc"), false, [](bool) {
    // The manager is looked up again because this runs when the alert is answered, by which time
    // the earlier reference may be dead.
    if (auto g = ZarnGUI::Instance(); g.alive()) g->ShowPanel(UIDefind::UI_LOGIN);
  });
}

// ---- UIResetPasswordPanel ----

void UIResetPasswordPanel::Awake() {
  UIPasswordPanelBase::Awake();
  auto self = engine::RefTo(this);
  __input_current = FrameInput::Create(transform(), "Input_current");
  if (!__input_current) engine::Log::Warning("ZarnSDK.GUI.UIResetPasswordPanel: Input_current missing.");
  else if (__input_current->Input().alive())
    __input_current->Input()->onEndEdit().AddListener(TextDelegate::Bind(self, &UIResetPasswordPanel::OnPasswordEndEditHandler));
  if (auto user = ZarnSDK::User()) {
    user->OnResetPasswordResult += ResultDelegate::Bind(self, &UIResetPasswordPanel::OnResetPasswordResultHandler);
    __user_joined = true;
  }
}

void UIResetPasswordPanel::OnDestroy() {
  UIPasswordPanelBase::OnDestroy();
  if (!__user_joined) return;
  __user_joined = false;
  if (auto user = ZarnSDK::User())
    user->OnResetPasswordResult -= ResultDelegate::Bind(engine::RefTo(this), &UIResetPasswordPanel::OnResetPasswordResultHandler);
}

// Empty text gets no warning here, in line with the submit check, which also accepts an empty
// current password.
void UIResetPasswordPanel::OnPasswordEndEditHandler(const std::string& p_text) {
  if (!p_text.empty() && !ClientHelper::IsPassword(p_text)) Warn(__input_current, "TxPwdErr");
}

// The current password is judged first, and only if something was typed. The new one then passes
// the empty, repeat and format checks before it is compared with the current one. With "Secret123"
// in all three fields just that last check fails. An empty current password can't match there,
// since the new one is known to be non-empty.
void UIResetPasswordPanel::OnClickSureHandler() {
  const std::string current = TextOf(__input_current);
  const std::string password = Password();
  if (!current.empty() && !ClientHelper::IsPassword(current)) {
    Warn(__input_current, "TxPwdErr");
  } else if (password.empty()) {
    // The alert carries the message in this branch, so the field gets the error look without a
    // warning text.
    if (__input_pwd1 && __input_pwd1->Input().alive()) __input_pwd1->Input()->SetErrorMode(true);
    Alert("TxInPwd");
  } else if (password != RePassword()) {
    Warn(__input_pwd2, "TxDifPwd");
  } else if (!ClientHelper::IsPassword(password)) {
    Alert("TxPwdErr");
  } else if (password == current) {
    Alert("TxSamePwd");
  } else {
    // An empty current password is sent as it is: the service decides.
    if (auto user = ZarnSDK::User()) user->ResetPassword(password, current);
    return;
  }
  SubmitShake();
}

void UIResetPasswordPanel::OnResetPasswordResultHandler(const std::shared_ptr<ResultInfo>& p_info) {
  if (!p_info || !p_info->success) return;
  auto gui = ZarnGUI::Instance();
  if (!gui.alive()) return;
  HidePanel();
  // No callback follows, unlike the recovery panel, which goes on to the login panel.
  gui->ShowAlert(GetText("TxPwdResetSucc"), false, nullptr);
}

}  // namespace com::zarn::sdk
