#pragma once
// The security-question panel: three questions chosen from the offered set with their answers.
// It stays invisible until the account's questions arrive and goes back when none usable come.
#include <array>
#include <memory>
#include <string>

#include "account_ui/panels/ui_panel.h"
#include "account_ui/widgets/frame_input.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

class UIQuestSetPanel : public UIQueuePanel {
 public:
  static constexpr float kLandscapeHeight = 900;
  static constexpr float kPortraitHeight = 1300;

  void Awake() override;
  void OnDestroy() override;
  void OnStart() override;
  void OnClickSureHandler() override;

  void OnGetQuestionResultHandler(const std::shared_ptr<ResultInfo>& p_info);
  void OnConfirmQuestionResultHandler(const std::shared_ptr<ResultInfo>& p_info);
  // The question view's height for the orientation (the base's handler places the view).
  void OnOrientationChangedHandler(bool p_landspace);
  // The index of the first offered question with that id; 0 when none has it.
  int GetQuestionIdx(const std::string& p_quest_id) const;

  const std::shared_ptr<QuestionInput>& input(int p_index) const { return __question_inputs.at(static_cast<size_t>(p_index)); }
  const engine::Ref<engine::SceneObject>& questView() const { return __quest_view; }
  const QuestionInfo::QuestionList& questList() const { return __quest_list; }
  const QuestionInfo::QuestionList& answerList() const { return __answer_list; }

 private:
  std::array<std::shared_ptr<QuestionInput>, 3> __question_inputs;
  engine::Ref<engine::SceneObject> __quest_view;
  QuestionInfo::QuestionList __quest_list;
  QuestionInfo::QuestionList __answer_list;
  bool __subscribed = false;
};

}  // namespace com::zarn::sdk
