/*
 * Lets a logged-in player attach further login kinds to the account. UIBindPanel takes a kind from
 * each row's object name, draws the rows from the cached login and routes a click to the e-mail or
 * phone panel or to a social sign-in of the user manager. The two input panels check the format
 * locally, ask CheckUsable whether the value is free and start the bind on a yes. All three
 * subscribe to OnBindResult in Awake and leave it in OnDestroy; a success redraws the list or
 * closes the input panel. Callbacks hold a Ref because an answer can arrive after its panel is
 * gone.
 */
#include "account_ui/panels/ui_bind_panel.h"

#include <charconv>
#include <exception>

#include "account_ui/manager/ui_utils.h"
#include "account_ui/manager/zarn_gui.h"
#include "base/utf16.h"
#include "engine/log.h"
#include "engine/ui/layout.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/client_helper.h"
#include "sdk/core/phone_text.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

using engine::Delegate;
using engine::Ref;

namespace {

using ResultDelegate = Delegate<void(const std::shared_ptr<ResultInfo>&)>;
using TextDelegate = Delegate<void(const std::string&)>;

// No user manager, no login and an invalid login all come back as null, so callers test one
// pointer.
std::shared_ptr<LoginInfo> ValidLogin() {
  auto user = ZarnSDK::User();
  auto login = user ? user->GetLoginInfo() : nullptr;
  return login && login->IsValid() ? login : nullptr;
}

// A missing frame or input reads as empty text, which sends a submit into its "enter something"
// branch.
std::string InputText(const std::shared_ptr<FrameInput>& p_frame) {
  return p_frame && p_frame->Input().alive() ? p_frame->Input()->text() : std::string();
}

// The root counts too: the phone panel looks for its dropdown below it.
bool FrameAlive(const std::shared_ptr<FrameInput>& p_frame) { return p_frame && p_frame->Root().alive() && p_frame->Input().alive(); }

}  // namespace

// ---- UIBindPanel ----

AccountType UIBindPanel::ParseRowType(const std::string& p_name) {
  // A minus sign is not part of the run, so "Row-1" reads as 1; of "a2b5" the 2 counts and the 5
  // is ignored.
  size_t begin = p_name.find_first_of("0123456789");
  if (begin == std::string::npos) return AccountType::None;
  size_t end = p_name.find_first_not_of("0123456789", begin);
  if (end == std::string::npos) end = p_name.size();
  int32_t value = 0;
  // from_chars reports overflow through ec instead of throwing: 99999999999 is above the int32
  // limit of 2147483647 and takes the warning branch.
  auto [ptr, ec] = std::from_chars(p_name.data() + begin, p_name.data() + end, value);
  if (ec != std::errc() || ptr != p_name.data() + end) {
    engine::Log::Warning("ZarnSDK.GUI.BindPanel.OnInit error:" + p_name + ", Value was either too large or too small for an Int32.");
    return AccountType::None;
  }
  // Checked before the cast, so that a number such as 9 becomes None and not an enum value that
  // the switches below have no case for.
  if (value < -1 || value > static_cast<int32_t>(AccountType::GameCenter)) return AccountType::None;
  return static_cast<AccountType>(value);
}

