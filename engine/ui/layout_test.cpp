/*
 * Checks layout results on real scene objects: each test builds a small canvas, lets a frame or a
 * forced rebuild lay it out, and compares rectangles with sums worked out by hand. Placed turns
 * the results into top-left coordinates, so the expected numbers read like the padding, spacing
 * and size arithmetic of the groups. Scroll view and dropdown behaviour is covered here too,
 * through simulated drags and clicks.
 */
#include "engine/ui/layout.h"

#include <gtest/gtest.h>

#include <climits>
#include <nlohmann/json.hpp>

#include "engine/assets/templates.h"

#include "engine/ui/dropdown.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/ui_driver.h"
#include "engine/testing/ui_test_support.h"

namespace engine::ui {
namespace {

using LayoutTest = test_support::UiTest;

Ref<RectTransform> RT(const Ref<SceneObject>& o) { return o->transform().As<RectTransform>(); }

// The rectangle in its parent's space: (left, top-from-parent-top, width, height).
Rect Placed(const Ref<SceneObject>& o, const Ref<SceneObject>& parent) {
  // The local position is that of the pivot, and rect() is relative to the pivot with y upward, so
  // the top is found by subtracting the child's upper edge from the parent's. With centred pivots,
  // a parent 600 high has its top at 300; a child 100 high at y 230 reaches 280, which gives 20.
  auto r = RT(o);
  Rect pr = RT(parent)->rect();
  Vector3 local = r->localPosition();
  Rect own = r->rect();
  return {local.x + own.x - pr.x, (pr.y + pr.height) - (local.y + own.y + own.height), own.width, own.height};
}

TEST_F(LayoutTest, AVerticalGroupStacksItsActiveChildrenWithPaddingAndSpacing) {
  auto canvas = MakeCanvas();
  auto column = MakeRect(canvas, "Column", {0, 0}, {400, 600});
  auto group = column->AddComponent<VerticalLayoutGroup>();
  group->set_padding({10, 10, 20, 20});
  group->set_spacing(10);
  // With expansion left on, the two placed rows would share the spare 600 - 250 = 350 and become
  // 275 high instead of 100.
  group->set_childForceExpandHeight(false);
  std::vector<Ref<SceneObject>> rows;
  for (int i = 0; i < 4; ++i) {
    auto row = MakeRect(column, "Row" + std::to_string(i), {0, 0}, {50, 50});
    row->AddComponent<LayoutElement>()->set_preferredHeight(100);
    rows.push_back(row);
  }
  // Both exclusions are set before the first frame: one row is inactive, the other active but
  // ignored. Neither may take up space or a gap.
  rows[1]->SetActive(false);
  rows[3]->GetComponent<LayoutElement>()->set_ignoreLayout(true);
  Step();
  // The width is 400 less 20 of padding, since width control and expansion are still on. The next
  // placed row starts at 20 + 100 + 10 = 130, as if the inactive one were not there.
  EXPECT_EQ(Placed(rows[0], column), (Rect{10, 20, 380, 100}));
  EXPECT_EQ(Placed(rows[2], column), (Rect{10, 130, 380, 100}));
  EXPECT_EQ(Placed(rows[3], column).width, 50);  // ignored: left as it was
  EXPECT_FLOAT_EQ(group->preferredHeight(), 20 + 100 + 10 + 100 + 20);
  rows[1]->SetActive(true);  // the set of children changed: laid out again on the next frame
  Step();
  EXPECT_EQ(Placed(rows[1], column), (Rect{10, 130, 380, 100}));
  EXPECT_EQ(Placed(rows[2], column), (Rect{10, 240, 380, 100}));
}

TEST_F(LayoutTest, PaddingTakesWholeIntsAndItsSumsSaturate) {
  const RectOffset read = ReadRectOffset(nlohmann::json::parse("[1, -2, 3.0, 2147483647]"));
  // A whole number written as 3.0 is accepted, and so is the largest int.
  EXPECT_EQ((std::vector<int>{read.left, read.right, read.top, read.bottom}), (std::vector<int>{1, -2, 3, INT_MAX}));
  // Each input breaks one rule: a number that would wrap to 5 in 32 bits, one far out of range, a
  // fraction, a boolean, too few entries, and no array at all.
  for (const char* bad : {"[4294967301, 0, 0, 0]", "[0, 1e300, 0, 0]", "[0, 0, 2.5, 0]", "[0, 0, 0, true]", "[0, 0, 0]", "7"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ReadRectOffset(nlohmann::json::parse(bad)), TemplateError);
  }
  // Covers both ends of the range; the last case shows that ordinary sums with a negative side are
  // left alone.
  EXPECT_EQ((RectOffset{INT_MAX, INT_MAX, INT_MIN, -1}).horizontal(), INT_MAX);
  EXPECT_EQ((RectOffset{INT_MAX, INT_MAX, INT_MIN, -1}).vertical(), INT_MIN);
  EXPECT_EQ((RectOffset{5, -7, 2, 3}).horizontal(), -2);

  // A group padded past any screen still lays out (the sums do not overflow).
  auto canvas = MakeCanvas();
  auto column = MakeRect(canvas, "Column", {0, 0}, {400, 600});
  auto group = column->AddComponent<VerticalLayoutGroup>();
  group->set_padding({INT_MAX, INT_MAX, INT_MAX, INT_MAX});
  MakeRect(column, "Row", {0, 0}, {50, 50})->AddComponent<LayoutElement>()->set_preferredHeight(100);
  Step();
  // Wrapped padding would be -2 here. Floats near this size are 256 apart, so the row's 100 is
  // lost in rounding: the check proves the saturation, not the row height.
  EXPECT_FLOAT_EQ(group->preferredHeight(), static_cast<float>(INT_MAX) + 100);
}

TEST_F(LayoutTest, AHorizontalGroupSizesTextsByTheirPreferredWidthAndAlignsTheRow) {
  auto canvas = MakeCanvas();
  auto row = MakeRect(canvas, "Row", {0, 0}, {300, 40});
  auto group = row->AddComponent<HorizontalLayoutGroup>();
  // Without expansion nothing takes up the spare width, so the alignment decides where the row
  // starts.
  group->set_childForceExpandWidth(false);
  group->set_childForceExpandHeight(false);
  group->set_childAlignment(TextAnchor::MiddleRight);
  auto a = MakeRect(row, "A", {0, 0}, {10, 10});
  auto ta = a->AddComponent<Text>();
  ta->set_fontSize(20);
  ta->set_text("abc");
  auto b = MakeRect(row, "B", {0, 0}, {10, 10});
  b->AddComponent<Text>()->set_text("");
  b->GetComponent<Text>()->set_fontSize(20);
  b->GetComponent<Text>()->set_text("abcd");
  Step();
  // The expected widths amount to 10 per letter at this font size. The row is 30 + 40 = 70 wide
  // and ends at the right edge, so it starts at 230 and the second text at 260.
  EXPECT_EQ(Placed(a, row).width, 30);
  EXPECT_EQ(Placed(b, row).width, 40);
  EXPECT_EQ(Placed(b, row).x, 300 - 40);
  EXPECT_EQ(Placed(a, row).x, 300 - 70);
  ta->set_text("abcdef");  // a text change lays the row out again
  Step();
  EXPECT_EQ(Placed(a, row).width, 60);
  EXPECT_EQ(Placed(a, row).x, 300 - 100);
}

TEST_F(LayoutTest, AGridFillsRowsOfFittingCells) {
  auto canvas = MakeCanvas();
  auto grid = MakeRect(canvas, "Grid", {0, 0}, {320, 400});
  auto g = grid->AddComponent<GridLayoutGroup>();
  g->set_spacing({10, 10});
  std::vector<Ref<SceneObject>> cells;
  for (int i = 0; i < 5; ++i) cells.push_back(MakeRect(grid, "Cell" + std::to_string(i), {0, 0}, {1, 1}));
  // Rebuilds directly instead of waiting for a frame, so the results can be read at once.
  LayoutRebuilder::ForceRebuildLayoutImmediate(*RT(grid));
  EXPECT_EQ(Placed(cells[0], grid), (Rect{0, 0, 100, 100}));
  // Three columns fit exactly: 3 * 100 + 2 * 10 = 320. The fourth cell therefore wraps to the
  // second row, 110 down.
  EXPECT_EQ(Placed(cells[2], grid), (Rect{220, 0, 100, 100}));
  EXPECT_EQ(Placed(cells[3], grid), (Rect{0, 110, 100, 100}));
  g->set_constraint(GridLayoutGroup::Constraint::FixedColumnCount);
  g->set_constraintCount(2);
  g->set_startCorner(GridLayoutGroup::Corner::UpperRight);
  LayoutRebuilder::ForceRebuildLayoutImmediate(*RT(grid));
  // The right corner mirrors the columns inside the block of two, so the first cell is at 110 and
  // not against the grid's right edge at 220.
  EXPECT_EQ(Placed(cells[0], grid).x, 110);
  EXPECT_EQ(Placed(cells[1], grid).x, 0);
  EXPECT_EQ(Placed(cells[4], grid).y, 220);
  // Five cells in two columns make three rows: 3 * 110 - 10 = 320.
  EXPECT_FLOAT_EQ(g->preferredHeight(), 320);
}

TEST_F(LayoutTest, LayoutUtilityTakesTheHighestPriorityOpinion) {
  auto o = SceneObject::Create("o", true);
  auto text = o->AddComponent<Text>();
  text->set_fontSize(20);
  text->set_text("ab");
  EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(*RT(o)), 20);
  // The element's default priority of 1 lets its 5 win over the text's 20, and its minimum then
  // raises the result to 8.
  auto e = o->AddComponent<LayoutElement>();
  e->set_preferredWidth(5);
  e->set_minWidth(8);
  EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(*RT(o)), 8);  // never below the minimum
  EXPECT_FLOAT_EQ(LayoutUtility::GetFlexibleWidth(*RT(o)), 0);
  // Now the text outranks the element, so its own width counts again.
  e->set_layoutPriority(-1);
  EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(*RT(o)), 20);
}

