/*
 * Drives the security-question panel through a GUI built by the fixture, with a scripted transport
 * in place of the account service. A small source panel hands over whatever back data a test has
 * put in its static slot, and the question panel is then opened from it by the ordinary panel
 * route. The tests read the shown texts, the warnings, the shake, the log and the requests sent,
 * and look up the panel that opens next. Data has to be in the slot before the source panel asks
 * for the next one, which is why Open() does both in that order.
 */
#include "account_ui/panels/ui_quest_verify_panel.h"

#include <gtest/gtest.h>

#include "account_ui/panels/ui_forget_password_panel.h"
#include "account_ui/panels/ui_login_panel.h"
#include "account_ui/testing/gui_test_support.h"
#include "engine/assets/templates.h"
#include "engine/ui/ui_driver.h"

namespace com::zarn::sdk {
namespace {

using Answer = test_support::ScriptedTransport::Answer;
using engine::Ref;
using engine::ui::UiDriver;
using test_support::ResultJson;
using QuestionList = QuestionInfo::QuestionList;

constexpr const char* kPopup = "ZarnGUI(Clone)/View_main/Layer_popup";
const std::string kQuest = std::string(kPopup) + "/ui_quest_verify(Clone)";
const std::string kSure = kQuest + "/View/Layout_btn/Button_sure";

// A queue panel that hands the next panel whatever back data the test gives it.
class SourcePanel : public UIQueuePanel {
 public:
  // Static, because the GUI creates the panel instance from a template and a test has no instance
  // to set up beforehand.
  static std::shared_ptr<BackData> next;
  std::shared_ptr<BackData> GetBackData() override { return next; }
};
std::shared_ptr<UIQueuePanel::BackData> SourcePanel::next;

// Keeps the pairs in the given order and does not remove repeats, so a list with id "7" twice can
// be built to test the duplicate rule.
QuestionList Questions(std::initializer_list<std::pair<const char*, const char*>> items) {
  auto list = std::make_shared<std::vector<std::shared_ptr<QuestionInfo::QuestionData>>>();
  for (const auto& [id, text] : items) list->push_back(std::make_shared<QuestionInfo::QuestionData>(id, text));
  return list;
}

// A null list is passed through unchanged; that is how the "no list" case is made.
std::shared_ptr<UIQueuePanel::BackData> Forget(QuestionList quest) {
  auto data = std::make_shared<UIForgetPasswordPanel::ForgetBackData>();
  data->email = "player@example.com";
  data->quest = std::move(quest);
  return data;
}

class QuestVerifyPanelTest : public test_support::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The template names its component by this string, so the type is registered before the
    // template is written and shown.
    engine::ComponentTypes::Register<SourcePanel>("SourcePanel");
    WriteTemplate("Prefabs/ui_source", PanelDoc("ui_source", "SourcePanel"));
    gui_ = MakeGui();
    SetTranslations({{"TxSure", "OK"}, {"TxQuestTitle", "Question"}, {"TxtQuestDuplicate", "Asked twice"}, {"TxtAnswerEmpty", "Answer it"}});
    ZarnSDK::UpdateGuiInfo(*gui_);
    // Without a script of its own a request succeeds, so a complete submit counts as confirmed.
    transport->SetDefault(Answer::Ok(ResultJson(true, 200)));
  }
  void TearDown() override {
    // The slot outlives the fixture; emptying it keeps one test's back data out of the next.
    SourcePanel::next.reset();
    GuiTest::TearDown();
    engine::ComponentTypes::Unregister("SourcePanel");
  }

