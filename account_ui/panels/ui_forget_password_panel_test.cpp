/*
 * Drives the recovery panel inside a whole interface, with network answers scripted by the tests.
 * The fixture reaches the panel as a player would, through the link on the login panel, and then
 * discards the requests and events of that journey. The tests cover the choice of method, the
 * checks on submit, the placing of notices, the way on to the next panels and back, and answers
 * that arrive too late.
 */
#include "account_ui/panels/ui_forget_password_panel.h"

#include <gtest/gtest.h>

#include "account_ui/panels/ui_login_panel.h"
#include "account_ui/panels/ui_quest_verify_panel.h"
#include "account_ui/testing/gui_test_support.h"
#include "engine/ui/ui_driver.h"

namespace com::zarn::sdk {
namespace {

using Answer = test_support::ScriptedTransport::Answer;
using engine::Ref;
using engine::ui::UiDriver;
using test_support::ResultJson;

constexpr const char* kPopup = "ZarnGUI(Clone)/View_main/Layer_popup";
const std::string kForget = std::string(kPopup) + "/ui_forget(Clone)";
const std::string kChoose = kForget + "/View/View_choose";
const std::string kSure = kForget + "/View/Layout_btn/Button_sure";
constexpr const char* kAlertText = "ZarnGUI(Clone)/View_main/Layer_top/ui_alert(Clone)/View/Text_info";

// The argument is pasted between the brackets of the JSON array, so it must be a comma-separated
// run of quoted strings. They go in pairs of id and question: "7","First pet?" is one question.
std::string QuestionsJson(const std::string& user_list) {
  return R"({"success":true,"error":200,"message":"","data":{"security_list":[],"user_security_list":[)" + user_list + "]}}";
}

class ForgetPasswordPanelTest : public test_support::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    gui_ = MakeGui();
    // A different text for each key lets a test tell from the warning which key was used.
    SetTranslations({{"TxSure", "OK"}, {"TxEmailErr", "Bad address"}, {"TxPhoneErr", "Bad phone"}, {"TxEmptyEmail", "Enter an address"},
                     {"TxEmptyPhone", "Enter a number"}, {"TipsInRegion", "Choose a region"}, {"TxWarnNoQuest", "No questions"},
                     {"TxBusy", "Busy"}});
    ZarnSDK::UpdateGuiInfo(*gui_);
    // One region with idd 44, which gives the phone cases a region to build their number from.
    auto regions = std::make_shared<std::vector<std::shared_ptr<RegionInfo>>>();
    auto gb = std::make_shared<RegionInfo>();
    gb->iso2 = "GB";
    gb->idd = 44;
    gb->name = "GB";
    regions->push_back(gb);
    gui_->SetRegionInfo(regions);
    // Requests without a script of their own get this success.
    transport->SetDefault(Answer::Ok(ResultJson(true, 200)));
  }

  // The login panel with an address typed, then its "forgot" link.
  Ref<UIForgetPasswordPanel> OpenFromLogin(const std::string& email) {
    auto login = gui_->ShowPanel("ui_login").As<UILoginPanel>();
    EXPECT_TRUE(login.alive());
    Step();
    login->emailInput()->Input()->set_text(email);
    login->passwordInput()->Input()->set_text("Secret123");
    // Gives the login panel time to finish its entrance before the click.
    Advance(1.0f);
    UiDriver::Click(std::string(kPopup) + "/ui_login(Clone)/View/Swich_page (0)/Input_password/Button_action");
    Step();
    auto panel = Panel();
    EXPECT_TRUE(panel.alive());
    Advance(1.0f);  // slid in
    // Drops the requests and events made on the way here, so a test sees just its own.
    transport->sent.clear();
    Take();
    return panel;
  }
  static Ref<UIForgetPasswordPanel> Panel() {
    auto o = Find(kForget);
    return o.alive() ? o->GetComponent<UIForgetPasswordPanel>() : Ref<UIForgetPasswordPanel>();
  }
  static std::string TextOf(const std::shared_ptr<FindInput>& f) { return f->Input()->text(); }
  // Text left in a hidden label counts as no warning, since the object's active state is checked
  // first.
  static std::string Warning(const std::shared_ptr<FindInput>& f) { return f->WarnText()->gameObject()->activeSelf() ? f->WarnText()->text() : ""; }
  // The component alone is not enough; a shake counts while it is enabled.
  static bool Shaking(const Ref<UIForgetPasswordPanel>& p) {
    auto shake = p->Root()->GetComponent<ShakeAnim>();
    return shake.alive() && shake->enabled();
  }
  static void Choose(const char* frame) { UiDriver::Click(kChoose + "/" + frame + "/Toggle"); }
  // The service paths asked, without the service's base address.
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    for (const auto& s : transport->sent) {
      std::string a = s.Address();
      // The 5 is the length of "/ums/", so an address ending in "/ums/email/api/sendVerifyMail" is
      // listed as "email/api/sendVerifyMail". An address without that part is kept whole.
      auto cut = a.find("/ums/");
      out.push_back(cut == std::string::npos ? a : a.substr(cut + 5));
    }
    return out;
  }
  // Closes every panel but the recovery panel, and any alert.
  void CloseOthers() {
    for (const char* layer : {"ZarnGUI(Clone)/View_main/Layer_popup", "ZarnGUI(Clone)/View_main/Layer_top"}) {
      auto t = Find(layer)->transform();
      // Counts down from the last child, so removing one does not shift those still to be visited.
      for (int i = t->childCount() - 1; i >= 0; --i)
        if (t->GetChild(i)->gameObject()->name() != "ui_forget(Clone)") engine::Destroy(t->GetChild(i)->gameObject());
    }
    // Runs a step so that the closed objects are gone before the test goes on.
    Step();
  }
  Ref<ZarnGUI> gui_;
};

