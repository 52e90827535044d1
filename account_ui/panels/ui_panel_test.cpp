/*
 * Exercises the panel framework through a manager built by MakeGui, with small test panels in
 * place of the real dialogs. SetUp registers those panels as component types and writes templates
 * that carry them; a test then shows a template by name, runs frames and checks the scene tree,
 * the attached animations or the values the test panels recorded. Instances are found by path,
 * under Layer_popup for panels and Layer_top for alerts, with "(Clone)" after the template name.
 * Frame order matters: the entrance animation appears on the first frame and the touch background
 * only after it, so tests call Step before looking at the former and Advance before tapping.
 */
#include "account_ui/panels/ui_panel.h"

#include <gtest/gtest.h>

#include "account_ui/testing/gui_test_support.h"

namespace com::zarn::sdk {
namespace {

using engine::Ref;
using engine::ui::UiDriver;

// A queue panel that keeps one text as its back data.
class NoteData : public UIQueuePanel::BackData {
 public:
  explicit NoteData(std::string n) : note(std::move(n)) {}
  std::string note;
};

// Records what the chain does to it: the text handed back on return and the number of back-data
// updates. The three q_ templates share this type, so tests tell the panels apart by template
// name.
class NotePanel : public UIQueuePanel {
 public:
  std::string note;
  std::string restored;
  int prev_updates = 0;
  // The note is copied into new data at the moment of the call, so a test must set it before it
  // moves forward.
  std::shared_ptr<BackData> GetBackData() override { return std::make_shared<NoteData>(note); }
  void SetBackData(const std::shared_ptr<BackData>& p_info) override {
    // Null data or data of another type fails the cast and leaves the restored text as it was.
    if (auto d = std::dynamic_pointer_cast<NoteData>(p_info)) restored = d->note;
  }
  void OnPrevBackDataUpdateHandler() override { ++prev_updates; }
};

// A panel outside the queue chain that has both buttons and takes exactly one kind of notice,
// EmailFormatError, leaving the others to the base.
class PlainPanel : public UIPanel {
 public:
  void Awake() override {
    // The base must run first because it finds the view that the button wiring needs.
    UIPanel::Awake();
    InitOperateButton();
  }
  std::vector<PopupType> consumed;
  bool CheckOnPopInfoHandler(PopupType p) override {
    if (p != PopupType::EmailFormatError) return false;
    consumed.push_back(p);
    return true;
  }
};

class TabPanel : public UISwitchPanel {
 public:
  std::vector<int> pages;
  void OnSwichChangedHandler(int p_page) override { pages.push_back(p_page); }
};

// Builds one rect node of a template. Components and children default to empty arrays and the
// transform to an empty object, so a bare name is enough for a node that only has to exist.
nlohmann::json Rect(const std::string& name, nlohmann::json comps = nlohmann::json::array(), nlohmann::json children = nlohmann::json::array(),
                    nlohmann::json transform = nlohmann::json::object()) {
  return {{"name", name}, {"rect", true}, {"transform", transform}, {"components", comps}, {"children", children}};
}

class PanelTest : public test_support::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    engine::ComponentTypes::Register<NotePanel>("NotePanel");
    engine::ComponentTypes::Register<PlainPanel>("PlainPanel");
    engine::ComponentTypes::Register<TabPanel>("TabPanel");
    for (const char* n : {"q_a", "q_b", "q_c"}) WriteTemplate(std::string("Prefabs/") + n, PanelDoc(n, "NotePanel"));
    auto buttons = Rect("Layout_btn", nlohmann::json::array(),
                        {Rect("Button_cancel", {{{"type", "Image"}}, {{"type", "Button"}}}, nlohmann::json::array(),
                              {{"sizeDelta", {200, 80}}, {"anchoredPosition", {-200, -300}}}),
                         Rect("Button_sure", {{{"type", "Image"}}, {{"type", "Button"}}}, nlohmann::json::array(),
                              {{"sizeDelta", {200, 80}}, {"anchoredPosition", {200, -300}}})},
                        {{"sizeDelta", {800, 1000}}});
    WriteTemplate("Prefabs/p_plain", PanelDoc("p_plain", "PlainPanel", {buttons}));
    // Toggle 0 starts on and toggle 1 off. The x position is i * 220 - 110, which puts them at
    // -110 and 110; at a width of 200 they leave a gap of 20, so a click meets only one of them.
    auto toggle = [](int i) {
      return Rect("Toggle (" + std::to_string(i) + ")", {{{"type", "Image"}}, {{"type", "Toggle"}, {"props", {{"group", {{"ref", "View/Toggle_group"}}}, {"isOn", i == 0}}}}},
                  {Rect("Label", {{{"type", "Text"}, {"props", {{"text", "tab"}}}}})}, {{"sizeDelta", {200, 80}}, {"anchoredPosition", {i * 220 - 110, 400}}});
    };
    WriteTemplate("Prefabs/p_tabs", PanelDoc("p_tabs", "TabPanel",
                                             {Rect("Toggle_group", {{{"type", "ToggleGroup"}}}, {toggle(0), toggle(1)}, {{"sizeDelta", {800, 1000}}}),
                                              Rect("Swich_page (0)"), Rect("Swich_page (1)")}));
  }
  // The component registry is reached through static calls, not through the fixture, so the names
  // are taken out here rather than left for the next test.
  void TearDown() override {
    for (const char* t : {"NotePanel", "PlainPanel", "TabPanel"}) engine::ComponentTypes::Unregister(t);
    GuiTest::TearDown();
  }
  // Names the first entrance animation found alive on the panel, or "none" when it has none of the
  // four. It needs a frame to have run, since the animation is added on the first one.
  static std::string AnimOf(const Ref<UIPanel>& p) {
    if (p->GetComponent<RightAnim>().alive()) return "Right";
    if (p->GetComponent<LeftAnim>().alive()) return "Left";
    if (p->GetComponent<DropAnim>().alive()) return "Drop";
    if (p->GetComponent<PopAnim>().alive()) return "Pop";
    return "none";
  }
  // Looks the panel up afresh, because going back creates a new instance and an older reference
  // does not follow it. The result is a null reference when no such panel is in the layer.
  Ref<NotePanel> Top(const std::string& name) {
    auto o = Find("ZarnGUI(Clone)/View_main/Layer_popup/" + name + "(Clone)");
    return o.alive() ? o->GetComponent<NotePanel>() : Ref<NotePanel>();
  }
};

