#pragma once
// The first step of a new account: an e-mail page (address, password twice, with the password
// rules ticked as they are met) or a phone page (dialling region and number). The address or
// number is checked with the account service at the end of each edit and again on submit, which
// then opens the profile step with the account as back data.
#include <memory>
#include <optional>
#include <string>

#include "account_ui/panels/ui_panel.h"
#include "account_ui/widgets/frame_input.h"
#include "account_ui/widgets/password_checklist.h"
#include "account_ui/widgets/region_select.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

class UIRegistPanel : public UISwitchPanel {
 public:
  static constexpr float kEmailHeight = 1050;
  static constexpr float kPhoneHeight = 650;

  // The account handed to the profile step.
  class RegisterData : public UIQueuePanel::BackData {
   public:
    AccountType account_type = AccountType::Email;
    std::string account;
    std::optional<std::string> token;  // the password of an e-mail account; never logged
    bool market = true;
  };

  void Awake() override;
  void OnClickSureHandler() override;
  void OnPrevBackDataUpdateHandler() override;
  std::shared_ptr<BackData> GetBackData() override;
  void SetBackData(const std::shared_ptr<BackData>& p_data) override;
  void OnSwichChangedHandler(int p_page) override;

  void OnEmailEndEditHander(const std::string& p_text);
  void OnEmailInputValueChangedHandler(const std::string& p_text);
  void OnPasswordValueChangedHandler(const std::string& p_text);
  void OnRePasswordEndEditHandler(const std::string& p_text);
  void OnRePasswordValueChangedHandler(const std::string& p_text);
  void OnPhoneEndEditHandler(const std::string& p_text);
  void OnPhoneValudChangedHandler(const std::string& p_text);
  void OnDropdownChangedHandler(int p_index);
  void OnEmailCheckUserCallbackHandler(bool p_ok, const std::string& p_value);
  void OnPhoneCheckUserCallbackHandler(bool p_ok, const std::string& p_value);
  void OnCheckCallbackHandler(bool p_ok, const std::string& p_value);

  const std::shared_ptr<FrameInput>& emailInput() const { return __email; }
  const std::shared_ptr<FrameInput>& passwordInput() const { return __password; }
  const std::shared_ptr<FrameInput>& rePasswordInput() const { return __repassword; }
  const std::shared_ptr<FrameInput>& phoneInput() const { return __phone; }
  const engine::Ref<RegionSelect>& regionSelect() const { return __dropdown; }
  const PasswordChecklist* checklist() const { return __rule_items.get(); }
  bool emailUsable() const { return __email_usable; }
  bool phoneUsable() const { return __phone_usealbe; }
  bool rePassChangedEvent() const { return __repass_changed_event; }

 private:
  enum class Check { Email, Phone, Submit };
  bool StartCheck(const std::string& p_value, Check p_kind, bool p_cover);
  void Warn(const std::shared_ptr<FrameInput>& p_frame, const std::string& p_key);
  // "{idd}-{number}" of the selected region and the typed number; none without a region.
  std::optional<std::string> PhoneAccount() const;
  static std::string TextOf(const std::shared_ptr<FrameInput>& p_frame);
  static void SetTextOf(const std::shared_ptr<FrameInput>& p_frame, const std::string& p_text);

  std::shared_ptr<FrameInput> __email;
  std::shared_ptr<FrameInput> __password;
  std::shared_ptr<FrameInput> __repassword;
  std::unique_ptr<PasswordChecklist> __rule_items;
  ConfirmCheck __confirm;
  bool __repass_changed_event = false;
  bool __email_usable = false;
  bool __phone_usealbe = false;
  std::shared_ptr<FrameInput> __phone;
  engine::Ref<RegionSelect> __dropdown;
};

}  // namespace com::zarn::sdk
