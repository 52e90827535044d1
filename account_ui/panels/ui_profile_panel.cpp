/*
 * Runs the profile step of a registration. Awake gathers the inputs and joins the user manager's
 * result events, the back stack then supplies the account the previous panel left, and the confirm
 * button sends that account together with the profile. Submitting only starts the work: the panel
 * stays open until a registration or login result arrives through the events and decides where to
 * go. __regist_data ties these steps together and remains null when no registration panel came
 * before, in which case the submit is refused.
 */
#include "account_ui/panels/ui_profile_panel.h"

#include "account_ui/manager/ui_utils.h"
#include "account_ui/manager/zarn_gui.h"
#include "account_ui/panels/ui_get_avatar_panel.h"
#include "account_ui/panels/ui_login_panel.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

using engine::Delegate;

namespace {

constexpr const char* kTag = "ZarnSDK.GUI.UIProfilePanel: ";

}  // namespace

// A missing frame or a dead input reads as empty text, so a template without one of the fields
// still submits.
std::string UIProfilePanel::TextOf(const std::shared_ptr<FrameInput>& p_frame) {
  return p_frame && p_frame->Input().alive() ? p_frame->Input()->text() : std::string();
}

void UIProfilePanel::Awake() {
  UIQueuePanel::Awake();
  auto self = engine::RefTo(this);
  engine::Ref<engine::Transform> view = view_;
  if (!view.alive()) engine::Log::Warning(std::string(kTag) + "View missing.");
  // Gives null for an input that is not in the template, with a warning. Without a view it stays
  // quiet, as the missing view has already been reported once.
  auto find = [&](const char* name) -> std::shared_ptr<FrameInput> {
    auto frame = view.alive() ? FrameInput::Create(view, name) : nullptr;
    if (!frame && view.alive()) engine::Log::Warning(std::string(kTag) + name + " missing.");
    return frame;
  };
  __user_name = find("Input_name");
  __first_name = find("Input_first");
  __last_name = find("Input_last");
  if (view.alive()) {
    __market = UIUtils::GetComponent<engine::ui::Toggle>(view, "Toggle_market");
    if (!__market.alive()) engine::Log::Warning(std::string(kTag) + "Toggle_market missing.");
    auto avatar = UIUtils::GetComponent<engine::ui::Button>(view, "Input_avatar");
    if (avatar.alive()) avatar->onClick().AddListener(Delegate<void()>::Bind(self, &UIProfilePanel::OnBtnAvatarClickHandler));
    else engine::Log::Warning(std::string(kTag) + "Input_avatar missing.");
  }
  InitOperateButton();
  if (auto user = ZarnSDK::User()) {
    user->OnRegistResult += UserManager::ResultEvent::Handler::Bind(self, &UIProfilePanel::OnRegistResultHandler);
    user->OnLoginResult += UserManager::ResultEvent::Handler::Bind(self, &UIProfilePanel::OnLoginResultHandler);
    // Set only when there was a user manager to join, so OnDestroy leaves just what was joined.
    __joined_user = true;
  }
}

void UIProfilePanel::OnDestroy() {
  UIQueuePanel::OnDestroy();
  // The flag makes a second call harmless and skips a panel that never joined. The user manager is
  // asked for again below, since it may be gone by now.
  if (!__joined_user) return;
  __joined_user = false;
  auto self = engine::RefTo(this);
  if (auto user = ZarnSDK::User()) {
    user->OnRegistResult -= UserManager::ResultEvent::Handler::Bind(self, &UIProfilePanel::OnRegistResultHandler);
    user->OnLoginResult -= UserManager::ResultEvent::Handler::Bind(self, &UIProfilePanel::OnLoginResultHandler);
  }
}

void UIProfilePanel::OnPrevBackDataUpdateHandler() {
  // The cast gives null when the panel before left nothing or data of another kind. The consent
  // toggle then keeps its state; otherwise it continues the choice made in the registration step.
  __regist_data = std::dynamic_pointer_cast<UIRegistPanel::RegisterData>(GetPrevBackData());
  if (__regist_data && __market.alive()) __market->set_isOn(__regist_data->market);
}