TEST_F(LayoutTest, AScrollViewMovesItsContentByDragAndReportsOncePerMovedFrame) {
  auto canvas = MakeCanvas();
  auto view = MakeRect(canvas, "Scroll", {0, 0}, {400, 400});
  view->AddComponent<Image>();
  auto content = MakeRect(view, "Content", {0, 0}, {400, 1200});
  auto crt = RT(content);
  // Anchored across the top edge with the pivot at the top, the content's y is the distance
  // scrolled down.
  crt->SetAnchorMin({0, 1});
  crt->SetAnchorMax({1, 1});
  crt->SetPivot({0.5f, 1});
  crt->SetSizeDelta({0, 1200});
  crt->SetAnchoredPosition({0, 0});
  auto scroll = view->AddComponent<ScrollRect>();
  scroll->set_content(crt);
  scroll->set_horizontal(false);
  scroll->set_movementType(ScrollRect::MovementType::Clamped);
  std::vector<float> seen;
  scroll->onValueChanged().AddListener([&](Vector2 v) { seen.push_back(v.y); });
  Step();
  EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 1);
  EXPECT_TRUE(seen.empty());
  // The content is 1200 high in a view of 400, which leaves 800 to scroll. Moving by 200 gives 1 -
  // 200 / 800 = 0.75, where 1 is the top.
  UiDriver::Drag("Canvas/Scroll", {0, 200}, 4);
  EXPECT_FLOAT_EQ(crt->anchoredPosition().y, 200);
  EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 0.75f);
  Step();
  Step();
  // The second frame moved nothing and so adds no report.
  EXPECT_EQ(seen, (std::vector<float>{0.75f}));
  UiDriver::Drag("Canvas/Scroll", {0, 5000}, 4);  // clamped at the bottom end
  EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 0);
  scroll->set_verticalNormalizedPosition(0.5f);
  EXPECT_FLOAT_EQ(crt->anchoredPosition().y, 400);
  Step();
  EXPECT_EQ(seen.size(), 2u);  // the two moves in between fall on one frame
}

