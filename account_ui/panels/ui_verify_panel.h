#pragma once
// The code-entry panel: where a verification code went, the code field, and the resend button
// with its countdown. The interface manager opens one per code sent and is told when it goes.
#include <functional>
#include <memory>
#include <string>

#include "account_ui/panels/ui_panel.h"
#include "account_ui/widgets/frame_input.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

class UIVerifyPanel : public UIPanel {
 public:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  engine::Ref<ShowAnim> GetShowAnim() override;
  void OnClickBackgroundHandler() override { ShowShake(); }
  void OnClickSureHandler() override { OnClickMakeSureHandler(); }
  bool CheckOnPopInfoHandler(PopupType p_type) override;

  // Where the code went; starts the resend countdown from the account client's hold.
  void SetInfo(AccountType p_type, const std::string& p_account);
  void SetOnHideHandler(std::function<void()> p_handler) { __on_hide_handler = std::move(p_handler); }

  void OnClickResendHandler();
  void OnClickMakeSureHandler();
  void OnSendVerifyResultHandler(const std::shared_ptr<ResultInfo>& p_info, AccountType p_type, const std::string& p_account);
  void OnFindBackVerifyResultHandler(bool p_ok);
  void OnCommonReulstHandler(const std::shared_ptr<ResultInfo>& p_info);

  AccountType accountType() const { return __account_type; }
  const std::string& account() const { return __account; }
  float resendTime() const { return __resend_time; }
  float passTime() const { return __pass_time; }
  const std::shared_ptr<FrameInput>& input() const { return __input; }

 private:
  void ShowResendState();
  void OnClickClose() { HidePanel(); }
  void WarnAndShake(const char* p_key);

  AccountType __account_type = AccountType::Email;
  std::string __account;
  float __resend_time = 0;
  float __pass_time = 0;
  engine::Ref<engine::ui::Button> __btn_resend;
  engine::Ref<engine::ui::Text> __text_resend;
  engine::Ref<engine::ui::Text> __text_info;
  std::shared_ptr<FrameInput> __input;
  std::function<void()> __on_hide_handler;
  bool __subscribed = false;
};

}  // namespace com::zarn::sdk
