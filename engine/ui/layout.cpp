/*
 * Sizes and places UI rectangles in two phases per axis: elements report minimum, preferred and
 * flexible sizes from the leaves up, then groups position their children from the root down. The
 * horizontal axis is finished before the vertical one starts, because heights may depend on
 * widths. Enabled groups sit in a shared registry that the layout step scans, and a dirty group is
 * rebuilt through the topmost of the unbroken chain of groups above it. Placement reuses the child
 * list and totals that the input phase stored in the group, so the phases must keep this order.
 */
#include "engine/ui/layout.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace engine::ui {

namespace {

SceneObject* ParentObject(const SceneObject& o) {
  auto p = o.transformRef().parent().Get();
  return p ? p->owner() : nullptr;
}

// Returns the first live, enabled group on the object. A disabled group counts as none, so it also
// ends the parent chains walked by RunDirtyLayouts and MarkLayoutForRebuild.
LayoutGroup* GroupOn(const SceneObject& o) {
  for (const auto& c : o.components())
    if (auto* g = dynamic_cast<LayoutGroup*>(c.get()); g && !c->IsDestroyed() && g->enabled()) return g;
  return nullptr;
}

// One live, enabled component that asks to be ignored is enough, whatever the others on the object
// say.
bool Ignored(const SceneObject& o) {
  for (const auto& c : o.components())
    if (auto* i = dynamic_cast<ILayoutIgnorer*>(c.get()); i && !c->IsDestroyed() && c->enabled() && i->ignoreLayout()) return true;
  return false;
}

// A null entry marks a group that has left, and holes counts the nulls. Entries are not erased at
// once because each registered group stores its own index, which a shift would make stale.
struct Registry {
  std::vector<LayoutGroup*> groups;
  size_t holes = 0;
};

Registry& Groups() {
  static Registry* r = new Registry();  // outlives every group, even at exit
  return *r;
}

float Component2(Vector2 v, int axis) { return axis == 0 ? v.x : v.y; }

// Visits children before their parent, so a group reads child totals that are already up to date.
// An inactive object ends the walk for its whole subtree.
template <class F>
void PostOrder(SceneObject& o, F&& f) {
  if (!o.activeSelf()) return;
  for (const auto& child : o.transformRef().children())
    if (!child->IsDestroyed()) PostOrder(*child, f);
  f(o);
}

// Visits a parent before its children, so a nested group finds its own rectangle already sized by
// the group above it when it places its children.
template <class F>
void PreOrder(SceneObject& o, F&& f) {
  if (!o.activeSelf()) return;
  f(o);
  for (const auto& child : o.transformRef().children())
    if (!child->IsDestroyed()) PreOrder(*child, f);
}

void CalcInputs(SceneObject& root, int axis) {
  PostOrder(root, [axis](SceneObject& o) {
    for (const auto& c : o.components()) {
      auto* e = dynamic_cast<ILayoutElement*>(c.get());
      if (!e || c->IsDestroyed() || !c->enabled()) continue;
      if (axis == 0) e->CalculateLayoutInputHorizontal();
      else e->CalculateLayoutInputVertical();
    }
  });
}

void SetLayouts(SceneObject& root, int axis) {
  PreOrder(root, [axis](SceneObject& o) {
    if (auto* g = GroupOn(o)) {
      if (axis == 0) g->SetLayoutHorizontal();
      else g->SetLayoutVertical();
    }
  });
}

}  // namespace

void LayoutRebuilder::RunDirtyLayouts() {
  auto& r = Groups();
  // Indexing with a fresh size() stays valid if a group is enabled during a rebuild, since
  // OnEnable appends to this vector and may reallocate it.
  for (size_t i = 0; i < r.groups.size(); ++i) {
    LayoutGroup* g = r.groups[i];
    // A rebuild from the top clears the flags of the groups below it, so later groups of the same
    // chain normally fail this test and are not laid out twice in one scan.
    if (!g || !g->isActiveAndEnabled() || !(g->dirty() || g->ChildrenChanged())) continue;
    SceneObject* top = g->owner();
    // Climbs while the direct parent carries a group. A changed child size alters the totals of
    // its ancestors, which in turn alter the space handed back down, so the rebuild has to start
    // at the top.
    while (top) {
      SceneObject* p = ParentObject(*top);
      if (!p || !GroupOn(*p)) break;
      top = p;
    }
    if (auto* rt = top ? dynamic_cast<RectTransform*>(&top->transformRef()) : nullptr) LayoutRebuilder::ForceRebuildLayoutImmediate(*rt);
  }
  // Compacts after the scan, when no loop position depends on the order, and rewrites the index of
  // each survivor so that OnDisable still finds its slot.
  if (r.holes > 0) {
    std::erase(r.groups, nullptr);
    for (size_t i = 0; i < r.groups.size(); ++i) r.groups[i]->registry_index_ = static_cast<int>(i);
    r.holes = 0;
  }
}