TEST_F(ForgetPasswordPanelTest, OpensOnTheEmailMethodWithTheLoginAddressAndTheTogglesPickTheMethod) {
  auto panel = OpenFromLogin("player@example.com");
  ASSERT_TRUE(panel.alive());
  // The login address fills both e-mail fields, while the phone field stays blank.
  EXPECT_EQ(TextOf(panel->frameEmail()), "player@example.com");
  EXPECT_EQ(TextOf(panel->frameQuest()), "player@example.com");
  EXPECT_EQ(TextOf(panel->framePhone()), "");
  // The three toggles must share one group, or choosing a method would not turn the previous one
  // off.
  auto group = panel->frameEmail()->Toggle()->group();
  ASSERT_TRUE(group.alive());
  EXPECT_EQ(panel->framePhone()->Toggle()->group().raw(), group.raw());
  EXPECT_EQ(panel->frameQuest()->Toggle()->group().raw(), group.raw());
  // Portrait, then landscape and back: the height follows, the width stays.
  EXPECT_FLOAT_EQ(panel->Root()->rect().height, 1020);
  // 1920 by 1080 is landscape, so the height becomes kLandscapeHeight, 880; swapping the two
  // numbers brings back 1020.
  engine().mutable_settings().screenWidth = 1920;
  engine().mutable_settings().screenHeight = 1080;
  Step();
  EXPECT_FLOAT_EQ(panel->Root()->rect().height, 880);
  EXPECT_FLOAT_EQ(panel->Root()->rect().width, 800);
  engine().mutable_settings().screenWidth = 1080;
  engine().mutable_settings().screenHeight = 1920;
  Step();
  EXPECT_FLOAT_EQ(panel->Root()->rect().height, 1020);

  // Each row gives a toggle to click and the state expected after it. The rows run in order on one
  // panel, so each starts from the method the previous one left; the null click checks the state
  // as opened.
  struct Row {
    const char* click;
    int index;
    bool region, email, phone, quest;
  } rows[] = {
      {nullptr, 0, false, true, false, false},
      {"Input_phone", 1, true, false, true, false},
      {"Input_quest", 2, false, false, false, true},
      {"Input_quest", 2, false, false, false, true},  // already on: the group keeps it
      {"Input_email", 0, false, true, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.click ? r.click : "as opened");
    if (r.click) Choose(r.click);
    EXPECT_EQ(panel->toggleIndex(), r.index);
    // The dropdown must follow the phone input: both are on at index 1 and off otherwise.
    EXPECT_EQ(panel->dropdown()->interactable(), r.region);
    EXPECT_EQ(panel->frameEmail()->Input()->interactable(), r.email);
    EXPECT_EQ(panel->framePhone()->Input()->interactable(), r.phone);
    EXPECT_EQ(panel->frameQuest()->Input()->interactable(), r.quest);
    EXPECT_EQ(panel->frameEmail()->Toggle()->isOn(), r.index == 0);
    EXPECT_EQ(panel->framePhone()->Toggle()->isOn(), r.index == 1);
    EXPECT_EQ(panel->frameQuest()->Toggle()->isOn(), r.index == 2);
  }
  EXPECT_FALSE(log().Contains(engine::LogLevel::Warning, "missing"));
}