void UIBindPanel::Awake() {
  UIQueuePanel::Awake();
  // The array's own zero value is Guest, not None, so rows that the loop skips have to be set to
  // None first.
  __type_list.fill(AccountType::None);
  if (auto view = view_.Get()) {
    auto layout = view->Find("Layout_button");
    // The parent check accepts Layout_button only as a direct child of the view.
    if (layout.alive() && layout->parent().raw() == view_.raw()) __layout = layout.As<engine::RectTransform>();
  }
  if (!__layout.alive()) engine::Log::Warning("ZarnSDK.GUI.BindPanel: View/Layout_button missing.");
  Ref<UIBindPanel> self = engine::RefTo(this);
  // i indexes arrays of kRows elements without a bounds check, so BAND_LEN must not grow past
  // kRows.
  for (int i = 0; i < BAND_LEN; ++i) {
    auto layout = __layout.Get();
    // Rows past the layout's last child count as rows without a kind.
    if (!layout || i >= layout->childCount()) continue;
    auto row = layout->GetChild(i);
    const AccountType type = ParseRowType(row->gameObject()->name());
    __type_list[static_cast<size_t>(i)] = type;
    // A row without a kind is hidden for good: it gets no button reference, and UpdateState skips
    // it by its type.
    if (type == AccountType::None) {
      row->gameObject()->SetActive(false);
      continue;
    }
    SetSprite(row, IconOf(type), "Icon");
    __text_list[static_cast<size_t>(i)] = row->gameObject()->GetComponentInChildren<engine::ui::Text>(true);
    auto button = row->gameObject()->GetComponent<engine::ui::Button>();
    __btn_list[static_cast<size_t>(i)] = button;
    // The listener carries the kind, not the row index, so the order of the rows in the template
    // does not matter. A Guest row gets a listener as well, but OnBindClickHandler returns on that
    // kind.
    if (button.alive())
      button->onClick().AddListener([self, type] {
        if (auto p = self.Get(); p && !p->IsDestroyed()) p->OnBindClickHandler(type);
      });
    else engine::Log::Warning("ZarnSDK.GUI.BindPanel: " + row->gameObject()->name() + " has no Button.");
  }
  // Needs the types, buttons and labels gathered above. Without a valid login it hides the panel,
  // yet Awake still runs on and subscribes; OnDestroy undoes that.
  UpdateState();
  // The name Button_security has no digit, so among the first BAND_LEN children the loop above
  // would take it for a row without a kind and hide it. It has to come after them in the layout.
  auto security = __layout.alive() ? UIUtils::GetComponent<engine::ui::Button>(__layout, "Button_security") : Ref<engine::ui::Button>();
  if (security.alive()) security->onClick().AddListener(Delegate<void()>::Bind(self, &UIBindPanel::OnUpdateQuestClickHandler));
  else engine::Log::Warning("ZarnSDK.GUI.BindPanel: Button_security missing.");
  if (auto user = ZarnSDK::User()) {
    user->OnBindResult += ResultDelegate::Bind(self, &UIBindPanel::OnBindResultHandler);
    __subscribed = true;
  }
}

void UIBindPanel::OnDestroy() {
  UIQueuePanel::OnDestroy();
  // The flag is set only after a subscription was made, so a panel that found no user manager in
  // Awake has nothing to remove.
  if (!__subscribed) return;
  __subscribed = false;
  // The delegate is built again from the same target and method instead of being kept from Awake,
  // so both calls must name the same handler.
  if (auto user = ZarnSDK::User()) user->OnBindResult -= ResultDelegate::Bind(engine::RefTo(this), &UIBindPanel::OnBindResultHandler);
}

// Opening, refreshing and clicking all pass through here, so a login that lapses while the panel
// is open is noticed at the next of these. Callers must stop on null, as the panel is already
// being hidden.
std::shared_ptr<LoginInfo> UIBindPanel::RequireLogin() {
  auto login = ValidLogin();
  if (login) return login;
  PopInfo(GetText("TxNotLogin"));
  HidePanel();
  return nullptr;
}

