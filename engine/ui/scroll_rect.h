#pragma once
// A scroll view: dragging moves the content inside the viewport; normalized positions run from
// 0 (left, bottom) to 1 (right, top). The value-change event runs in the late step of a frame in
// which the content moved.
#include "engine/ui/event_system.h"
#include "engine/ui/ui_event.h"

namespace engine::ui {

class ScrollRect : public Component, public IInitializePotentialDragHandler, public IBeginDragHandler, public IDragHandler, public IEndDragHandler {
 public:
  enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };

  const Ref<RectTransform>& content() const { return content_; }
  void set_content(const Ref<RectTransform>& c) { content_ = c; }
  // The viewport; the scroll view's own rectangle when unset.
  Ref<RectTransform> viewport() const;
  void set_viewport(const Ref<RectTransform>& v) { viewport_ = v; }
  bool horizontal() const { return horizontal_; }
  void set_horizontal(bool v) { horizontal_ = v; }
  bool vertical() const { return vertical_; }
  void set_vertical(bool v) { vertical_ = v; }
  MovementType movementType() const { return movement_; }
  void set_movementType(MovementType m) { movement_ = m; }
  UIEvent<Vector2>& onValueChanged() { return on_value_changed_; }

  Vector2 normalizedPosition() const { return {horizontalNormalizedPosition(), verticalNormalizedPosition()}; }
  void set_normalizedPosition(Vector2 v);
  float horizontalNormalizedPosition() const { return NormalizedOnAxis(0); }
  void set_horizontalNormalizedPosition(float v) { SetNormalizedOnAxis(v, 0); }
  float verticalNormalizedPosition() const { return NormalizedOnAxis(1); }
  void set_verticalNormalizedPosition(float v) { SetNormalizedOnAxis(v, 1); }
  Vector2 velocity() const { return {0, 0}; }
  void StopMovement() {}

  void OnInitializePotentialDrag(PointerEventData& e) override;
  void OnBeginDrag(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void OnEndDrag(PointerEventData& e) override;
  void LateUpdate() override;

  void SetContentAnchoredPosition(Vector2 p);

 private:
  // Content and view bounds in the viewport's space.
  bool Bounds(Rect& view, Rect& content) const;
  float NormalizedOnAxis(int axis) const;
  void SetNormalizedOnAxis(float v, int axis);
  Vector2 Clamp(Vector2 anchored) const;

  Ref<RectTransform> content_;
  Ref<RectTransform> viewport_;
  bool horizontal_ = true;
  bool vertical_ = true;
  MovementType movement_ = MovementType::Elastic;
  UIEvent<Vector2> on_value_changed_;
  bool dragging_ = false;
  Vector2 drag_start_;
  Vector2 content_start_;
  bool have_prev_ = false;
  Vector2 prev_position_;
  Vector2 prev_size_;
};

}  // namespace engine::ui
