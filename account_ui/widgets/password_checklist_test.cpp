/*
 * Checks the password rules as plain functions, then the checklist and the repeat check against
 * small hand-built scene trees. The trees use the object names that the widgets look up, so a
 * renamed child would go unfound. The repeat check's methods are called directly in the order a
 * panel would call them, since the check itself adds no listeners.
 */
#include "account_ui/widgets/password_checklist.h"

#include <gtest/gtest.h>

#include "account_ui/testing/gui_test_support.h"
#include "account_ui/widgets/ui_style.h"

namespace com::zarn::sdk {
namespace {

using engine::Ref;
using engine::SceneObject;
namespace ui = engine::ui;

// The emoji cases fix the unit of counting. Fourteen letters and an emoji are 16 UTF-16 units but
// 18 UTF-8 bytes, and must pass. Fifteen letters and an emoji are only 16 code points but 17
// units, and must fail.
TEST(PasswordChecklistRules, EachRowTestsTheWholeText) {
  struct Case {
    const char* text;
    std::array<bool, 4> met;
  } cases[] = {
      {"Abcdefg1", {true, true, true, true}},
      {"abcdefgh", {true, false, true, false}},
      {"Abcdefghijklmnop1", {false, true, true, true}},       // 17 units
      {"Abcdefghijklmn\xF0\x9F\x98\x80", {true, true, true, false}},   // 16 units
      {"Abcdefghijklmno\xF0\x9F\x98\x80", {false, true, true, false}}, // 17 units
      {"", {false, false, false, false}},
      {"12345678", {true, false, false, true}},
  };
  for (const auto& c : cases)
    for (int row = 0; row < 4; ++row) EXPECT_EQ(PasswordChecklist::RuleMet(row, c.text), c.met[static_cast<size_t>(row)]) << c.text << " row " << row;
}

class PasswordChecklistTest : public test_support::GuiTest {};

TEST_F(PasswordChecklistTest, RowsStartUnmetAndFollowThePassword) {
  // Check takes the row sprites from the GUI instance, so one has to exist for the sprite names
  // below.
  auto gui = MakeGui();
  auto frame = SceneObject::Create("Input_password", true);
  auto layout = SceneObject::Create("Layout_rule", true);
  layout->transform()->SetParent(frame->transform(), false);
  std::vector<Ref<ui::Image>> icons;
  std::vector<Ref<ui::Text>> texts;
  // With row 2 absent, position 2 in icons and texts belongs to row 3, while items() keeps its
  // numbering by row.
  for (int i : {0, 1, 3}) {  // row 2 missing
    auto row = SceneObject::Create("Item (" + std::to_string(i) + ")", true);
    row->transform()->SetParent(layout->transform(), false);
    icons.push_back(row->AddComponent<ui::Image>());
    auto label = SceneObject::Create("Text", true);
    label->transform()->SetParent(row->transform(), false);
    texts.push_back(label->AddComponent<ui::Text>());
  }
  PasswordChecklist list(frame->transform());
  for (const auto& t : texts) EXPECT_EQ(t->color(), UIStyle::INPUT_FAIL);
  EXPECT_FALSE(list.items()[2].text.alive());
  // Eight lower-case letters meet the length row but not the upper-case row, so one call shows
  // both outcomes.
  list.Check("abcdefgh");
  EXPECT_EQ(icons[0]->color(), UIStyle::INPUT_PASS);
  EXPECT_EQ(icons[0]->sprite()->name(), "condition_pass");
  EXPECT_EQ(texts[1]->color(), UIStyle::INPUT_FAIL);
  EXPECT_EQ(icons[1]->sprite()->name(), "error_red");
  list.Check("Abcdefg1");
  for (const auto& t : texts) EXPECT_EQ(t->color(), UIStyle::INPUT_PASS);
}

// A bare input frame: "InputField" and a hidden "Text_warn".
std::shared_ptr<FrameInput> Frame(const std::string& name) {
  // FrameInput::Create is given the parent and a name, so the frame needs an object above it.
  auto parent = SceneObject::Create("View", true);
  auto root = SceneObject::Create(name, true);
  root->transform()->SetParent(parent->transform(), false);
  auto field = SceneObject::Create("InputField", true);
  field->transform()->SetParent(root->transform(), false);
  field->AddComponent<TextInput>();
  auto warn = SceneObject::Create("Text_warn", true);
  warn->transform()->SetParent(root->transform(), false);
  warn->AddComponent<ui::Text>();
  return FrameInput::Create(parent->transform(), name);
}

// Gives the text only while the warning object is active, so an empty result also stands for a
// hidden warning.
std::string Warning(const std::shared_ptr<FrameInput>& f) { return f->WarnText()->gameObject()->activeSelf() ? f->WarnText()->text() : ""; }

TEST_F(PasswordChecklistTest, TheRepeatCheckWarnsAtTheEndOfAnEditAndFollowsEveryChangeOnceJoined) {
  auto gui = MakeGui();
  // Supplies the wording that the warning assertions compare with.
  SetTranslations({{"TxDifPwd", "Not the same."}});
  ZarnSDK::UpdateGuiInfo(*gui);
  auto password = Frame("Input_password"), repeat = Frame("Input_repassword");
  ConfirmCheck check(password, repeat);
  // No password yet, or the same text: no warning and nothing to join.
  EXPECT_FALSE(check.EndEdit("abc"));
  password->Input()->set_text("Secret123");
  EXPECT_FALSE(check.EndEdit("Secret123"));
  EXPECT_EQ(Warning(repeat), "");
  EXPECT_FALSE(check.Armed());
  // The first different end asks to join once; later ones only warn.
  repeat->Input()->set_text("Secret12");
  EXPECT_TRUE(check.EndEdit("Secret12"));
  EXPECT_EQ(Warning(repeat), "Not the same.");
  // The mismatch also puts the input into error mode, which the return to normal must undo along
  // with the text.
  EXPECT_TRUE(repeat->Input()->errorMode());
  EXPECT_FALSE(check.EndEdit("Secret12"));
  EXPECT_TRUE(check.Armed());
  // Not self-clearing: an edit alone keeps it; the value check decides.
  repeat->Input()->set_text("Secret1234");
  EXPECT_EQ(Warning(repeat), "Not the same.");
  check.ValueChanged("Secret1234");
  EXPECT_EQ(Warning(repeat), "Not the same.");
  repeat->Input()->set_text("Secret123");
  check.ValueChanged("Secret123");
  EXPECT_EQ(Warning(repeat), "");
  EXPECT_FALSE(repeat->Input()->errorMode());
  EXPECT_FALSE(check.Differs());
  // Differs reads both fields at the time of the call, so changing only the password is enough to
  // turn it true.
  password->Input()->set_text("Other123");
  EXPECT_TRUE(check.Differs());
}

}  // namespace
}  // namespace com::zarn::sdk
