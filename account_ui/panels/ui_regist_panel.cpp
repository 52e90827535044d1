/*
 * Runs the two pages of the registration form, from the field events to the step that follows.
 * Awake() finds the fields and binds their events; the end of an edit tests the text locally and
 * then asks the user manager whether the account is free. Answers return through one callback in
 * StartCheck(), which a Check value directs to the right handler. Two flags, one for each page,
 * carry the latest verdict to the submit, and typing resets them. The submit repeats the tests,
 * asks once more, and opens the profile panel only on a good answer.
 */
#include "account_ui/panels/ui_regist_panel.h"

#include "account_ui/manager/ui_utils.h"
#include "account_ui/manager/zarn_gui.h"
#include "account_ui/panels/ui_login_panel.h"
#include "base/utf16.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/client_helper.h"
#include "sdk/core/phone_text.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

using engine::Delegate;

namespace {

using TextHandler = Delegate<void(const std::string&)>;
constexpr const char* kTag = "ZarnSDK.GUI.UIRegistPanel: ";

}  // namespace

// A missing frame or a dead input reads as empty, so the submit reports it as a field left blank.
std::string UIRegistPanel::TextOf(const std::shared_ptr<FrameInput>& p_frame) {
  return p_frame && p_frame->Input().alive() ? p_frame->Input()->text() : std::string();
}

// Setting the text raises the value-changed listeners as typing does, so filling in an account
// also sets its usable flag again.
void UIRegistPanel::SetTextOf(const std::shared_ptr<FrameInput>& p_frame, const std::string& p_text) {
  if (p_frame && p_frame->Input().alive()) p_frame->Input()->set_text(p_text);
}

void UIRegistPanel::Awake() {
  UISwitchPanel::Awake();
  auto self = engine::RefTo(this);
  // Takes onEndEdit when end_edit is true and onValueChanged otherwise. A missing field is
  // skipped, so the panel still opens with the fields it has.
  auto bind = [&](const std::shared_ptr<FrameInput>& frame, bool end_edit, void (UIRegistPanel::*handler)(const std::string&)) {
    if (!frame || !frame->Input().alive()) return;
    auto& event = end_edit ? frame->Input()->onEndEdit() : frame->Input()->onValueChanged();
    event.AddListener(TextHandler::Bind(self, handler));
  };
  // Gives null with a warning in the log when the tab or the field is missing; the code that uses
  // the frames tests for null.
  auto find = [&](int page, const char* name) -> std::shared_ptr<FrameInput> {
    auto tab = GetTab(page);
    auto frame = tab.alive() ? FrameInput::Create(tab->transform(), name) : nullptr;
    if (!frame) engine::Log::Warning(std::string(kTag) + name + " missing.");
    return frame;
  };
  __email = find(0, "Input_email");
  __password = find(0, "Input_password");
  __repassword = find(0, "Input_repassword");
  if (__password) __rule_items = std::make_unique<PasswordChecklist>(__password->Root());
  // Takes both frames, so it is set only after they have been looked up.
  __confirm = ConfirmCheck(__password, __repassword);
  bind(__email, true, &UIRegistPanel::OnEmailEndEditHander);
  bind(__email, false, &UIRegistPanel::OnEmailInputValueChangedHandler);
  bind(__password, false, &UIRegistPanel::OnPasswordValueChangedHandler);
  // Only the end of the edit is bound here; the check on each change is added at the first
  // mismatch.
  bind(__repassword, true, &UIRegistPanel::OnRePasswordEndEditHandler);
  __phone = find(1, "Input_phone");
  bind(__phone, true, &UIRegistPanel::OnPhoneEndEditHandler);
  bind(__phone, false, &UIRegistPanel::OnPhoneValudChangedHandler);
  // The region list sits inside the phone frame. When the frame itself is missing, that has been
  // logged already and the dropdown is not reported as well.
  if (__phone) __dropdown = UIUtils::GetComponent<RegionSelect>(__phone->Root(), "Dropdown");
  if (__dropdown.alive()) __dropdown->onValueChanged().AddListener(Delegate<void(int)>::Bind(self, &UIRegistPanel::OnDropdownChangedHandler));
  else if (__phone) engine::Log::Warning(std::string(kTag) + "Dropdown missing.");
  InitOperateButton();
  // True selects page 0, the e-mail page, and false page 1.
  GotoTab(true);
}

void UIRegistPanel::Warn(const std::shared_ptr<FrameInput>& p_frame, const std::string& p_key) {
  if (p_frame) p_frame->SetWarnText(GetText(p_key), true);
}

