/*
 * Checks the input frames on small hand-built scenes instead of the shipped panels. MakeFrame
 * builds the children under the names the frame constructors look for and hands back references to
 * them, so a test can drive the frame and then inspect the scene objects directly. Edits go
 * through Key, which uses the event system, so the value-changed listeners run as they do for
 * typed input. Listener counts show whether one-shot clears are armed and removed. The last test
 * covers the password input alone, without a frame.
 */
#include "account_ui/widgets/frame_input.h"

#include <gtest/gtest.h>

#include "account_ui/testing/gui_test_support.h"
#include "account_ui/widgets/ui_style.h"
#include "engine/ui/event_system.h"
#include "engine/ui/ui_driver.h"

namespace com::zarn::sdk {
namespace {

using engine::Ref;
using engine::SceneObject;
namespace ui = engine::ui;

Ref<SceneObject> Child(const Ref<SceneObject>& parent, const std::string& name) {
  auto o = SceneObject::Create(name, true);
  o->transform()->SetParent(parent->transform(), false);
  return o;
}

// A frame as the templates make it: label, input with its text, warning line with its icon,
// action button.
struct FrameParts {
  Ref<SceneObject> panel, frame;
  Ref<TextInput> input;
  Ref<ui::Text> label, input_text, warn, deep_label;
  Ref<ui::Image> icon, back;
};

template <class Input = TextInput>
FrameParts MakeFrame(bool with_children = true) {
  FrameParts p;
  p.panel = SceneObject::Create("panel", true);
  // The input's text component and starting text are in place before the panel is activated at the
  // end.
  p.panel->SetActive(false);  // wakes once set up, as a template does
  p.frame = Child(p.panel, "Frame_email");
  // Leaves a bare frame: the other references in the result stay dead.
  if (!with_children) {
    p.panel->SetActive(true);
    return p;
  }
  p.label = Child(p.frame, "@TxEmail")->AddComponent<ui::Text>();
  p.label->set_text("E-mail");
  // Sits one level further down, inside "Box", to show that the colon is given to direct children
  // alone.
  p.deep_label = Child(Child(p.frame, "Box"), "@TxDeep")->AddComponent<ui::Text>();
  p.deep_label->set_text("Deep");
  auto field = Child(p.frame, "InputField");
  p.back = field->AddComponent<ui::Image>();
  p.input_text = Child(field, "Text")->AddComponent<ui::Text>();
  auto input = field->AddComponent<Input>();
  input->set_textComponent(p.input_text);
  // A non-empty start makes the emptying done by the frame's constructor visible.
  input->SetTextWithoutNotify("from the template");
  p.input = input;
  auto warn = Child(p.frame, "Text_warn");
  p.warn = warn->AddComponent<ui::Text>();
  p.icon = Child(warn, "Icon")->AddComponent<ui::Image>();
  Child(p.frame, "Button_action")->AddComponent<ui::Button>();
  p.panel->SetActive(true);
  return p;
}

// KeyChar names no target, so the field has to be selected and activated before the character is
// sent.
void Key(const Ref<TextInput>& input, char16_t unit) {
  auto& es = ui::EventSystem::current();
  es.SetSelectedGameObject(input->gameObject());
  input->ActivateInputField();
  es.KeyChar(unit);
}

class FrameInputTest : public test_support::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    gui_ = MakeGui();
    // Replaces the whole map that MakeGui installed, so its "TxSure", "TxCancel" and "TxTips" are
    // gone in these tests. UpdateGuiInfo follows so that it runs with the new map in place.
    SetTranslations({{"TxQuestTitle", "Question"}});
    ZarnSDK::UpdateGuiInfo(*gui_);
  }
  Ref<ZarnGUI> gui_;
};

// A dead sprite reads as an empty name, so a missing sprite fails a comparison instead of being
// dereferenced.
std::string SpriteName(const Ref<ui::Image>& image) {
  auto s = image->sprite();
  return s.alive() ? s->name() : "";
}

