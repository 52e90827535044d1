/*
 * Runs the question panel inside the real interface against scripted server answers. Most tests
 * enter through OpenWith, which logs in, opens the security list, clicks its button and steps once
 * so that the answer is handled. They then look at the choosers, warnings, log, sent requests and
 * the panels left open. An answer must be scripted before the click that asks for it, and its
 * effect is visible only after a Step.
 */
#include "account_ui/panels/ui_quest_set_panel.h"

#include <gtest/gtest.h>

#include "account_ui/panels/ui_bind_panel.h"
#include "account_ui/testing/bind_test_support.h"

namespace com::zarn::sdk {
namespace {

using Answer = test_support::ScriptedTransport::Answer;
using engine::Ref;
using engine::ui::UiDriver;
using test_support::ResultJson;

constexpr const char* kQuestions = "api/security/user/questions";

// An answer offering `offered` (id and text pairs) with the account's `current` (id and answer).
std::string QuestionsJson(const std::vector<std::string>& offered, const std::vector<std::string>& current) {
  // Both lists are flat and alternate id and text: {"q1", "Pet?", "q2", "City?"} stands for two
  // questions.
  nlohmann::json doc = {{"success", true}, {"error", 200}, {"message", ""},
                        {"data", {{"security_list", offered}, {"user_security_list", current}}}};
  return doc.dump();
}

// Four questions for three inputs, so index 3 is a valid choice that no input takes by its
// position alone.
const std::vector<std::string> kOffered = {"q1", "Pet?", "q2", "City?", "q3", "Food?", "q4", "School?"};

// Opens the panel the way a user does, and reads its three inputs back as plain vectors in slot
// order, so a case can be compared in one line.
class QuestSetPanelTest : public test_support::BindTest {
 protected:
  // The list, then its security button: the question panel opened with the scripted answer.
  Ref<UIQuestSetPanel> OpenWith(Answer answer) {
    // Tests call this in a loop, so the interface is made only when none is alive.
    if (!gui_.alive()) MakeInterface();
    // A fresh transport, so earlier scripts do not answer.
    transport = std::make_shared<test_support::ScriptedTransport>();
    WebTransport::Set(transport);
    Login("me@example.com", 0, "");
    Open<UIBindPanel>("ui_bind");
    transport->Script(kQuestions, std::move(answer));
    // Drops whatever login and opening the list sent; the count below then starts at the click.
    transport->sent.clear();
    UiDriver::Click(std::string(kLayer) + "/ui_bind(Clone)/View/Layout_button/Button_security");
    auto panel = Panel<UIQuestSetPanel>("ui_quest_update");
    EXPECT_TRUE(panel.alive());
    EXPECT_FALSE(panel->gameObject()->activeSelf());  // nothing shows before the answer
    // Cleared just before the answer is handled, so a caller's log checks are not met by messages
    // from opening the panel.
    log().Clear();
    Step();
    EXPECT_EQ(Sent(kQuestions), 1u);
    // The reference may be dead by now: an unusable answer makes the panel go back during the Step
    // above. Callers test it before use.
    return panel;
  }
  static std::vector<int> Selected(const Ref<UIQuestSetPanel>& p) {
    std::vector<int> out;
    for (int i = 0; i < 3; ++i) out.push_back(p->input(i)->dropdown()->value());
    return out;
  }
  static std::vector<std::string> Answers(const Ref<UIQuestSetPanel>& p) {
    std::vector<std::string> out;
    for (int i = 0; i < 3; ++i) out.push_back(p->input(i)->Input()->text());
    return out;
  }
  static std::vector<std::string> Warnings(const Ref<UIQuestSetPanel>& p) {
    std::vector<std::string> out;
    for (int i = 0; i < 3; ++i) out.push_back(Warning(p->input(i)));
    return out;
  }
};

// Stored ids become positions in kOffered, q2 to 1 and q4 to 3, while the stored text stays with
// its slot. That is why "kept" is expected in the second input although its question fell back to
// the first one.
TEST_F(QuestSetPanelTest, TheAccountQuestionsFillTheChoosersAndThePanelShows) {
  struct Case {
    std::vector<std::string> current;
    std::vector<int> selected;
    std::vector<std::string> answers;
  } cases[] = {
      // The second id is not offered: the first question, with the stored answer.
      {{"q2", "", "q9", "kept", "q4", ""}, {1, 0, 3}, {"", "kept", ""}},
      // One entry: the others choose their own position.
      {{"q3", ""}, {2, 1, 2}, {"", "", ""}},
      {{}, {0, 1, 2}, {"", "", ""}},
  };
  for (const auto& c : cases) {
    auto panel = OpenWith(Answer::Ok(QuestionsJson(kOffered, c.current)));
    ASSERT_TRUE(panel.alive());
    EXPECT_TRUE(panel->gameObject()->activeSelf());
    EXPECT_EQ(Selected(panel), c.selected);
    EXPECT_EQ(Answers(panel), c.answers);
    for (int i = 0; i < 3; ++i) {
      const auto& options = panel->input(i)->dropdown()->options();
      // Each chooser offers the whole list, including questions already selected in another input.
      ASSERT_EQ(options.size(), 4u);
      EXPECT_EQ(options[0].text, "Pet?");
      EXPECT_EQ(options[3].text, "School?");
      EXPECT_EQ(panel->input(i)->text_title()->text(), "Question " + std::to_string(i + 1) + ":");
    }
    EXPECT_EQ(panel->GetQuestionIdx("q3"), 2);
    EXPECT_EQ(panel->GetQuestionIdx("nope"), 0);
    Step(1.0f);
    Step(1.0f);
    EXPECT_TRUE(log().Contains("UIQuestSetPanel.setart"));
    // Closes this case's panels so that the next pass opens its own on the same interface.
    gui_->HideAllPanel();
    Step();
  }
}

// Raises the event by hand in both directions. The width check shows that only the vertical size
// is touched.
TEST_F(QuestSetPanelTest, TheQuestionViewTakesTheHeightOfTheOrientation) {
  auto panel = OpenWith(Answer::Ok(QuestionsJson(kOffered, {})));
  ASSERT_TRUE(panel.alive());
  auto view = panel->questView()->transform().As<engine::RectTransform>();
  gui_->OnOrientationChange.Invoke(true);
  EXPECT_FLOAT_EQ(view->rect().height, 900);
  gui_->OnOrientationChange.Invoke(false);
  EXPECT_FLOAT_EQ(view->rect().height, 1300);
  EXPECT_FLOAT_EQ(view->rect().width, 700);
}

// The two successful but unusable answers leave a warning in the log, and only the failure raises
// an alert. The first case stores an answer beside an empty question list, to prove that logging
// the rejected result does not print it.
TEST_F(QuestSetPanelTest, UnusableAnswersGoBackToTheList) {
  struct Case {
    const char* name;
    Answer answer;
    const char* warning;  // "" for none
    bool alert;
  } cases[] = {
      {"empty list", Answer::Ok(QuestionsJson({}, {"q1", "secret-answer"})), "ZarnSDK.GUI.OnGetQuestionResultHandler invalid quest_list:", false},
      {"no list", Answer::Ok(ResultJson(true, 200)), "ZarnSDK.GUI.OnGetQuestionResultHandler invalid quest_list:", false},
      {"failure", Answer::Ok(ResultJson(false, 500, "down")), "", true},
  };
  for (const auto& c : cases) {
    auto panel = OpenWith(c.answer);
    EXPECT_FALSE(panel.alive()) << c.name;
    EXPECT_EQ(Panels(), std::vector<std::string>{"ui_bind(Clone)"}) << c.name;
    // Tests the first character: "" means that the case expects no particular warning.
    if (*c.warning) {
      EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, c.warning)) << c.name;
    }
    EXPECT_FALSE(log().Contains("secret-answer")) << c.name;
    EXPECT_EQ(AlertText() != "", c.alert) << c.name;
    gui_->HideAllPanel();
    // Removes the alert separately, so that its text cannot be read as the result of a later case.
    if (auto a = Find("ZarnGUI(Clone)/View_main/Layer_top/ui_alert(Clone)"); a.alive()) engine::DestroyImmediate(a);
    Step();
  }
}

