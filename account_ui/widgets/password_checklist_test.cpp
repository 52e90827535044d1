#include "account_ui/widgets/password_checklist.h"

#include <gtest/gtest.h>

#include "account_ui/testing/gui_test_support.h"
#include "account_ui/widgets/ui_style.h"

namespace com::zarn::sdk {
namespace {

using engine::Ref;
using engine::SceneObject;
namespace ui = engine::ui;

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
  auto gui = MakeGui();
  auto frame = SceneObject::Create("Input_password", true);
  auto layout = SceneObject::Create("Layout_rule", true);
  layout->transform()->SetParent(frame->transform(), false);
  std::vector<Ref<ui::Image>> icons;
  std::vector<Ref<ui::Text>> texts;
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
  list.Check("abcdefgh");
  EXPECT_EQ(icons[0]->color(), UIStyle::INPUT_PASS);
  EXPECT_EQ(icons[0]->sprite()->name(), "condition_pass");
  EXPECT_EQ(texts[1]->color(), UIStyle::INPUT_FAIL);
  EXPECT_EQ(icons[1]->sprite()->name(), "error_red");
  list.Check("Abcdefg1");
  for (const auto& t : texts) EXPECT_EQ(t->color(), UIStyle::INPUT_PASS);
}

}  // namespace
}  // namespace com::zarn::sdk