TEST_F(PanelTest, AQueueChainSlidesForwardFromTheRightAndBackFromTheLeftWithItsData) {
  auto gui = MakeGui();
  auto a = gui->ShowPanel("q_a").As<NotePanel>();
  Step();
  std::vector<std::string> anims{AnimOf(a)};
  a->note = "from a";
  a->ShowPanel("q_b");
  Step();
  auto b = Top("q_b");
  ASSERT_TRUE(b.alive());
  anims.push_back(AnimOf(b));
  // A panel reached by going forward already reports isBack, while frameBack is checked below on a
  // panel that was returned to.
  EXPECT_TRUE(b->isBack());
  EXPECT_EQ(b->prev_updates, 1);
  b->note = "from b";
  b->ShowPanel("q_c");
  Step();
  auto c = Top("q_c");
  anims.push_back(AnimOf(c));
  // The stack now holds the entries of q_a and q_b, oldest first.
  EXPECT_EQ(c->prevPanels()->size(), 2u);
  c->OnClickCancelHandler();  // back to b
  Step();
  auto b2 = Top("q_b");
  ASSERT_TRUE(b2.alive());
  anims.push_back(AnimOf(b2));
  EXPECT_EQ(b2->restored, "from b");
  EXPECT_TRUE(b2->frameBack());
  b2->OnClickCancelHandler();  // back to a
  Step();
  auto a2 = Top("q_a");
  ASSERT_TRUE(a2.alive());
  anims.push_back(AnimOf(a2));
  EXPECT_EQ(a2->restored, "from a");
  // The first panel has no chain behind it and drops in, the two forward moves slide from the
  // right and the two returns from the left.
  EXPECT_EQ(anims, (std::vector<std::string>{"Drop", "Right", "Right", "Left", "Left"}));
  a2->OnClickCancelHandler();  // the stack is empty: only a hide
  Step();
  Step();
  EXPECT_EQ(gui->layers()->layer_pop()->childCount(), 0);
}