  // The question panel reached from a panel whose back data is `data`.
  Ref<UIQuestVerifyPanel> Open(std::shared_ptr<UIQueuePanel::BackData> data) {
    // Filled before the source panel opens the next one, since GetBackData() of the source returns
    // whatever is here at that moment.
    SourcePanel::next = std::move(data);
    auto source = gui_->ShowPanel("ui_source").As<SourcePanel>();
    EXPECT_TRUE(source.alive());
    source->ShowPanel(UIDefind::UI_QUEST_VERIFY);
    Step();
    auto panel = Panel();
    EXPECT_TRUE(panel.alive());
    Advance(1.0f);
    // Drops the requests made while opening, so sent[0] in a test is the request of the submit.
    transport->sent.clear();
    return panel;
  }
  // Searches by path on each call and gives a dead reference when the panel is gone, which the
  // tests use to see that it has closed.
  static Ref<UIQuestVerifyPanel> Panel() {
    auto o = Find(kQuest);
    return o.alive() ? o->GetComponent<UIQuestVerifyPanel>() : Ref<UIQuestVerifyPanel>();
  }
  // Text left in a hidden warning does not count and reads as empty.
  static std::string Warning(const std::shared_ptr<QuestionInput>& f) {
    return f->WarnText()->gameObject()->activeSelf() ? f->WarnText()->text() : "";
  }
  // A panel without the component and one whose component is disabled both count as still.
  static bool Shaking(const Ref<UIQuestVerifyPanel>& p) {
    auto shake = p->Root()->GetComponent<ShakeAnim>();
    return shake.alive() && shake->enabled();
  }
  Ref<ZarnGUI> gui_;
};