void InstallLayoutStep() { CanvasUpdateRegistry::SetLayoutStep(&LayoutRebuilder::RunDirtyLayouts); }

// ---- LayoutElement, LayoutUtility ----

void LayoutElement::set_ignoreLayout(bool v) {
  ignore_layout_ = v;
  SetDirty();
}

void LayoutElement::SetDirty() {
  if (auto* o = owner())
    if (auto* rt = dynamic_cast<RectTransform*>(&o->transformRef())) LayoutRebuilder::MarkLayoutForRebuild(*rt);
}

namespace {
// Picks one value among the object's live, enabled elements. A negative value means no opinion and
// is skipped before its priority is looked at: with 20 at priority 0 and -1 at priority 1 the
// result is 20. At equal priority the larger value wins.
template <class F>
float Property(const RectTransform& rect, F&& get, float def) {
  auto* o = rect.owner();
  if (!o) return def;
  float value = def;
  int best = INT_MIN;
  for (const auto& c : o->components()) {
    auto* e = dynamic_cast<ILayoutElement*>(c.get());
    if (!e || c->IsDestroyed() || !c->enabled()) continue;
    float v = get(*e);
    if (v < 0) continue;
    int p = e->layoutPriority();
    if (p > best) {
      best = p;
      value = v;
    } else if (p == best && v > value) {
      value = v;
    }
  }
  return value;
}
}  // namespace

float LayoutUtility::GetMinSize(const RectTransform& rect, int axis) {
  return Property(rect, [axis](ILayoutElement& e) { return axis == 0 ? e.minWidth() : e.minHeight(); }, 0);
}

// Minimum and preferred are chosen independently, perhaps from different components. The maximum
// keeps preferred from dropping below minimum, which the interpolation in SetChildrenAlongAxis
// relies on.
float LayoutUtility::GetPreferredSize(const RectTransform& rect, int axis) {
  float min = GetMinSize(rect, axis);
  return std::max(min, Property(rect, [axis](ILayoutElement& e) { return axis == 0 ? e.preferredWidth() : e.preferredHeight(); }, 0));
}

float LayoutUtility::GetFlexibleSize(const RectTransform& rect, int axis) {
  return Property(rect, [axis](ILayoutElement& e) { return axis == 0 ? e.flexibleWidth() : e.flexibleHeight(); }, 0);
}

// ---- LayoutGroup ----

LayoutGroup::LayoutGroup(const LayoutGroup& other)
    : Component(other), padding_(other.padding_), child_alignment_(other.child_alignment_) {}

// Keeps the registry from holding a pointer to a dead group. If the group has already left, its
// index is -1 and the call returns early.
LayoutGroup::~LayoutGroup() { OnDisable(); }

void LayoutGroup::OnEnable() {
  InstallLayoutStep();
  CanvasUpdateRegistry::EnsureHook();
  auto& r = Groups();
  // A registered group keeps its slot; a second entry would be left behind, since OnDisable clears
  // only the one that the index names.
  if (registry_index_ < 0) {
    registry_index_ = static_cast<int>(r.groups.size());
    r.groups.push_back(this);
  }
  SetDirty();
}

void LayoutGroup::OnDisable() {
  auto& r = Groups();
  if (registry_index_ < 0) return;
  auto i = static_cast<size_t>(registry_index_);
  if (i < r.groups.size() && r.groups[i] == this) {
    r.groups[i] = nullptr;
    ++r.holes;
  }
  registry_index_ = -1;
  // The parent's group has to be laid out again, because this object no longer reports the group's
  // totals as its size.
  if (auto* o = owner())
    if (auto* p = ParentObject(*o))
      if (auto* g = GroupOn(*p)) g->SetDirty();
}

void LayoutGroup::OnDestroy() { OnDisable(); }