void UIBindPanel::UpdateState() {
  auto login = RequireLogin();
  if (!login) return;
  auto user = login->GetUserInfo();
  auto config = GetConfig();
  // Stands in for a missing config, and has to live as long as the reference c that may point to
  // it.
  GUIConfig defaults;
  const GUIConfig& c = config.alive() ? *config.Get() : defaults;
  const bool android = IsPlatformAndroid(), ios = IsPlatformIOS();
  for (size_t i = 0; i < kRows; ++i) {
    const AccountType type = __type_list[i];
    // Rows without a kind were hidden in Awake; a Guest row keeps the text and state its template
    // gave it.
    if (type == AccountType::None || type == AccountType::Guest) continue;
    bool shown = true, bound = false;
    std::string text;
    // Fills the three locals for a social kind. The text is the "bound" label or the kind's own
    // invitation, as no account name is shown for these.
    auto social = [&](bool p_shown, const char* p_key) {
      shown = p_shown;
      bound = login->IsBindSocial(type);
      text = GetText(bound ? "TxBinded" : p_key);
    };
    switch (type) {
      case AccountType::Email:
        // E-mail and phone show the attached value itself, and the user record is read only when
        // the kind is bound. An idd of 44 with 7700900123 gives "44-7700900123".
        bound = login->IsBindEmail();
        text = bound ? user->email : GetText("TxBdEmail");
        break;
      case AccountType::Phone:
        bound = login->IsBindPhone();
        text = bound ? PhoneText(user->idd, user->phone_number) : GetText("TxBdPhone");
        break;
      // A social row needs both its platform and its config switch. With all switches on, Android
      // shows Google, Facebook and PlayGame, iOS shows Apple, Facebook and GameCenter, and another
      // platform shows none of them.
      case AccountType::Google: social(android && c.UseGoogleLogin, "TxBdGoogle"); break;
      case AccountType::Apple: social(ios && c.UseAppleLogin, "TxBdApple"); break;
      case AccountType::Facebook: social((android || ios) && c.UseFacebookLogin, "TxBdFacebook"); break;
      case AccountType::PlayGame: social(android && c.UseGooglePlayGame, "TxBdPlayGame"); break;
      case AccountType::GameCenter: social(ios && c.UseAppleGameCenter, "TxBdGameCenter"); break;
      default: continue;
    }
    auto button = __btn_list[i].Get();
    if (!button) continue;
    // Set in both directions, so a later refresh can bring back a row that an earlier one hid.
    button->gameObject()->SetActive(shown);
    if (!shown) continue;
    button->set_interactable(!bound);
    if (auto label = __text_list[i].Get()) label->set_text(text);
  }
  // Rows may have appeared, gone or changed their text, so the layout is rebuilt at once.
  if (auto view = view_.Get()) engine::ui::LayoutRebuilder::ForceRebuildLayoutImmediate(*view);
}

void UIBindPanel::OnBindClickHandler(AccountType p_type) {
  auto login = RequireLogin();
  if (!login) return;
  auto user = ZarnSDK::User();
  if (!user) return;
  // The bound state is read again from the login, since the rows show it as of the last
  // UpdateState and may lag behind.
  bool bound = false;
  switch (p_type) {
    case AccountType::Email: bound = login->IsBindEmail(); break;
    case AccountType::Phone: bound = login->IsBindPhone(); break;
    case AccountType::Google:
    case AccountType::Apple:
    case AccountType::Facebook:
    case AccountType::PlayGame:
    case AccountType::GameCenter: bound = login->IsBindSocial(p_type); break;
    default: return;
  }
  if (bound) {
    PopInfo(GetText("TxBeBind"));
    return;
  }
  try {
    switch (p_type) {
      case AccountType::Email: ShowPanel(UIDefind::UI_BIND_EMAIL); break;
      case AccountType::Phone: ShowPanel(UIDefind::UI_BIND_PHONE); break;
      // The calls carry no kind. UpdateState shows Google and PlayGame on Android and Apple and
      // GameCenter on iOS, so one kind of each pair is on offer per platform.
      case AccountType::Google:
      case AccountType::Apple: user->BindOriginal(); break;
      case AccountType::PlayGame:
      case AccountType::GameCenter: user->BindOriginalGame(); break;
      case AccountType::Facebook: user->BindFacebook(); break;
      default: break;
    }
  } catch (const std::exception& e) {
    // A sign-in that cannot start leaves the panel as it was.
    engine::Log::Warning(std::string("ZarnSDK.GUI.BindPanel.OnBindClickHandler error:") + e.what());
  }
}

void UIBindPanel::OnUpdateQuestClickHandler() { ShowPanel(UIDefind::UI_QUEST_UPDATE); }