TEST_F(FrameInputTest, ConstructionFindsChildrenEmptiesInputHidesWarningAndColonsDirectLabelsOnly) {
  auto p = MakeFrame();
  auto frame = FrameInput::Create(p.panel->transform(), "Frame_email");
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->Root() == p.frame->transform());
  EXPECT_TRUE(frame->Input() == p.input);
  EXPECT_TRUE(frame->ActionBtn().alive());
  EXPECT_TRUE(frame->WarnImage() == p.icon);
  EXPECT_EQ(p.input->text(), "");
  EXPECT_FALSE(p.warn->gameObject()->activeSelf());
  EXPECT_EQ(p.label->text(), "E-mail:");
  // The label under "Box" has the "@" prefix too, yet stays without a colon.
  EXPECT_EQ(p.deep_label->text(), "Deep");
  // A name with no matching child gives null, not an empty frame.
  EXPECT_EQ(FrameInput::Create(p.panel->transform(), "Frame_missing"), nullptr);
}

TEST_F(FrameInputTest, EmptyWarningSetsErrorLookUntilTheNextEditButShowsAndArmsNothing) {
  auto p = MakeFrame();
  Step();
  auto frame = FrameInput::Create(p.panel->transform(), "Frame_email");
  frame->SetWarnText("", true);
  EXPECT_TRUE(p.input->errorMode());
  EXPECT_EQ(p.input_text->color(), UIStyle::INPUT_ERROR);
  EXPECT_EQ(SpriteName(p.back), "textbox_red");
  // The icon is painted although the line stays hidden, because ShowLine treats it before testing
  // the text.
  EXPECT_EQ(p.icon->color(), UIStyle::INPUT_ERROR);
  EXPECT_EQ(SpriteName(p.icon), "error_red");
  EXPECT_FALSE(p.warn->gameObject()->activeSelf());
  // The frame arms nothing for an empty text; the error look goes at the next key through the
  // input's own listener.
  EXPECT_FALSE(frame->ClearArmed());
  Key(p.input, u'a');
  EXPECT_FALSE(p.input->errorMode());
  EXPECT_EQ(SpriteName(p.back), "textbox_white");
  // Zero shows that the input's listener removed itself after firing.
  EXPECT_EQ(p.input->onValueChanged().listenerCount(), 0u);
}

TEST_F(FrameInputTest, TwoClearingWarningsArmOneClearThatTheFirstKeystrokeFires) {
  auto p = MakeFrame();
  Step();
  auto frame = FrameInput::Create(p.panel->transform(), "Frame_email");
  frame->SetWarnText("bad address", true);
  // The second warning replaces the text but finds the flag set, so the frame's listener is not
  // added again.
  frame->SetWarnText("still bad", true);
  EXPECT_TRUE(p.warn->gameObject()->activeSelf());
  EXPECT_EQ(p.warn->text(), "still bad");
  EXPECT_EQ(p.warn->color(), UIStyle::INPUT_ERROR);
  EXPECT_TRUE(frame->ClearArmed());
  EXPECT_EQ(p.input->onValueChanged().listenerCount(), 2u);  // the frame's clear and the input's
  Key(p.input, u'x');
  EXPECT_FALSE(frame->ClearArmed());
  EXPECT_FALSE(p.warn->gameObject()->activeSelf());
  EXPECT_EQ(p.warn->text(), "");
  EXPECT_FALSE(p.input->errorMode());
  // One key removes both listeners: the frame's, which blanked the line, and the input's, which
  // ended the error look.
  EXPECT_EQ(p.input->onValueChanged().listenerCount(), 0u);
  // A new clearing warning re-arms.
  frame->SetWarnText("again", true);
  // The first clear reset the flag, which is what lets a later warning arm a new one.
  EXPECT_TRUE(frame->ClearArmed());
}