// The stalled request keeps the real answer away, so the panel is still waiting when the test
// raises the event itself. The plain ResultInfo is successful and so passes the first test, but
// fails the cast to QuestionInfo.
TEST_F(QuestSetPanelTest, AResultThatIsNoQuestionRecordIsLoggedWithoutItsDataAndGoesBack) {
  auto panel = OpenWith(Answer::Stall());
  ASSERT_TRUE(panel.alive());
  auto plain = std::make_shared<ResultInfo>(true, 200, "odd");
  user->OnGetQuestionResult.Invoke(plain);
  Step();
  EXPECT_FALSE(panel.alive());
  EXPECT_EQ(Panels(), std::vector<std::string>{"ui_bind(Clone)"});
  // The base class's ToString is named explicitly, to build the same text as the panel's own log
  // helper.
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.GUI.OnGetQuestionResultHandler invalid QuestionInfo:" + plain->ResultInfo::ToString()));
}

TEST_F(QuestSetPanelTest, ARefusedFetchGoesBackOnTheNextFrame) {
  MakeInterface();
  Login("me@example.com", 0, "");
  Open<UIBindPanel>("ui_bind");
  // A stalled check holds the client busy, so the fetch is refused.
  transport->Script("api/checkAccountUnique", Answer::Stall());
  // The check has to be accepted, or the client would not be busy and the question fetch would go
  // out.
  ASSERT_TRUE(user->CheckUsable("x@example.com", nullptr, true));
  transport->sent.clear();
  UiDriver::Click(std::string(kLayer) + "/ui_bind(Clone)/View/Layout_button/Button_security");
  EXPECT_EQ(Sent(kQuestions), 0u);
  auto panel = Panel<UIQuestSetPanel>("ui_quest_update");
  ASSERT_TRUE(panel.alive());
  EXPECT_FALSE(panel->gameObject()->activeSelf());
  // The refused panel is still listed right after the click, since going back is posted and runs
  // in the next Step.
  EXPECT_EQ(Panels(), (std::vector<std::string>{"ui_bind(Clone)", "ui_quest_update(Clone)"}));
  Step();
  EXPECT_FALSE(panel.alive());
  EXPECT_EQ(Panels(), std::vector<std::string>{"ui_bind(Clone)"});
  // Gone before the next frame: the posted step finds nothing to do.
  UiDriver::Click(std::string(kLayer) + "/ui_bind(Clone)/View/Layout_button/Button_security");
  engine::DestroyImmediate(Panel<UIQuestSetPanel>("ui_quest_update")->gameObject());
  Step();
  Step();
  // Going back would have left ui_bind open, as it did above; an empty list shows that the posted
  // step did nothing.
  EXPECT_TRUE(Panels().empty());
}

