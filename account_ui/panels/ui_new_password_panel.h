#pragma once
// The two password panels: the new password at the end of a recovery, and the change of the
// logged-in account's password. Both show the rule checklist under the password and check the
// repeat field.
#include <memory>
#include <string>

#include "account_ui/panels/ui_panel.h"
#include "account_ui/widgets/frame_input.h"
#include "account_ui/widgets/password_checklist.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

// What both panels share: "Input_password" with its checklist and "Input_repassword" with its
// check.
class UIPasswordPanelBase : public UIQueuePanel {
 public:
  void Awake() override;
  void OnDestroy() override;

  void OnPasswordValueChangedHandler(const std::string& p_text);
  void OnRePasswordEndEditHandler(const std::string& p_text);
  void OnRePasswordValueChangedHandler(const std::string& p_text);

  const std::shared_ptr<FrameInput>& passwordInput() const { return __input_pwd1; }
  const std::shared_ptr<FrameInput>& repasswordInput() const { return __input_pwd2; }
  const PasswordChecklist* checklist() const { return __rule_list.get(); }
  bool repassChangedEvent() const { return __repass_changed_event; }

 protected:
  std::string Password() const;
  std::string RePassword() const;
  void Warn(const std::shared_ptr<FrameInput>& p_frame, const char* p_key);
  void Alert(const char* p_key);

  std::shared_ptr<FrameInput> __input_pwd1;
  std::shared_ptr<FrameInput> __input_pwd2;
  std::unique_ptr<PasswordChecklist> __rule_list;
  ConfirmCheck __confirm;
  bool __repass_changed_event = false;
};

class UINewPasswordPanel : public UIPasswordPanelBase {
 public:
  void Awake() override;
  void OnDestroy() override;
  void OnClickBackgroundHandler() override { ShowShake(); }
  void OnClickSureHandler() override;

  void OnFindBackPasswordResultHandler(const std::shared_ptr<ResultInfo>& p_info);

 private:
  bool __user_joined = false;
};

class UIResetPasswordPanel : public UIPasswordPanelBase {
 public:
  void Awake() override;
  void OnDestroy() override;
  void OnClickSureHandler() override;

  // End of the current password's edit.
  void OnPasswordEndEditHandler(const std::string& p_text);
  void OnResetPasswordResultHandler(const std::shared_ptr<ResultInfo>& p_info);

  const std::shared_ptr<FrameInput>& currentInput() const { return __input_current; }

 private:
  std::shared_ptr<FrameInput> __input_current;
  bool __user_joined = false;
};

}  // namespace com::zarn::sdk
