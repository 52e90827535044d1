/*
 * Drives the avatar grid through the real GUI hierarchy, finding objects by path and sending
 * clicks to them. The fixture opens the panel with a handler that records each answer, and its
 * helper reads the selection back while checking that the visuals agree with it. The tests cover
 * the cells built for each login state, the answers after clicks, and the heights in both
 * orientations. Login has to be set before the panel is opened, since the grid is built at that
 * moment.
 */
#include "account_ui/panels/ui_choose_avatar_panel.h"

#include <gtest/gtest.h>

#include "account_ui/manager/ui_utils.h"
#include "account_ui/testing/gui_test_support.h"
#include "engine/ui/ui_driver.h"

namespace com::zarn::sdk {
namespace {

using engine::Ref;
using engine::ui::UiDriver;

const std::string kGrid = "ZarnGUI(Clone)/View_main/Layer_popup/ui_choose_avatar(Clone)";
// Built from kGrid, so it must stay below it: globals in one file are initialised in the order
// they are written.
const std::string kContent = kGrid + "/View/Scroll View/Avatart_content";

// Box(1, 2) ends in "/Box_item (1)/Box_avatar (2)", the names the panel gives its rows and expects
// for its cells.
std::string Box(int row, int cell) {
  return kContent + "/Box_item (" + std::to_string(row) + ")/Box_avatar (" + std::to_string(cell) + ")";
}

class ChooseAvatarPanelTest : public test_support::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    gui_ = MakeGui();
  }
  Ref<UIChooseAvatarPanel> Open() {
    auto panel = gui_->ShowPanelNow(UIDefind::UI_CHOOSE_AVATAR).As<UIChooseAvatarPanel>();
    // EXPECT is used because ASSERT macros return without a value and do not compile in a function
    // that returns one.
    EXPECT_TRUE(panel.alive());
    if (panel.alive())
      panel->SetChooseHandler([this](const std::string& id, Ref<engine::Sprite> sprite) { chosen_.emplace_back(id, sprite); });
    // Lets the panel's opening run on before a test clicks or measures anything.
    Advance(1);
    return panel;
  }
  static float HeightOf(const std::string& path) { return Find(path)->transform().As<engine::RectTransform>()->rect().height; }
  // Returns the selected ids in grid order. Both loops also check the mark and the frame sprite,
  // so a cell whose flag and look disagree fails in any test that calls this.
  std::vector<int> SelectedIds(const Ref<UIChooseAvatarPanel>& panel) {
    std::vector<int> ids;
    for (const auto& c : panel->cells()) {
      if (!c->selected()) continue;
      ids.push_back(c->id());
      EXPECT_TRUE(UIUtils::GetChild(c->transform(), "Image_select")->gameObject()->activeSelf());
      EXPECT_TRUE(c->transform()->gameObject()->GetComponent<engine::ui::Image>()->sprite() == gui_->GetSprite("avatar_rect"));
    }
    for (const auto& c : panel->cells()) {
      if (c->selected()) continue;
      EXPECT_FALSE(UIUtils::GetChild(c->transform(), "Image_select")->gameObject()->activeSelf()) << c->id();
      EXPECT_TRUE(c->transform()->gameObject()->GetComponent<engine::ui::Image>()->sprite() == gui_->GetSprite("empty")) << c->id();
    }
    return ids;
  }
  Ref<ZarnGUI> gui_;
  std::vector<std::pair<std::string, Ref<engine::Sprite>>> chosen_;
};

// Opens the grid once per login state and compares ids, positions, hidden boxes and the initial
// selection.
TEST_F(ChooseAvatarPanelTest, CellsFollowTheLoginInTwoRowsFilledInOrder) {
  struct Case {
    bool login;
    std::vector<int> ids;
    std::vector<std::pair<int, int>> hidden;  // (row, cell)
    std::vector<int> selected;
  };
  // Four ids leave cells 1 and 2 of row 1 hidden; the fifth id of a logged-in player fills cell 1,
  // so just cell 2 stays hidden.
  const std::vector<Case> cases = {
      {false, {1, 2, 3, 4}, {{1, 1}, {1, 2}}, {1}},
      {true, {0, 1, 2, 3, 4}, {{1, 2}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.login ? "logged in" : "not logged in");
    ZarnSDK::Runtime()->set_IsLogin(c.login);
    auto panel = Open();
    EXPECT_EQ(panel->rowLen(), 2);
    // Stops the test on a wrong count, because the loop below indexes cells() by the expected ids.
    ASSERT_EQ(panel->cells().size(), c.ids.size());
    for (size_t i = 0; i < c.ids.size(); ++i) {
      const auto& cell = panel->cells()[i];
      EXPECT_EQ(cell->id(), c.ids[i]);
      // For i = 4 this gives row 1, cell 1.
      const int row = static_cast<int>(i) / 3, k = static_cast<int>(i) % 3;
      EXPECT_TRUE(cell->transform() == Find(Box(row, k))->transform()) << i;
      // Built-in ids show their icon; id 0 keeps the template's picture.
      EXPECT_EQ(cell->sprite() == gui_->GetSprite("icon_avatar_" + std::to_string(cell->id())), cell->id() > 0) << i;
    }
    // The copied row sits right after the template row, under the same parent.
    auto content = Find(kContent)->transform();
    ASSERT_EQ(content->childCount(), 2);
    EXPECT_EQ(content->GetChild(0)->name(), "Box_item (0)");
    EXPECT_EQ(content->GetChild(1)->name(), "Box_item (1)");
    for (int r = 0; r < 2; ++r)
      for (int k = 0; k < 3; ++k) {
        const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), std::make_pair(r, k)) != c.hidden.end();
        EXPECT_EQ(Find(Box(r, k))->activeSelf(), !hidden) << r << "," << k;
      }
    EXPECT_EQ(SelectedIds(panel), c.selected);
    // Closes the panel and lets time pass, so the next case builds a new grid under its own login
    // state.
    gui_->HideAllPanel();
    Advance(0.2f);
  }
}