// In the first case the second input both repeats question 1 and is empty, and only the duplicate
// text is expected. The second case repeats a question across a gap: input three is compared with
// all earlier inputs, not just its neighbour.
TEST_F(QuestSetPanelTest, SubmitMarksDuplicatesBeforeEmptyAnswersWithOneShakeAndSendsNothing) {
  struct Case {
    std::vector<int> choose;
    std::vector<std::string> texts;
    std::vector<std::string> warnings;
  } cases[] = {
      {{1, 1, 2}, {"a", "", ""}, {"", "Same question", "Answer it"}},
      {{0, 2, 0}, {"", "b", "c"}, {"Answer it", "", "Same question"}},
      {{3, 3, 3}, {"a", "b", "c"}, {"", "Same question", "Same question"}},
  };
  auto panel = OpenWith(Answer::Ok(QuestionsJson(kOffered, {})));
  ASSERT_TRUE(panel.alive());
  for (const auto& c : cases) {
    for (int i = 0; i < 3; ++i) {
      panel->input(i)->dropdown()->set_value(c.choose[static_cast<size_t>(i)]);
      panel->input(i)->Input()->set_text(c.texts[static_cast<size_t>(i)]);
    }
    // Ends the shake of the case before, so the check below can only be met by this submit.
    StopShake(panel);
    Step();
    panel->OnClickSureHandler();
    EXPECT_EQ(Warnings(panel), c.warnings);
    EXPECT_TRUE(Shaking(panel));
  }
  // One more step lets any request started by the submits go out before the count, which covers
  // all three cases.
  Step();
  EXPECT_EQ(Sent("api/security/user/update"), 0u);
}