TEST_F(PanelTest, PrevBackDataCountsFromTheTopOfTheStack) {
  auto gui = MakeGui();
  auto a = gui->ShowPanel("q_a").As<NotePanel>();
  EXPECT_EQ(a->GetPrevBackData(), nullptr);  // no stack
  a->note = "a";
  a->ShowPanel("q_b");
  // The new panel is looked up without a Step, so the forward move has to create it and hand over
  // the stack within the call.
  auto b = Top("q_b");
  b->note = "b";
  b->ShowPanel("q_c");
  auto c = Top("q_c");
  auto note = [](const std::shared_ptr<UIQueuePanel::BackData>& d) {
    auto n = std::dynamic_pointer_cast<NoteData>(d);
    return n ? n->note : std::string("null");
  };
  // With the stack {a, b}, no index and 0 both mean the top entry b, and 1 means a. Index 5 lies
  // past the bottom and -1 is negative, so both give null.
  EXPECT_EQ(note(c->GetPrevBackData()), "b");
  EXPECT_EQ(note(c->GetPrevBackData(0)), "b");
  EXPECT_EQ(note(c->GetPrevBackData(1)), "a");
  EXPECT_EQ(note(c->GetPrevBackData(5)), "null");
  EXPECT_EQ(note(c->GetPrevBackData(-1)), "null");
  // The stack is shared by pointer, so clearing it here empties the panel's own one. An empty
  // stack must answer null just as a missing one does.
  c->prevPanels()->clear();
  EXPECT_EQ(note(c->GetPrevBackData()), "null");
}

TEST_F(PanelTest, AQueuePanelOpeningAPlainPanelPushesNothing) {
  auto gui = MakeGui();
  auto a = gui->ShowPanel("q_a").As<NotePanel>();
  a->ShowPanel("p_plain");
  // The target is no queue panel and cannot carry a stack, so none is created on the opener
  // either.
  EXPECT_EQ(a->prevPanels(), nullptr);
  auto plain = Find("ZarnGUI(Clone)/View_main/Layer_popup/p_plain(Clone)")->GetComponent<PlainPanel>();
  Advance(1.0f, 0.05f);
  UiDriver::Click("ZarnGUI(Clone)/View_main/Layer_popup/p_plain(Clone)/View/Layout_btn/Button_cancel");
  Step();
  EXPECT_FALSE(plain.alive());
  // Cancelling the plain panel is a simple hide: q_a is gone and does not come back.
  EXPECT_TRUE(Top("q_a").IsNull());
}

