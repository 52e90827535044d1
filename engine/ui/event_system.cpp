/*
 * Turns pointer, key and submit input into handler calls on scene objects. A raycast walks the
 * active scene tree and sorts the graphics under the point, front first. PointerDown starts a
 * gesture and records its press and drag targets in data_, PointerMove may turn it into a drag,
 * and PointerUp decides whether it was a click and clears the targets. Moves and releases without
 * a preceding press are ignored. The selected object is tracked separately and receives characters
 * and submits.
 */
#include "engine/ui/event_system.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/log.h"

namespace engine::ui {

// An exception ends here in the log, so one failing handler does not stop the caller's remaining
// steps.
void ExecuteEvents::Guard(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    Log::Exception(e);
  } catch (...) {
    Log::Exception("unknown exception in an interface event handler");
  }
}

EventSystem& EventSystem::current() {
  // Never deleted, so it stays usable while other static objects are being destroyed at exit.
  static EventSystem* es = new EventSystem();  // lives for the whole process
  return *es;
}

// Forgets the gesture and the selection without calling any handler; a selected object gets no
// OnDeselect.
void EventSystem::Reset() {
  data_ = PointerEventData();
  pressed_ = false;
  selected_ = {};
}

void EventSystem::SetSelectedGameObject(const Ref<SceneObject>& obj) {
  // Dead references are treated as empty, so moving from a destroyed object to nothing counts as
  // no change.
  Ref<SceneObject> next = obj.alive() ? obj : Ref<SceneObject>();
  Ref<SceneObject> old = selected_.alive() ? selected_ : Ref<SceneObject>();
  if (next == old) {
    selected_ = next;
    return;
  }
  // Stored before the handlers run, so they see the new selection and a nested call from
  // OnDeselect can replace it; the check below then drops the outdated OnSelect.
  selected_ = next;
  if (old.alive()) ExecuteEvents::Execute<IDeselectHandler>(old, [](IDeselectHandler& h) { h.OnDeselect(); });
  // A deselect handler may have selected something else meanwhile.
  if (!(selected_ == next)) return;
  if (next.alive()) ExecuteEvents::Execute<ISelectHandler>(next, [](ISelectHandler& h) { h.OnSelect(); });
}

namespace {

// Collects hits in one depth-first walk. `depth` runs on across the roots, so a graphic visited
// later has a higher number and counts as being in front.
struct Walker {
  Vector2 point;
  std::vector<RaycastResult>& out;
  int depth = 0;

  static bool HasRaycaster(const SceneObject& o) {
    for (const auto& c : o.components())
      if (dynamic_cast<GraphicRaycaster*>(c.get()) && !c->IsDestroyed() && c->enabled()) return true;
    return false;
  }

  // Canvas and group state is passed by value, so what an object changes reaches its descendants
  // but not its siblings. An inactive object cuts off its whole subtree.
  void Visit(const SceneObject& o, bool underCanvas, int order, bool raycaster, bool blocks) {
    if (o.IsDestroyed() || !o.activeSelf()) return;
    for (const auto& c : o.components()) {
      if (c->IsDestroyed()) continue;
      if (auto* canvas = dynamic_cast<Canvas*>(c.get()); canvas && canvas->enabled()) {
        // An outermost or overriding canvas starts afresh with its own order and needs its own
        // raycaster. Other nested canvases keep the inherited order and may also use a raycaster
        // from above.
        if (!underCanvas || canvas->overrideSorting()) {
          order = canvas->sortingOrder();
          raycaster = HasRaycaster(o);
        } else {
          raycaster = raycaster || HasRaycaster(o);
        }
        underCanvas = true;
      } else if (auto* group = dynamic_cast<CanvasGroup*>(c.get()); group && group->enabled()) {
        // A group that ignores its parents can switch hits back on below a blocking-off group;
        // otherwise one group with blocksRaycasts false switches them off for the subtree.
        blocks = group->ignoreParentGroups() ? group->blocksRaycasts() : (blocks && group->blocksRaycasts());
      }
    }
    // A second pass over the components, because a canvas or group may be listed after the graphic
    // it affects.
    if (underCanvas) {
      for (const auto& c : o.components()) {
        auto* g = dynamic_cast<Graphic*>(c.get());
        if (!g || c->IsDestroyed() || !g->isActiveAndEnabled()) continue;
        // Counted before the filters, so graphics that take no hits still hold their place in the
        // order.
        int d = depth++;
        if (!g->raycastTarget() || !raycaster || !blocks) continue;
        if (!g->ContainsScreenPoint(point)) continue;
        RaycastResult r;
        r.gameObject = Ref<SceneObject>(const_cast<SceneObject*>(&o));
        r.graphic = Ref<Graphic>(g);
        r.sortingOrder = order;
        r.depth = d;
        r.screenPosition = point;
        out.push_back(std::move(r));
      }
    }
    for (const auto& child : o.transformRef().children()) Visit(*child, underCanvas, order, raycaster, blocks);
  }
};

}  // namespace

void EventSystem::RaycastAll(Vector2 p, std::vector<RaycastResult>& out) const {
  out.clear();
  Walker w{p, out};
  for (const auto& root : Engine::Get().roots()) w.Visit(*root, false, 0, false, true);
  // Sorting order outranks depth: order 30000 at depth 4 comes before order 0 at depth 50.
  std::stable_sort(out.begin(), out.end(), [](const RaycastResult& a, const RaycastResult& b) {
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
    return a.depth > b.depth;
  });
}

RaycastResult EventSystem::Raycast(Vector2 p) const {
  // hits_ is a shared buffer that the next call overwrites; callers get a copy of the front hit.
  RaycastAll(p, hits_);
  return hits_.empty() ? RaycastResult() : hits_.front();
}