// The result is not matched to a row: any success redraws the whole list from the cached login,
// and a failure leaves it as it stands.
void UIBindPanel::OnBindResultHandler(const std::shared_ptr<ResultInfo>& p_info) {
  if (!IsDestroyed() && p_info && p_info->success) UpdateState();
}

// ---- UIBindEmailPanel ----

void UIBindEmailPanel::Awake() {
  UIQueuePanel::Awake();
  Ref<UIBindEmailPanel> self = engine::RefTo(this);
  __email_input = FrameInput::Create(transform(), "Input_email");
  if (FrameAlive(__email_input)) {
    __email_input->Input()->onValueChanged().AddListener(TextDelegate::Bind(self, &UIBindEmailPanel::OnEmailValueChangedHandler));
    __email_input->Input()->onEndEdit().AddListener(TextDelegate::Bind(self, &UIBindEmailPanel::OnEmailEndEditHandler));
  } else {
    engine::Log::Warning("ZarnSDK.GUI.UIBindEmailPanel: Input_email missing.");
  }
  // Runs with or without the input frame, so a template that lacks the frame still gets its
  // buttons set up.
  InitOperateButton();
  if (auto user = ZarnSDK::User()) {
    user->OnBindResult += ResultDelegate::Bind(self, &UIBindEmailPanel::OnBindResultHandler);
    __subscribed = true;
  }
}

void UIBindEmailPanel::OnDestroy() {
  UIQueuePanel::OnDestroy();
  if (!__subscribed) return;
  __subscribed = false;
  if (auto user = ZarnSDK::User()) user->OnBindResult -= ResultDelegate::Bind(engine::RefTo(this), &UIBindEmailPanel::OnBindResultHandler);
}

std::string UIBindEmailPanel::CurrentText() const { return InputText(__email_input); }

void UIBindEmailPanel::WarnAndShake(const char* p_key) {
  if (__email_input) __email_input->SetWarnText(GetText(p_key), true);
  ShowShake();
}

// Typing lifts an earlier "taken" verdict, because that verdict belonged to the old text.
void UIBindEmailPanel::OnEmailValueChangedHandler(const std::string& p_text) { __email_usable = !p_text.empty(); }

// Checks the format alone; the service is asked at submit, unlike in the phone panel. Leaving the
// field empty brings no warning here.
void UIBindEmailPanel::OnEmailEndEditHandler(const std::string& p_text) {
  if (p_text.empty() || !__email_input) return;
  if (ClientHelper::IsEmail(p_text)) {
    __email_usable = true;
    __email_input->SetNormalState();
  } else {
    __email_input->SetWarnText(GetText("TxEmailErr"), true);
  }
}

void UIBindEmailPanel::OnClickSureHandler() {
  const std::string address = CurrentText();
  // Has to come first: empty text also leaves __email_usable false, and the next line would then
  // call it taken.
  if (address.empty()) return WarnAndShake("TxEmptyEmail");
  if (!__email_usable) return WarnAndShake("TxBeUse");
  if (!ClientHelper::IsEmail(address)) return WarnAndShake("TxEmailErr");
  auto user = ZarnSDK::User();
  if (!user) return;
  Ref<UIBindEmailPanel> self = engine::RefTo(this);
  // The last argument asks for the busy cover while the check runs; the phone panel's check at the
  // end of an edit passes false to stay quiet.
  user->CheckUsable(
      address,
      [self](bool p_ok, const std::string& p_value) {
        if (auto p = self.Get(); p && !p->IsDestroyed()) p->OnSubmitEmailCheckUserCallbackHandler(p_ok, p_value);
      },
      true);
}

// Binds the address that was checked, p_value, not whatever the field holds by now. A refusal is
// shown through the plain check handler, and the shake is added for the submit.
void UIBindEmailPanel::OnSubmitEmailCheckUserCallbackHandler(bool p_ok, const std::string& p_value) {
  if (p_ok) {
    if (auto user = ZarnSDK::User()) user->BindEmail(p_value);
    return;
  }
  OnEmailCheckUserCallbackHandler(false, p_value);
  ShowShake();
}