TEST_F(PanelTest, AlertsReportTheChoiceAndIgnoreTheirBackground) {
  auto gui = MakeGui();
  std::vector<bool> answers;
  gui->ShowAlert("Sure?", false, [&](bool ok) { answers.push_back(ok); });
  const std::string alert = "ZarnGUI(Clone)/View_main/Layer_top/ui_alert(Clone)";
  // An alert that is not cancelable hides its cancel button and leaves confirm as the only way
  // out.
  EXPECT_FALSE(Find(alert + "/View/Button_cancel")->activeSelf());
  EXPECT_EQ(UiDriver::TextOf(alert + "/View/Button_sure/@TxSure"), "OK");
  EXPECT_EQ(UiDriver::TextOf(alert + "/View/@@TxTips"), "TIPS");
  Step();
  EXPECT_EQ(AnimOf(Find(alert)->GetComponent<UIPanel>()), "Pop");
  Advance(0.5f, 0.05f);
  EXPECT_TRUE(Find(alert + "/touch_back(Clone)").alive());
  // The tap does land on the touch background, so the alert surviving it comes from its empty
  // background handler and not from a missed click.
  EXPECT_EQ(UiDriver::ClickAt({20, 20}), "touch_back(Clone)");
  Step();
  EXPECT_TRUE(Find(alert).alive());
  EXPECT_EQ(UiDriver::Click(alert + "/View/Button_sure"), "Button_sure");
  Step();
  EXPECT_FALSE(Find(alert).alive());
  gui->ShowAlert("Again?", true, [&](bool ok) { answers.push_back(ok); });
  Advance(0.5f, 0.05f);
  EXPECT_EQ(UiDriver::Click(alert + "/View/Button_cancel"), "Button_cancel");
  gui->ShowAlert("No callback", true, nullptr);
  Advance(0.5f, 0.05f);
  EXPECT_NO_THROW(UiDriver::Click(alert + "/View/Button_sure"));
  // Confirm reports true and cancel false. The third alert has a null callback and adds no answer.
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

TEST_F(PanelTest, ABackgroundTapHidesAPlainPanelAndItsDefaultConfirmRaises) {
  auto gui = MakeGui();
  auto p = gui->ShowPanel("p_plain");
  Advance(1.0f, 0.05f);
  const std::string path = "ZarnGUI(Clone)/View_main/Layer_popup/p_plain(Clone)";
  // As the first child, the touch background lies behind the view: buttons get their own clicks
  // and only a tap outside the view falls through to it.
  EXPECT_EQ(Find(path)->transform()->GetChild(0)->gameObject()->name(), "touch_back(Clone)");
  UiDriver::Click(path + "/View/Layout_btn/Button_sure");
  // The base confirm handler raises for a panel that wires the button without overriding it. The
  // engine logs the exception and the panel stays open.
  EXPECT_TRUE(log().Contains(engine::LogLevel::Exception, "OnClickSureHandler error."));
  EXPECT_TRUE(p.alive());
  EXPECT_EQ(UiDriver::ClickAt({20, 20}), "touch_back(Clone)");
  Step();
  EXPECT_FALSE(p.alive());
}

TEST_F(PanelTest, GotoTabShowsThePageRaisesTheToggleAndReportsOnce) {
  auto gui = MakeGui();
  auto panel = gui->ShowPanel("p_tabs").As<TabPanel>();
  ASSERT_TRUE(panel.alive());
  EXPECT_TRUE(panel->GetTab(0)->activeSelf());
  EXPECT_FALSE(panel->GetTab(1)->activeSelf());
  // There are two tabs, so index 2 is out of range and gives a null reference.
  EXPECT_TRUE(panel->GetTab(2).IsNull());
  panel->GotoTab(false);
  EXPECT_EQ(panel->CurrentPage(), 1);
  EXPECT_FALSE(panel->GetTab(0)->activeSelf());
  EXPECT_TRUE(panel->GetTab(1)->activeSelf());
  // Index 1 is the last place among the two toggles, which draws the chosen one over its
  // neighbour.
  EXPECT_EQ(panel->toggle(1)->transform()->GetSiblingIndex(), 1);
  EXPECT_TRUE(panel->toggle(1)->isOn());
  EXPECT_FALSE(panel->toggle(0)->isOn());
  EXPECT_FALSE(panel->toggle(1)->targetGraphic()->enabled());
  EXPECT_TRUE(panel->toggle(0)->targetGraphic()->enabled());
  EXPECT_EQ(panel->toggle(0)->targetGraphic()->color(), UIStyle::IMAGE_TOGGLE_OFF);
  EXPECT_EQ(panel->transform()->Find("View/Toggle_group/Toggle (1)/Label")->gameObject()->GetComponent<engine::ui::Text>()->color(),
            UIStyle::TEXT_TOGGLE_ON);
  // Two toggles changed their state, yet the panel hears of one page change.
  EXPECT_EQ(panel->pages, (std::vector<int>{1}));
  // A tap on tab 0 turns it on; the group turns tab 1 off; only toggle 0's change is routed.
  Advance(1.0f, 0.05f);
  UiDriver::Click("ZarnGUI(Clone)/View_main/Layer_popup/p_tabs(Clone)/View/Toggle_group/Toggle (0)");
  EXPECT_EQ(panel->CurrentPage(), 0);
  EXPECT_EQ(panel->pages, (std::vector<int>{1, 0}));
  EXPECT_EQ(panel->toggle(0)->transform()->GetSiblingIndex(), 1);
}

TEST_F(PanelTest, NoticesBecomeToastsUnlessThePanelTakesThem) {
  auto gui = MakeGui();
  SetTranslations({{"TxNetworkErr", "No network."}, {"TxSysErr", "System error."}});
  ZarnSDK::UpdateGuiInfo(*gui);
  gui->ShowPanel("q_a");
  auto plain = gui->ShowPanel("p_plain").As<PlainPanel>();
  auto text = gui->prompt()->transform()->Find("Text")->gameObject()->GetComponent<engine::ui::Text>();
  user->OnPopInfo.Invoke(PopupType::NoNetwork);
  EXPECT_EQ(text->text(), "No network.");
  EXPECT_TRUE(gui->prompt()->gameObject()->activeSelf());
  user->OnPopInfo.Invoke(PopupType::SystemError);
  EXPECT_EQ(text->color(), UIStyle::INPUT_ERROR);
  // Both open panels hear each notice, so one notice can be taken by one panel and still be shown
  // by the other. TxEmailErr has no entry in the translations above and therefore appears as its
  // key in brackets.
  user->OnPopInfo.Invoke(PopupType::EmailFormatError);  // taken by the plain panel, toasted by the other
  EXPECT_EQ(plain->consumed.size(), 1u);
  EXPECT_EQ(text->text(), "[TxEmailErr]");
  user->OnPopInfo.Invoke(PopupType::PluginsNull);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.GUI.UIPanel.OnPopInfoHandler:PluginsNull"));
  // A destroyed panel has left the event.
  size_t handlers = user->OnPopInfo.Count();
  gui->HideAllPanel();
  Step();
  // The two panels shown above each held one handler.
  EXPECT_EQ(user->OnPopInfo.Count(), handlers - 2);
}

TEST_F(PanelTest, ViewsSitAtTheConfiguredHeightInPortraitAndCentreInLandscape) {
  auto gui = MakeGui();
  auto p = gui->ShowPanel("p_plain");
  EXPECT_EQ(p->Root()->anchoredPosition(), engine::Vector2(0, 180));
  Advance(1.0f, 0.05f);
  // Swapping the screen sides makes the width exceed the height; the following Step picks this up
  // and the view moves from y 180 to 0, then back again after the second swap.
  engine().mutable_settings().screenWidth = 1920;
  engine().mutable_settings().screenHeight = 1080;
  Step();
  EXPECT_TRUE(gui->IsLandspace());
  EXPECT_EQ(p->Root()->anchoredPosition(), engine::Vector2(0, 0));
  engine().mutable_settings().screenWidth = 1080;
  engine().mutable_settings().screenHeight = 1920;
  Step();
  EXPECT_EQ(p->Root()->anchoredPosition(), engine::Vector2(0, 180));
}

TEST_F(PanelTest, ShakeRestartsOnTheView) {
  auto gui = MakeGui();
  auto p = gui->ShowPanel("p_plain");
  Advance(1.0f, 0.05f);
  p->SubmitShake();
  auto shake = p->Root()->GetComponent<ShakeAnim>();
  ASSERT_TRUE(shake.alive());
  Advance(1.0f, 0.05f);
  // A finished shake stays on the view but is disabled. The next shake enables the same component
  // again, so repeated shakes do not pile up components.
  EXPECT_FALSE(shake->enabled());
  p->ShowShake();
  EXPECT_TRUE(shake->enabled());
  EXPECT_EQ(p->Root()->gameObject()->GetComponents<ShakeAnim>().size(), 1u);
}

}  // namespace
}  // namespace com::zarn::sdk