// Counts the creation and removal hooks, then hands over to the base class, so the dropdown's
// behaviour stays the same.
class CountingDropdown : public Dropdown {
 public:
  int made = 0, blockers = 0, destroyed_blockers = 0;

 protected:
  Ref<DropdownItem> CreateItem(const Ref<DropdownItem>& t) override {
    ++made;
    return Dropdown::CreateItem(t);
  }
  Ref<SceneObject> CreateBlocker(const Ref<Canvas>& c) override {
    // Items add up over openings: with three options, 3 exist at the first blocker and 6 at the
    // second.
    EXPECT_EQ(made, (blockers + 1) * static_cast<int>(options().size()));  // after the items
    ++blockers;
    return Dropdown::CreateBlocker(c);
  }
  void DestroyBlocker(const Ref<SceneObject>& b) override {
    ++destroyed_blockers;
    Dropdown::DestroyBlocker(b);
  }
};

TEST_F(LayoutTest, ADropdownListsItsOptionsOnAnOverridingCanvasAndSetsTheChosenValue) {
  auto canvas = MakeCanvas();
  auto box = MakeRect(canvas, "Dropdown", {0, 0}, {300, 60});
  box->AddComponent<Image>();
  auto caption = MakeRect(box, "Label", {0, 0}, {300, 60})->AddComponent<Text>();
  auto tmpl = MakeRect(box, "Template", {0, -200}, {300, 300});
  tmpl->AddComponent<Image>();
  auto item = MakeRect(tmpl, "Item", {0, 100}, {300, 60});
  auto toggle = item->AddComponent<Toggle>();
  item->AddComponent<Image>();
  auto label = MakeRect(item, "Item Label", {0, 0}, {300, 60})->AddComponent<Text>();
  auto di = item->AddComponent<DropdownItem>();
  di->text = label;
  di->toggle = toggle;
  tmpl->SetActive(false);
  // Kept inactive while the dropdown is added and set up, so that it first becomes active with its
  // template, caption and options in place.
  box->SetActive(false);
  auto dd = box->AddComponent<CountingDropdown>();
  dd->set_template(RT(tmpl));
  dd->set_captionText(caption);
  dd->AddOptions(std::vector<std::string>{"+1", "+33", "+44"});
  box->SetActive(true);
  std::vector<int> values;
  dd->onValueChanged().AddListener([&](int v) { values.push_back(v); });
  EXPECT_EQ(caption->text(), "+1");

  EXPECT_EQ(UiDriver::Click("Canvas/Dropdown"), "Dropdown");
  ASSERT_TRUE(dd->IsExpanded());
  auto list = dd->dropdownList();
  EXPECT_EQ(list->name(), "Dropdown List");
  EXPECT_TRUE(list->GetComponent<Canvas>()->overrideSorting());
  EXPECT_EQ(list->GetComponent<Canvas>()->sortingOrder(), Dropdown::kListSortingOrder);
  ASSERT_EQ(dd->items().size(), 3u);
  EXPECT_EQ(dd->items()[2]->gameObject()->name(), "Item 2: +44");
  EXPECT_EQ(dd->items()[2]->text->text(), "+44");
  EXPECT_EQ(label->text(), "");  // the template's own label is untouched
  EXPECT_TRUE(dd->items()[0]->toggle->isOn());
  EXPECT_EQ(dd->blockers, 1);
  // Items lie on top of one another here; the last made is hit first.
  dd->items()[2]->toggle->set_isOn(true);
  // Switching an item's toggle on is enough to choose it: the value is reported once, the caption
  // follows and the list closes.
  EXPECT_EQ(values, (std::vector<int>{2}));
  EXPECT_EQ(caption->text(), "+44");
  EXPECT_FALSE(dd->IsExpanded());
  EXPECT_EQ(dd->destroyed_blockers, 1);
  // The dropdown counts as closed at once, but the list object is only expected to be gone after a
  // frame.
  Step();
  EXPECT_FALSE(list.alive());

  UiDriver::Click("Canvas/Dropdown");
  ASSERT_TRUE(dd->IsExpanded());
  EXPECT_EQ(UiDriver::ClickAt({10, 10}), "Blocker");  // a tap outside closes the list
  EXPECT_FALSE(dd->IsExpanded());
  // Closing through the blocker chooses nothing, so the earlier report is still the only one.
  EXPECT_EQ(values.size(), 1u);
  dd->set_value(7);  // clamped to the last option
  EXPECT_EQ(dd->value(), 2);
}

}  // namespace
}  // namespace engine::ui