// Region 44 with "7700900123" gives "44-7700900123". The number itself is not tested here.
std::optional<std::string> UIRegistPanel::PhoneAccount() const {
  auto region = __dropdown.alive() ? __dropdown->GetRegionInfo() : nullptr;
  if (!region) return std::nullopt;
  return PhoneText(region->idd, TextOf(__phone));
}

// False means that no check was started and no answer will come; each caller decides what that
// means for its field. p_cover is true only for the submit.
bool UIRegistPanel::StartCheck(const std::string& p_value, Check p_kind, bool p_cover) {
  auto user = ZarnSDK::User();
  if (!user) return false;
  engine::Ref<UIRegistPanel> self = engine::RefTo(this);
  // The answer may come after this panel is gone.
  return user->CheckUsable(
      p_value,
      [self, p_kind](bool ok, const std::string& value) {
        if (!self.alive()) return;
        // Answers to an edit only mark their field, while the answer to a submit may also open the
        // next panel.
        switch (p_kind) {
          case Check::Email: self->OnEmailCheckUserCallbackHandler(ok, value); break;
          case Check::Phone: self->OnPhoneCheckUserCallbackHandler(ok, value); break;
          case Check::Submit: self->OnCheckCallbackHandler(ok, value); break;
        }
      },
      p_cover);
}

// ---- e-mail page ----

void UIRegistPanel::OnEmailInputValueChangedHandler(const std::string& p_text) { __email_usable = !p_text.empty(); }

// A malformed address gets a warning but leaves the flag as typing set it; the submit catches it
// with its own IsEmail() test.
void UIRegistPanel::OnEmailEndEditHander(const std::string& p_text) {
  if (p_text.empty()) return;
  if (!ClientHelper::IsEmail(p_text)) {
    Warn(__email, "TxEmailErr");
    return;
  }
  if (StartCheck(p_text, Check::Email, false)) return;
  // No check possible (the account client told the user why): do not block the address.
  __email_usable = true;
  if (__email) __email->SetNormalState();
}

void UIRegistPanel::OnEmailCheckUserCallbackHandler(bool p_ok, const std::string& p_value) {
  if (!__email || !__email->Input().alive() || p_value != TextOf(__email)) return;
  __email_usable = p_ok;
  if (p_ok) __email->SetPassText(GetText("TxCanUse"), true);
  else __email->SetWarnText(GetText("TxBeUse"), true);
}

void UIRegistPanel::OnPasswordValueChangedHandler(const std::string& p_text) {
  if (__rule_items) __rule_items->Check(p_text);
}

void UIRegistPanel::OnRePasswordEndEditHandler(const std::string& p_text) {
  // EndEdit() stands first so that the comparison is made at the end of every edit, even when the
  // change listener is already in place.
  if (!__confirm.EndEdit(p_text) || __repass_changed_event) return;
  if (!__repassword || !__repassword->Input().alive()) return;
  // Set once and never cleared, so later mismatches do not add a second listener to the same
  // event.
  __repass_changed_event = true;
  __repassword->Input()->onValueChanged().AddListener(TextHandler::Bind(engine::RefTo(this), &UIRegistPanel::OnRePasswordValueChangedHandler));
}

void UIRegistPanel::OnRePasswordValueChangedHandler(const std::string& p_text) { __confirm.ValueChanged(p_text); }

// ---- phone page ----

void UIRegistPanel::OnPhoneValudChangedHandler(const std::string& p_text) { __phone_usealbe = !p_text.empty(); }

void UIRegistPanel::OnPhoneEndEditHandler(const std::string& p_text) {
  if (p_text.empty()) return;
  // The tests go from the number alone to the number with its region: "123" fails here, while
  // "1234" passes and is refused below as "44-1234".
  if (!(base::Utf16Length(p_text) > 3 && ClientHelper::IsMatchNum(p_text))) {
    Warn(__phone, "TxPhoneErr");
    return;
  }
  auto account = PhoneAccount();
  if (!account) {
    Warn(__phone, "TipsInRegion");
    return;
  }
  if (!ClientHelper::IsPhoneNo(*account)) {
    Warn(__phone, "TxPhoneErr");
    return;
  }
  // Unlike the e-mail field, a phone check that cannot start leaves the flag and any warning as
  // they were.
  if (!StartCheck(*account, Check::Phone, false)) return;
  __phone_usealbe = true;
  if (__phone) __phone->SetNormalState();
}