void UIProfilePanel::OnBtnAvatarClickHandler() {
  auto gui = ZarnGUI::Instance();
  if (!gui.alive()) return;
  // Shown at once, so the finish handler set below is never lost to a translation wait.
  auto panel = gui->ShowPanelNow(UIDefind::UI_GET_AVATAR).As<UIGetAvatarPanel>();
  if (!panel.alive()) return;
  // The avatar panel can outlive this one, so the handler holds an engine reference and checks it
  // when the choice arrives, rather than capturing this.
  engine::Ref<UIProfilePanel> self = engine::RefTo(this);
  panel->SetFinishHandler([self](const std::string& p_uid, engine::Ref<engine::Sprite> p_spr) {
    if (self.alive()) self->OnAvatarChooseHandler(p_uid, std::move(p_spr));
  });
}

void UIProfilePanel::OnAvatarChooseHandler(const std::string& p_uid, engine::Ref<engine::Sprite> p_spr) {
  // The id is kept even if the view or its image is missing; the sprite is only for display and is
  // not submitted.
  __avatar_uid = p_uid;
  if (!view_.alive()) return;
  auto image = UIUtils::GetComponent<engine::ui::Image>(view_, "Image_avatar");
  if (image.alive()) image->set_sprite(p_spr);
}

void UIProfilePanel::OnClickSureHandler() {
  auto gui = ZarnGUI::Instance();
  if (!__regist_data) {
    if (gui.alive()) gui->PopError(GetText("TipsSysErr"));
    return;
  }
  auto user = ZarnSDK::User();
  // A missing toggle counts as no consent.
  const bool market = __market.alive() && __market->isOn();
  const std::string name = TextOf(__user_name), first = TextOf(__first_name), last = TextOf(__last_name);
  // An empty id means that no avatar was chosen.
  const std::string avatar = __avatar_uid.value_or("");
  switch (__regist_data->account_type) {
    case AccountType::Phone:
      if (user) user->RegistPhone(__regist_data->account, market, name, first, last, avatar);
      break;
    case AccountType::Email:
      // The e-mail call also takes the token, empty if none was left; the phone call has no such
      // argument.
      if (user) user->RegistEmail(__regist_data->account, __regist_data->token.value_or(""), market, name, first, last, avatar);
      break;
    default:
      // An account of any other kind sends nothing and gets an alert with no cancel button.
      if (gui.alive()) gui->ShowAlert(GetText("TipsSysErr"), false, nullptr);
      break;
  }
}

void UIProfilePanel::OnRegistResultHandler(const std::shared_ptr<ResultInfo>& p_info) {
  auto gui = ZarnGUI::Instance();
  // A failed result leaves the panel and its fields as they are, so the user can submit again.
  if (!gui.alive() || !p_info || !p_info->success) return;
  auto user = ZarnSDK::User();
  if (!user) return;
  switch (user->GetNextActionOnRegistFinish()) {
    case NextOnRegisterFinish::ShowCacheLogin:
      HidePanel();
      gui->UpdateLogin();
      break;
    case NextOnRegisterFinish::ShowLogin: {
      // The panel is hidden before the login panel opens, but __regist_data is still read after
      // that, so this code relies on the object outliving the hide call.
      HidePanel();
      // Shown at once, so the account given below is never lost to a translation wait.
      auto login = gui->ShowPanelNow(UIDefind::UI_LOGIN).As<UILoginPanel>();
      if (login.alive() && __regist_data)
        login->ShowLoginInfo(__regist_data->account_type, __regist_data->account, __regist_data->token.value_or(""));
      break;
    }
    // Other actions leave the panel open here; the login result closes it.
    default:
      break;
  }
}

// A login ends the whole account dialog, not just this panel, so the shared closing routine is
// used instead of HidePanel.
void UIProfilePanel::OnLoginResultHandler(const std::shared_ptr<ResultInfo>& p_info) { CloseAfterLogin(p_info); }

}  // namespace com::zarn::sdk
