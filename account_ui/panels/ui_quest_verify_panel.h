#pragma once
// The recovery by security questions: the account's two questions as fixed texts, an answer
// field under each; confirmed answers go on to the new password.
#include <array>
#include <memory>
#include <string>

#include "account_ui/panels/ui_panel.h"
#include "account_ui/widgets/frame_input.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

class UIQuestVerifyPanel : public UIQueuePanel {
 public:
  static constexpr size_t kInputCount = 2;

  void Awake() override;
  void OnDestroy() override;
  void OnStart() override;
  void OnClickSureHandler() override;
  // Takes the address and the questions from the recovery panel's back data.
  void OnPrevBackDataUpdateHandler() override;
  // Kept on the stack so a step back to this panel shows the questions again.
  std::shared_ptr<BackData> GetBackData() override;
  void SetBackData(const std::shared_ptr<BackData>& p_info) override;

  void OnConfirmQuestionResultHandler(const std::shared_ptr<ResultInfo>& p_info);

  const std::array<std::shared_ptr<QuestionInput>, kInputCount>& questionInputs() const { return __question_inputs; }
  const engine::Ref<engine::SceneObject>& questView() const { return __quest_view; }
  const QuestionInfo::QuestionList& questList() const { return __quest_list; }
  const std::string& email() const { return __email; }

 private:
  void TakeBackData(const std::shared_ptr<BackData>& p_data);

  std::array<std::shared_ptr<QuestionInput>, kInputCount> __question_inputs;
  engine::Ref<engine::SceneObject> __quest_view;
  QuestionInfo::QuestionList __quest_list;
  std::string __email;
  bool __user_joined = false;
};

}  // namespace com::zarn::sdk