RectTransform* LayoutGroup::Rect() const {
  auto* o = owner();
  return o ? dynamic_cast<RectTransform*>(&o->transformRef()) : nullptr;
}

void LayoutGroup::CollectChildren() {
  rect_children_.clear();
  auto* rt = Rect();
  if (!rt) return;
  for (const auto& child : rt->children()) {
    if (child->IsDestroyed() || !child->activeSelf() || Ignored(*child)) continue;
    if (auto* crt = dynamic_cast<RectTransform*>(&child->transformRef())) rect_children_.push_back(crt);
  }
}

// Applies the same filter as CollectChildren and compares in order, so a reordering counts as a
// change too. Stored pointers are compared but not dereferenced, as their rectangles may be gone.
// Keep the two filters alike: a difference would make the group rebuild on each scan.
bool LayoutGroup::ChildrenChanged() const {
  auto* rt = Rect();
  if (!rt) return false;
  size_t k = 0;
  for (const auto& child : rt->children()) {
    if (child->IsDestroyed() || !child->activeSelf() || Ignored(*child)) continue;
    auto* crt = dynamic_cast<RectTransform*>(&child->transformRef());
    if (!crt) continue;
    if (k >= rect_children_.size() || rect_children_[k] != crt) return true;
    ++k;
  }
  // Children missing from the end cause no mismatch in the loop; only the smaller count reveals
  // them.
  return k != rect_children_.size();
}

// Gathers the children for the whole rebuild. The vertical inputs and both placements reuse this
// list, so the derived groups call this before anything else.
void LayoutGroup::CalculateLayoutInputHorizontal() { CollectChildren(); }

void LayoutGroup::Rebuild() {
  if (auto* rt = Rect()) LayoutRebuilder::ForceRebuildLayoutImmediate(*rt);
}

// Reads the anchor as a cell of a three by three table stored row by row, giving 0, 0.5 or 1.
// Value 5 is column 2 and row 1, so it yields 1 horizontally and 0.5 vertically.
float LayoutGroup::GetAlignmentOnAxis(int axis) const {
  int a = static_cast<int>(child_alignment_);
  return axis == 0 ? static_cast<float>(a % 3) * 0.5f : static_cast<float>(a / 3) * 0.5f;
}

// Returns the distance from the left or top edge to the first child. With width 300, no padding,
// 70 required and alignment 1 the result is 230. A negative surplus moves the start before the
// padding unless alignment is 0. The group must have a RectTransform; the placement methods check
// that first.
float LayoutGroup::GetStartOffset(int axis, float requiredSpaceWithoutPadding) const {
  float required = requiredSpaceWithoutPadding + static_cast<float>(axis == 0 ? padding_.horizontal() : padding_.vertical());
  float available = Component2(Rect()->rect().size(), axis);
  float surplus = available - required;
  return static_cast<float>(axis == 0 ? padding_.left : padding_.top) + surplus * GetAlignmentOnAxis(axis);
}

void LayoutGroup::SetLayoutInputForAxis(float min, float preferred, float flexible, int axis) {
  total_min_[axis] = min;
  total_preferred_[axis] = preferred;
  total_flexible_[axis] = flexible;
}

void LayoutGroup::SetChildAlongAxis(RectTransform& child, int axis, float pos, float size) {
  Vector2 sd = child.sizeDelta();
  if (axis == 0) sd.x = size;
  else sd.y = size;
  // The size has to be stored before the call below, which reads sizeDelta to work out the pivot
  // offset.
  child.SetSizeDelta(sd);
  SetChildAlongAxis(child, axis, pos);
}

// Pins both anchors to the parent's left or top edge, so pos is a distance from that edge.
// Vertical positions are negated because y grows upward while pos grows downward: pos 130, height
// 100 and pivot 0.5 give -130 - 50 = -180.
void LayoutGroup::SetChildAlongAxis(RectTransform& child, int axis, float pos) {
  Vector2 amin = child.anchorMin(), amax = child.anchorMax(), ap = child.anchoredPosition();
  Vector2 sd = child.sizeDelta(), pivot = child.pivot();
  if (axis == 0) {
    amin.x = amax.x = 0;
    ap.x = pos + sd.x * pivot.x;
  } else {
    amin.y = amax.y = 1;
    ap.y = -pos - sd.y * (1 - pivot.y);
  }
  child.SetAnchorMin(amin);
  child.SetAnchorMax(amax);
  child.SetAnchoredPosition(ap);
}

