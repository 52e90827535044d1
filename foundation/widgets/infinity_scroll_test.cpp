/*
 * Drives an InfinityScrollGroup inside a real scroll view and checks row arithmetic, staggered
 * placing, callbacks, view reuse and content size. Make builds the scene and registers a callback
 * that writes the reported index into each ItemView. A test then calls Init, moves the content
 * with ScrollTo, and lets the pass finish with Settle. ExpectConsistent compares three separate
 * results for each active view: the index from the callbacks, the index in the name and the
 * position.
 */
#include "foundation/widgets/infinity_scroll.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/assets/templates.h"
#include "engine/engine.h"
#include "engine/testing/ui_test_support.h"

namespace Ovix::UI {
namespace {

using engine::Ref;
using engine::RectTransform;
using engine::SceneObject;
using engine::Vector2;

// The item component: remembers the index it was told.
class ItemView : public engine::Component {
 public:
  // -1 means not told yet, which index 0 could not express.
  int index = -1;
  // Counts the reports, so a test can tell a double call from a single one.
  int told = 0;
};
class DerivedItem : public ItemView {};

class InfinityScrollTest : public engine::ui::test_support::UiTest {
 protected:
  // A scroll view 100 wide and 400 high over a content `contentWidth` wide holding the group.
  InfinityScrollGroup& Make(float contentWidth = 100) {
    auto canvas = MakeCanvas();
    auto scroll = MakeRect(canvas, "Scroll", {0, 0}, {contentWidth, 400});
    scroll_ = scroll->AddComponent<ScrollRectOvix>().Get().get();
    // Lets the tests put the content far outside its bounds without the scroll view pulling it
    // back.
    scroll_->set_movementType(engine::ui::ScrollRect::MovementType::Unrestricted);
    content_ = SceneObject::Create("Content", true);
    // Kept inactive while it is put together: the group's Awake subscribes to scrollRect, and that
    // is not assigned until further down.
    content_->SetActive(false);
    content_->transform()->SetParent(scroll->transform(), false);
    auto rt = content_->transform().As<RectTransform>();
    // Anchors and pivot at the top left make the anchored y equal to the distance scrolled down.
    rt->SetAnchorMin({0, 1});
    rt->SetAnchorMax({0, 1});
    rt->SetPivot({0, 1});
    // The height starts at zero; a later height comes from the group's size step at the end of a
    // pass.
    rt->SetSizeDelta({contentWidth, 0});
    rt->SetAnchoredPosition({0, 0});
    scroll_->set_content(rt);
    group_ = content_->AddComponent<InfinityScrollGroup>().Get().get();
    group_->scrollRect = Ref<engine::ui::ScrollRect>(scroll_);
    content_->AddComponent<InfinityScrollContent>();
    content_->SetActive(true);

    templ_ = SceneObject::Create("Cell", true);
    templ_->AddComponent<ItemView>();
    templ_->SetActive(false);
    group_->RegUpdateCallback<ItemView>(engine::Delegate<void(int, Ref<ItemView>)>([](int i, Ref<ItemView> v) {
      v->index = i;
      ++v->told;
    }));
    Step();  // the scroll view takes its start position
    return *group_;
  }
  // Moves the content directly, then runs a frame in which the scroll view notices the change and
  // calls the group's Scroll.
  void ScrollTo(float y) {
    content_->transform().As<RectTransform>()->SetAnchoredPosition({0, y});
    Step();
  }
  // 1.5 s outlasts the longest pass here: with 44 views the size step is due at 0.01 + 0.02 · 44 =
  // 0.89 s.
  void Settle() { Advance(1.5f, 0.05f); }
  static int NameIndex(const SceneObject& o) {
    const std::string& n = o.name();
    // "Item_(" has 6 characters and the closing bracket is one more, hence the 7: "Item_(12)" has
    // 9, which leaves the 2 digits.
    return std::stoi(n.substr(6, n.size() - 7));  // "Item_(" ... ")"
  }
  // Every active view shows the index in its name, at its place; each shown index once; the
  // shown indices are the rows from L on.
  void ExpectConsistent() {
    auto& g = *group_;
    std::set<int> shown;
    const int cc = g.constraintCount;
    for (const auto& view : g.children()) {
      auto o = view->gameObject();
      if (!o->activeSelf()) continue;
      auto item = o->GetComponent<ItemView>();
      const int i = NameIndex(*o);
      // The name is written by the placing pass and the index by the callbacks, so a mismatch
      // means that scrolling and placing disagree about the view.
      EXPECT_EQ(item->index, i) << o->name();
      // Worked out from the item index alone, without place or row. It assumes 100 by 100 cells,
      // no spacing, no top padding and lines that fill horizontally.
      EXPECT_EQ(view->anchoredPosition(), (Vector2{static_cast<float>(g.padding.left + 100 * (i % cc)), -100.0f * static_cast<float>(i / cc)})) << o->name();
      EXPECT_TRUE(shown.insert(i).second) << "shown twice: " << i;
    }
    const int first = g.lastRow() * cc;
    // The range is cut at the end of the data, since the places beyond it have no active view.
    const int last = std::min(g.itemCount, first + g.displayItemCount());
    EXPECT_EQ(static_cast<int>(shown.size()), last - first);
    if (!shown.empty()) {
      EXPECT_EQ(*shown.begin(), first);
      EXPECT_EQ(*shown.rbegin(), last - 1);
    }
  }

