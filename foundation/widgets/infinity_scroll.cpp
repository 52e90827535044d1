/*
 * Shows a long list through a few recycled views and keeps their places, indices and the content
 * size in step with the scroll position. Init builds the pool and starts a placing pass; Update
 * works through it and ends with UpdateLayoutContent, whose size event lets InfinityScrollContent
 * resize the content. Scroll turns the content position into a row, ScrollChild rotates the pool
 * and reports new indices, and a fresh pass places the views. The order of rectChildren ties this
 * together: the view at place p shows item p + row · constraintCount. Callbacks may call back into
 * the group, so pass_generation_ marks a replaced or cancelled pass.
 */
#include "foundation/widgets/infinity_scroll.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "engine/engine.h"
#include "foundation/math_ovix.h"

using engine::Ref;
using engine::RectTransform;
using engine::SceneObject;
using engine::Vector2;

// A content move made on a frame without time is not noticed until the next frame that has some,
// so Scroll runs late rather than not at all.
void ScrollRectOvix::LateUpdate() {
  if (engine::Time::unscaledDeltaTime() == 0) return;
  ScrollRect::LateUpdate();
}

namespace Ovix::UI {

namespace {

// Truncation toward zero, saturating at the int range; NaN gives 0.
int TruncSaturated(float v) {
  // NaN is the one value that differs from itself. The checks come before the cast because
  // converting an out-of-range value to int is undefined; double is used because it holds both int
  // limits exactly, which float does not.
  if (!(v == v)) return 0;
  double t = std::trunc(static_cast<double>(v));
  if (t <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (t >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(t);
}

}  // namespace

// Looks the transform up on first use and keeps it, so it also works before Awake has run.
RectTransform* InfinityScrollGroup::rectTransform() {
  if (!m_Rect) m_Rect = transform().As<RectTransform>();
  return m_Rect ? m_Rect.Get().get() : nullptr;
}

// scrollRect has to be set before this runs, since Scroll is subscribed here and nowhere else.
void InfinityScrollGroup::Awake() {
  if (auto s = scrollRect.Get(); s && scrollRect)
    s->onValueChanged().AddListener(engine::Delegate<void(Vector2)>::Bind(Ref<InfinityScrollGroup>(this), &InfinityScrollGroup::Scroll));
}

// Cancels the pass together with its forced flag. The new generation stops an Update loop that is
// still running when a callback leads here.
void InfinityScrollGroup::KillPending() {
  pass_.reset();
  ++pass_generation_;
}

// Rounds up, so 100 items at 4 per line give 25 lines and 101 give 26. constraintCount must not be
// zero; Init keeps it at 1 or more.
int InfinityScrollGroup::itemMaxRow() const {
  const int cc = constraintCount;
  return itemCount / cc + (itemCount % cc > 0 ? 1 : 0);
}

int InfinityScrollGroup::displayMaxRow() const {
  const int d = displayItemCount(), cc = constraintCount;
  return (d / cc) + (d % cc) > 0 ? 1 : 0;
}

// Gives the anchored position of place p when line `row` is the first one shown. Horizontal fills
// a line left to right and stacks lines downward, where y is negative; Vertical fills downward and
// stacks lines to the right. With 100 by 100 cells, no padding or spacing, 3 per line and
// Vertical, place 4 at row 0 lands at (100, -100) and place 0 at row 2 at (200, 0).
Vector2 InfinityScrollGroup::Place(int p, int row) const {
  const float w = cellSize.x + spacing.x, h = cellSize.y + spacing.y;
  const int cc = constraintCount;
  const float frow = static_cast<float>(row);
  if (sortAxis == Axis::Horizontal)
    return {static_cast<float>(padding.left) + w * static_cast<float>(p % cc), -static_cast<float>(padding.top) - h * frow - h * static_cast<float>(p / cc)};
  return {static_cast<float>(padding.left) + w * frow + w * static_cast<float>(p / cc), -static_cast<float>(padding.top) - h * static_cast<float>(p % cc)};
}

// The inverse of Place along the scroll axis: content moves up, to positive y, or left, to
// negative x, as the list advances. At x = -250 with 100 px columns, 2.5 truncates to column 2. A
// cell plus spacing of zero or less gives row 0 instead of a division by zero.
int InfinityScrollGroup::ContentPositionToRowIndex(Vector2 c) const {
  const float w = cellSize.x + spacing.x, h = cellSize.y + spacing.y;
  if (sortAxis == Axis::Horizontal) return h > 0 ? TruncSaturated((c.y - static_cast<float>(padding.top)) / h) : 0;
  return w > 0 ? TruncSaturated((-c.x - static_cast<float>(padding.left)) / w) : 0;
}

void InfinityScrollGroup::Init(int displayCount, int count, const Ref<SceneObject>& copy, std::optional<int> constraintcount) {
  // Checked before anything is touched, so a bad count leaves the list as it was.
  if (constraintcount && *constraintcount < 1)
    throw std::invalid_argument("InfinityScrollGroup constraint count must be at least 1, got " + std::to_string(*constraintcount));
  // Comes before the pool changes, so set_displayItemCount finds no pass to freeze, and a forced
  // refresh of the old list is not carried into the new one.
  KillPending();
  float w = 0;
  if (auto s = scrollRect.Get(); s && scrollRect)
    if (auto content = s->content().Get(); content && s->content()) w = content->rect().width;
  // Without an explicit count, as many whole cells as fit the content width go on a line, at least
  // one; spacing is not counted. A width of 250 with 100 px cells gives 2 and a left padding of
  // (250 - 200) / 2 = 25. A width of 50 gives 0, raised to 1, and a padding of -25, so the cell
  // overhangs both sides equally.
  int cc = cellSize.x > 0 ? Ovix::Util::MathOvix::FloorToInt(w / cellSize.x) : 1;
  if (cc < 1) cc = 1;
  if (constraintcount) cc = *constraintcount;
  constraintCount = cc;
  padding.left = TruncSaturated((w - cellSize.x * static_cast<float>(cc)) / 2);

  // Views in use are destroyed, not kept as spares. Their component entries go first, while the
  // instance id can still be read.
  for (auto& view : rectChildren)
    if (auto o = view ? view->gameObject() : Ref<SceneObject>()) {
      objToCompnent.erase(o->GetInstanceID());
      engine::Destroy(o);
    }
  rectChildren.clear();

  // A null copy keeps the template of the previous Init.
  if (copy) copyItemChild = copy;
  if (template_of_spares_ != copyItemChild) {
    // Spares of another template never show this list's items.
    for (auto& spare : childCache) DropView(spare);
    childCache.clear();
  }
  template_of_spares_ = copyItemChild;

  set_displayItemCount(displayCount);
  SetItemCount(count, true);
  namespace Driven = engine::ui::DrivenTransformProperties;
  // The tracker is rebuilt from nothing, so it holds no entries for the views just destroyed.
  m_Tracker.Clear();
  for (auto& view : rectChildren) {
    m_Tracker.Add(this, view.Get().get(), Driven::AnchoredPosition | Driven::AnchorMin | Driven::AnchorMax | Driven::SizeDelta | Driven::Pivot);
    // Anchors and pivot all sit at the top left corner, which is the origin that Place measures
    // from.
    view->SetAnchorMin({0, 1});
    view->SetAnchorMax({0, 1});
    view->SetSizeDelta(cellSize);
    view->SetPivot({0, 1});
  }
  m_Tracker.Add(this, rectTransform(), Driven::SizeDelta);
}

void InfinityScrollGroup::DropView(const Ref<SceneObject>& view) {
  if (auto o = view.Get()) objToCompnent.erase(o->GetInstanceID());
  if (view) engine::Destroy(view);
}

void InfinityScrollGroup::set_displayItemCount(int n) {
  // Only a change of count without a new pass freezes the list. The snapshot is taken before the
  // pool changes and just once per pass, so place p keeps meaning the view it meant when the pass
  // began.
  if (pass_ && !pass_->frozen && n != displayItemCount()) {
    pass_->views = rectChildren;
    pass_->frozen = true;
  }
  while (static_cast<int>(rectChildren.size()) < n) {
    Ref<SceneObject> view;
    // Takes the oldest spare first; one whose reference tests false is dropped and the next is
    // tried.
    while (!childCache.empty() && !view) {
      view = childCache.front();
      childCache.erase(childCache.begin());
    }
    if (!view) {
      if (!copyItemChild) throw std::runtime_error("InfinityScrollGroup has no live item template");
      view = engine::Instantiate(copyItemChild);
      if (!view->transform().As<RectTransform>()) {
        engine::Destroy(view);
        throw std::runtime_error("InfinityScrollGroup item template " + copyItemChild->name() + " has no rectangle transform");
      }
      // The component list is read once, when the copy is made, so RunCallbacks does not have to
      // search the object on every call. Components added to the view later are not in it.
      auto& comps = objToCompnent[view->GetInstanceID()];
      for (const auto& c : view->components()) comps.push_back(Ref<engine::Component>(c));
      // PlaceStep tells a view its index when it goes from inactive to active, so a new copy has
      // to start inactive.
      view->SetActive(false);
    }
    view->transform()->SetParent(transform(), false);
    rectChildren.push_back(view->transform().As<RectTransform>());
  }
  // Views leave from the front and join the back of childCache, still parented to the group, which
  // makes reuse first in, first out.
  while (static_cast<int>(rectChildren.size()) > n && !rectChildren.empty()) {
    auto view = rectChildren.front();
    rectChildren.erase(rectChildren.begin());
    if (auto o = view ? view->gameObject() : Ref<SceneObject>()) {
      o->SetActive(false);
      childCache.push_back(o);
    }
  }
}

// The new pass is not forced: views that stay active are not told again, views past the new count
// are switched off when their turn comes, and the content size follows at the end of the pass.
void InfinityScrollGroup::SetItemCount(int newCount, bool /*callUpdate*/) {
  itemCount = newCount;
  UpdateLayoutChildren(false, false);
}

void InfinityScrollGroup::RefreshAll() { UpdateLayoutChildren(false, true); }

// The row is copied from lastRowIndex here, so callers must update that first. The stagger
// restarts from the current scaled time.
void InfinityScrollGroup::UpdateLayoutChildren(bool /*callUpdate*/, bool callUpdateAlways) {
  // A new pass replaces the pending one and takes over its forced refresh.
  Pass pass;
  pass.always = callUpdateAlways || (pass_ && pass_->always);
  pass.row = lastRowIndex;
  pass.start = engine::Time::timeAsDouble();
  pass_ = std::move(pass);
  ++pass_generation_;
}

void InfinityScrollGroup::Update() {
  if (!pass_) return;
  const double elapsed = engine::Time::timeAsDouble() - pass_->start;
  const uint64_t generation = pass_generation_;
  while (pass_ && generation == pass_generation_) {
    const auto& views = pass_->frozen ? pass_->views : rectChildren;
    const size_t p = pass_->next;
    const double due = 0.01f + 0.02f * static_cast<double>(static_cast<float>(p));
    // The small tolerance lets a step run when rounding leaves the elapsed time a hair short of
    // it.
    if (elapsed + 1e-9 < due) return;
    // Advanced before the callbacks run, because afterwards pass_ may be empty or belong to a
    // newer pass.
    ++pass_->next;
    if (p < views.size()) {
      // A copy of the reference, since a callback may change rectChildren and leave a reference
      // into it dangling.
      const Ref<RectTransform> view = views[p];
      // A view retired since the pass began stays a spare.
      if (pass_->frozen && std::find(rectChildren.begin(), rectChildren.end(), view) == rectChildren.end()) continue;
      PlaceStep(view, static_cast<int>(p), pass_->row, pass_->always);
    } else {
      // Cleared before the size step, so that a pass started by an onSizeChange listener is not
      // wiped out.
      pass_.reset();
      UpdateLayoutContent();
    }
  }
}

void InfinityScrollGroup::PlaceStep(const Ref<RectTransform>& view, int p, int row, bool always) {
  auto v = view.Get();
  if (!v || !view) return;
  v->SetAnchoredPosition(Place(p, row));
  v->SetSiblingIndex(p);
  // Computed in 64 bits so that a large row times constraintCount cannot overflow. Place 1 at row
  // 10 with 2 per line is item 21.
  const int64_t index = static_cast<int64_t>(p) + static_cast<int64_t>(row) * constraintCount;
  auto obj = v->gameObject();
  obj->set_name("Item_(" + std::to_string(index) + ")");
  if (index >= 0 && index < itemCount) {
    // Waking up counts as a first report and a forced pass adds its own, so an inactive view in a
    // forced pass is told twice.
    if (!obj->activeSelf()) {
      obj->SetActive(true);
      RunCallbacks(static_cast<int>(index), view);
    }
    if (always) RunCallbacks(static_cast<int>(index), view);
  } else {
    obj->SetActive(false);
  }
}

// Calls the object listeners first, then those registered for a component's type. The lookup uses
// the exact runtime type, so a listener for a base class is not called for a derived component.
void InfinityScrollGroup::RunCallbacks(int index, const Ref<RectTransform>& view) {
  auto v = view.Get();
  if (!v || !view) return;
  auto obj = v->gameObject();
  updateChildCallBack.Invoke(index, obj);
  auto it = objToCompnent.find(obj->GetInstanceID());
  if (it == objToCompnent.end()) return;
  const auto comps = it->second;  // a callback may change the pool
  for (const auto& c : comps) {
    auto comp = c.Get();
    if (!comp || !c) continue;
    auto entry = updateChildComponentCallBack.find(std::type_index(typeid(*comp)));
    if (entry != updateChildComponentCallBack.end()) entry->second->Invoke(index, c);
  }
}

void InfinityScrollGroup::UpdateLayoutContent() {
  const float w = cellSize.x + spacing.x, h = cellSize.y + spacing.y;
  const float rows = static_cast<float>(itemMaxRow()), cc = static_cast<float>(constraintCount);
  float width, height;
  if (sortAxis == Axis::Horizontal) {
    // n lines have n - 1 gaps, so one spacing is taken off again. MinScrollLength can only
    // lengthen the scroll axis: 10 lines of 100 make 1000, a minimum of 5000 raises that, and one
    // of 500 changes nothing.
    height = h * rows + static_cast<float>(padding.vertical()) - spacing.y;
    if (MinScrollLength > 0 && MinScrollLength > height) height = MinScrollLength;
    width = w * cc + static_cast<float>(padding.horizontal()) - spacing.x;
  } else {
    width = w * rows + static_cast<float>(padding.horizontal()) - spacing.x;
    if (MinScrollLength > 0 && MinScrollLength > width) width = MinScrollLength;
    height = h * cc + static_cast<float>(padding.vertical()) - spacing.y;
  }
  // Stored before the event below, because preferredWidth and preferredHeight read these fields.
  m_TotalMinSize = {width, height};
  m_TotalPreferredSize = {width, height};
  m_TotalFlexibleSize = {-1, -1};
  if (auto* rt = rectTransform()) {
    rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, engine::ui::LayoutUtility::GetPreferredSize(*rt, 0));
    rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, engine::ui::LayoutUtility::GetPreferredSize(*rt, 1));
  }
  onSizeChange.Invoke({preferredWidth(), preferredHeight()});
}

void InfinityScrollGroup::Scroll(Vector2 /*value*/) {
  auto s = scrollRect.Get();
  if (!s || !scrollRect) return;
  auto content = s->content().Get();
  if (!content || !s->content()) return;
  int r = ContentPositionToRowIndex(content->anchoredPosition());
  r = std::max(r, 0);
  r = std::min(r, itemMaxRow() - displayMaxRow());
  // Movement within the same row needs no work, since the views move along with the content.
  if (r == lastRowIndex) return;
  ScrollChild(r - lastRowIndex, r);
  // Set after ScrollChild, which needs the distance from the old row, and before
  // UpdateLayoutChildren, which copies the new one into the pass.
  lastRowIndex = r;
  UpdateLayoutChildren(false, false);
}

void InfinityScrollGroup::ScrollChild(int rows, int targetRow) {
  const int64_t d = displayItemCount();
  // An empty pool would make the front and back calls below undefined.
  if (d == 0 || rows == 0) return;
  // Moving all D views round once restores the order: a long jump makes at most D moves.
  const int64_t wanted = static_cast<int64_t>(rows < 0 ? -static_cast<int64_t>(rows) : rows) * constraintCount;
  // A jump of 50,000 rows with 40 views and one per line makes 40 moves instead of 50,000.
  const int64_t moves = std::min(wanted, d);
  std::vector<Ref<RectTransform>> moved;
  for (int64_t k = 0; k < moves; ++k) {
    if (rows > 0) {
      moved.push_back(rectChildren.front());
      rectChildren.erase(rectChildren.begin());
      rectChildren.push_back(moved.back());
    } else {
      moved.push_back(rectChildren.back());
      rectChildren.pop_back();
      rectChildren.insert(rectChildren.begin(), moved.back());
    }
  }
  // The new index comes from the view's place in the list at the new row.
  for (const auto& view : moved) {
    // Searched again for each view, since a callback may have changed the pool; a view no longer
    // in it keeps -1 and is skipped. Views beyond the data are not told anything here, and the
    // next pass switches them off.
    int64_t p = -1;
    for (size_t i = 0; i < rectChildren.size(); ++i)
      if (rectChildren[i] == view) p = static_cast<int64_t>(i);
    const int64_t index = p + static_cast<int64_t>(targetRow) * constraintCount;
    if (p >= 0 && index >= 0 && index < itemCount) RunCallbacks(static_cast<int>(index), view);
  }
}

void InfinityScrollGroup::ScrollToItem(int itemIndex) {
  if (itemIndex < 0 || itemIndex >= itemCount) return;
  auto s = scrollRect.Get();
  if (!s || !scrollRect) return;
  auto content = s->content().Get();
  if (!content || !s->content()) return;
  const float w = cellSize.x + spacing.x, h = cellSize.y + spacing.y;
  const float line = static_cast<float>(itemIndex / constraintCount);
  Vector2 pos = content->anchoredPosition();
  if (sortAxis == Axis::Horizontal) pos.y = h * line + static_cast<float>(padding.top);
  else pos.x = -static_cast<float>(padding.left) - w * line;
  content->SetAnchoredPosition(pos);
  // A refresh started right here would copy the old lastRowIndex, because Scroll has not yet seen
  // the new position.
  StartRoutine(RefreshAtFrameEnd());
}

engine::Routine InfinityScrollGroup::RefreshAtFrameEnd() {
  co_await engine::EndOfFrame{};
  UpdateLayoutChildren(false, true);
}

// Axis 0 is the width and axis 1 the height; any other value throws.
float InfinityScrollGroup::GetTotalMinSize(int axis) const {
  if (axis != 0 && axis != 1) throw std::out_of_range("axis " + std::to_string(axis));
  return axis == 0 ? m_TotalMinSize.x : m_TotalMinSize.y;
}
float InfinityScrollGroup::GetTotalPreferredSize(int axis) const {
  if (axis != 0 && axis != 1) throw std::out_of_range("axis " + std::to_string(axis));
  return axis == 0 ? m_TotalPreferredSize.x : m_TotalPreferredSize.y;
}
float InfinityScrollGroup::GetTotalFlexibleSize(int axis) const {
  if (axis != 0 && axis != 1) throw std::out_of_range("axis " + std::to_string(axis));
  return axis == 0 ? m_TotalFlexibleSize.x : m_TotalFlexibleSize.y;
}
// The axis is checked before the first write, so a bad one changes none of the three totals.
void InfinityScrollGroup::SetLayoutInputForAxis(float totalMin, float totalPreferred, float totalFlexible, int axis) {
  if (axis != 0 && axis != 1) throw std::out_of_range("axis " + std::to_string(axis));
  (axis == 0 ? m_TotalMinSize.x : m_TotalMinSize.y) = totalMin;
  (axis == 0 ? m_TotalPreferredSize.x : m_TotalPreferredSize.y) = totalPreferred;
  (axis == 0 ? m_TotalFlexibleSize.x : m_TotalFlexibleSize.y) = totalFlexible;
}

// ---- InfinityScrollContent ----

void InfinityScrollContent::Awake() {
  // A group set beforehand wins, then one on the same object, then one among the children.
  if (!mGroup) mGroup = GetComponent<InfinityScrollGroup>();
  if (!mGroup) mGroup = GetComponentInChildren<InfinityScrollGroup>(true);
  rect_ = transform().As<RectTransform>();
  if (auto g = mGroup.Get(); g && mGroup)
    g->onSizeChange.Add(engine::Delegate<void(Vector2)>::Bind(Ref<InfinityScrollContent>(this), &InfinityScrollContent::FitContent));
  m_Tracker.Add(this, rect_ ? rect_.Get().get() : nullptr, engine::ui::DrivenTransformProperties::SizeDelta);
}

// Removal works by equality, so the delegate must be bound to the same object and method as in
// Awake.
void InfinityScrollContent::OnDestroy() {
  if (auto g = mGroup.Get(); g && mGroup)
    g->onSizeChange.Remove(engine::Delegate<void(Vector2)>::Bind(Ref<InfinityScrollContent>(this), &InfinityScrollContent::FitContent));
}

// sortAxis names the direction in which a line fills, and scrolling runs across it: a Horizontal
// group sets the height here, a Vertical one the width.
void InfinityScrollContent::FitContent(Vector2 size) {
  auto g = mGroup.Get();
  auto rt = rect_.Get();
  if (!g || !mGroup || !rt || !rect_) return;
  if (g->sortAxis == InfinityScrollGroup::Axis::Horizontal) rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, size.y);
  else rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, size.x);
}

}  // namespace Ovix::UI
