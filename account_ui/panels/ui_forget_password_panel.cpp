/*
 * Offers three ways to recover a password and turns the chosen one into a request to the account
 * manager. The toggles set one index, which decides both the editable input and the branch taken
 * by the sure button. Answers come back through events joined in Awake and left in OnDestroy: a
 * confirmed code opens the new-password panel, a list of questions opens the question panel. Input
 * errors are shown on the frame they concern, together with a shake.
 */
#include "account_ui/panels/ui_forget_password_panel.h"

#include "account_ui/manager/ui_utils.h"
#include "account_ui/manager/zarn_gui.h"
#include "account_ui/panels/ui_login_panel.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "foundation/game_tools.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/client_helper.h"
#include "sdk/core/phone_text.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

using engine::Delegate;

namespace {

using ResultDelegate = UserManager::ResultEvent::Handler;

// A missing frame or a dead input reads as empty text, which OnClickSureHandler treats like a
// field left blank.
std::string TextOf(const std::shared_ptr<FindInput>& p_frame) {
  return p_frame && p_frame->Input().alive() ? p_frame->Input()->text() : std::string();
}

void SetTextOf(const std::shared_ptr<FindInput>& p_frame, const std::string& p_text) {
  if (p_frame && p_frame->Input().alive()) p_frame->Input()->set_text(p_text);
}

void SetInputInteractable(const std::shared_ptr<FindInput>& p_frame, bool p_on) {
  if (p_frame && p_frame->Input().alive()) p_frame->Input()->set_interactable(p_on);
}

}  // namespace

void UIForgetPasswordPanel::Awake() {
  UIQueuePanel::Awake();
  auto self = engine::RefTo(this);
  auto choose = UIUtils::GetChild(transform(), "View_choose");
  if (!choose.alive()) engine::Log::Warning("ZarnSDK.GUI.UIForgetPasswordPanel: View_choose missing.");
  __frame_email = FindInput::Create(choose, "Input_email");
  __frame_phone = FindInput::Create(choose, "Input_phone");
  __frame_quest = FindInput::Create(choose, "Input_quest");
  if (__frame_phone) __dropdown = UIUtils::GetComponent<RegionSelect>(__frame_phone->Root(), "Dropdown");
  // Each handler joins after its toggle's state is set, so the set-up raises none of them.
  struct Row {
    // References to the members, so the three frames have to be created before the table is used.
    const std::shared_ptr<FindInput>& frame;
    bool on;
    void (UIForgetPasswordPanel::*handler)(bool);
    const char* name;
  } rows[] = {{__frame_email, true, &UIForgetPasswordPanel::OnEmailToggleChangedHandler, "Input_email"},
              {__frame_phone, false, &UIForgetPasswordPanel::OnPhoneToggleChangedHandler, "Input_phone"},
              {__frame_quest, false, &UIForgetPasswordPanel::OnQuestToggleChangedHandler, "Input_quest"}};
  for (const auto& row : rows) {
    auto toggle = row.frame ? row.frame->Toggle() : engine::Ref<engine::ui::Toggle>();
    // A missing toggle costs just its own method; the loop goes on to connect the others.
    if (!toggle.alive()) {
      engine::Log::Warning(std::string("ZarnSDK.GUI.UIForgetPasswordPanel: ") + row.name + "/Toggle missing.");
      continue;
    }
    toggle->set_isOn(row.on);
    toggle->onValueChanged().AddListener(Delegate<void(bool)>::Bind(self, row.handler));
  }
  if (__dropdown.alive()) __dropdown->set_interactable(false);
  SetInputInteractable(__frame_phone, false);
  InitOperateButton();
  // No toggle handler has run yet, so the e-mail method is applied by hand to bring the inputs in
  // line with index 0.
  __toggle_index = 0;
  OnToggleChangedHandler();
  if (auto gui = ZarnGUI::Instance(); gui.alive()) {
    // Sets the height for the orientation the panel opens in; later changes come through the
    // event.
    OnOrientationChangedHandler(gui->IsLandspace());
    gui->OnOrientationChange += Delegate<void(bool)>::Bind(self, &UIForgetPasswordPanel::OnOrientationChangedHandler);
    // Remembers the interface that was joined, so OnDestroy leaves that same one instead of asking
    // for the instance again.
    __gui_joined = gui;
  }
  if (auto user = ZarnSDK::User()) {
    user->OnFindBackPasswordVerifyResult += Delegate<void(bool)>::Bind(self, &UIForgetPasswordPanel::OnFindBackVerifyResultHandler);
    user->OnGetQuestionResult += ResultDelegate::Bind(self, &UIForgetPasswordPanel::OnGetQuestionResultHandler);
    __user_joined = true;
  }
}