TEST_F(QuestVerifyPanelTest, BackDataFromTheRecoveryPanelShowsTheQuestionsAndAnythingElseLeavesThemHidden) {
  // Has a usable address but the wrong type, and a password so that the log can be searched for it
  // below.
  auto login = std::make_shared<UILoginPanel::LoginBackData>();
  login->email = "player@example.com";
  login->password = "Secret123";
  struct Case {
    const char* name;
    std::shared_ptr<UIQueuePanel::BackData> data;
    const char* error;  // the error line, or none
  } cases[] = {
      {"good", Forget(Questions({{"7", "First pet?"}, {"9", "Home town?"}})), nullptr},
      {"no list", Forget(nullptr), "ZarnSDK.GUI.QuestVerify invalid quest_list when OnPrevBackDataUpdateHandler."},
      {"one entry", Forget(Questions({{"7", "First pet?"}})), "ZarnSDK.GUI.QuestVerify quest_list lenght error when OnPrevBackDataUpdateHandler:1"},
      {"login data", login, "ZarnSDK.GUI.QuestVerify invalid email_data when OnPrevBackDataUpdateHandler:LoginBackData"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log().Clear();
    auto panel = Open(c.data);
    ASSERT_TRUE(panel.alive());
    // Expected in all four cases, good data or not.
    EXPECT_TRUE(log().Contains(engine::LogLevel::Info, "UIQuestSetPanel.setart"));
    EXPECT_EQ(panel->questView()->activeSelf(), c.error == nullptr);
    if (c.error) EXPECT_TRUE(log().Contains(engine::LogLevel::Error, c.error)) << log().All();
    else EXPECT_FALSE(log().Contains(engine::LogLevel::Error, "QuestVerify"));
    EXPECT_FALSE(log().Contains("Secret123"));
    if (!c.error) {
      EXPECT_EQ(panel->email(), "player@example.com");
      // The object names count from 1 and the list from 0: entry 0 fills "(1)" and entry 1 fills
      // "(2)".
      EXPECT_EQ(UiDriver::TextOf(kQuest + "/View/View_quest/Input_quest (1)/Text_quest"), "First pet?");
      EXPECT_EQ(UiDriver::TextOf(kQuest + "/View/View_quest/Input_quest (2)/Text_quest"), "Home town?");
      EXPECT_EQ(UiDriver::TextOf(kQuest + "/View/View_quest/Input_quest (2)/Text_title"), "Question 2:");
    } else {
      // Unusable data: the submit does nothing.
      panel->OnClickSureHandler();
      // Open() emptied the record, so nothing in it means that this click sent nothing; the
      // missing shake shows that it is not treated as a wrong answer either.
      EXPECT_TRUE(transport->sent.empty());
      EXPECT_FALSE(Shaking(panel));
    }
    gui_->HideAllPanel();
    Step();
  }
}

// A repeated question outranks an empty answer, but only on the second field: with ids 7 and 7 and
// no answers, the first says "Answer it" and the second "Asked twice". A third list entry is
// ignored.
TEST_F(QuestVerifyPanelTest, SubmitNamesRepeatedQuestionsBeforeEmptyAnswersAndSendsOnlyAFullDistinctSet) {
  struct Case {
    QuestionList list;
    const char* answer1;
    const char* answer2;
    const char* warn1;
    const char* warn2;
  } cases[] = {
      {Questions({{"7", "A?"}, {"9", "B?"}}), "", "", "Answer it", "Answer it"},
      {Questions({{"7", "A?"}, {"9", "B?"}}), "Rex", "", "", "Answer it"},
      {Questions({{"7", "A?"}, {"7", "A?"}}), "", "", "Answer it", "Asked twice"},
      {Questions({{"7", "A?"}, {"7", "A?"}}), "Rex", "Paris", "", "Asked twice"},
      {Questions({{"7", "A?"}, {"9", "B?"}, {"11", "C?"}}), "Rex", "Paris", "", ""},
  };
  for (const auto& c : cases) {
    // The second question id tells apart rows with the same answers, such as the first and the
    // third.
    SCOPED_TRACE(std::string(c.answer1) + " / " + c.answer2 + " / " + (*c.list)[1]->quest_id);
    auto panel = Open(Forget(c.list));
    ASSERT_TRUE(panel.alive());
    const auto& inputs = panel->questionInputs();
    if (*c.answer1) UiDriver::Type(kQuest + "/View/View_quest/Input_quest (1)/InputField", c.answer1);
    if (*c.answer2) UiDriver::Type(kQuest + "/View/View_quest/Input_quest (2)/InputField", c.answer2);
    log().Clear();
    UiDriver::Click(kSure);
    EXPECT_EQ(Warning(inputs[0]), c.warn1);
    EXPECT_EQ(Warning(inputs[1]), c.warn2);
    // A request is expected exactly when neither field has a warning; otherwise the panel shakes.
    const bool sent = !*c.warn1 && !*c.warn2;
    EXPECT_EQ(Shaking(panel), !sent);
    ASSERT_EQ(transport->sent.size(), sent ? 1u : 0u);
    if (sent) {
      const auto& s = transport->sent[0];
      EXPECT_NE(s.Address().find("api/security/check"), std::string::npos);
      EXPECT_EQ(s.Field("email"), "player@example.com");
      EXPECT_EQ(s.Field("question1"), "7");
      EXPECT_EQ(s.Field("answer2"), "Paris");
      EXPECT_EQ(s.Field("question2"), "9");
      Step();
      Step();
      // Confirmed: on to the new password.
      EXPECT_FALSE(Panel().alive());
      EXPECT_TRUE(Find(std::string(kPopup) + "/ui_new_password(Clone)").alive());
    }
    // The log was cleared after typing and before the click, so this covers the submit and, when
    // sent, its reply.
    EXPECT_FALSE(log().Contains("Paris"));
    gui_->HideAllPanel();
    Step();
  }
}

TEST_F(QuestVerifyPanelTest, ARefusedAnswerKeepsThePanelAndAStepBackShowsTheQuestionsAgain) {
  auto panel = Open(Forget(Questions({{"7", "First pet?"}, {"9", "Home town?"}})));
  ASSERT_TRUE(panel.alive());
  auto failed = std::make_shared<ResultInfo>();
  failed->error = 403;
  // The result is raised directly on the user's event, so no answers need to be typed and no
  // request is involved.
  user->OnConfirmQuestionResult.Invoke(failed);
  Step();
  ASSERT_TRUE(Panel().alive());
  auto ok = std::make_shared<ResultInfo>();
  ok->success = true;
  ok->error = 200;
  user->OnConfirmQuestionResult.Invoke(ok);
  Step();
  ASSERT_FALSE(Panel().alive());
  ASSERT_TRUE(Find(std::string(kPopup) + "/ui_new_password(Clone)").alive());
  auto top = Find("ZarnGUI(Clone)/View_main/Layer_top")->transform();
  // Goes from the last child to the first, so that a removal cannot shift the indexes still to be
  // visited.
  for (int i = top->childCount() - 1; i >= 0; --i) engine::Destroy(top->GetChild(i)->gameObject());
  Advance(1.0f);
  UiDriver::Click(std::string(kPopup) + "/ui_new_password(Clone)/View/Layout_btn/Button_cancel");
  Step();
  // Looked up again because the first panel is already gone; the questions it shows must come from
  // the kept back data.
  auto back = Panel();
  ASSERT_TRUE(back.alive());
  EXPECT_TRUE(back->questView()->activeSelf());
  EXPECT_EQ(back->email(), "player@example.com");
  EXPECT_EQ(UiDriver::TextOf(kQuest + "/View/View_quest/Input_quest (1)/Text_quest"), "First pet?");
}

}  // namespace
}  // namespace com::zarn::sdk