void UIBindEmailPanel::OnEmailCheckUserCallbackHandler(bool p_ok, const std::string& p_value) {
  // An answer for text that has since been edited is dropped, so it can neither mark nor clear the
  // new address.
  if (!FrameAlive(__email_input) || p_value != CurrentText()) return;
  __email_usable = p_ok;
  if (p_ok) __email_input->SetPassText(GetText("TxCanUse"), true);
  else __email_input->SetWarnText(GetText("TxBeUse"), true);
}

void UIBindEmailPanel::OnBindResultHandler(const std::shared_ptr<ResultInfo>& p_info) {
  if (!IsDestroyed() && p_info && p_info->success) HideBack();
}

// ---- UIBindPhonePanel ----

void UIBindPhonePanel::Awake() {
  UIQueuePanel::Awake();
  Ref<UIBindPhonePanel> self = engine::RefTo(this);
  __phone_input = FrameInput::Create(transform(), "Input_phone");
  if (FrameAlive(__phone_input)) {
    __phone_input->Input()->onValueChanged().AddListener(TextDelegate::Bind(self, &UIBindPhonePanel::OnPhoneValueChangedHandler));
    __phone_input->Input()->onEndEdit().AddListener(TextDelegate::Bind(self, &UIBindPhonePanel::OnPhoneEndEditHandler));
    // Found below the frame's root, so a missing frame leaves the dropdown unset and both warnings
    // are logged.
    __dropdown = UIUtils::GetComponent<RegionSelect>(__phone_input->Root(), "Dropdown");
  } else {
    engine::Log::Warning("ZarnSDK.GUI.UIBindPhonePanel: Input_phone missing.");
  }
  if (!__dropdown.alive()) engine::Log::Warning("ZarnSDK.GUI.UIBindPhonePanel: Input_phone/Dropdown missing.");
  InitOperateButton();
  if (auto user = ZarnSDK::User()) {
    user->OnBindResult += ResultDelegate::Bind(self, &UIBindPhonePanel::OnBindResultHandler);
    __subscribed = true;
  }
}

void UIBindPhonePanel::OnDestroy() {
  UIQueuePanel::OnDestroy();
  // The region listener exists only while armed, so it is removed under its own flag, apart from
  // the bind subscription.
  if (__region_armed) {
    if (auto d = __dropdown.Get())
      d->onValueChanged().RemoveListener(Delegate<void(int)>::Bind(engine::RefTo(this), &UIBindPhonePanel::OnDropdownChangedHandler));
    __region_armed = false;
  }
  if (!__subscribed) return;
  __subscribed = false;
  if (auto user = ZarnSDK::User()) user->OnBindResult -= ResultDelegate::Bind(engine::RefTo(this), &UIBindPhonePanel::OnBindResultHandler);
}

std::string UIBindPhonePanel::CurrentText() const { return InputText(__phone_input); }

void UIBindPhonePanel::Warn(const char* p_key) {
  if (__phone_input) __phone_input->SetWarnText(GetText(p_key), true);
}

// Makes the next region choice clear the warning. The flag keeps it to one listener however often
// a submit is refused.
void UIBindPhonePanel::ArmRegion() {
  if (__region_armed || !__dropdown.alive()) return;
  __region_armed = true;
  __dropdown->onValueChanged().AddListener(Delegate<void(int)>::Bind(engine::RefTo(this), &UIBindPhonePanel::OnDropdownChangedHandler));
}

// Works once: it takes its own listener off again, so later region changes pass without it until
// ArmRegion is called anew.
void UIBindPhonePanel::OnDropdownChangedHandler(int) {
  __phone_usable = true;
  if (__region_armed && __dropdown.alive())
    __dropdown->onValueChanged().RemoveListener(Delegate<void(int)>::Bind(engine::RefTo(this), &UIBindPhonePanel::OnDropdownChangedHandler));
  __region_armed = false;
  if (__phone_input) __phone_input->SetNormalState();
}

void UIBindPhonePanel::OnPhoneValueChangedHandler(const std::string&) { __phone_usable = true; }