void UIForgetPasswordPanel::OnDestroy() {
  UIQueuePanel::OnDestroy();
  auto self = engine::RefTo(this);
  if (auto gui = __gui_joined.Get())
    gui->OnOrientationChange -= Delegate<void(bool)>::Bind(self, &UIForgetPasswordPanel::OnOrientationChangedHandler);
  __gui_joined = {};
  if (__user_joined) {
    if (auto user = ZarnSDK::User()) {
      user->OnFindBackPasswordVerifyResult -= Delegate<void(bool)>::Bind(self, &UIForgetPasswordPanel::OnFindBackVerifyResultHandler);
      user->OnGetQuestionResult -= ResultDelegate::Bind(self, &UIForgetPasswordPanel::OnGetQuestionResultHandler);
    }
    __user_joined = false;
  }
  // The region listener is there just between ArmDropdown and the first change, so it is removed
  // here if that change has not come.
  if (__dropdown_armed && __dropdown.alive())
    __dropdown->onValueChanged().RemoveListener(Delegate<void(int)>::Bind(self, &UIForgetPasswordPanel::OnDropdownChangedHandler));
  __dropdown_armed = false;
}

// A switch of method turns one toggle off and another on. Ignoring the off call means the index
// comes from the toggle that was turned on, whichever of the two calls arrives first.
void UIForgetPasswordPanel::OnEmailToggleChangedHandler(bool p_on) {
  if (!p_on) return;
  __toggle_index = 0;
  OnToggleChangedHandler();
}

void UIForgetPasswordPanel::OnPhoneToggleChangedHandler(bool p_on) {
  if (!p_on) return;
  __toggle_index = 1;
  OnToggleChangedHandler();
}

void UIForgetPasswordPanel::OnQuestToggleChangedHandler(bool p_on) {
  if (!p_on) return;
  __toggle_index = 2;
  OnToggleChangedHandler();
}

// Enables the input whose number matches the index and disables the other two. The region dropdown
// belongs to the phone method, so at index 1 it is enabled along with the phone input.
void UIForgetPasswordPanel::OnToggleChangedHandler() {
  if (__dropdown.alive()) __dropdown->set_interactable(__toggle_index == 1);
  SetInputInteractable(__frame_email, __toggle_index == 0);
  SetInputInteractable(__frame_phone, __toggle_index == 1);
  SetInputInteractable(__frame_quest, __toggle_index == 2);
}

void UIForgetPasswordPanel::OnOrientationChangedHandler(bool p_landspace) {
  auto view = view_.Get();
  if (!view) return;
  view->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Vertical, p_landspace ? kLandscapeHeight : kPortraitHeight);
}

void UIForgetPasswordPanel::Warn(const std::shared_ptr<FindInput>& p_frame, const char* p_key) {
  if (p_frame) p_frame->SetWarnText(GetText(p_key), true);
}

// The flag keeps repeated failed submits from adding the listener twice before the region changes.
void UIForgetPasswordPanel::ArmDropdown() {
  if (__dropdown_armed || !__dropdown.alive()) return;
  __dropdown_armed = true;
  __dropdown->onValueChanged().AddListener(Delegate<void(int)>::Bind(engine::RefTo(this), &UIForgetPasswordPanel::OnDropdownChangedHandler));
}

// One shot: the first change of region clears the phone frame's warning.
void UIForgetPasswordPanel::OnDropdownChangedHandler(int) {
  if (__dropdown_armed && __dropdown.alive())
    __dropdown->onValueChanged().RemoveListener(Delegate<void(int)>::Bind(engine::RefTo(this), &UIForgetPasswordPanel::OnDropdownChangedHandler));
  // Cleared even when the dropdown is gone, so a later warning can arm it again.
  __dropdown_armed = false;
  if (__frame_phone) __frame_phone->SetNormalState();
}