  ScrollRectOvix* scroll_ = nullptr;
  Ref<SceneObject> content_;
  Ref<SceneObject> templ_;
  InfinityScrollGroup* group_ = nullptr;
};

// The cases cover a remainder, a content narrower than one cell and an exact fit: 400 / 100 gives
// 4 per line and no padding.
TEST_F(InfinityScrollTest, ViewsPerRowAndCentringComeFromTheContentWidth) {
  struct Case {
    float width;
    InfinityScrollGroup::Axis axis;
    int cc, left;
  } cases[] = {{250, InfinityScrollGroup::Axis::Horizontal, 2, 25}, {50, InfinityScrollGroup::Axis::Horizontal, 1, -25},
               {250, InfinityScrollGroup::Axis::Vertical, 2, 25}, {400, InfinityScrollGroup::Axis::Horizontal, 4, 0}};
  for (const auto& c : cases) {
    auto& g = Make(c.width);
    g.sortAxis = c.axis;
    g.Init(4, 10, templ_);
    EXPECT_EQ(g.constraintCount, c.cc) << c.width;
    EXPECT_EQ(g.padding.left, c.left) << c.width;
  }
  auto& g = Make(100);
  // A cell width of zero cannot be divided by, so one per line is used.
  g.cellSize = {0, 100};
  g.Init(2, 10, templ_);
  EXPECT_EQ(g.constraintCount, 1);
  EXPECT_THROW(g.Init(2, 10, templ_, 0), std::invalid_argument);
  // The refused Init has left the two views of the previous one in place.
  EXPECT_EQ(g.displayItemCount(), 2);
  // An explicit count is taken as given, even where none could be worked out from the cell width.
  g.Init(2, 10, templ_, 3);
  EXPECT_EQ(g.constraintCount, 3);
}

TEST_F(InfinityScrollTest, RowsAreCountedAndTheScrollRowIsClamped) {
  auto& g = Make(400);
  // A width of 400 puts 4 cells on a line, so 100 items need 25 lines.
  g.Init(40, 100, templ_);
  EXPECT_EQ(g.itemMaxRow(), 25);
  EXPECT_EQ(g.displayMaxRow(), 1);
  ScrollTo(1e6f);
  EXPECT_EQ(g.lastRow(), 24);
  // -500 / 100 is row -5, which is raised to 0.
  ScrollTo(-500);
  EXPECT_EQ(g.lastRow(), 0);
  // The one item left over after 25 full lines adds a line.
  g.SetItemCount(101, false);
  EXPECT_EQ(g.itemMaxRow(), 26);
}

TEST_F(InfinityScrollTest, ViewsPastTheDataAreInactiveButNamed) {
  auto& g = Make(400);
  // Four more views than items: places 40 to 43 go through the pass like the others and get a name
  // and a sibling index, but are switched off.
  g.Init(44, 40, templ_);
  Settle();
  for (int p = 0; p < 44; ++p) {
    auto o = g.children()[static_cast<size_t>(p)]->gameObject();
    EXPECT_EQ(o->name(), "Item_(" + std::to_string(p) + ")");
    EXPECT_EQ(o->activeSelf(), p < 40) << p;
    EXPECT_EQ(o->transform()->GetSiblingIndex(), p);
  }
  ExpectConsistent();
  // The content is as long as the data: 10 rows of 100.
  EXPECT_EQ(content_->transform().As<RectTransform>()->sizeDelta().y, 1000);
}

TEST_F(InfinityScrollTest, PlacingIsStaggeredOnTheScaledClockAndAForcedRefreshCallsTwice) {
  auto& g = Make(100);
  g.Init(3, 10, templ_);
  // The stagger starts again from this call, and the pass started by Init never places a view.
  g.RefreshAll();  // replaces the pending pass and is forced
  auto told = [&](int p) { return g.children()[static_cast<size_t>(p)]->gameObject()->GetComponent<ItemView>()->told; };
  Step(0.004f, 0.004f);  // 0.008 s
  Step(0.004f, 0.004f);
  EXPECT_EQ(told(0), 0);
  Step(0.004f, 0.004f);  // 0.012 s: view 0
  // Once for waking up and once for the forced refresh. View 1 is not due before 0.03 s.
  EXPECT_EQ(told(0), 2);
  EXPECT_EQ(told(1), 0);
  // The second argument is unscaled time: a full second of it passes here without moving the pass
  // on.
  for (int i = 0; i < 5; ++i) Step(0.0f, 0.2f);
  EXPECT_EQ(told(1), 0);  // scaled time stands still
  Settle();
  EXPECT_EQ(told(1), 2);
  EXPECT_EQ(told(2), 2);
}

TEST_F(InfinityScrollTest, TypedCallbacksMatchTheExactTypeOnly) {
  auto& g = Make(100);
  // The template now carries both an ItemView and a DerivedItem, so a lookup that accepted base
  // classes would call the ItemView listener twice per view.
  templ_->AddComponent<DerivedItem>();
  int base = 0, derived = 0, component = 0, objects = 0;
  g.RegUpdateCallback<DerivedItem>(engine::Delegate<void(int, Ref<DerivedItem>)>([&](int, Ref<DerivedItem>) { ++derived; }));
  // Held in a variable because unregistering needs a delegate equal to the one registered.
  engine::Delegate<void(int, Ref<engine::Component>)> any([&](int, Ref<engine::Component>) { ++component; });
  g.RegUpdateCallback<engine::Component>(any);
  engine::Delegate<void(int, Ref<SceneObject>)> onObject([&](int, Ref<SceneObject>) { ++objects; });
  g.RegUpdateCallback(onObject);
  // Make has already registered a listener for ItemView. This one joins the same entry, and both
  // run.
  g.RegUpdateCallback<ItemView>(engine::Delegate<void(int, Ref<ItemView>)>([&](int, Ref<ItemView>) { ++base; }));
  g.Init(2, 2, templ_);
  Settle();
  EXPECT_EQ(derived, 2);
  EXPECT_EQ(base, 2);  // the ItemView component only, not the derived one
  EXPECT_EQ(component, 0);
  EXPECT_EQ(objects, 2);
  g.UnRegUpdateCallback(onObject);
  g.UnRegUpdateCallback<engine::Component>(any);
  g.RefreshAll();
  Settle();
  EXPECT_EQ(objects, 2);
  // The views are active by now, so the forced refresh tells each of them once, taking the count
  // from 2 to 4.
  EXPECT_EQ(derived, 4);
}

TEST_F(InfinityScrollTest, ScrollToItemMovesTheContentAndRefreshesAtTheFrameEnd) {
  auto& g = Make(200);
  g.Init(10, 50, templ_);
  Settle();
  auto rt = content_->transform().As<RectTransform>();
  // -1 and 50 are the first indices outside a list of 50, one on each side.
  g.ScrollToItem(-1);
  g.ScrollToItem(50);
  EXPECT_EQ(rt->anchoredPosition(), (Vector2{0, 0}));
  g.ScrollToItem(1);  // visible already: its row goes to the top all the same
  EXPECT_EQ(rt->anchoredPosition(), (Vector2{0, 0}));
  g.ScrollToItem(21);
  EXPECT_EQ(rt->anchoredPosition(), (Vector2{0, 1000}));
  Settle();
  EXPECT_EQ(g.lastRow(), 10);
  ExpectConsistent();
}

TEST_F(InfinityScrollTest, RetiredViewsAreReusedFirstInFirstOut) {
  auto& g = Make(100);
  g.Init(10, 100, templ_);
  std::vector<SceneObject*> first;
  // The bare pointers are kept for comparison, to prove that the same objects come back and not
  // fresh copies.
  for (int p = 0; p < 4; ++p) first.push_back(g.children()[static_cast<size_t>(p)]->gameObject().Get().get());
  g.set_displayItemCount(6);
  ASSERT_EQ(g.spares().size(), 4u);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(g.spares()[static_cast<size_t>(p)].Get().get(), first[static_cast<size_t>(p)]);
    EXPECT_FALSE(first[static_cast<size_t>(p)]->activeSelf());
  }
  g.set_displayItemCount(10);
  EXPECT_TRUE(g.spares().empty());
  // Reused views join the end of the list, so the four retired from the front now hold places 6 to
  // 9 in the same order.
  for (int p = 0; p < 4; ++p) EXPECT_EQ(g.children()[static_cast<size_t>(6 + p)]->gameObject().Get().get(), first[static_cast<size_t>(p)]);
  EXPECT_EQ(content_->transform()->childCount(), 10);