void UIBindPhonePanel::OnPhoneEndEditHandler(const std::string& p_text) {
  if (p_text.empty() || !__phone_input) return;
  // More than three UTF-16 units are needed: "770" is refused here, while "7700" goes on to the
  // region check.
  if (!(base::Utf16Length(p_text) > 3 && ClientHelper::IsMatchNum(p_text))) return Warn("TxPhoneErr");
  auto region = __dropdown.alive() ? __dropdown->GetRegionInfo() : nullptr;
  // Without a region no full number can be built, so nothing is sent and the warning waits for a
  // choice.
  if (!region) {
    Warn("TipsInRegion");
    ArmRegion();
    return;
  }
  const std::string phone = PhoneText(region->idd, p_text);
  if (!ClientHelper::IsPhoneNo(phone)) return Warn("TxPhoneErr");
  auto user = ZarnSDK::User();
  if (!user) return;
  Ref<UIBindPhonePanel> self = engine::RefTo(this);
  const bool started = user->CheckUsable(
      phone,
      [self](bool p_ok, const std::string& p_value) {
        if (auto p = self.Get(); p && !p->IsDestroyed()) p->OnPhoneCheckUserCallbackHandler(p_ok, p_value);
      },
      false);
  // When the check did not start, an earlier verdict and its warning stay in place.
  if (!started) return;
  // Usable until the answer says otherwise.
  __phone_usable = true;
  __phone_input->SetNormalState();
}

void UIBindPhonePanel::OnClickSureHandler() {
  const std::string number = CurrentText();
  auto region = __dropdown.alive() ? __dropdown->GetRegionInfo() : nullptr;
  // Declared ahead of the chain because the last condition assigns it and the final branch sends
  // it.
  std::string phone;
  if (number.empty()) {
    Warn("TxEmptyPhone");
  } else if (!__phone_usable) {
    Warn("TxBeUse");
  } else if (!region) {
    Warn("TipsInRegion");
    ArmRegion();
  } else if (phone = PhoneText(region->idd, number); !ClientHelper::IsPhoneNo(phone)) {
    Warn("TxPhoneErr");
    // The region can be what makes the number wrong, so choosing another one clears this warning
    // too.
    ArmRegion();
  } else {
    if (auto user = ZarnSDK::User()) {
      Ref<UIBindPhonePanel> self = engine::RefTo(this);
      user->CheckUsable(
          phone,
          [self](bool p_ok, const std::string& p_value) {
            if (auto p = self.Get(); p && !p->IsDestroyed()) p->OnSubmitPhoneCheckUserCallbackHandler(p_ok, p_value);
          },
          true);
    }
    // Leaves before the shake below, which is for the refusals above.
    return;
  }
  ShowShake();
}

void UIBindPhonePanel::OnSubmitPhoneCheckUserCallbackHandler(bool p_ok, const std::string& p_value) {
  if (p_ok) {
    if (auto user = ZarnSDK::User()) user->BindPhoneNo(p_value);
    return;
  }
  OnPhoneCheckUserCallbackHandler(false, p_value);
  ShowShake();
}

void UIBindPhonePanel::OnPhoneCheckUserCallbackHandler(bool p_ok, const std::string& p_value) {
  if (!FrameAlive(__phone_input)) return;
  auto region = __dropdown.alive() ? __dropdown->GetRegionInfo() : nullptr;
  // The full number is rebuilt from the present text and region, so a change to either makes the
  // answer stale: "1-7700900124" is dropped once the region is 44.
  if (!region || p_value != PhoneText(region->idd, CurrentText())) return;
  __phone_usable = p_ok;
  if (p_ok) __phone_input->SetPassText(GetText("TxCanUse"), true);
  else __phone_input->SetWarnText(GetText("TxBeUse"), true);
}

void UIBindPhonePanel::OnBindResultHandler(const std::shared_ptr<ResultInfo>& p_info) {
  if (!IsDestroyed() && p_info && p_info->success) HideBack();
}

}  // namespace com::zarn::sdk