TEST_F(FrameInputTest, ALastingWarningAfterClearingOnesAndAPassSurvivesTheNextKeystroke) {
  auto p = MakeFrame();
  Step();
  auto frame = FrameInput::Create(p.panel->transform(), "Frame_email");
  frame->SetWarnText("a", true);
  frame->SetWarnText("b", true);
  // Passing puts the input back in normal mode, ending the error look of the two warnings before
  // it.
  frame->SetPassText("fine", false);
  EXPECT_FALSE(p.input->errorMode());
  EXPECT_EQ(p.warn->color(), UIStyle::INPUT_PASS);
  EXPECT_EQ(SpriteName(p.icon), "condition_pass");
  EXPECT_EQ(p.warn->text(), "fine");
  // With false the input's error look is not tied to the next edit; the checks after the key read
  // that look: mode, text colour and background sprite.
  frame->SetWarnText("lasting", false);
  Key(p.input, u'x');
  EXPECT_TRUE(p.input->errorMode());
  EXPECT_EQ(p.input_text->color(), UIStyle::INPUT_ERROR);
  EXPECT_EQ(SpriteName(p.back), "textbox_red");
}

TEST_F(FrameInputTest, NormalStateHidesTheLineAndKeepsItsText) {
  auto p = MakeFrame();
  Step();
  auto frame = FrameInput::Create(p.panel->transform(), "Frame_email");
  // Passing false arms no clear, so hiding the line is left to SetNormalState.
  frame->SetWarnText("bad", false);
  frame->SetNormalState();
  EXPECT_FALSE(p.input->errorMode());
  EXPECT_FALSE(p.warn->gameObject()->activeSelf());
  EXPECT_EQ(p.warn->text(), "bad");
}

TEST_F(FrameInputTest, ErrorTextColourHoldsAcrossFocusWhileTintsFollowIt) {
  auto p = MakeFrame();
  Step();
  EXPECT_EQ(p.input_text->color(), UIStyle::INPUT_FOCUS_OUT);
  EXPECT_EQ(p.input->colors().normalColor, UIStyle::INPUT_BACK_NORM);
  EXPECT_EQ(p.input->selectionColor(), UIStyle::INPUT_SELECTION);
  // Taken before any mode or focus change, as the value the disabled tint must still have after
  // each case.
  auto disabled = p.input->colors().disabledColor;
  struct Case {
    bool error;
    bool focus;
    engine::Color text;
    engine::Color tint;
  } cases[] = {
      {false, true, UIStyle::INPUT_FOCUS_IN, UIStyle::INPUT_BACK_EDIT},
      {false, false, UIStyle::INPUT_FOCUS_OUT, UIStyle::INPUT_BACK_NORM},
      {true, true, UIStyle::INPUT_ERROR, UIStyle::INPUT_BACK_EDIT},
      {true, false, UIStyle::INPUT_ERROR, UIStyle::INPUT_BACK_NORM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "error " << c.error << " focus " << c.focus);
    if (c.error) p.input->SetErrorMode(false);
    else p.input->SetNormalMode();
    if (c.focus) {
      ui::EventSystem::current().SetSelectedGameObject(p.input->gameObject());
      p.input->ActivateInputField();
    } else {
      p.input->DeactivateInputField();
    }
    // Focus and colours are read after an engine step, once the mode and focus requests have been
    // made.
    Step();
    EXPECT_EQ(p.input->focusState(), c.focus);
    EXPECT_EQ(p.input_text->color(), c.text);
    const auto& colors = p.input->colors();
    // Four tints share one value per focus state, so a hovered or pressed field looks no different
    // from a resting one.
    for (auto tint : {colors.normalColor, colors.highlightedColor, colors.pressedColor, colors.selectedColor}) EXPECT_EQ(tint, c.tint);
    EXPECT_EQ(colors.disabledColor, disabled);
  }
}

TEST_F(FrameInputTest, FramesWithoutChildrenSkipWhatIsMissing) {
  auto p = MakeFrame(false);
  auto frame = FrameInput::Create(p.panel->transform(), "Frame_email");
  // Create needs just the root, so a frame with no parts is still a valid object.
  ASSERT_NE(frame, nullptr);
  frame->SetWarnText("bad", true);
  frame->SetPassText("ok", true);
  frame->SetNormalState();
  EXPECT_FALSE(frame->Input().alive());
  // Although a clearing warning was asked for, ShowLine returns at the missing line before it can
  // arm.
  EXPECT_FALSE(frame->ClearArmed());
  auto find = FindInput::Create(p.panel->transform(), "Frame_email");
  EXPECT_FALSE(find->Toggle().alive());
  auto quest = QuestionInput::Create(p.panel->transform(), "Frame_email", true);
  // The index is kept without a title, so reading it back still gives 4.
  quest->Index(4);
  EXPECT_EQ(quest->Index(), 4);
}

