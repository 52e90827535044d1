/*
 * Declares a switch panel whose widgets are looked up in Awake, so its accessors give null or dead
 * references before that and wherever the template lacks a field. Page 0 is the e-mail page and
 * page 1 the phone page, and GotoTab(true) selects page 0.
 */
#pragma once
// The sign-in panel: an e-mail page (address and password), a phone page (region and number,
// signed in by a code) and the social sign-in buttons.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "account_ui/panels/ui_panel.h"
#include "account_ui/widgets/frame_input.h"
#include "account_ui/widgets/region_select.h"
#include "sdk/core/phone_text.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

class UILoginPanel : public UISwitchPanel {
 public:
  static constexpr float kEmailHeight = 1025;
  static constexpr float kPhoneHeight = 855;

  // What is carried over when another panel takes this one's place and the user later comes back.
  // A new panel instance can be filled from it through SetBackData.
  class LoginBackData : public UIQueuePanel::BackData {
   public:
    int tab = 0;
    std::string email;
    std::string password;  // never logged
    std::string phone;
  };

  void Awake() override;
  void OnDestroy() override;
  void OnClickSureHandler() override;
  bool CheckOnPopInfoHandler(PopupType p_type) override;
  std::shared_ptr<BackData> GetBackData() override;
  void SetBackData(const std::shared_ptr<BackData>& p_info) override;
  void OnSwichChangedHandler(int p_page) override;

  // For an e-mail account p_token goes into the password field; for a phone account it is ignored.
  void ShowLoginInfo(AccountType p_account_type, const std::string& p_account, const std::string& p_token);

  const std::shared_ptr<FrameInput>& emailInput() const { return __input_email; }
  const std::shared_ptr<FrameInput>& passwordInput() const { return __input_password; }
  const std::shared_ptr<FrameInput>& phoneInput() const { return __input_phone; }
  const engine::Ref<RegionSelect>& regionSelect() const { return __dropdown; }

 private:
  void OnEmailEndEditHandler(const std::string& p_text);
  void OnPasswordEndEditHandler(const std::string& p_text);
  void OnSignUpClickHandler();
  void OnForgetClickHandler();
  void OnLoginResultHandler(const std::shared_ptr<ResultInfo>& p_info);
  void OnDropdownChangedHandler(int p_index);
  void ArmDropdown();
  void Warn(const std::shared_ptr<FrameInput>& p_frame, const std::string& p_key);
  void InitSocial();
  static std::string TextOf(const std::shared_ptr<FrameInput>& p_frame);
  static void SetTextOf(const std::shared_ptr<FrameInput>& p_frame, const std::string& p_text);

  std::shared_ptr<FrameInput> __input_email;
  std::shared_ptr<FrameInput> __input_password;
  std::shared_ptr<FrameInput> __input_phone;
  engine::Ref<RegionSelect> __dropdown;
  // True while the one-time listener that clears the phone warning sits on the dropdown.
  bool __dropdown_armed = false;
  // True between joining the login result in Awake and leaving it in OnDestroy.
  bool __login_joined = false;
};

}  // namespace com::zarn::sdk