// Without a login the ids start at 1, so Box(0, 2) holds id 3 and Box(1, 0), at index 3, holds id
// 4.
TEST_F(ChooseAvatarPanelTest, ClicksMoveTheSelectionAndSureOrCancelAnswer) {
  auto panel = Open();
  // The returned name shows that the cell's own box took the click, not something lying over it.
  EXPECT_EQ(UiDriver::Click(Box(0, 2)), "Box_avatar (2)");
  EXPECT_EQ(SelectedIds(panel), std::vector<int>{3});
  UiDriver::Click(Box(0, 2));  // already selected: stays
  EXPECT_EQ(SelectedIds(panel), std::vector<int>{3});
  UiDriver::Click(Box(1, 0));
  EXPECT_EQ(SelectedIds(panel), std::vector<int>{4});
  // Index 3 is the cell with id 4, which is already selected, so SetSelect returns early.
  panel->cells()[3]->SetSelect(true);  // no change: the frame stays as it is
  EXPECT_EQ(SelectedIds(panel), std::vector<int>{4});
  UiDriver::Click(Box(0, 2));
  UiDriver::Click(kGrid + "/View/Layout_btn/Button_sure");
  Advance(0.2f);
  ASSERT_EQ(chosen_.size(), 1u);
  EXPECT_EQ(chosen_[0].first, "3");
  EXPECT_TRUE(chosen_[0].second == gui_->GetSprite("icon_avatar_3"));
  EXPECT_FALSE(Find(kGrid).alive());

  // Recorded answers pile up in the fixture, so they are cleared before each reopening to count
  // one panel's answer alone.
  chosen_.clear();
  Open();
  UiDriver::Click(kGrid + "/View/Layout_btn/Button_cancel");
  Advance(0.2f);
  ASSERT_EQ(chosen_.size(), 1u);
  EXPECT_EQ(chosen_[0].first, "");
  EXPECT_FALSE(chosen_[0].second.alive());
  EXPECT_FALSE(Find(kGrid).alive());

  // Logged in, nothing selected: sure answers nothing and closes.
  ZarnSDK::Runtime()->set_IsLogin(true);
  chosen_.clear();
  Open();
  UiDriver::Click(kGrid + "/View/Layout_btn/Button_sure");
  Advance(0.2f);
  EXPECT_TRUE(chosen_.empty());
  EXPECT_FALSE(Find(kGrid).alive());
}

// Four ids make two rows, so the content needs 578; whichever is larger, that or the scroll view,
// should win.
TEST_F(ChooseAvatarPanelTest, HeightsFollowTheOrientationAndTheContentHoldsTheRows) {
  auto panel = Open();
  const std::string view = kGrid + "/View";
  const std::string scroll = kGrid + "/View/Scroll View";
  EXPECT_EQ(HeightOf(view), 1070);
  EXPECT_EQ(HeightOf(kContent), std::max(HeightOf(scroll), 578.0f));
  // A scroll view lower than the rows: the content is 2 x 298 - 18 high.
  auto tf = Find(scroll)->transform().As<engine::RectTransform>();
  // The scroll view stretches with the view, so its height is 1070 - 800 = 270, less than the rows
  // need.
  tf->SetSizeDelta({tf->sizeDelta().x, -800});
  // Called directly because resizing the scroll view does not itself recompute the content height.
  panel->OnOrientationChangeHandler(false);
  EXPECT_EQ(HeightOf(scroll), 270);
  EXPECT_EQ(HeightOf(kContent), 578);
  // In landscape this leaves 900 - 100 = 800, more than 578, so the content takes the scroll
  // view's height.
  tf->SetSizeDelta({tf->sizeDelta().x, -100});
  engine().mutable_settings().screenWidth = 1920;
  engine().mutable_settings().screenHeight = 1080;
  // The frame lets the manager notice the new screen size, so this time the handler runs through
  // the subscription made in Awake.
  Step();
  EXPECT_EQ(HeightOf(view), 900);
  EXPECT_EQ(HeightOf(kContent), 800);
}

}  // namespace
}  // namespace com::zarn::sdk