void EventSystem::PointerDown(Vector2 p) {
  data_ = PointerEventData();
  data_.position = p;
  data_.pressPosition = p;
  data_.eligibleForClick = true;
  data_.clickCount = 1;
  RaycastResult hit = Raycast(p);
  data_.pointerCurrentRaycast = hit;
  data_.pointerPressRaycast = hit;
  Ref<SceneObject> go = hit.gameObject;

  Ref<SceneObject> select = ExecuteEvents::GetEventHandler<ISelectHandler>(go);
  Ref<SceneObject> current = selected_.alive() ? selected_ : Ref<SceneObject>();
  // Pressing elsewhere, or on nothing, clears the old selection. Nothing new is selected here.
  if (!(select == current)) SetSelectedGameObject({});

  Ref<SceneObject> press =
      ExecuteEvents::ExecuteHierarchy<IPointerDownHandler>(go, [this](IPointerDownHandler& h) { h.OnPointerDown(data_); });
  // Objects that handle clicks but not presses still become the press target, so that PointerUp
  // can match them.
  if (!press.alive()) press = ExecuteEvents::GetEventHandler<IPointerClickHandler>(go);
  data_.pointerPress = press;
  data_.rawPointerPress = go;
  // Looked up separately from the press target, so a drag can go to a different object than the
  // press, such as a list around a button.
  data_.pointerDrag = ExecuteEvents::GetEventHandler<IDragHandler>(go);
  if (data_.pointerDrag.alive())
    ExecuteEvents::Execute<IInitializePotentialDragHandler>(data_.pointerDrag, [this](IInitializePotentialDragHandler& h) {
      h.OnInitializePotentialDrag(data_);
    });
  pressed_ = true;
}

void EventSystem::PointerMove(Vector2 p) {
  if (!pressed_) return;
  data_.delta = p - data_.position;
  data_.position = p;
  data_.pointerCurrentRaycast = Raycast(p);
  if (!data_.pointerDrag.alive()) return;
  // Lengths are compared squared, which needs no root: with a threshold of 10, a move of (6, 8)
  // gives 100 and starts the drag.
  if (!data_.dragging && (p - data_.pressPosition).sqrMagnitude() >= pixelDragThreshold * pixelDragThreshold) {
    ExecuteEvents::Execute<IBeginDragHandler>(data_.pointerDrag, [this](IBeginDragHandler& h) { h.OnBeginDrag(data_); });
    data_.dragging = true;
    // When the drag belongs to another object, the pressed one is released now and loses its
    // click. If both are the same object, a click is still possible after the drag.
    if (!(data_.pointerPress == data_.pointerDrag)) {
      ExecuteEvents::Execute<IPointerUpHandler>(data_.pointerPress, [this](IPointerUpHandler& h) { h.OnPointerUp(data_); });
      data_.eligibleForClick = false;
      data_.pointerPress = {};
    }
  }
  if (data_.dragging && data_.pointerDrag.alive())
    ExecuteEvents::Execute<IDragHandler>(data_.pointerDrag, [this](IDragHandler& h) { h.OnDrag(data_); });
}

Ref<SceneObject> EventSystem::PointerUp(Vector2 p) {
  if (!pressed_) return {};
  data_.delta = p - data_.position;
  data_.position = p;
  RaycastResult hit = Raycast(p);
  data_.pointerCurrentRaycast = hit;
  // Sent to the object that was pressed, even when the pointer is released elsewhere.
  ExecuteEvents::Execute<IPointerUpHandler>(data_.pointerPress, [this](IPointerUpHandler& h) { h.OnPointerUp(data_); });
  Ref<SceneObject> click = ExecuteEvents::GetEventHandler<IPointerClickHandler>(hit.gameObject);
  Ref<SceneObject> clicked;
  // A click needs press and release to resolve to the same handler. Different child graphics may
  // be hit, as long as they lead to the same object.
  if (data_.pointerPress.alive() && data_.pointerPress == click && data_.eligibleForClick) {
    ExecuteEvents::Execute<IPointerClickHandler>(data_.pointerPress, [this](IPointerClickHandler& h) { h.OnPointerClick(data_); });
    clicked = data_.pointerPress;
  }
  if (data_.dragging && data_.pointerDrag.alive())
    ExecuteEvents::Execute<IEndDragHandler>(data_.pointerDrag, [this](IEndDragHandler& h) { h.OnEndDrag(data_); });
  // Cleared after the up, click and end-drag handlers, which still read the targets from data_.
  data_.pointerPress = {};
  data_.pointerDrag = {};
  data_.dragging = false;
  pressed_ = false;
  return clicked;
}

void EventSystem::KeyChar(char16_t unit) {
  if (selected_.alive()) ExecuteEvents::Execute<IKeyCharHandler>(selected_, [unit](IKeyCharHandler& h) { h.OnKeyChar(unit); });
}

void EventSystem::Submit() {
  if (selected_.alive()) ExecuteEvents::Execute<ISubmitHandler>(selected_, [](ISubmitHandler& h) { h.OnSubmit(); });
}

// Screen pixels are taken as world x and y at z = 0, so there is no projection that could miss and
// the result is always true.
bool RectTransformUtility::ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 sp, std::nullptr_t, Vector2& local) {
  Vector3 l = rect.InverseTransformPoint({sp.x, sp.y, 0});
  local = {l.x, l.y};
  return true;
}

bool RectTransformUtility::RectangleContainsScreenPoint(const RectTransform& rect, Vector2 sp, std::nullptr_t) {
  Vector2 local;
  ScreenPointToLocalPointInRectangle(rect, sp, nullptr, local);
  // The test is made in the rectangle's own space, so its rotation and scale are already accounted
  // for by the inverse transform.
  return rect.rect().Contains(local);
}

}  // namespace engine::ui
