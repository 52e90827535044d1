#pragma once
// The binding panels of a logged-in player: the list of login kinds that can be attached to the
// account (with what is attached), and the e-mail and phone panels that start a binding by code.
#include <array>
#include <memory>
#include <string>

#include "account_ui/panels/ui_panel.h"
#include "account_ui/widgets/frame_input.h"
#include "account_ui/widgets/region_select.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

class UIBindPanel : public UIQueuePanel {
 public:
  // The account kind of a row name: its first run of digits, -1 without one, when it does not
  // parse (a warning) or when it is outside -1..7.
  static AccountType ParseRowType(const std::string& p_name);

  UIBindPanel() : BAND_LEN(7) {}

  void Awake() override;
  void OnDestroy() override;

  // Shows each row as the cached login says; without a valid login: the toast and the panel goes.
  void UpdateState();
  void OnBindClickHandler(AccountType p_type);
  void OnUpdateQuestClickHandler();
  void OnBindResultHandler(const std::shared_ptr<ResultInfo>& p_info);

  const int BAND_LEN;
  AccountType typeAt(int p_index) const { return __type_list.at(static_cast<size_t>(p_index)); }
  const engine::Ref<engine::ui::Button>& buttonAt(int p_index) const { return __btn_list.at(static_cast<size_t>(p_index)); }
  const engine::Ref<engine::ui::Text>& textAt(int p_index) const { return __text_list.at(static_cast<size_t>(p_index)); }

 private:
  static constexpr size_t kRows = 7;
  // A valid cached login, or the toast "TxNotLogin", the panel hidden and null.
  std::shared_ptr<LoginInfo> RequireLogin();

  engine::Ref<engine::RectTransform> __layout;
  std::array<engine::Ref<engine::ui::Button>, kRows> __btn_list;
  std::array<engine::Ref<engine::ui::Text>, kRows> __text_list;
  std::array<AccountType, kRows> __type_list{};
  bool __subscribed = false;
};

class UIBindEmailPanel : public UIQueuePanel {
 public:
  void Awake() override;
  void OnDestroy() override;
  void OnClickSureHandler() override;

  void OnEmailValueChangedHandler(const std::string& p_text);
  void OnEmailEndEditHandler(const std::string& p_text);
  void OnEmailCheckUserCallbackHandler(bool p_ok, const std::string& p_value);
  void OnSubmitEmailCheckUserCallbackHandler(bool p_ok, const std::string& p_value);
  void OnBindResultHandler(const std::shared_ptr<ResultInfo>& p_info);

  bool emailUsable() const { return __email_usable; }
  const std::shared_ptr<FrameInput>& emailInput() const { return __email_input; }

 private:
  std::string CurrentText() const;
  void WarnAndShake(const char* p_key);

  bool __email_usable = false;
  std::shared_ptr<FrameInput> __email_input;
  bool __subscribed = false;
};

class UIBindPhonePanel : public UIQueuePanel {
 public:
  void Awake() override;
  void OnDestroy() override;
  void OnClickSureHandler() override;

  void OnPhoneValueChangedHandler(const std::string& p_text);
  void OnPhoneEndEditHandler(const std::string& p_text);
  void OnPhoneCheckUserCallbackHandler(bool p_ok, const std::string& p_value);
  void OnSubmitPhoneCheckUserCallbackHandler(bool p_ok, const std::string& p_value);
  void OnDropdownChangedHandler(int p_index);
  void OnBindResultHandler(const std::shared_ptr<ResultInfo>& p_info);

  bool phoneUsable() const { return __phone_usable; }
  bool regionArmed() const { return __region_armed; }
  const std::shared_ptr<FrameInput>& phoneInput() const { return __phone_input; }
  const engine::Ref<RegionSelect>& dropdown() const { return __dropdown; }

 private:
  std::string CurrentText() const;
  void Warn(const char* p_key);
  void ArmRegion();

  bool __phone_usable = false;
  std::shared_ptr<FrameInput> __phone_input;
  engine::Ref<RegionSelect> __dropdown;
  bool __region_armed = false;
  bool __subscribed = false;
};

}  // namespace com::zarn::sdk
