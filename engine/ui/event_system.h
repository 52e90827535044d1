#pragma once
// Pointer and keyboard events of the interface toolkit.
//
// A raycast collects every graphic that is a raycast target under a screen point, on canvases
// that have a `GraphicRaycaster`, skipping graphics under a canvas group that does not block
// raycasts and points clipped by a `RectMask2D`; the nearest hit comes first (higher canvas
// sorting order, then the graphic drawn later). Down, up, click and drags go to the first
// object at or above the hit with an enabled handler; a handler that throws is logged.
#include <functional>
#include <string>
#include <vector>

#include "engine/scene.h"
#include "engine/ui/graphic.h"

namespace engine::ui {

class GraphicRaycaster : public Component {};

struct RaycastResult {
  Ref<SceneObject> gameObject;
  Ref<Graphic> graphic;
  int sortingOrder = 0;
  int depth = 0;  // draw order over every canvas; larger is drawn later
  Vector2 screenPosition;
  bool isValid() const { return gameObject.alive(); }
};

class PointerEventData {
 public:
  Vector2 position;
  Vector2 pressPosition;
  Vector2 delta;
  Ref<SceneObject> pointerPress;
  Ref<SceneObject> rawPointerPress;
  Ref<SceneObject> pointerDrag;
  RaycastResult pointerCurrentRaycast;
  RaycastResult pointerPressRaycast;
  bool dragging = false;
  bool eligibleForClick = false;
  int clickCount = 0;
  bool used = false;
  void Use() { used = true; }
  // Events carry no camera: screen-space overlay canvases only.
  std::nullptr_t pressEventCamera() const { return nullptr; }
  std::nullptr_t enterEventCamera() const { return nullptr; }
};

class IEventSystemHandler {
 public:
  virtual ~IEventSystemHandler() = default;
};
class IPointerDownHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerDown(PointerEventData& e) = 0;
};
class IPointerUpHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerUp(PointerEventData& e) = 0;
};
class IPointerClickHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerClick(PointerEventData& e) = 0;
};
class IInitializePotentialDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnInitializePotentialDrag(PointerEventData& e) = 0;
};
class IBeginDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnBeginDrag(PointerEventData& e) = 0;
};
class IDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnDrag(PointerEventData& e) = 0;
};
class IEndDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnEndDrag(PointerEventData& e) = 0;
};
class ISelectHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnSelect() = 0;
};
class IDeselectHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnDeselect() = 0;
};
class ISubmitHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnSubmit() = 0;
};
// A typed UTF-16 unit ('\b' erases, '\n' or '\r' is Enter).
class IKeyCharHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnKeyChar(char16_t unit) = 0;
};

class ExecuteEvents {
 public:
  // The first object from `obj` upwards with an enabled component implementing T.
  template <class T>
  static Ref<SceneObject> GetEventHandler(const Ref<SceneObject>& obj) {
    for (auto o = obj.Get(); o && !o->IsDestroyed();) {
      if (HasHandler<T>(*o)) return Ref<SceneObject>(o);
      auto p = o->transformRef().parent().Get();
      if (!p || !p->owner()) break;
      o = std::static_pointer_cast<SceneObject>(p->owner()->shared_from_this());
    }
    return {};
  }
  template <class T>
  static bool HasHandler(const SceneObject& o) {
    for (const auto& c : o.components())
      if (dynamic_cast<T*>(c.get()) && !c->IsDestroyed() && c->isActiveAndEnabled()) return true;
    return false;
  }
  // Calls `fn` on every enabled T of the object; an exception is logged. True when one ran.
  template <class T>
  static bool Execute(const Ref<SceneObject>& obj, const std::function<void(T&)>& fn) {
    auto o = obj.Get();
    if (!o || o->IsDestroyed()) return false;
    auto comps = o->components();
    bool any = false;
    for (const auto& c : comps) {
      auto* t = dynamic_cast<T*>(c.get());
      if (!t || c->IsDestroyed() || !c->isActiveAndEnabled()) continue;
      any = true;
      Guard([&] { fn(*t); });
    }
    return any;
  }
  // Execute on the first handler at or above `obj`; returns the object that handled it.
  template <class T>
  static Ref<SceneObject> ExecuteHierarchy(const Ref<SceneObject>& obj, const std::function<void(T&)>& fn) {
    auto target = GetEventHandler<T>(obj);
    if (target.alive()) Execute<T>(target, fn);
    return target;
  }
  static void Guard(const std::function<void()>& fn);
};

class EventSystem {
 public:
  // The one event system of the process.
  static EventSystem& current();

  float pixelDragThreshold = 10;

  Ref<SceneObject> currentSelectedGameObject() const { return selected_; }
  void SetSelectedGameObject(const Ref<SceneObject>& obj);

  // Every hit under the point, nearest first.
  void RaycastAll(Vector2 screenPoint, std::vector<RaycastResult>& out) const;
  RaycastResult Raycast(Vector2 screenPoint) const;

  // Pointer input in screen pixels. `PointerUp` returns the object whose click handler ran, or
  // null.
  void PointerDown(Vector2 screenPoint);
  void PointerMove(Vector2 screenPoint);
  Ref<SceneObject> PointerUp(Vector2 screenPoint);
  bool pointerPressed() const { return pressed_; }
  const PointerEventData& pointer() const { return data_; }

  // Keyboard input to the selected object.
  void KeyChar(char16_t unit);
  void Submit();

  // Forgets the pointer and the selection (a new engine starts clean).
  void Reset();

 private:
  PointerEventData data_;
  bool pressed_ = false;
  Ref<SceneObject> selected_;
  mutable std::vector<RaycastResult> hits_;
};

class RectTransformUtility {
 public:
  // Screen point to the rectangle's local coordinates; false when the rectangle cannot take one.
  static bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 screenPoint, std::nullptr_t camera, Vector2& local);
  static bool RectangleContainsScreenPoint(const RectTransform& rect, Vector2 screenPoint, std::nullptr_t camera = nullptr);
  static Vector2 WorldToScreenPoint(std::nullptr_t camera, Vector3 world) {
    (void)camera;
    return {world.x, world.y};
  }
};

}  // namespace engine::ui