// The stored q2, q3 and q4 preselect three different questions, so only the texts have to be typed
// for the submit to pass.
TEST_F(QuestSetPanelTest, AGoodSubmitSendsTheThreeAnswersAndASuccessGoesBackWithAToast) {
  auto panel = OpenWith(Answer::Ok(QuestionsJson(kOffered, {"q2", "", "q3", "", "q4", ""})));
  ASSERT_TRUE(panel.alive());
  const char* answers[] = {"Rex", "Paris", "Soup"};
  for (int i = 0; i < 3; ++i) panel->input(i)->Input()->set_text(answers[i]);
  // The scripted answers are used in order: the first submit fails and the second succeeds.
  transport->Script("api/security/user/update", Answer::Ok(ResultJson(false, 500)));
  transport->Script("api/security/user/update", Answer::Ok(ResultJson(true, 200)));
  UiDriver::Click(std::string(kLayer) + "/ui_quest_update(Clone)/View/Layout_btn/Button_sure");
  Step();
  ASSERT_EQ(Sent("api/security/user/update"), 1u);
  auto sent = transport->To("api/security/user/update")[0];
  EXPECT_EQ(sent.Field("question1"), "q2");
  EXPECT_EQ(sent.Field("answer1"), "Rex");
  EXPECT_EQ(sent.Field("question2"), "q3");
  EXPECT_EQ(sent.Field("question3"), "q4");
  EXPECT_EQ(sent.Field("answer3"), "Soup");
  // A failure: the alert, the panel stays.
  EXPECT_TRUE(panel.alive());
  EXPECT_EQ(AlertText(), "Server error");
  EXPECT_EQ(Toast(), "");
  Find("ZarnGUI(Clone)/View_main/Layer_top/ui_alert(Clone)")->GetComponent<UIAlertPanel>()->OnClickSureHandler();
  // Nothing is typed again: the failed submit left the inputs filled, so this one passes the same
  // checks.
  panel->OnClickSureHandler();
  Step();
  EXPECT_EQ(Toast(), "Saved");
  EXPECT_FALSE(panel.alive());
  EXPECT_EQ(Panels(), std::vector<std::string>{"ui_bind(Clone)"});
  // The typed answers must stay out of the log through both the failed and the successful submit.
  for (const char* a : answers) EXPECT_FALSE(log().Contains(a)) << a;
}

// Each result is chosen to leave a trace if a handler still ran: the failed fetch would go back,
// and the successful confirmation would show a toast.
TEST_F(QuestSetPanelTest, ResultsAfterThePanelWentDoNothing) {
  auto panel = OpenWith(Answer::Stall());
  ASSERT_TRUE(panel.alive());
  engine::DestroyImmediate(panel->gameObject());
  gui_->HideAllPanel();
  Step();
  user->OnGetQuestionResult.Invoke(std::make_shared<ResultInfo>(false, 500, ""));
  user->OnConfirmQuestionResult.Invoke(std::make_shared<ResultInfo>(true, 200, ""));
  Step();
  EXPECT_TRUE(Panels().empty());
  EXPECT_EQ(Toast(), "");
}

}  // namespace
}  // namespace com::zarn::sdk
