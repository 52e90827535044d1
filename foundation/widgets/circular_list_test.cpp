/*
 * Runs the list on a real container and records its callbacks as short strings, so that a test can
 * compare both content and order. "R" stands for a render with cell, data index and place; "P"
 * stands for a place change with cell and place. Most behaviour sits in one table of step
 * sequences, and separate tests cover frame updates, container resizing, rounding and extreme
 * input.
 */
#include "foundation/widgets/circular_list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/testing/ui_test_support.h"

namespace {

using engine::Vector2;
using engine::Vector3;
using Calls = std::vector<std::string>;

// Cuts the coordinates to whole numbers and drops z, which keeps the expected strings short.
std::string Xy(Vector3 p) {
  auto n = [](float v) { return std::to_string(static_cast<long long>(v)); };
  return n(p.x) + "," + n(p.y);
}

class CircularListTest : public engine::ui::test_support::UiTest {
 protected:
  // Each call replaces the object and list held by the fixture. _container stays unset, so
  // InitData falls back to the object's own rect, the one the tests then move.
  CircularList& Make(Vector2 cell, CircularList::RankType rank, bool loopx, bool loopy, int cx, int cy) {
    auto canvas = MakeCanvas();
    obj_ = MakeRect(canvas, "Container", {0, 0}, {100, 100});
    list_ = obj_->AddComponent<CircularList>().Get().get();
    list_->_cellSize = cell;
    list_->_rankType = rank;
    list_->_loopx = loopx;
    list_->_loopy = loopy;
    list_->_onPosChange = [this](int c, Vector3 p) { calls_.push_back("P " + std::to_string(c) + " " + Xy(p)); };
    list_->InitData(cx, cy, [this](int c, int d, Vector3 p) { calls_.push_back("R " + std::to_string(c) + " " + std::to_string(d) + " " + Xy(p)); });
    return *list_;
  }
  // The update is not forced, so the quarter-cell threshold applies just as it does in a frame.
  void MoveTo(Vector2 p) {
    obj_->transform().As<engine::RectTransform>()->SetAnchoredPosition(p);
    list_->UpdateRender(false);
  }
  engine::Ref<engine::SceneObject> obj_;
  CircularList* list_ = nullptr;
  Calls calls_;
};

// Expected calls run column by column, top to bottom, since the redraw has columns in its outer
// loop. With three looping cells at the origin, the window covers columns -1, 0 and 1, which fall
// on cells 2, 0 and 1. After a 25-unit move it covers the same columns with the same data, so
// places are reported in that order and nothing is rendered.
TEST_F(CircularListTest, CallbacksForEachStep) {
  using RT = CircularList::RankType;
  struct Step {
    char kind;  // 'r' RefreshData(a, b), 'm' move the container to (a, b)
    float a, b;
  };
  struct Case {
    const char* what;
    RT rank;
    bool loopx, loopy;
    int cx, cy;
    // Earlier steps only build up state. In the case with five looping columns, moving to -100
    // puts cell 4 at 400; moving to -200 puts cell 0 at 500 and leaves the others where they were,
    // so one call remains.
    std::vector<Step> steps;  // the calls of the last step are checked
    Calls calls;
  } cases[] = {
      {"less than a quarter cell: nothing", RT::Horizontal, false, false, 2, 1, {{'r', 10, 1}, {'m', -24.9f, 24.9f}}, {}},
      {"a quarter cell redraws (loop: places reported)", RT::Horizontal, true, false, 3, 1, {{'r', 5, 1}, {'m', -25, 0}},
       {"P 2 -100,0", "P 0 0,0", "P 1 100,0"}},
      {"refresh renders every cell again", RT::Horizontal, false, false, 2, 2, {{'r', 3, 3}, {'r', 3, 3}},
       {"R 0 0 0,0", "R 2 3 0,-100", "R 1 1 100,0", "R 3 4 100,-100"}},
      {"looping x over 5 columns", RT::Horizontal, true, false, 7, 1, {{'r', 5, 1}},
       {"R 6 4 -100,0", "R 0 0 0,0", "R 1 1 100,0", "R 2 2 200,0", "R 3 3 300,0", "R 4 4 400,0", "R 5 0 500,0"}},
      {"x not looping starts at column 0 left of the origin", RT::Horizontal, false, false, 2, 1, {{'m', 250, 0}, {'r', 5, 1}},
       {"R 0 0 0,0", "R 1 1 100,0"}},
      {"no upper test: column 10 of a 10 x 3 grid", RT::Horizontal, false, false, 4, 3, {{'r', 10, 3}, {'m', -700, 0}},
       {"R 3 7 700,0", "R 7 17 700,-100", "R 11 27 700,-200", "R 0 8 800,0", "R 4 18 800,-100", "R 8 28 800,-200",
        "R 1 9 900,0", "R 5 19 900,-100", "R 9 29 900,-200", "R 2 10 1000,0", "R 6 20 1000,-100", "R 10 30 1000,-200"}},
      {"vertical order", RT::Vertical, false, false, 2, 2, {{'r', 2, 3}},
       {"R 0 0 0,0", "R 2 1 0,-100", "R 1 3 100,0", "R 3 4 100,-100"}},
      {"looping y wraps upward", RT::Vertical, false, true, 1, 3, {{'r', 1, 4}, {'m', 0, 100}},
       {"P 0 0,0", "P 1 0,-100", "R 2 2 0,-200"}},
      {"same data a period on: places instead of renders", RT::Horizontal, true, false, 5, 1, {{'r', 5, 1}, {'m', -100, 0}, {'m', -200, 0}},
       {"P 0 500,0"}},  // cells 1 to 4 stay where they were
      // Cell 0 reports x = 1000, renders at 1500, the data narrows, and it returns to 1000 with
      // the data it now holds: its place is reported.
      {"a rendered cell that returns to its last reported place", RT::Horizontal, true, false, 5, 1,
       {{'r', 10, 1}, {'m', -1000, 0}, {'m', -1500, 0}, {'r', 5, 1}, {'m', -1000, 0}},
       {"P 4 900,0", "P 0 1000,0", "P 1 1100,0", "P 2 1200,0", "P 3 1300,0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& list = Make({100, 100}, c.rank, c.loopx, c.loopy, c.cx, c.cy);
    for (const auto& s : c.steps) {
      // Cleared before each step, so what is left after the loop belongs to the last one.
      calls_.clear();
      // Passing true leaves the container's size alone, so the position is the one thing the steps
      // vary.
      if (s.kind == 'r') list.RefreshData(static_cast<int>(s.a), static_cast<int>(s.b), true);
      else MoveTo({s.a, s.b});
    }
    EXPECT_EQ(calls_, c.calls);
  }
}

TEST_F(CircularListTest, RunsEachFrameOnceItHasDataAndResizesTheContainer) {
  auto& list = Make({100, 50}, CircularList::RankType::Horizontal, false, false, 2, 1);
  obj_->transform().As<engine::RectTransform>()->SetAnchoredPosition({-100, 0});
  // A frame passes without data, and the update must stay silent although the container has
  // already moved.
  Step();
  EXPECT_TRUE(calls_.empty());
  list.RefreshData(6, 1, false);
  // Six columns of 100. With the container at -100 the window starts at column 1, which falls on
  // cell 1 of 2, and column 2 wraps round to cell 0.
  EXPECT_EQ(obj_->transform().As<engine::RectTransform>()->sizeDelta().x, 600);
  EXPECT_EQ(calls_, (Calls{"R 1 1 100,0", "R 0 2 200,0"}));
  calls_.clear();
  // GoTo places the container at -300 and draws nothing itself; the frame that follows renders
  // columns 3 and 4.
  list.GoTo(-3, 0);
  Step();
  EXPECT_EQ(calls_, (Calls{"R 1 3 300,0", "R 0 4 400,0"}));

  auto& vertical = Make({100, 50}, CircularList::RankType::Vertical, false, false, 1, 2);
  vertical.RefreshData(1, 8, false);
  // Vertical order resizes the height alone, 8 rows of 50, and the width keeps its initial 100.
  EXPECT_EQ(obj_->transform().As<engine::RectTransform>()->sizeDelta(), (Vector2{100, 400}));
}

TEST_F(CircularListTest, NearestPositionRoundsHalvesToEven) {
  auto& list = Make({100, 10}, CircularList::RankType::Horizontal, false, false, 1, 1);
  struct Case {
    Vector2 at;
    // The inputs divide to 2.5, 3.5, -2.5 and 1.49 on x. Rounding halves away from zero would give
    // 3 for the first, so that case tells the two rules apart.
    CircularList::IntVector2 nearest;
  } cases[] = {{{250, 25}, {2, 2}}, {{350, 35}, {4, 4}}, {{-250, -35}, {-2, -4}}, {{149, 14.9f}, {1, 1}}};
  for (const auto& c : cases) {
    obj_->transform().As<engine::RectTransform>()->SetAnchoredPosition(c.at);
    EXPECT_EQ(list.GetNearstPos(), c.nearest) << c.at.x;
  }
  // Both signs pass straight through: 3 · 100 and -2 · 10.
  list.GoTo(3, -2);
  EXPECT_EQ(obj_->transform().As<engine::RectTransform>()->anchoredPosition(), (Vector2{300, -20}));
  EXPECT_EQ(list.ItemWight(), 100);
  EXPECT_EQ(list.ItemHeight(), 10);
}

TEST_F(CircularListTest, BadSizesAndFarCoordinates) {
  auto& list = Make({100, 100}, CircularList::RankType::Horizontal, true, false, 2, 1);
  // The throw has to come before any member is written, so the earlier count of 2 still holds
  // below.
  EXPECT_THROW(list.InitData(-1, 2, nullptr), std::invalid_argument);
  EXPECT_EQ(list.cellXCount(), 2);
  list.RefreshData(5, 1, true);
  EXPECT_EQ(calls_.size(), 2u);

  // Far beyond 2147 cells the place key wraps; coordinates saturate at the int range.
  calls_.clear();
  MoveTo({-300000000, 0});
  // The window starts at column 2999999, which wraps to data 4 on cell 1, the same as at the
  // origin, so places are reported. A float cannot hold 299999900 exactly; the nearest value is
  // 299999904.
  EXPECT_EQ(calls_, (Calls{"P 1 299999904,0", "P 0 300000000,0"}));
  calls_.clear();
  // The first column saturates at 2147483647 and the loop margin takes one off. 2147483646 is even
  // and leaves 1 over 5, hence cell 0 with data 1. Just the prefix is compared, as positions this
  // large are rounded.
  MoveTo({-1e30f, 0});  // the int range's last two columns: data 1 and 2
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].substr(0, 6), "R 0 1 ");
  EXPECT_EQ(calls_[1].substr(0, 6), "R 1 2 ");

  // A cell size of 0 draws nothing.
  auto& flat = Make({0, 100}, CircularList::RankType::Horizontal, false, false, 2, 1);
  calls_.clear();
  // Even a forced redraw must stop at the size check, before any division by the cell width.
  flat.RefreshData(5, 1, true);
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
