#pragma once
// The password recovery panel: a code by e-mail, a code by phone, or the account's security
// questions, chosen by three toggles of one group; the state goes on the back stack so the chain
// can come back to it.
#include <memory>
#include <string>

#include "account_ui/panels/ui_panel.h"
#include "account_ui/widgets/frame_input.h"
#include "account_ui/widgets/region_select.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

class UIForgetPasswordPanel : public UIQueuePanel {
 public:
  static constexpr float kLandscapeHeight = 880;
  static constexpr float kPortraitHeight = 1020;

  // What the recovery panel leaves on the back stack: the address of the question method and the
  // account's questions.
  class ForgetBackData : public UIQueuePanel::BackData {
   public:
    std::string email;
    QuestionInfo::QuestionList quest;
  };

  void Awake() override;
  void OnDestroy() override;
  void OnClickSureHandler() override;
  bool CheckOnPopInfoHandler(PopupType p_type) override;
  void OnPrevBackDataUpdateHandler() override;
  std::shared_ptr<BackData> GetBackData() override;
  void SetBackData(const std::shared_ptr<BackData>& p_info) override;

  void OnEmailToggleChangedHandler(bool p_on);
  void OnPhoneToggleChangedHandler(bool p_on);
  void OnQuestToggleChangedHandler(bool p_on);
  // Applies the chosen method to the inputs.
  void OnToggleChangedHandler();
  void OnDropdownChangedHandler(int p_index);
  // The view's height for the orientation (the base still places the view).
  void OnOrientationChangedHandler(bool p_landspace);
  void OnFindBackVerifyResultHandler(bool p_ok);
  void OnGetQuestionResultHandler(const std::shared_ptr<ResultInfo>& p_info);

  int toggleIndex() const { return __toggle_index; }
  const std::shared_ptr<FindInput>& frameEmail() const { return __frame_email; }
  const std::shared_ptr<FindInput>& framePhone() const { return __frame_phone; }
  const std::shared_ptr<FindInput>& frameQuest() const { return __frame_quest; }
  const engine::Ref<RegionSelect>& dropdown() const { return __dropdown; }
  const QuestionInfo::QuestionList& questList() const { return __quest_list; }
  bool dropdownArmed() const { return __dropdown_armed; }

 private:
  void Warn(const std::shared_ptr<FindInput>& p_frame, const char* p_key);
  void ArmDropdown();

  std::shared_ptr<FindInput> __frame_email;
  std::shared_ptr<FindInput> __frame_phone;
  std::shared_ptr<FindInput> __frame_quest;
  engine::Ref<RegionSelect> __dropdown;
  int __toggle_index = 0;
  QuestionInfo::QuestionList __quest_list;
  bool __dropdown_armed = false;
  bool __user_joined = false;
  engine::Ref<ZarnGUI> __gui_joined;
};

}  // namespace com::zarn::sdk
