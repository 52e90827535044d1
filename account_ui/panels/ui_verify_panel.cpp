/*
 * Drives the entry of a verification code against the account client, reached through
 * ZarnSDK::User(). Awake finds the widgets and subscribes to the client's results, SetInfo then
 * fills in the address and the hold, and Update counts that hold down until a resend is offered.
 * Clicks turn into requests to the client, and its answers come back through the subscribed
 * handlers, which restart the countdown, warn on the field or hide the panel. The seconds left and
 * the time gathered toward the next tick are the state these paths share, so both are set together
 * whenever a countdown starts.
 */
#include "account_ui/panels/ui_verify_panel.h"

#include <string_view>

#include "account_ui/manager/ui_utils.h"
#include "account_ui/manager/zarn_gui.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "foundation/game_tools.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

using engine::Delegate;
using engine::Ref;

namespace {

using ResultDelegate = Delegate<void(const std::shared_ptr<ResultInfo>&)>;
using SendDelegate = Delegate<void(const std::shared_ptr<ResultInfo>&, AccountType, const std::string&)>;

// Length in UTF-16 code units, as the field counts what was typed.
size_t Utf16Length(std::string_view s) {
  // The lead byte alone gives the sequence length. Four-byte sequences take a surrogate pair, so
  // one emoji adds 2 while a two-byte letter adds 1. A byte that starts no sequence counts as one
  // unit and moves on by one, so the loop ends on malformed text too.
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    n += len == 4 ? 2 : 1;
    i += len;
  }
  return n;
}

// The cast drops the fraction, so 2.9 reads "2s".
std::string Seconds(float p_seconds) { return GameTools::FormatStr("{0}s", {static_cast<int>(p_seconds)}); }

}  // namespace

// Has to run before SetInfo, which writes only into widgets already found here. An earlier call
// would store its values but leave the description blank.
void UIVerifyPanel::Awake() {
  UIPanel::Awake();
  __text_info = UIUtils::GetComponent<engine::ui::Text>(transform(), "Text_desc");
  if (__text_info.alive()) __text_info->set_text("");
  else engine::Log::Warning("ZarnSDK.GUI.UIVerifyPanel: Text_desc missing.");
  __input = FrameInput::Create(transform(), "Input_verify");
  if (!__input) engine::Log::Warning("ZarnSDK.GUI.UIVerifyPanel: Input_verify missing.");
  // One reference serves all the listeners below; the same target and method pairs are bound again
  // in OnDestroy to remove the client's ones.
  Ref<UIVerifyPanel> self = engine::RefTo(this);
  if (auto close = UIUtils::GetComponent<engine::ui::Button>(transform(), "Button_close"); close.alive())
    close->onClick().AddListener(Delegate<void()>::Bind(self, &UIVerifyPanel::OnClickClose));
  else engine::Log::Warning("ZarnSDK.GUI.UIVerifyPanel: Button_close missing.");
  auto layout = UIUtils::GetChild(transform(), "Layout_btn");
  if (layout.alive()) {
    __btn_resend = UIUtils::GetComponent<engine::ui::Button>(layout, "Button_resend");
    if (__btn_resend.alive()) {
      __text_resend = __btn_resend->GetComponentInChildren<engine::ui::Text>(true);
      __btn_resend->onClick().AddListener(Delegate<void()>::Bind(self, &UIVerifyPanel::OnClickResendHandler));
    }
    if (auto sure = UIUtils::GetComponent<engine::ui::Button>(layout, "Button_sure"); sure.alive())
      sure->onClick().AddListener(Delegate<void()>::Bind(self, &UIVerifyPanel::OnClickMakeSureHandler));
  }
  // Checked outside the layout block, so a missing layout and a missing button both end up here.
  if (!__btn_resend.alive()) engine::Log::Warning("ZarnSDK.GUI.UIVerifyPanel: Layout_btn/Button_resend missing.");
  if (auto user = ZarnSDK::User()) {
    user->OnSendVerifyResult += SendDelegate::Bind(self, &UIVerifyPanel::OnSendVerifyResultHandler);
    user->OnFindBackPasswordVerifyResult += Delegate<void(bool)>::Bind(self, &UIVerifyPanel::OnFindBackVerifyResultHandler);
    user->OnRegistResult += ResultDelegate::Bind(self, &UIVerifyPanel::OnCommonReulstHandler);
    user->OnLoginResult += ResultDelegate::Bind(self, &UIVerifyPanel::OnCommonReulstHandler);
    user->OnBindResult += ResultDelegate::Bind(self, &UIVerifyPanel::OnCommonReulstHandler);
    // Stays false when there was no client at this point; the panel does not try to subscribe
    // later.
    __subscribed = true;
  }
}

