/*
 * Moves a content rectangle by changing its anchored position, from drags or from normalized
 * values, and reports movement in the late step. Bounds measures view and content in one space,
 * and the normalized getters, setters and Clamp all work from its result. OnBeginDrag stores the
 * starting point, and OnDrag computes its target from that start, so rounding and clamping don't
 * build up between events. LateUpdate compares the content with the previous step, so moves made
 * by other code raise the event too.
 */
#include "engine/ui/scroll_rect.h"

#include <algorithm>

namespace engine::ui {

Ref<RectTransform> ScrollRect::viewport() const {
  if (viewport_.alive()) return viewport_;
  return transform().As<RectTransform>();
}

bool ScrollRect::Bounds(Rect& view, Rect& content) const {
  auto v = viewport().Get();
  auto c = content_.Get();
  if (!v || !c) return false;
  view = v->rect();
  Rect cr = c->rect();
  Vector3 a = v->InverseTransformPoint(c->TransformPoint({cr.xMin(), cr.yMin(), 0}));
  Vector3 b = v->InverseTransformPoint(c->TransformPoint({cr.xMax(), cr.yMax(), 0}));
  // A negative scale can swap the two corners, so min and abs keep the origin at the low edge and
  // the size positive.
  content = {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
  return true;
}

float ScrollRect::NormalizedOnAxis(int axis) const {
  Rect view, content;
  if (!Bounds(view, content)) return 0;
  float vmin = axis == 0 ? view.xMin() : view.yMin();
  float cmin = axis == 0 ? content.xMin() : content.yMin();
  float hidden = axis == 0 ? content.width - view.width : content.height - view.height;
  // Content that fits has nothing hidden to divide by, so the result is just 1 or 0, depending on
  // whether it starts below the view's low edge.
  if (hidden <= 0) return vmin > cmin ? 1.0f : 0.0f;
  return (vmin - cmin) / hidden;
}

void ScrollRect::SetNormalizedOnAxis(float value, int axis) {
  Rect view, content;
  auto c = content_.Get();
  if (!c || !Bounds(view, content)) return;
  float hidden = axis == 0 ? content.width - view.width : content.height - view.height;
  float vmin = axis == 0 ? view.xMin() : view.yMin();
  float cmin = axis == 0 ? content.xMin() : content.yMin();
  // Inverse of NormalizedOnAxis: with the view at 0, 200 hidden and value 0.25, the content goes
  // to -50, which reads back as 50 / 200. Values outside 0 to 1 are not limited, and the
  // horizontal and vertical switches are not consulted.
  float target_min = vmin - value * hidden;
  float delta = target_min - cmin;
  Vector2 p = c->anchoredPosition();
  if (axis == 0) p.x += delta;
  else p.y += delta;
  c->SetAnchoredPosition(p);
}

void ScrollRect::set_normalizedPosition(Vector2 v) {
  SetNormalizedOnAxis(v.x, 0);
  SetNormalizedOnAxis(v.y, 1);
}

Vector2 ScrollRect::Clamp(Vector2 anchored) const {
  // Elastic and Clamped both pass this test, so they are held to the same limits.
  if (movement_ == MovementType::Unrestricted) return anchored;
  auto c = content_.Get();
  Rect view, content;
  if (!c || !Bounds(view, content)) return anchored;
  // Bounds describes where the content is now, so it is shifted by the planned move before
  // testing.
  Vector2 delta = anchored - c->anchoredPosition();
  Rect moved{content.x + delta.x, content.y + delta.y, content.width, content.height};
  // Gives the correction for one axis. With a view of 0 to 100, content at 10 to 310 returns -10,
  // and content at -250 to 50 returns 50.
  auto axis_fix = [](float vmin, float vmax, float cmin, float cmax) {
    if (cmax - cmin <= vmax - vmin) return vmin - cmin;  // smaller than the view: keep it at the start
    if (cmin > vmin) return vmin - cmin;
    if (cmax < vmax) return vmax - cmax;
    return 0.0f;
  };
  float fx = axis_fix(view.xMin(), view.xMax(), moved.xMin(), moved.xMax());
  float fy = axis_fix(view.yMin(), view.yMax(), moved.yMin(), moved.yMax());
  if (moved.height <= view.height) fy = view.yMax() - moved.yMax();  // short content sits at the top
  return {anchored.x + fx, anchored.y + fy};
}

void ScrollRect::SetContentAnchoredPosition(Vector2 p) {
  auto c = content_.Get();
  if (!c) return;
  Vector2 cur = c->anchoredPosition();
  if (!horizontal_) p.x = cur.x;
  if (!vertical_) p.y = cur.y;
  c->SetAnchoredPosition(p);
}

void ScrollRect::OnInitializePotentialDrag(PointerEventData& /*e*/) {}

void ScrollRect::OnBeginDrag(PointerEventData& e) {
  auto c = content_.Get();
  if (!c || !isActiveAndEnabled()) return;
  dragging_ = true;
  drag_start_ = e.pressPosition;
  content_start_ = c->anchoredPosition();
}

void ScrollRect::OnDrag(PointerEventData& e) {
  if (!dragging_ || !isActiveAndEnabled()) return;
  auto v = viewport().Get();
  if (!v) return;
  Vector3 a = v->InverseTransformPoint({drag_start_.x, drag_start_.y, 0});
  Vector3 b = v->InverseTransformPoint({e.position.x, e.position.y, 0});
  Vector2 target = content_start_ + Vector2(b.x - a.x, b.y - a.y);
  SetContentAnchoredPosition(Clamp(target));
}

void ScrollRect::OnEndDrag(PointerEventData& /*e*/) {
  dragging_ = false;
  // Clamps again on release, since the content or view may have changed after the last drag event.
  if (movement_ == MovementType::Elastic) SetContentAnchoredPosition(Clamp(content_.alive() ? content_->anchoredPosition() : Vector2()));
}

void ScrollRect::LateUpdate() {
  auto c = content_.Get();
  if (!c) return;
  Vector2 pos = c->anchoredPosition();
  Vector2 size = c->rect().size();
  if (have_prev_ && pos == prev_position_ && size == prev_size_) return;
  bool first = !have_prev_;
  have_prev_ = true;
  prev_position_ = pos;
  prev_size_ = size;
  // The first step only records a baseline. The new state is stored before listeners run, so a
  // listener that moves the content is noticed in the next step.
  if (!first) on_value_changed_.Invoke(normalizedPosition());
}

}  // namespace engine::ui
