/*
 * Lets an account choose three security questions and answer them. Waking hides the panel, joins
 * the user manager's two result events and asks for the questions; the first result either fills
 * the choosers and shows the panel or sends it back. Submitting reads the inputs again, marks what
 * is wrong, and sends the answers only when nothing was marked. The stored question list links
 * both halves: a chooser's value is an index into it, so options and list must keep the same
 * order.
 */
#include "account_ui/panels/ui_quest_set_panel.h"

#include <fmt/format.h>

#include <vector>

#include "account_ui/manager/ui_utils.h"
#include "account_ui/manager/zarn_gui.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

using engine::Delegate;
using engine::Ref;

namespace {

using ResultDelegate = Delegate<void(const std::shared_ptr<ResultInfo>&)>;

// Success, error and message only: a question result also holds the account's answers.
std::string ResultText(const ResultInfo& p_info) { return p_info.ResultInfo::ToString(); }

}  // namespace

// The result events are joined before the fetch at the end, so an answer cannot arrive while
// nobody listens.
void UIQuestSetPanel::Awake() {
  UIQueuePanel::Awake();
  Ref<UIQuestSetPanel> self = engine::RefTo(this);
  auto view = UIUtils::GetChild(transform(), "View_quest");
  if (view.alive()) __quest_view = view->gameObject();
  else engine::Log::Warning("ZarnSDK.GUI.UIQuestSetPanel: View_quest missing.");
  // The scene names count from one: i = 0 looks for "Input_quest (1)". A missing input leaves a
  // null slot, which the later loops test for.
  for (int i = 0; i < 3; ++i) {
    const std::string name = fmt::format("Input_quest ({0})", i + 1);
    auto input = view.alive() ? QuestionInput::Create(view, name, true) : nullptr;
    __question_inputs[static_cast<size_t>(i)] = input;
    if (input) input->Index(i);
    else engine::Log::Warning("ZarnSDK.GUI.UIQuestSetPanel: " + name + " missing.");
  }
  auto gui = ZarnGUI::Instance();
  // Applied once by hand, because the event joined below reports later changes only. Without an
  // interface the portrait height is used.
  OnOrientationChangedHandler(gui.alive() && gui->IsLandspace());
  InitOperateButton();
  // Nothing shows until the questions arrive.
  gameObject()->SetActive(false);
  if (auto user = ZarnSDK::User()) {
    user->OnGetQuestionResult += ResultDelegate::Bind(self, &UIQuestSetPanel::OnGetQuestionResultHandler);
    user->OnConfirmQuestionResult += ResultDelegate::Bind(self, &UIQuestSetPanel::OnConfirmQuestionResultHandler);
    __subscribed = true;
  }
  if (gui.alive()) gui->OnOrientationChange += Delegate<void(bool)>::Bind(self, &UIQuestSetPanel::OnOrientationChangedHandler);
  auto user = ZarnSDK::User();
  if (user && user->GetQuestionsForUpdate()) return;
  // A refused fetch goes back as a failed one does, once the caller has handed over the chain.
  engine::Engine::Get().Post([self] {
    // The panel may be destroyed before this posted step runs, so the reference is resolved again
    // here.
    if (auto p = self.Get(); p && !p->IsDestroyed()) p->HideBack();
  });
}

// Each delegate is bound anew with the target and method used in Awake; a change to a subscription
// there must be repeated here.
void UIQuestSetPanel::OnDestroy() {
  UIQueuePanel::OnDestroy();
  Ref<UIQuestSetPanel> self = engine::RefTo(this);
  if (auto gui = ZarnGUI::Instance(); gui.alive())
    gui->OnOrientationChange -= Delegate<void(bool)>::Bind(self, &UIQuestSetPanel::OnOrientationChangedHandler);
  if (!__subscribed) return;
  __subscribed = false;
  if (auto user = ZarnSDK::User()) {
    user->OnGetQuestionResult -= ResultDelegate::Bind(self, &UIQuestSetPanel::OnGetQuestionResultHandler);
    user->OnConfirmQuestionResult -= ResultDelegate::Bind(self, &UIQuestSetPanel::OnConfirmQuestionResultHandler);
  }
}

void UIQuestSetPanel::OnStart() {
  InitTouchGround();
  engine::Log::Info("UIQuestSetPanel.setart");
}

void UIQuestSetPanel::OnOrientationChangedHandler(bool p_landspace) {
  auto view = __quest_view.Get();
  if (!view) return;
  auto rect = view->transform().As<engine::RectTransform>();
  if (auto r = rect.Get())
    r->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Vertical, p_landspace ? kLandscapeHeight : kPortraitHeight);
}

