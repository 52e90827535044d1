/*
 * Runs the sign-in panel. Awake finds the fields of both pages, hooks up their events and the
 * social buttons, and joins the user manager's login result. The sure button checks the texts of
 * the current page in a fixed order; the first failure puts a warning on a field and shakes the
 * view, otherwise the values go to the user manager. Format errors found further on come back
 * through CheckOnPopInfoHandler and end in the same warnings. A field missing from the template
 * stays null, so the helpers accept null frames.
 */
#include "account_ui/panels/ui_login_panel.h"

#include <fmt/format.h>

#include "account_ui/manager/ui_utils.h"
#include "account_ui/manager/zarn_gui.h"
#include "base/number_text.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/client_helper.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

using engine::Delegate;

namespace {

using TextHandler = Delegate<void(const std::string&)>;

}  // namespace

// A missing frame or a dead input reads as an empty text, so the submit checks treat it like a
// field left blank.
std::string UILoginPanel::TextOf(const std::shared_ptr<FrameInput>& p_frame) {
  return p_frame && p_frame->Input().alive() ? p_frame->Input()->text() : std::string();
}

void UILoginPanel::SetTextOf(const std::shared_ptr<FrameInput>& p_frame, const std::string& p_text) {
  if (p_frame && p_frame->Input().alive()) p_frame->Input()->set_text(p_text);
}

void UILoginPanel::Awake() {
  UISwitchPanel::Awake();
  auto self = engine::RefTo(this);
  auto bind_action = [&](const std::shared_ptr<FrameInput>& frame, void (UILoginPanel::*handler)()) {
    if (frame && frame->ActionBtn().alive()) frame->ActionBtn()->onClick().AddListener(Delegate<void()>::Bind(self, handler));
  };
  if (auto page0 = GetTab(0); page0.alive()) {
    __input_email = FrameInput::Create(page0->transform(), "Input_email");
    __input_password = FrameInput::Create(page0->transform(), "Input_password");
  }
  // Checked outside the tab block, so a missing first page also produces both warnings. The panel
  // carries on without the field.
  if (!__input_email) engine::Log::Warning("ZarnSDK.GUI.UILoginPanel: Input_email missing.");
  if (!__input_password) engine::Log::Warning("ZarnSDK.GUI.UILoginPanel: Input_password missing.");
  if (__input_email && __input_email->Input().alive())
    __input_email->Input()->onEndEdit().AddListener(TextHandler::Bind(self, &UILoginPanel::OnEmailEndEditHandler));
  if (__input_password && __input_password->Input().alive())
    __input_password->Input()->onEndEdit().AddListener(TextHandler::Bind(self, &UILoginPanel::OnPasswordEndEditHandler));
  bind_action(__input_email, &UILoginPanel::OnSignUpClickHandler);
  bind_action(__input_password, &UILoginPanel::OnForgetClickHandler);
  if (auto page1 = GetTab(1); page1.alive()) {
    __input_phone = FrameInput::Create(page1->transform(), "Input_phone");
    if (!__input_phone) engine::Log::Warning("ZarnSDK.GUI.UILoginPanel: Input_phone missing.");
    bind_action(__input_phone, &UILoginPanel::OnSignUpClickHandler);
    // The dropdown is looked up under the phone field. Without that field there is no region
    // either, and a submit on the phone page ends at the region check.
    if (__input_phone) __dropdown = UIUtils::GetComponent<RegionSelect>(__input_phone->Root(), "Dropdown");
  }
  InitSocial();
  InitOperateButton();
  if (auto user = ZarnSDK::User()) {
    user->OnLoginResult += UserManager::ResultEvent::Handler::Bind(self, &UILoginPanel::OnLoginResultHandler);
    // Remembers that the handler was really added, because the user manager can be absent here;
    // OnDestroy leaves the event only if this is set.
    __login_joined = true;
  }
  GotoTab(true);
}

