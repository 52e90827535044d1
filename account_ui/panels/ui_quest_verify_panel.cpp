/*
 * Asks the security questions of an account whose password was forgotten, and opens the
 * new-password panel once the answers are confirmed. The email and questions arrive as another
 * panel's back data; TakeBackData is their one way in, both on the way forward and when the panel
 * is restored. It keeps them in two members, which submitting and GetBackData read. The question
 * view stays hidden until a long enough list has been taken.
 */
#include "account_ui/panels/ui_quest_verify_panel.h"

#include "account_ui/manager/ui_utils.h"
#include "account_ui/manager/zarn_gui.h"
#include "account_ui/panels/ui_forget_password_panel.h"
#include "base/type_name.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "foundation/game_tools.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

using ResultDelegate = UserManager::ResultEvent::Handler;

void UIQuestVerifyPanel::Awake() {
  UIQueuePanel::Awake();
  auto view = UIUtils::GetChild(transform(), "View_quest");
  if (view.alive()) {
    __quest_view = view->gameObject();
    // Hidden here and shown only at the end of TakeBackData, so no unfilled questions are seen.
    __quest_view->SetActive(false);
  } else {
    engine::Log::Warning("ZarnSDK.GUI.UIQuestVerifyPanel: View_quest missing.");
  }
  for (size_t i = 0; i < kInputCount; ++i) {
    const std::string name = GameTools::FormatStr("Input_quest ({0})", {static_cast<int>(i) + 1});
    auto input = QuestionInput::Create(view, name, false);
    if (input) input->Index(static_cast<int>(i));
    else engine::Log::Warning("ZarnSDK.GUI.UIQuestVerifyPanel: " + name + " missing.");
    __question_inputs[i] = std::move(input);
  }
  InitOperateButton();
  if (auto user = ZarnSDK::User()) {
    user->OnConfirmQuestionResult += ResultDelegate::Bind(engine::RefTo(this), &UIQuestVerifyPanel::OnConfirmQuestionResultHandler);
    // Remembers that the event was joined, so OnDestroy leaves it once at most, and not at all
    // when there was no user manager.
    __user_joined = true;
  }
}

void UIQuestVerifyPanel::OnDestroy() {
  UIQueuePanel::OnDestroy();
  if (!__user_joined) return;
  __user_joined = false;
  if (auto user = ZarnSDK::User())
    user->OnConfirmQuestionResult -= ResultDelegate::Bind(engine::RefTo(this), &UIQuestVerifyPanel::OnConfirmQuestionResultHandler);
}

void UIQuestVerifyPanel::OnStart() {
  UIQueuePanel::OnStart();
  engine::Log::Info("UIQuestSetPanel.setart");
}

void UIQuestVerifyPanel::OnPrevBackDataUpdateHandler() { TakeBackData(GetPrevBackData()); }

// The email and list are stored before the length is tested. A list that is too short therefore
// stays in the members, but the view is not shown for it and OnClickSureHandler refuses it by the
// same test.
void UIQuestVerifyPanel::TakeBackData(const std::shared_ptr<BackData>& p_data) {
  // Null data and data of another type both give null here, and end in the error below without
  // changing the members.
  auto data = std::dynamic_pointer_cast<UIForgetPasswordPanel::ForgetBackData>(p_data);
  if (!data) {
    // The type only: other panels' back data may hold a password.
    const BackData* raw = p_data.get();
    engine::Log::Error(GameTools::FormatStr("{0}.QuestVerify invalid email_data when OnPrevBackDataUpdateHandler:{1}",
                                            {ZarnGUI::TAG, raw ? base::SimpleTypeName(typeid(*raw)) : std::string()}));
    return;
  }
  __email = data->email;
  __quest_list = data->quest;
  if (!__quest_list) {
    engine::Log::Error("ZarnSDK.GUI.QuestVerify invalid quest_list when OnPrevBackDataUpdateHandler.");
    return;
  }
  // The loop below indexes the first kInputCount entries without further tests. A longer list is
  // accepted and its surplus ignored.
  if (__quest_list->size() < kInputCount) {
    engine::Log::Error(GameTools::FormatStr("{0}.QuestVerify quest_list lenght error when OnPrevBackDataUpdateHandler:{1}",
                                            {ZarnGUI::TAG, static_cast<int>(__quest_list->size())}));
    return;
  }
  for (size_t i = 0; i < kInputCount; ++i) {
    const auto& entry = (*__quest_list)[i];
    const auto& input = __question_inputs[i];
    // A null question clears the text, so that nothing from an earlier call remains.
    if (input && input->text_quest().alive()) input->text_quest()->set_text(entry ? entry->value : std::string());
  }
  if (__quest_view.alive()) __quest_view->SetActive(true);
}

// Returns the type that TakeBackData accepts, so that SetBackData can restore the panel from it.
// The question list is shared, not copied.
std::shared_ptr<UIQueuePanel::BackData> UIQuestVerifyPanel::GetBackData() {
  auto data = std::make_shared<UIForgetPasswordPanel::ForgetBackData>();
  data->email = __email;
  data->quest = __quest_list;
  return data;
}

void UIQuestVerifyPanel::SetBackData(const std::shared_ptr<BackData>& p_info) { TakeBackData(p_info); }

// The ids come from the list by position, not from a choice by the user. A duplicate therefore
// means that the list repeats an id; two null entries count as one too, since both give an empty
// id.
void UIQuestVerifyPanel::OnClickSureHandler() {
  if (!__quest_list || __quest_list->size() < kInputCount) return;
  auto answers = std::make_shared<std::vector<std::shared_ptr<QuestionInfo::QuestionData>>>();
  bool failed = false;
  for (size_t i = 0; i < kInputCount; ++i) {
    const auto& entry = (*__quest_list)[i];
    const auto& input = __question_inputs[i];
    // A missing input counts as an empty answer, which blocks the submit.
    auto answer = std::make_shared<QuestionInfo::QuestionData>(entry ? entry->quest_id : std::string(),
                                                               input && input->Input().alive() ? input->Input()->text() : std::string());
    // A repeated question is named before an empty answer, whose text is then not tested.
    bool duplicate = false;
    for (const auto& earlier : *answers) duplicate = duplicate || earlier->quest_id == answer->quest_id;
    const char* warn = duplicate ? "TxtQuestDuplicate" : answer->value.empty() ? "TxtAnswerEmpty" : nullptr;
    if (warn) {
      failed = true;
      if (input) input->SetWarnText(GetText(warn), true);
    }
    // Stored even when it was warned about, so that later entries are still compared with it.
    answers->push_back(std::move(answer));
  }
  if (failed) {
    SubmitShake();
    return;
  }
  if (auto user = ZarnSDK::User()) user->ConfirmQuestionsForVerify(__email, answers);
}

void UIQuestVerifyPanel::OnConfirmQuestionResultHandler(const std::shared_ptr<ResultInfo>& p_info) {
  // A failed or null result leaves the panel and the typed answers as they are, ready for another
  // submit.
  if (p_info && p_info->success) ShowPanel(UIDefind::UI_NEW_PASSWORD);
}

}  // namespace com::zarn::sdk