TEST_F(ForgetPasswordPanelTest, SubmitChecksEachMethodAndLeavesTheEmailFormatToTheAccountClient) {
  auto panel = OpenFromLogin("");
  ASSERT_TRUE(panel.alive());
  // One submit per row: the method, the typed text and what should come of it. The malformed
  // address separates the two e-mail fields: under Input_email the refusal arrives as a notice
  // from the account client, while under Input_quest the panel refuses it without one.
  struct Case {
    const char* toggle;
    const char* text;
    const char* warn;         // on the method's frame
    const char* request;      // the address asked, or none
    const char* notice;       // the account client's refusal, or none
  } cases[] = {
      {"Input_email", "", "Enter an address", nullptr, nullptr},
      {"Input_email", "not-an-address", "Bad address", nullptr, "pop:EmailFormatError"},
      {"Input_email", "player@example.com", "", "email/api/sendVerifyMail", nullptr},
      {"Input_phone", "", "Enter a number", nullptr, nullptr},
      {"Input_phone", "12", "Bad phone", nullptr, nullptr},
      {"Input_phone", "7700900123", "", "mobile/api/sendMsg", nullptr},
      {"Input_quest", "", "Enter an address", nullptr, nullptr},
      {"Input_quest", "not-an-address", "Bad address", nullptr, nullptr},
      {"Input_quest", "player@example.com", "", "api/security/findback/questions", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.toggle) + " / " + c.text);
    // The earlier cases must have left the recovery panel open, or the later ones would have
    // nothing to click.
    ASSERT_TRUE(Panel().alive());
    Choose(c.toggle);
    auto frame = std::string(c.toggle) == "Input_email" ? panel->frameEmail()
                 : std::string(c.toggle) == "Input_phone" ? panel->framePhone() : panel->frameQuest();
    frame->Input()->set_text(c.text);
    // Cleared after the toggle and the text are set, so what is recorded comes from the click on
    // sure.
    transport->sent.clear();
    Take();
    UiDriver::Click(kSure);
    EXPECT_EQ(Warning(frame), c.warn);
    // Warning and shake go together: a row with an empty warn text expects no shake. The shake of
    // a refused row therefore has to be over before the next row is checked.
    EXPECT_EQ(Shaking(panel), *c.warn != 0);
    EXPECT_EQ(Requests(), c.request ? std::vector<std::string>{c.request} : std::vector<std::string>{}) << "";
    auto events = Take();
    const bool noticed = std::find(events.begin(), events.end(), "pop:EmailFormatError") != events.end();
    EXPECT_EQ(noticed, c.notice != nullptr);
    // Let the request settle and close what it opened before the next case.
    Advance(1.0f);
    // The recovery panel itself is spared, because the loop keeps using the same panel.
    CloseOthers();
  }
}

TEST_F(ForgetPasswordPanelTest, WithoutARegionThePhoneWarnsAndTheNextRegionChangeClearsIt) {
  // Replaced before the panel opens, so the dropdown has no region to give.
  gui_->SetRegionInfo(std::make_shared<std::vector<std::shared_ptr<RegionInfo>>>());
  auto panel = OpenFromLogin("");
  ASSERT_TRUE(panel.alive());
  Choose("Input_phone");
  // The same digits pass in the submit test, so the region is what is missing here.
  panel->framePhone()->Input()->set_text("7700900123");
  UiDriver::Click(kSure);
  EXPECT_EQ(Warning(panel->framePhone()), "Choose a region");
  EXPECT_TRUE(panel->dropdownArmed());
  EXPECT_TRUE(transport->sent.empty());
  // With no region to pick, the change is made by calling the handler directly; it ignores the
  // index.
  panel->OnDropdownChangedHandler(0);
  EXPECT_EQ(Warning(panel->framePhone()), "");
  EXPECT_FALSE(panel->dropdownArmed());
}

TEST_F(ForgetPasswordPanelTest, FormatNoticesLandOnTheirFramesAndOthersGoToTheToast) {
  auto panel = OpenFromLogin("");
  ASSERT_TRUE(panel.alive());
  // The panel is still on the e-mail method, yet the phone notice belongs on the phone frame.
  user->OnPopInfo.Invoke(PopupType::PhoneFormatError);
  EXPECT_EQ(Warning(panel->framePhone()), "Bad phone");
  EXPECT_EQ(Warning(panel->frameEmail()), "");
  EXPECT_TRUE(Shaking(panel));
  user->OnPopInfo.Invoke(PopupType::EmailFormatError);
  EXPECT_EQ(Warning(panel->frameEmail()), "Bad address");
  // Still zero after two format notices, which shows that the panel kept them from the toast.
  // Busying is not one of its types, so CheckOnPopInfoHandler returns false and the toast appears.
  EXPECT_EQ(gui_->prompt()->keepTime(), 0.0f);
  user->OnPopInfo.Invoke(PopupType::Busying);
  EXPECT_GT(gui_->prompt()->keepTime(), 0.0f);
}