TEST_F(FrameInputTest, QuestionFramesNumberTheirTitleAndFindTheirKindOfQuestion) {
  auto p = MakeFrame();
  auto title = Child(p.frame, "Text_title")->AddComponent<ui::Text>();
  // Dropdown and question text both exist in this frame, so the p_choose argument alone decides
  // which one is found.
  Child(p.frame, "Dropdown")->AddComponent<ui::Dropdown>();
  Child(p.frame, "Text_quest")->AddComponent<ui::Text>();
  Child(p.frame, "Toggle")->AddComponent<ui::Toggle>();
  auto choosing = QuestionInput::Create(p.panel->transform(), "Frame_email", true);
  choosing->Index(2);
  // Index 2 is shown one higher, after the word set up by the fixture.
  EXPECT_EQ(title->text(), "Question 3:");
  EXPECT_TRUE(choosing->dropdown().alive());
  EXPECT_FALSE(choosing->text_quest().alive());
  auto showing = QuestionInput::Create(p.panel->transform(), "Frame_email", false);
  EXPECT_FALSE(showing->dropdown().alive());
  EXPECT_TRUE(showing->text_quest().alive());
  EXPECT_TRUE(FindInput::Create(p.panel->transform(), "Frame_email")->Toggle().alive());
}

TEST_F(FrameInputTest, AFrameGoneBeforeItsInputLeavesAHarmlessInput) {
  auto p = MakeFrame();
  Step();
  auto frame = FrameInput::Create(p.panel->transform(), "Frame_email");
  frame->SetWarnText("bad", true);
  // This is the last owner, since the armed handler holds the frame weakly; the destructor
  // therefore runs here and removes the listener.
  frame.reset();
  Key(p.input, u'a');
  // The text survives because the frame's clear is gone, while the input's own listener still ends
  // the error look.
  EXPECT_EQ(p.warn->text(), "bad");
  EXPECT_FALSE(p.input->errorMode());
}

TEST_F(FrameInputTest, PasswordStartsMaskedTogglesByItsButtonsAndKeepsFiftyUnits) {
  auto root = SceneObject::Create("pw", true);
  root->SetActive(false);
  auto label = Child(root, "Text")->AddComponent<ui::Text>();
  auto close = Child(root, "Button_close")->AddComponent<ui::Button>();
  auto open = Child(root, "Button_open")->AddComponent<ui::Button>();
  auto input = root->AddComponent<PasswordInput>();
  input->set_textComponent(label);
  // Activated once the buttons and the text component are in place, so the input wakes with its
  // parts present.
  root->SetActive(true);
  Step();
  EXPECT_EQ(input->contentType(), ui::InputField::ContentType::Password);
  // The visible button tells the state: "Button_close" while masked, "Button_open" while readable.
  // Clicking either one switches to the other.
  EXPECT_TRUE(close->gameObject()->activeSelf());
  EXPECT_FALSE(open->gameObject()->activeSelf());
  input->set_text("secret");
  // Six characters give six asterisks in the label.
  EXPECT_EQ(label->text(), "******");
  close->onClick().Invoke();
  EXPECT_EQ(input->contentType(), ui::InputField::ContentType::Standard);
  EXPECT_EQ(label->text(), "secret");
  EXPECT_FALSE(close->gameObject()->activeSelf());
  EXPECT_TRUE(open->gameObject()->activeSelf());
  open->onClick().Invoke();
  EXPECT_EQ(label->text(), "******");
  // Emptied first so that the limit is counted from zero: of 51 typed characters the last is
  // refused.
  input->set_text("");
  ui::EventSystem::current().SetSelectedGameObject(root);
  input->ActivateInputField();
  for (int i = 0; i < 51; ++i) ui::EventSystem::current().KeyChar(u'k');
  EXPECT_EQ(input->text(), std::string(50, 'k'));
}

}  // namespace
}  // namespace com::zarn::sdk