// Undoes the subscriptions of Awake, then reports that the panel is gone. The client is looked up
// again because it may no longer exist by now.
void UIVerifyPanel::OnDestroy() {
  UIPanel::OnDestroy();
  if (__subscribed) {
    if (auto user = ZarnSDK::User()) {
      Ref<UIVerifyPanel> self = engine::RefTo(this);
      user->OnSendVerifyResult -= SendDelegate::Bind(self, &UIVerifyPanel::OnSendVerifyResultHandler);
      user->OnFindBackPasswordVerifyResult -= Delegate<void(bool)>::Bind(self, &UIVerifyPanel::OnFindBackVerifyResultHandler);
      user->OnRegistResult -= ResultDelegate::Bind(self, &UIVerifyPanel::OnCommonReulstHandler);
      user->OnLoginResult -= ResultDelegate::Bind(self, &UIVerifyPanel::OnCommonReulstHandler);
      user->OnBindResult -= ResultDelegate::Bind(self, &UIVerifyPanel::OnCommonReulstHandler);
    }
    __subscribed = false;
  }
  if (__on_hide_handler) {
    // The handler is moved out and the member emptied before the call, so it runs once even if it
    // leads back here, and replacing the member during the call cannot destroy the function being
    // run.
    auto handler = std::move(__on_hide_handler);
    __on_hide_handler = nullptr;
    handler();
  }
}

Ref<ShowAnim> UIVerifyPanel::GetShowAnim() { return gameObject()->AddComponent<PopAnim>(); }

void UIVerifyPanel::SetInfo(AccountType p_type, const std::string& p_account) {
  __account_type = p_type;
  __account = p_account;
  __pass_time = 0;
  auto user = ZarnSDK::User();
  // The client's remaining hold is the starting value, so a panel filled in late shows what is
  // left and not the full time. Without a client it is 0 and the resend is offered at once.
  __resend_time = user ? static_cast<float>(user->GetVerifyRemainSeconds(p_type)) : 0.0f;
  ShowResendState();
  if (__text_info.alive())
    __text_info->set_text(GameTools::FormatStr(GetText(p_type == AccountType::Email ? "TxVerifyEmail" : "TxVerifyPhone"), {p_account}));
}

// The label and the button as the seconds left say; nothing left offers the resend.
void UIVerifyPanel::ShowResendState() {
  const bool ready = __resend_time <= 0;
  if (__text_resend.alive()) __text_resend->set_text(ready ? GetText("TxResend") : Seconds(__resend_time));
  if (__btn_resend.alive()) __btn_resend->set_interactable(ready);
}

void UIVerifyPanel::Update() {
  // At zero the state was already shown by the last tick, so idle frames do no work.
  if (__resend_time <= 0) return;
  __pass_time += engine::Time::deltaTime();
  // At most one tick a frame; the rest of a long frame carries over.
  if (__pass_time < 1) return;
  // Subtracts instead of clearing, to keep the fraction. With 0.8 gathered, a frame of 1.7 makes
  // 2.5: one tick now, 1.5 kept, and another tick on the next frame however short it is.
  __pass_time -= 1;
  __resend_time -= 1;
  ShowResendState();
}

void UIVerifyPanel::OnClickResendHandler() {
  // Turned off before the request goes out, so a second click cannot send twice. After an accepted
  // request it stays off until the send result arrives and sets the countdown.
  if (__btn_resend.alive()) __btn_resend->set_interactable(false);
  auto user = ZarnSDK::User();
  // A refused request counts as a failed send: the resend comes back after the short hold.
  if (!user || !user->ResendVerify(__account_type)) {
    __resend_time = 3;
    __pass_time = 0;
    ShowResendState();
  }
}

void UIVerifyPanel::OnSendVerifyResultHandler(const std::shared_ptr<ResultInfo>& p_info, AccountType p_type, const std::string& p_account) {
  if (!ZarnGUI::Instance().alive()) return;
  engine::Log::Info("UIVerfyPanel.OnSendVerifyResultHandler");
  // A null result is handled as a failed send. On success the type and address come from the
  // result, so the panel follows the latest code sent, whatever it showed before.
  if (p_info && p_info->success) {
    SetInfo(p_type, p_account);
    return;
  }
  __resend_time = 3;
  __pass_time = 0;
  ShowResendState();
}

// The shared answer to a bad code: the text on the field and a shake of the panel. Without a field
// only the shake remains.
void UIVerifyPanel::WarnAndShake(const char* p_key) {
  if (__input) __input->SetWarnText(GetText(p_key), true);
  ShowShake();
}

void UIVerifyPanel::OnClickMakeSureHandler() {
  std::string code;
  if (__input && __input->Input().alive()) code = __input->Input()->text();
  // Needs at least four units: "123" is refused here, "1234" goes to the client. A missing field
  // leaves the code empty and is refused the same way.
  if (Utf16Length(code) <= 3) {
    WarnAndShake("TxFormatErr");
    return;
  }
  if (auto user = ZarnSDK::User()) user->FinishVerify(__account_type, code);
}

bool UIVerifyPanel::CheckOnPopInfoHandler(PopupType p_type) {
  // Returning false leaves the notice to the caller; true says it was shown here.
  if (p_type != PopupType::VerifiyFormatError) return false;
  WarnAndShake("TxFormatErr");
  return true;
}

void UIVerifyPanel::OnFindBackVerifyResultHandler(bool p_ok) {
  if (!ZarnGUI::Instance().alive()) return;
  if (p_ok) HidePanel();
  else WarnAndShake("TxVerifyFailed");
}

void UIVerifyPanel::OnCommonReulstHandler(const std::shared_ptr<ResultInfo>& p_info) {
  if (!ZarnGUI::Instance().alive() || !p_info) return;
  // Only 407 keeps the panel open for another try. Success and other errors alike close it, and no
  // text is shown here for those errors.
  if (!p_info->success && p_info->error == 407) {
    WarnAndShake("TxVerifyFailed");
    return;
  }
  HidePanel();
}

}  // namespace com::zarn::sdk