TEST_F(ForgetPasswordPanelTest, QuestionsOpenTheQuestionPanelOrAnAlertAndComingBackSelectsTheQuestionMethod) {
  auto panel = OpenFromLogin("player@example.com");
  ASSERT_TRUE(panel.alive());
  Choose("Input_quest");
  // No questions first, then two.
  transport->Script("api/security/findback/questions", Answer::Ok(QuestionsJson("")));
  // Four strings make two questions, the second being "Home town?".
  transport->Script("api/security/findback/questions", Answer::Ok(QuestionsJson(R"("7","First pet?","9","Home town?")")));
  // No questions: the alert, and the panel stays.
  UiDriver::Click(kSure);
  Step();
  Step();
  EXPECT_EQ(UiDriver::TextOf(kAlertText), "No questions");
  EXPECT_TRUE(Panel().alive());
  CloseOthers();
  // A success that carries no questions record: a warning and nothing else.
  auto plain = std::make_shared<ResultInfo>();
  // Marked as a success but of the base type, so it passes the first check in the handler and
  // fails the cast to QuestionInfo.
  plain->success = true;
  plain->error = 200;
  user->OnGetQuestionResult.Invoke(plain);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.GUI.OnGetQuestionResultHandler invalid QuestionInfo:"));
  EXPECT_TRUE(Panel().alive());
  // A failure is the manager's alert only.
  auto failed = std::make_shared<ResultInfo>();
  failed->error = 404;
  user->OnGetQuestionResult.Invoke(failed);
  EXPECT_TRUE(Panel().alive());
  CloseOthers();
  // The account's questions: on to the question panel, which shows them.
  Advance(1.0f);
  UiDriver::Click(kSure);
  Step();
  Step();
  // The question panel has taken the place of the recovery panel, so the way back has to build a
  // new one.
  EXPECT_FALSE(Panel().alive());
  auto quest_obj = Find(std::string(kPopup) + "/ui_quest_verify(Clone)");
  ASSERT_TRUE(quest_obj.alive());
  auto quest = quest_obj->GetComponent<UIQuestVerifyPanel>();
  EXPECT_EQ(quest->email(), "player@example.com");
  // Index 1 is the second pair of the scripted list, the one with id 9.
  EXPECT_EQ(quest->questionInputs()[1]->text_quest()->text(), "Home town?");
  // Back: a new recovery panel on the question method with the address.
  Advance(1.0f);
  UiDriver::Click(std::string(kPopup) + "/ui_quest_verify(Clone)/View/Layout_btn/Button_cancel");
  Step();
  auto back = Panel();
  ASSERT_TRUE(back.alive());
  // A new panel starts at index 0, so the 2 comes from SetBackData turning the question toggle on.
  EXPECT_EQ(back->toggleIndex(), 2);
  EXPECT_TRUE(back->frameQuest()->Toggle()->isOn());
  EXPECT_FALSE(back->frameEmail()->Toggle()->isOn());
  EXPECT_EQ(TextOf(back->frameQuest()), "player@example.com");
}

TEST_F(ForgetPasswordPanelTest, AConfirmedCodeGoesOnToTheNewPassword) {
  auto panel = OpenFromLogin("player@example.com");
  ASSERT_TRUE(panel.alive());
  // A refused code must leave the panel open, so it is tried before the confirmed one.
  user->OnFindBackPasswordVerifyResult.Invoke(false);
  Step();
  EXPECT_TRUE(Panel().alive());
  user->OnFindBackPasswordVerifyResult.Invoke(true);
  Step();
  EXPECT_FALSE(Panel().alive());
  EXPECT_TRUE(Find(std::string(kPopup) + "/ui_new_password(Clone)").alive());
}

TEST_F(ForgetPasswordPanelTest, AnswersAfterThePanelIsGoneDoNothing) {
  auto panel = OpenFromLogin("player@example.com");
  ASSERT_TRUE(panel.alive());
  gui_->HideAllPanel();
  Step();
  // The panel has to be gone before the events are raised, or the test would check an open panel
  // instead.
  ASSERT_FALSE(Panel().alive());
  auto info = std::make_shared<QuestionInfo>();
  info->success = true;
  info->error = 200;
  info->data = std::make_shared<QuestionInfo::QuestionRequestData>();
  // A complete, valid answer: a handler that was still joined would open the question panel, and
  // the child count below would no longer be 0.
  info->data->user_security_list = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"7", "A?", "9", "B?"});
  user->OnGetQuestionResult.Invoke(info);
  user->OnFindBackPasswordVerifyResult.Invoke(true);
  user->OnPopInfo.Invoke(PopupType::EmailFormatError);
  Step();
  EXPECT_EQ(Find(kPopup)->transform()->childCount(), 0);
  EXPECT_FALSE(Find(kAlertText).alive());
}

}  // namespace
}  // namespace com::zarn::sdk