// ---- horizontal and vertical groups ----

void HorizontalOrVerticalLayoutGroup::GetChildSizes(RectTransform& child, int axis, float& min, float& preferred, float& flexible) const {
  if (control_[axis]) {
    min = LayoutUtility::GetMinSize(child, axis);
    preferred = LayoutUtility::GetPreferredSize(child, axis);
    flexible = LayoutUtility::GetFlexibleSize(child, axis);
  } else {
    min = preferred = Component2(child.sizeDelta(), axis);
    flexible = 0;
  }
  // Applies to uncontrolled children as well: they keep their own size but get a larger slot to be
  // aligned in.
  if (force_expand_[axis]) flexible = std::max(flexible, 1.0f);
}

void HorizontalOrVerticalLayoutGroup::CalcAlongAxis(int axis, bool isVertical) {
  const float pad = static_cast<float>(axis == 0 ? padding_.horizontal() : padding_.vertical());
  float total_min = pad, total_pref = pad, total_flex = 0;
  // True when the axis runs across the stacking direction, such as the width of a vertical group.
  // Across, the largest child decides the totals; along, the children add up.
  const bool cross = isVertical != (axis == 1);
  for (RectTransform* child : rect_children_) {
    float min, pref, flex;
    GetChildSizes(*child, axis, min, pref, flex);
    if (cross) {
      total_min = std::max(min + pad, total_min);
      total_pref = std::max(pref + pad, total_pref);
      total_flex = std::max(flex, total_flex);
    } else {
      total_min += min + spacing_;
      total_pref += pref + spacing_;
      total_flex += flex;
    }
  }
  // The loop added a gap after each child, but n children have n - 1 gaps. Two rows of 100 with
  // spacing 10 and padding 40 give 40 + 110 + 110 - 10 = 250.
  if (!cross && !rect_children_.empty()) {
    total_min -= spacing_;
    total_pref -= spacing_;
  }
  total_pref = std::max(total_min, total_pref);
  SetLayoutInputForAxis(total_min, total_pref, total_flex, axis);
}

// Needs the totals from CalcAlongAxis for the same axis, and they include the padding.
void HorizontalOrVerticalLayoutGroup::SetChildrenAlongAxis(int axis, bool isVertical) {
  auto* rt = Rect();
  if (!rt) return;
  const float size = Component2(rt->rect().size(), axis);
  const float pad = static_cast<float>(axis == 0 ? padding_.horizontal() : padding_.vertical());
  const bool cross = isVertical != (axis == 1);
  const float alignment = GetAlignmentOnAxis(axis);
  if (cross) {
    const float inner = size - pad;
    for (RectTransform* child : rect_children_) {
      float min, pref, flex;
      GetChildSizes(*child, axis, min, pref, flex);
      // A flexible child fills the inner space, others stop at their preferred size. The inner
      // maxima keep the upper bound at or above min, as std::clamp requires. Size 400 with padding
      // 20 and a flexible child of minimum 0 gives 380.
      float required = std::clamp(inner, min, flex > 0 ? std::max(min, size) : std::max(min, pref));
      float start = GetStartOffset(axis, required);
      if (control_[axis]) {
        SetChildAlongAxis(*child, axis, start, required);
      } else {
        float offset = (required - Component2(child->sizeDelta(), axis)) * alignment;
        SetChildAlongAxis(*child, axis, start + offset);
      }
    }
    return;
  }
  float pos = static_cast<float>(axis == 0 ? padding_.left : padding_.top);
  float flex_mult = 0;
  const float surplus = size - total_preferred_[axis];
  if (surplus > 0) {
    // Spare space is used once: alignment shifts the whole row if nobody is flexible, otherwise
    // the children share it by weight. The padding is subtracted here because GetStartOffset adds
    // it again.
    if (total_flexible_[axis] == 0) pos = GetStartOffset(axis, total_preferred_[axis] - pad);
    else flex_mult = surplus / total_flexible_[axis];
  }
  float lerp = 0;
  // Moves all children from minimum to preferred by the same fraction: totals of 100 and 200 in a
  // size of 150 give 0.5, so a child of 40 to 80 gets 60. Below the total minimum they stay at
  // minimum and overflow. Equal totals would divide by zero.
  if (total_min_[axis] != total_preferred_[axis])
    lerp = std::clamp((size - total_min_[axis]) / (total_preferred_[axis] - total_min_[axis]), 0.0f, 1.0f);
  for (RectTransform* child : rect_children_) {
    float min, pref, flex;
    GetChildSizes(*child, axis, min, pref, flex);
    float child_size = min + (pref - min) * lerp + flex * flex_mult;
    if (control_[axis]) {
      SetChildAlongAxis(*child, axis, pos, child_size);
    } else {
      float offset = (child_size - Component2(child->sizeDelta(), axis)) * alignment;
      SetChildAlongAxis(*child, axis, pos + offset);
    }
    pos += child_size + spacing_;
  }
}