void UIRegistPanel::OnPhoneCheckUserCallbackHandler(bool p_ok, const std::string& p_value) {
  if (!__phone || !__phone->Input().alive()) return;
  auto account = PhoneAccount();
  // Compares region and number together, so choosing another region also makes a pending answer
  // stale.
  if (!account || *account != p_value) return;
  __phone_usealbe = p_ok;
  if (p_ok) __phone->SetPassText(GetText("TxCanUse"), true);
  else __phone->SetWarnText(GetText("TxBeUse"), true);
}

void UIRegistPanel::OnDropdownChangedHandler(int) {
  // The mark on the field belonged to the number with the former region.
  if (__phone) __phone->SetNormalState();
}

// ---- submit ----

void UIRegistPanel::OnClickSureHandler() {
  if (CurrentPage() == 0) {
    const std::string email = TextOf(__email), password = TextOf(__password);
    auto password_error = [&] {
      if (__password && __password->Input().alive()) __password->Input()->SetErrorMode(true);
    };
    // The first failure wins and marks one field. Emptiness is tested before the flag because
    // clearing the field also sets the flag to false, and an empty address would otherwise be
    // reported as taken.
    if (email.empty()) Warn(__email, "TxEmptyEmail");
    else if (!__email_usable) Warn(__email, "TxBeUse");
    else if (password.empty()) password_error();
    else if (__confirm.Differs()) Warn(__repassword, "TxDifPwd");
    else if (!ClientHelper::IsEmail(email)) Warn(__email, "TxInEmail");
    else if (!ClientHelper::IsPassword(password)) password_error();
    else {
      // The result is ignored: if no check can start, the panel stays open without a shake.
      StartCheck(email, Check::Submit, true);
      return;
    }
    SubmitShake();
    return;
  }
  auto account = PhoneAccount();
  if (TextOf(__phone).empty()) Warn(__phone, "TxEmptyPhone");
  else if (!__phone_usealbe) Warn(__phone, "TxBeUse");
  else if (!account) Warn(__phone, "TipsInRegion");
  else if (!ClientHelper::IsPhoneNo(*account)) Warn(__phone, "TxPhoneErr");
  else {
    StartCheck(*account, Check::Submit, true);
    return;
  }
  SubmitShake();
}

void UIRegistPanel::OnCheckCallbackHandler(bool p_ok, const std::string& p_value) {
  if (p_ok) {
    ShowPanel(UIDefind::UI_PROFILE);
    return;
  }
  // The callback brings only the account, so its form decides which page's handler gets the
  // refusal. That handler drops it if the field has changed; the shake follows in either case.
  if (ClientHelper::IsEmail(p_value)) OnEmailCheckUserCallbackHandler(false, p_value);
  else OnPhoneCheckUserCallbackHandler(false, p_value);
  SubmitShake();
}

// ---- back data and pages ----

std::shared_ptr<UIQueuePanel::BackData> UIRegistPanel::GetBackData() {
  auto data = std::make_shared<RegisterData>();
  data->market = true;
  if (CurrentPage() == 1) {
    data->account_type = AccountType::Phone;
    // Without a region the bare number is kept.
    data->account = PhoneAccount().value_or(TextOf(__phone));
  } else {
    data->account_type = AccountType::Email;
    data->account = TextOf(__email);
    data->token = TextOf(__password);
  }
  return data;
}

// Null, back data of another type or a dead view leaves the page and fields untouched.
void UIRegistPanel::SetBackData(const std::shared_ptr<BackData>& p_data) {
  auto data = std::dynamic_pointer_cast<RegisterData>(p_data);
  if (!data || !view_.alive()) return;
  GotoTab(data->account_type == AccountType::Email);
  if (data->account_type == AccountType::Email) {
    SetTextOf(__email, data->account);
    // The one stored password fills both fields, so they match again.
    SetTextOf(__password, data->token.value_or(""));
    SetTextOf(__repassword, data->token.value_or(""));
    return;
  }
  auto split = SplitPhoneText(data->account);
  if (!split) return;
  // "86-7700900123" puts "7700900123" in the field and selects region 86.
  SetTextOf(__phone, split->second);
  if (__dropdown.alive()) __dropdown->SetRegionCode(split->first);
}

void UIRegistPanel::OnPrevBackDataUpdateHandler() {
  if (auto login = std::dynamic_pointer_cast<UILoginPanel::LoginBackData>(GetPrevBackData())) GotoTab(login->tab == 0);
}

void UIRegistPanel::OnSwichChangedHandler(int p_page) {
  auto view = view_.Get();
  if (!view) return;
  // Changes the height only; the width stays as it is.
  view->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Vertical, p_page == 0 ? kEmailHeight : kPhoneHeight);
}

}  // namespace com::zarn::sdk