void UILoginPanel::InitSocial() {
  auto layout = UIUtils::GetChild(transform(), "Layout_social");
  if (!layout.alive()) {
    engine::Log::Warning("ZarnSDK.GUI.UILoginPanel: Layout_social missing.");
    return;
  }
  auto gui = ZarnGUI::Instance();
  // Without a manager or its config the flags come from a default GUIConfig. It is a local of this
  // function, so c must not be kept beyond it.
  auto config = gui.alive() ? gui->GetConfig() : engine::Ref<GUIConfig>();
  GUIConfig defaults;
  const GUIConfig& c = config.alive() ? *config.Get() : defaults;
  const bool android = IsPlatformAndroid(), ios = IsPlatformIOS();
  // shown depends on the config flag and the platform, bound on the platform alone. On Android
  // with UseGoogleLogin off, Button_google is hidden but still has its click listener.
  struct Row {
    const char* name;
    bool shown;
    bool bound;
    bool (UserManager::*login)();
  } rows[] = {
      {"Button_facebook", c.UseFacebookLogin && (android || ios), android || ios, &UserManager::LoginFacebook},
      {"Button_apple", c.UseAppleLogin && ios, ios, &UserManager::LoginOriginal},
      {"Button_gamecenter", c.UseAppleGameCenter && ios, ios, &UserManager::LoginOriginalGame},
      {"Button_google", c.UseGoogleLogin && android, android, &UserManager::LoginOriginal},
      {"Button_playgame", c.UseGooglePlayGame && android, android, &UserManager::LoginOriginalGame},
  };
  for (const auto& row : rows) {
    auto button = UIUtils::GetComponent<engine::ui::Button>(layout, row.name);
    if (!button.alive()) {
      engine::Log::Warning(std::string("ZarnSDK.GUI.UILoginPanel: ") + row.name + " missing.");
      continue;
    }
    button->gameObject()->SetActive(row.shown);
    if (!row.bound) continue;
    // Copied out of the row because the listener outlives the local rows array. The user manager
    // is looked up at each click for a similar reason: it may be absent then.
    auto login = row.login;
    button->onClick().AddListener([login] {
      if (auto user = ZarnSDK::User()) ((*user).*login)();
    });
  }
}

void UILoginPanel::OnDestroy() {
  UISwitchPanel::OnDestroy();
  if (__login_joined) {
    // Binding the same object and method again gives the delegate that -= matches against the one
    // added in Awake.
    if (auto user = ZarnSDK::User())
      user->OnLoginResult -= UserManager::ResultEvent::Handler::Bind(engine::RefTo(this), &UILoginPanel::OnLoginResultHandler);
    __login_joined = false;
  }
}

void UILoginPanel::Warn(const std::shared_ptr<FrameInput>& p_frame, const std::string& p_key) {
  if (p_frame) p_frame->SetWarnText(GetText(p_key), true);
}

// Leaving a blank field raises no warning; emptiness is judged only on submit.
void UILoginPanel::OnEmailEndEditHandler(const std::string& p_text) {
  if (!p_text.empty() && !ClientHelper::IsEmail(p_text)) Warn(__input_email, "TxEmailErr");
}

void UILoginPanel::OnPasswordEndEditHandler(const std::string& p_text) {
  if (!p_text.empty() && !ClientHelper::IsPassword(p_text)) Warn(__input_password, "TxPwdErr");
}

void UILoginPanel::OnSignUpClickHandler() { ShowPanel("ui_register"); }
void UILoginPanel::OnForgetClickHandler() { ShowPanel("ui_forget"); }

// The flag keeps the listener single: several failed submits in a row add it once.
void UILoginPanel::ArmDropdown() {
  if (__dropdown_armed || !__dropdown.alive()) return;
  __dropdown_armed = true;
  __dropdown->onValueChanged().AddListener(Delegate<void(int)>::Bind(engine::RefTo(this), &UILoginPanel::OnDropdownChangedHandler));
}

// Works once per arming. The listener takes itself off and resets the flag, so the next region or
// number error can arm it again, and then the phone field returns to its normal state.
void UILoginPanel::OnDropdownChangedHandler(int) {
  if (__dropdown_armed && __dropdown.alive())
    __dropdown->onValueChanged().RemoveListener(Delegate<void(int)>::Bind(engine::RefTo(this), &UILoginPanel::OnDropdownChangedHandler));
  __dropdown_armed = false;
  if (__input_phone) __input_phone->SetNormalState();
}