void HorizontalLayoutGroup::CalculateLayoutInputHorizontal() {
  LayoutGroup::CalculateLayoutInputHorizontal();
  CalcAlongAxis(0, false);
}
void HorizontalLayoutGroup::CalculateLayoutInputVertical() { CalcAlongAxis(1, false); }
void HorizontalLayoutGroup::SetLayoutHorizontal() { SetChildrenAlongAxis(0, false); }
void HorizontalLayoutGroup::SetLayoutVertical() { SetChildrenAlongAxis(1, false); }

void VerticalLayoutGroup::CalculateLayoutInputHorizontal() {
  LayoutGroup::CalculateLayoutInputHorizontal();
  CalcAlongAxis(0, true);
}
void VerticalLayoutGroup::CalculateLayoutInputVertical() { CalcAlongAxis(1, true); }
void VerticalLayoutGroup::SetLayoutHorizontal() { SetChildrenAlongAxis(0, true); }
void VerticalLayoutGroup::SetLayoutVertical() { SetChildrenAlongAxis(1, true); }

// ---- grid ----

void GridLayoutGroup::CalculateLayoutInputHorizontal() {
  LayoutGroup::CalculateLayoutInputHorizontal();
  const int n = static_cast<int>(rect_children_.size());
  int min_cols = 1, pref_cols = 1;
  if (constraint_ == Constraint::FixedColumnCount) {
    min_cols = pref_cols = constraint_count_;
  } else if (constraint_ == Constraint::FixedRowCount) {
    // Rounds up, so 5 cells in 2 rows need 3 columns. The setter keeps the count at 1 or more,
    // which makes the division valid.
    min_cols = pref_cols = (n + constraint_count_ - 1) / constraint_count_;
  } else {
    // Prefers a roughly square block: 5 cells ask for 3 columns.
    pref_cols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
  }
  const float pad = static_cast<float>(padding_.horizontal());
  SetLayoutInputForAxis(pad + (cell_size_.x + spacing_.x) * static_cast<float>(min_cols) - spacing_.x,
                        pad + (cell_size_.x + spacing_.x) * static_cast<float>(pref_cols) - spacing_.x, -1, 0);
}

void GridLayoutGroup::CalculateLayoutInputVertical() {
  const int n = static_cast<int>(rect_children_.size());
  int rows = 1;
  if (constraint_ == Constraint::FixedColumnCount) {
    rows = (n + constraint_count_ - 1) / constraint_count_;
  } else if (constraint_ == Constraint::FixedRowCount) {
    rows = constraint_count_;
  } else if (auto* rt = Rect()) {
    float width = rt->rect().width;
    // One spacing is added because the last column has no gap after it: width 320 with cells of
    // 100 and spacing 10 gives 330 / 110 = 3. The small term absorbs float rounding. The width
    // read here was set by the horizontal placement.
    double fit = std::floor((width - static_cast<float>(padding_.horizontal()) + spacing_.x + 0.001f) / (cell_size_.x + spacing_.x));
    // A zero or negative cell step ends up as one column, and the cap keeps the cast within int.
    int cols = fit < 1 || !std::isfinite(fit) ? 1 : static_cast<int>(std::min(fit, 1e6));
    rows = (n + cols - 1) / cols;
  }
  const float v = static_cast<float>(padding_.vertical()) + (cell_size_.y + spacing_.y) * static_cast<float>(rows) - spacing_.y;
  SetLayoutInputForAxis(v, v, -1, 1);
}