// Checks the input of the chosen method, then either sends one request and returns, or warns and
// shakes. A blank e-mail leaves the switch by break and reaches the warning at the end; the other
// two methods warn and shake inside their own cases.
void UIForgetPasswordPanel::OnClickSureHandler() {
  auto user = ZarnSDK::User();
  switch (__toggle_index) {
    case 0: {
      // The format is the account client's to refuse; its notice comes back on this frame.
      std::string email = TextOf(__frame_email);
      if (email.empty()) break;
      if (user) user->SendVerifyFindBackPassword(AccountType::Email, email);
      return;
    }
    case 1: {
      std::string phone = TextOf(__frame_phone);
      auto region = __dropdown.alive() ? __dropdown->GetRegionInfo() : nullptr;
      // The order of these tests matters: region is dereferenced for the number check, so its null
      // test has to come first. An empty number does not arm the dropdown, since another region
      // would not fill it in.
      if (phone.empty()) {
        Warn(__frame_phone, "TxEmptyPhone");
      } else if (!region) {
        Warn(__frame_phone, "TipsInRegion");
        ArmDropdown();
      } else if (std::string text = PhoneText(region->idd, phone); !ClientHelper::IsPhoneNo(text)) {
        Warn(__frame_phone, "TxPhoneErr");
        // The same digits may be valid under another region, so a change of region withdraws this
        // warning.
        ArmDropdown();
      } else {
        // Sends the text that was checked, built from the region's idd and the typed number, and
        // not the bare input.
        if (user) user->SendVerifyFindBackPassword(AccountType::Phone, text);
        return;
      }
      ShowShake();
      return;
    }
    case 2: {
      std::string email = TextOf(__frame_quest);
      if (email.empty()) {
        Warn(__frame_quest, "TxEmptyEmail");
      } else if (!ClientHelper::IsEmail(email)) {
        // Unlike the e-mail method, the question method checks the format here, before a request
        // is made.
        Warn(__frame_quest, "TxEmailErr");
      } else {
        if (user) user->GetQuestionsForVerify(email);
        return;
      }
      ShowShake();
      return;
    }
    default: return;
  }
  // Reached from the blank e-mail case alone; the other paths have returned.
  Warn(__frame_email, "TxEmptyEmail");
  ShowShake();
}

// Returns true when the notice was placed on a frame, and false to leave it to the caller. The
// frame follows from the type of notice and not from the selected toggle, so a phone notice lands
// on the phone frame even at index 0.
bool UIForgetPasswordPanel::CheckOnPopInfoHandler(PopupType p_type) {
  switch (p_type) {
    case PopupType::PhoneFormatError: Warn(__frame_phone, "TxPhoneErr"); break;
    case PopupType::EmailFormatError: Warn(__frame_email, "TxEmailErr"); break;
    default: return false;
  }
  ShowShake();
  return true;
}

void UIForgetPasswordPanel::OnFindBackVerifyResultHandler(bool p_ok) {
  if (p_ok) ShowPanel(UIDefind::UI_NEW_PASSWORD);
}

void UIForgetPasswordPanel::OnGetQuestionResultHandler(const std::shared_ptr<ResultInfo>& p_info) {
  if (!p_info || !p_info->success) return;
  // A success may arrive as a plain ResultInfo; the cast then gives null, and the panel logs it
  // and stays as it was.
  auto info = std::dynamic_pointer_cast<QuestionInfo>(p_info);
  if (!info) {
    engine::Log::Warning(GameTools::FormatStr("{0}.OnGetQuestionResultHandler invalid QuestionInfo:{1}", {ZarnGUI::TAG, p_info->ToString()}));
    return;
  }
  // Stored before ShowPanel, because GetBackData passes this list on to the back stack.
  __quest_list = info->GetAnswerList();
  if (__quest_list && !__quest_list->empty()) {
    ShowPanel(UIDefind::UI_QUEST_VERIFY);
    return;
  }
  if (auto gui = ZarnGUI::Instance(); gui.alive()) gui->ShowAlert(GetText("TxWarnNoQuest"), false, nullptr);
}

// Copies the address typed at login into both e-mail fields. Back data of another type fails the
// cast and leaves the fields alone.
void UIForgetPasswordPanel::OnPrevBackDataUpdateHandler() {
  auto login = std::dynamic_pointer_cast<UILoginPanel::LoginBackData>(GetPrevBackData());
  if (!login) return;
  SetTextOf(__frame_email, login->email);
  SetTextOf(__frame_quest, login->email);
}

std::shared_ptr<UIQueuePanel::BackData> UIForgetPasswordPanel::GetBackData() {
  auto data = std::make_shared<ForgetBackData>();
  // The address comes from the question frame, since it belongs with the questions saved beside
  // it.
  data->email = TextOf(__frame_quest);
  data->quest = __quest_list;
  return data;
}

void UIForgetPasswordPanel::SetBackData(const std::shared_ptr<BackData>& p_info) {
  auto data = std::dynamic_pointer_cast<ForgetBackData>(p_info);
  if (!data) return;
  // Turning the toggle on raises OnQuestToggleChangedHandler, which moves the index to 2. This
  // relies on Awake having connected the handlers first.
  if (__frame_quest && __frame_quest->Toggle().alive()) __frame_quest->Toggle()->set_isOn(true);
  // The saved questions are not put back into __quest_list; the next submit asks for them again.
  SetTextOf(__frame_quest, data->email);
}

}  // namespace com::zarn::sdk