  // Lowered while a placing pass is pending: the retired views stay inactive spares.
  g.RefreshAll();
  // The pending pass still lists all ten views and must not switch the four retired ones on again.
  g.set_displayItemCount(6);
  Settle();
  for (const auto& spare : g.spares()) EXPECT_FALSE(spare->activeSelf()) << spare->name();
  g.set_displayItemCount(10);

  // A new template: the old template's spares go.
  g.set_displayItemCount(6);
  auto other = SceneObject::Create("Other", true);
  other->AddComponent<ItemView>();
  // The six views in use go because Init always replaces them, and the four spares because the
  // template is another one.
  g.Init(2, 10, other);
  Step();
  EXPECT_TRUE(g.spares().empty());
  EXPECT_EQ(content_->transform()->childCount(), 2);
}

// Covers short and long moves in both directions, and moves that arrive while the previous pass is
// still running.
TEST_F(InfinityScrollTest, ScrollingKeepsEveryViewOnItsIndex) {
  auto& g = Make(100);
  g.Init(40, 1000, templ_);
  Settle();
  ExpectConsistent();
  struct Move {
    float y;
    bool settle;
  } moves[] = {{100, true}, {400, true}, {800, false}, {500, true}, {3500, true}, {3400, false}, {-200, true}};
  for (const auto& m : moves) {
    ScrollTo(m.y);
    if (m.settle) {
      Settle();
      SCOPED_TRACE("at " + std::to_string(m.y));
      ExpectConsistent();
    } else {
      // 0.02 s is enough for view 0, due at 0.01 s, but not for view 1, due at 0.03 s. The next
      // move therefore replaces a pass that is barely under way.
      Step(0.02f, 0.02f);  // within the stagger
    }
  }
  EXPECT_EQ(g.lastRow(), 0);
  EXPECT_EQ(g.displayItemCount(), 40);
}

TEST_F(InfinityScrollTest, ALongListKeepsItsViewsAndScrollRectOvixIdlesWithoutTime) {
  auto& g = Make(100);
  g.Init(40, 100000, templ_);
  Settle();
  // 5,000,000 / 100 is row 50,000, a jump of far more rows than there are views, so the whole pool
  // has to be reused.
  ScrollTo(5000000);
  Settle();
  EXPECT_EQ(g.lastRow(), 50000);
  EXPECT_EQ(g.displayItemCount(), 40);
  EXPECT_EQ(content_->transform()->childCount(), 40);
  ExpectConsistent();

  content_->transform().As<RectTransform>()->SetAnchoredPosition({0, 5000300});
  // A frame with no time at all: the scroll view idles and the group stays on its row, although
  // the content has moved three rows.
  Step(0, 0);
  EXPECT_EQ(g.lastRow(), 50000);
  // The first frame with time picks up the move that was held over.
  Step();
  EXPECT_EQ(g.lastRow(), 50003);
  Settle();
  ExpectConsistent();
}

TEST_F(InfinityScrollTest, ColumnsScrollSidewaysAndTheContentFollowsTheGroup) {
  auto& g = Make(300);
  // Set ahead of Init, whose first pass already places by it.
  g.sortAxis = InfinityScrollGroup::Axis::Vertical;
  g.Init(6, 20, templ_);
  Settle();
  ASSERT_EQ(g.constraintCount, 3);
  auto view = [&](int p) { return g.children()[static_cast<size_t>(p)]; };
  EXPECT_EQ(view(4)->anchoredPosition(), (Vector2{100, -100}));
  EXPECT_EQ(view(4)->gameObject()->name(), "Item_(4)");
  // 7 columns of 100 wide, 3 rows high; the content takes the width.
  EXPECT_EQ(content_->transform().As<RectTransform>()->sizeDelta().x, 700);
  content_->transform().As<RectTransform>()->SetAnchoredPosition({-250, 0});
  Step();
  Settle();
  // 250 / 100 truncates to column 2, so place 0 shows item 2 · 3 = 6 at x = 200.
  EXPECT_EQ(g.lastRow(), 2);
  EXPECT_EQ(view(0)->gameObject()->name(), "Item_(6)");
  EXPECT_EQ(view(0)->anchoredPosition(), (Vector2{200, 0}));
  EXPECT_EQ(view(0)->gameObject()->GetComponent<ItemView>()->index, 6);
}

TEST_F(InfinityScrollTest, MinimumLengthAndATemplateWithoutARectangle) {
  auto& g = Make(100);
  g.MinScrollLength = 5000;
  g.Init(4, 10, templ_);
  Settle();
  // Ten rows of 100 would give 1000, which the minimum replaces.
  EXPECT_EQ(content_->transform().As<RectTransform>()->sizeDelta().y, 5000);
  g.MinScrollLength = 500;  // below the data's length: no effect
  g.RefreshAll();
  Settle();
  EXPECT_EQ(content_->transform().As<RectTransform>()->sizeDelta().y, 1000);

  // The group marks each view's placement and its own size as driven; a new Init starts over.
  namespace Driven = engine::ui::DrivenTransformProperties;
  // Four views plus the group's own rectangle, which is added last and so has index 4.
  ASSERT_EQ(g.tracker().entries().size(), 5u);
  EXPECT_EQ(g.tracker().entries()[0].rect, g.children()[0].Get().get());
  EXPECT_EQ(g.tracker().entries()[0].properties, Driven::AnchoredPosition | Driven::AnchorMin | Driven::AnchorMax | Driven::SizeDelta | Driven::Pivot);
  EXPECT_EQ(g.tracker().entries()[4].rect, content_->transform().As<RectTransform>().Get().get());
  EXPECT_EQ(g.tracker().entries()[4].properties, Driven::SizeDelta);
  g.Init(2, 10, templ_);
  // Two views and the group: the entries of the earlier Init are gone.
  EXPECT_EQ(g.tracker().entries().size(), 3u);

  // Created without a rectangle transform, which Init finds out when it makes the first copy.
  auto plain = SceneObject::Create("PlainCell", false);
  try {
    g.Init(4, 10, plain);
    // Reached only if Init did not throw, which would otherwise pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("PlainCell"), std::string::npos) << e.what();
  }
}

// A template's padding takes whole numbers inside int: nothing wraps or is cut down.
TEST_F(InfinityScrollTest, TemplatePaddingTakesOnlyWholeNumbersInRange) {
  // Parses and instantiates in one go, so an error from either step reaches the EXPECT_THROW
  // below.
  auto make = [](const std::string& padding) {
    return engine::Template::Parse("Padding", nlohmann::json::parse(R"({"rect": true, "components": [{"type": "Ovix.UI.InfinityScrollGroup",
        "props": {"padding": )" + padding + "}}]}"))->Instantiate();
  };
  // 3.0 is accepted because its value is whole, and the last number is the largest int.
  auto copy = make("[1, -2, 3.0, 2147483647]");
  const auto& p = copy->GetComponent<InfinityScrollGroup>()->padding;
  EXPECT_EQ((std::vector<int>{p.left, p.right, p.top, p.bottom}), (std::vector<int>{1, -2, 3, 2147483647}));
  // Each text breaks one rule: 4294967301 is 2^32 + 5 and would wrap to 5, 1e300 is far out of
  // range, 2.5 would be cut to 2, true is not a number, and 2147483648 is one more than the
  // largest int.
  for (const char* bad : {"[4294967301, 0, 0, 0]", "[0, 1e300, 0, 0]", "[0, 0, 2.5, 0]", "[0, 0, 0, true]", "[0, 0, 0, 2147483648]"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(make(bad), engine::TemplateError);
  }
}

}  // namespace
}  // namespace Ovix::UI