void GridLayoutGroup::SetCellsAlongAxis(int axis) {
  auto* rt = Rect();
  if (!rt) return;
  const int n = static_cast<int>(rect_children_.size());
  // The horizontal pass only sets sizes. Positions on both axes wait for the vertical pass, when
  // the height that may decide the row count is known.
  if (axis == 0) {
    for (RectTransform* child : rect_children_) child->SetSizeDelta(cell_size_);
    return;
  }
  // With no cells the clamps below would get an upper bound under 1.
  if (n == 0) return;
  auto fit = [](float avail, float cell, float space) {
    double f = std::floor((avail + space + 0.001f) / (cell + space));
    return f < 1 || !std::isfinite(f) ? 1 : static_cast<int>(std::min(f, 1e6));
  };
  int cx = 1, cy = 1;
  if (constraint_ == Constraint::FixedColumnCount) {
    cx = constraint_count_;
    cy = (n + cx - 1) / cx;
  } else if (constraint_ == Constraint::FixedRowCount) {
    cy = constraint_count_;
    cx = (n + cy - 1) / cy;
  } else {
    cx = fit(rt->rect().width - static_cast<float>(padding_.horizontal()), cell_size_.x, spacing_.x);
    cy = fit(rt->rect().height - static_cast<float>(padding_.vertical()), cell_size_.y, spacing_.y);
  }
  // Splits the corner into its column and row bits: LowerLeft, 2, gives 0 and 1.
  const int corner_x = static_cast<int>(start_corner_) % 2, corner_y = static_cast<int>(start_corner_) / 2;
  int per_main, ax, ay;
  if (start_axis_ == Axis::Horizontal) {
    // per_main is the number of cells before a wrap; ax and ay are the columns and rows taken as
    // occupied. Five cells where 3 by 3 fit give ax 3 and ay 2, so alignment works on the used
    // block, not on the empty third row.
    per_main = cx;
    ax = std::clamp(cx, 1, n);
    ay = std::clamp(cy, 1, (n + per_main - 1) / per_main);
  } else {
    per_main = cy;
    ay = std::clamp(cy, 1, n);
    ax = std::clamp(cx, 1, (n + per_main - 1) / per_main);
  }
  Vector2 required{static_cast<float>(ax) * cell_size_.x + static_cast<float>(ax - 1) * spacing_.x,
                   static_cast<float>(ay) * cell_size_.y + static_cast<float>(ay - 1) * spacing_.y};
  Vector2 start{GetStartOffset(0, required.x), GetStartOffset(1, required.y)};
  for (int i = 0; i < n; ++i) {
    int px = start_axis_ == Axis::Horizontal ? i % per_main : i / per_main;
    int py = start_axis_ == Axis::Horizontal ? i / per_main : i % per_main;
    // Mirrors within the used block, not the whole rectangle: with 2 columns, column 0 becomes 1.
    if (corner_x == 1) px = ax - 1 - px;
    if (corner_y == 1) py = ay - 1 - py;
    RectTransform& c = *rect_children_[static_cast<size_t>(i)];
    SetChildAlongAxis(c, 0, start.x + (cell_size_.x + spacing_.x) * static_cast<float>(px), cell_size_.x);
    SetChildAlongAxis(c, 1, start.y + (cell_size_.y + spacing_.y) * static_cast<float>(py), cell_size_.y);
  }
}

// ---- rebuilder ----

void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform& rect) {
  auto* root = rect.owner();
  if (!root) return;
  CalcInputs(*root, 0);
  SetLayouts(*root, 0);
  CalcInputs(*root, 1);
  SetLayouts(*root, 1);
  // Clearing comes last, so flags raised by the passes themselves do not cause another rebuild on
  // the next scan.
  PreOrder(*root, [](SceneObject& o) {
    if (auto* g = GroupOn(o)) g->dirty_ = false;
  });
}

// Only sets flags; the work waits for RunDirtyLayouts. The starting object needs no group of its
// own, but the walk upward ends at the first ancestor without one, as sizes are not passed on
// beyond it.
void LayoutRebuilder::MarkLayoutForRebuild(RectTransform& rect) {
  SceneObject* o = rect.owner();
  if (!o) return;
  if (auto* g = GroupOn(*o)) g->SetDirty();
  for (SceneObject* p = ParentObject(*o); p; p = ParentObject(*p)) {
    auto* g = GroupOn(*p);
    if (!g) break;
    g->SetDirty();
  }
}

}  // namespace engine::ui