// Null entries are passed over but still counted. With q1 to q4 offered, "q3" gives 2, while an
// unknown "q9" gives 0, the same value as a match on the first question.
int UIQuestSetPanel::GetQuestionIdx(const std::string& p_quest_id) const {
  if (!__quest_list) return 0;
  for (size_t i = 0; i < __quest_list->size(); ++i) {
    const auto& q = (*__quest_list)[i];
    if (q && q->quest_id == p_quest_id) return static_cast<int>(i);
  }
  return 0;
}

// Tests success, then the type, then the list. Each failed test goes back before any member is
// changed, so the stored lists are set only from a usable result.
void UIQuestSetPanel::OnGetQuestionResultHandler(const std::shared_ptr<ResultInfo>& p_info) {
  if (IsDestroyed()) return;
  if (!p_info || !p_info->success) {
    HideBack();
    return;
  }
  auto info = std::dynamic_pointer_cast<QuestionInfo>(p_info);
  if (!info) {
    engine::Log::Warning(fmt::format("{0}.OnGetQuestionResultHandler invalid QuestionInfo:{1}", ZarnGUI::TAG, ResultText(*p_info)));
    HideBack();
    return;
  }
  auto list = info->GetQuestionList();
  if (!list || list->empty()) {
    engine::Log::Warning(fmt::format("{0}.OnGetQuestionResultHandler invalid quest_list:{1}", ZarnGUI::TAG, ResultText(*p_info)));
    HideBack();
    return;
  }
  __quest_list = list;
  __answer_list = info->GetAnswerList();
  std::vector<engine::ui::Dropdown::OptionData> options;
  options.reserve(list->size());
  // A null question still adds an option, with empty text; leaving it out would shift the later
  // options away from their indexes in the list.
  for (const auto& q : *list) options.push_back({q ? q->value : std::string(), {}});
  for (size_t a = 0; a < __question_inputs.size(); ++a) {
    const auto& input = __question_inputs[a];
    if (!input) continue;
    auto chooser = input->dropdown().Get();
    if (!chooser) continue;
    chooser->set_options(options);
    // Stored answers are matched by position: entry a belongs to input a, and a short list leaves
    // the remaining inputs without one.
    const bool has_answer = __answer_list && a < __answer_list->size() && (*__answer_list)[a];
    if (has_answer) {
      const auto& answer = (*__answer_list)[a];
      chooser->set_value(GetQuestionIdx(answer->quest_id));
      if (input->Input().alive()) input->Input()->set_text(answer->value);
    } else {
      // The fallback ignores what the other inputs chose. One stored answer for q3 gives 2, 1, 2,
      // a repeat that submitting then marks as a duplicate.
      chooser->set_value(static_cast<int>(a));
    }
  }
  gameObject()->SetActive(true);
}

// Goes through all the inputs even after a warning, so that one click marks each wrong one.
void UIQuestSetPanel::OnClickSureHandler() {
  if (!__quest_list || __quest_list->empty()) return;
  auto answers = std::make_shared<std::vector<std::shared_ptr<QuestionInfo::QuestionData>>>();
  bool warned = false;
  for (size_t i = 0; i < __question_inputs.size(); ++i) {
    const auto& input = __question_inputs[i];
    auto answer = std::make_shared<QuestionInfo::QuestionData>();
    if (input) {
      auto chooser = input->dropdown().Get();
      const int idx = chooser ? chooser->value() : 0;
      // An index outside the list, or one at a null question, leaves the id empty.
      if (idx >= 0 && static_cast<size_t>(idx) < __quest_list->size() && (*__quest_list)[static_cast<size_t>(idx)])
        answer->quest_id = (*__quest_list)[static_cast<size_t>(idx)]->quest_id;
      if (input->Input().alive()) answer->value = input->Input()->text();
    }
    bool duplicate = false;
    // Earlier answers are stored even when they were warned about, so every j below i is valid.
    // Choices 3, 3, 3 mark the second and third inputs but not the first.
    for (size_t j = 0; j < i && !duplicate; ++j) duplicate = (*answers)[j]->quest_id == answer->quest_id;
    const char* warning = duplicate ? "TxtQuestDuplicate" : answer->value.empty() ? "TxtAnswerEmpty" : nullptr;
    if (warning) {
      warned = true;
      if (input) input->SetWarnText(GetText(warning), true);
    }
    answers->push_back(std::move(answer));
  }
  if (warned) {
    ShowShake();
    return;
  }
  if (auto user = ZarnSDK::User()) user->ConfirmQuestionsForUpdate(answers);
}

void UIQuestSetPanel::OnConfirmQuestionResultHandler(const std::shared_ptr<ResultInfo>& p_info) {
  // A failed confirmation changes nothing here, so the panel stays open with the typed answers for
  // another try.
  if (IsDestroyed() || !p_info || !p_info->success) return;
  PopInfo(GetText("TxConfirmSucc"));
  HideBack();
}

}  // namespace com::zarn::sdk