void UILoginPanel::OnClickSureHandler() {
  auto user = ZarnSDK::User();
  // The order decides which warning appears: an empty address with the password "short" gives
  // TxEmptyEmail only. The password is tested here for emptiness, not for its format.
  if (CurrentPage() == 0) {
    std::string email = TextOf(__input_email), password = TextOf(__input_password);
    if (email.empty()) Warn(__input_email, "TxEmptyEmail");
    else if (password.empty()) Warn(__input_password, "TxEmptyPwd");
    else if (!ClientHelper::IsEmail(email)) Warn(__input_email, "TxEmailErr");
    else {
      if (user) user->LoginEmail(email, password);
      return;
    }
    ShowShake();
    return;
  }
  // The region comes first because its idd is part of the text that IsPhoneNo checks. An empty
  // number does not arm the dropdown, since another region would not cure it.
  auto region = __dropdown.alive() ? __dropdown->GetRegionInfo() : nullptr;
  std::string phone = TextOf(__input_phone);
  if (!region) {
    ArmDropdown();
    Warn(__input_phone, "TipsInRegion");
  } else if (phone.empty()) {
    Warn(__input_phone, "TxEmptyPhone");
  } else if (std::string text = PhoneText(region->idd, phone); !ClientHelper::IsPhoneNo(text)) {
    Warn(__input_phone, "TxPhoneErr");
    ArmDropdown();
  } else {
    // text is declared in the condition above and stays in scope in this branch, so what was
    // checked is what is sent.
    if (user) user->LoginPhoneNo(text);
    return;
  }
  ShowShake();
}

// True tells the caller that the notice was shown at a field. Any other type returns false and has
// no effect here.
bool UILoginPanel::CheckOnPopInfoHandler(PopupType p_type) {
  switch (p_type) {
    case PopupType::EmailFormatError: Warn(__input_email, "TxEmailErr"); break;
    case PopupType::PhoneFormatError: Warn(__input_phone, "TxPhoneErr"); break;
    case PopupType::PasswordFormatError: Warn(__input_password, "TxPwdErr"); break;
    default: return false;
  }
  ShowShake();
  return true;
}

void UILoginPanel::OnLoginResultHandler(const std::shared_ptr<ResultInfo>& p_info) { CloseAfterLogin(p_info); }

// Collects the texts of both pages, not just the visible one, so nothing typed on the other page
// is lost on a round trip.
std::shared_ptr<UIQueuePanel::BackData> UILoginPanel::GetBackData() {
  auto data = std::make_shared<LoginBackData>();
  data->tab = CurrentPage();
  data->email = TextOf(__input_email);
  data->password = TextOf(__input_password);
  data->phone = TextOf(__input_phone);
  return data;
}

void UILoginPanel::SetBackData(const std::shared_ptr<BackData>& p_info) {
  // Null or another panel's data fails the cast and leaves the page and texts as they are.
  auto data = std::dynamic_pointer_cast<LoginBackData>(p_info);
  if (!data) return;
  GotoTab(data->tab == 0);
  SetTextOf(__input_email, data->email);
  SetTextOf(__input_password, data->password);
  SetTextOf(__input_phone, data->phone);
}

void UILoginPanel::OnSwichChangedHandler(int p_page) {
  auto view = view_.Get();
  if (!view) return;
  // Changes the height only; the width keeps its value. Page 0 gets 1025, the phone page 855.
  view->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Vertical, p_page == 0 ? kEmailHeight : kPhoneHeight);
}

void UILoginPanel::ShowLoginInfo(AccountType p_account_type, const std::string& p_account, const std::string& p_token) {
  GotoTab(p_account_type == AccountType::Email);
  if (p_account_type == AccountType::Email) {
    SetTextOf(__input_email, p_account);
    SetTextOf(__input_password, p_token);
    return;
  }
  // "86-1234567" splits into region 86 and number 1234567. An account that cannot be split, such
  // as "861234567", leaves the field and region untouched, though the page has already changed.
  // The token is not used for phone accounts.
  auto split = SplitPhoneText(p_account);
  if (!split) return;
  SetTextOf(__input_phone, split->second);
  if (__dropdown.alive()) __dropdown->SetRegionCode(split->first);
}

}  // namespace com::zarn::sdk
