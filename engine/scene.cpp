/*
 * Implements the scene tree: named objects that own components, the transforms that link the
 * objects together, and the rectangle layout built on top of them. A parentless object is owned by
 * the engine's root list and any other by its parent's child list. Links upwards are a weak
 * pointer paired with a raw one, and the raw one is followed only while the weak one has not
 * expired. Changes to attachment, activity, enabling or parenting update the tree first and then
 * notify the engine singleton, which also keeps the routines and delayed calls. World positions
 * are computed on demand by recursing through the parents, and rectangle transforms join in by
 * overriding the virtual local position.
 */
#include "engine/scene.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/log.h"

namespace engine {

// ---- Component ----

Component::Component(const Component& other) : Object(other), enabled_(other.enabled_), phases_(other.phases_), lifecycle_(other.lifecycle_) {
  // The state base may have been copied from `other` (by an implicit copy constructor):
  // a copy keeps only the way to copy it again.
  owner_.reset();
  // The awake, started and queued flags are absent from the initializer list, so they take their
  // defaults and the copy begins as a component that has never woken.
  owner_raw_ = nullptr;
  wake_seq_ = 0;
  // A copied index would refer to the original's entry in a phase list.
  for (auto& slot : phase_slot_) slot = -1;
  // The state is a virtual base, so the most derived class constructs it. A handwritten copy
  // constructor such as Transform's default-constructs it, leaving this pointer null unless it is
  // copied here.
  clone_ = other.clone_;
  // Handlers may have captured the original component, so the copy must bind its own.
  messages_.clear();
}

Component::~Component() = default;

// The weak pointer only answers whether the object still exists. The returned raw pointer keeps
// nothing alive, so don't store it.
SceneObject* Component::owner() const {
  if (owner_.expired()) return nullptr;
  return owner_raw_;
}

const std::string& Component::name() const {
  if (auto* o = owner()) return o->name();
  return Object::name();
}

void Component::set_name(std::string name) {
  if (auto* o = owner()) o->set_name(std::move(name));
  else Object::set_name(std::move(name));
}

Ref<SceneObject> Component::gameObject() const { return Ref<SceneObject>(owner_.lock()); }

Ref<Transform> Component::transform() const {
  if (auto* o = owner()) return o->transform();
  return {};
}

void Component::set_enabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  // Before waking, only the flag changes; the engine hears of switches on awake, undestroyed
  // components alone.
  if (awoken_ && !IsDestroyed()) Engine::Get().OnComponentEnabled(*this, value);
}

bool Component::isActiveAndEnabled() const {
  auto* o = owner();
  return enabled_ && awoken_ && !IsDestroyed() && o && o->activeInHierarchy();
}

RoutineHandle Component::StartRoutine(Routine routine) { return Engine::Get().StartRoutine(*this, std::move(routine)); }

void Component::StopRoutine(const RoutineHandle& handle) {
  if (auto s = handle.state()) {
    // A handle to another component's routine is ignored, as is one without state.
    if (s->owner.lock().get() == this) Engine::Get().StopRoutine(s);
  }
}

void Component::StopAllRoutines() { Engine::Get().StopRoutinesOf(this); }

void Component::Invoke(std::function<void()> fn, float seconds) { Engine::Get().AddInvoke(*this, std::move(fn), seconds); }
void Component::CancelInvoke() { Engine::Get().CancelInvokesOf(this); }
bool Component::IsInvoking() const { return Engine::Get().HasInvokes(this); }

void Component::BindMessage(std::string method, std::function<void(const std::string&)> handler) {
  // Binding a name again replaces its earlier handler.
  messages_[std::move(method)] = std::move(handler);
}

bool Component::HandleMessage(const std::string& method, const std::string& arg) {
  auto it = messages_.find(method);
  if (it == messages_.end()) return false;
  auto handler = it->second;  // a handler may rebind itself
  handler(arg);
  return true;
}

// ---- Transform ----

Transform::Transform(const Transform& other)
    : Component(other), local_position_(other.local_position_), local_euler_(other.local_euler_), local_scale_(other.local_scale_) {}

Ref<Transform> Transform::parent() const { return Ref<Transform>(parent_.lock()); }

Ref<Transform> Transform::GetChild(int index) const {
  if (index < 0 || index >= childCount()) throw std::out_of_range("Transform child out of bounds");
  return children_[static_cast<size_t>(index)]->transform();
}

namespace {
// Returns the live list that owns the object, either the parent's children or the engine's roots.
// The const is cast away so that callers can reorder that list in place.
std::vector<std::shared_ptr<SceneObject>>& SiblingList(Transform& t, SceneObject& self) {
  (void)self;
  if (auto p = t.parent().Get()) return const_cast<std::vector<std::shared_ptr<SceneObject>>&>(p->children());
  return const_cast<std::vector<std::shared_ptr<SceneObject>>&>(Engine::Get().roots());
}
}  // namespace

int Transform::GetSiblingIndex() const {
  auto* self = owner();
  if (!self) return 0;
  auto& list = SiblingList(const_cast<Transform&>(*this), *self);
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == self) return static_cast<int>(i);
  // Zero also stands for "no owner" or "not listed", so it does not prove that the object comes
  // first.
  return 0;
}

void Transform::SetSiblingIndex(int index) {
  auto* self = owner();
  if (!self) return;
  auto& list = SiblingList(*this, *self);
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == self; });
  if (it == list.end()) return;
  // Holds the object while no list owns it; erasing could otherwise drop the last reference.
  auto keep = *it;
  list.erase(it);
  // The index counts positions after removal: moving A to 1 in [A, B, C] leaves [B, C], then gives
  // [B, A, C]. Negative values go to the front and large ones to the end.
  size_t pos = index < 0 ? 0 : std::min(static_cast<size_t>(index), list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(pos), keep);
}

// Relies on the clamp in SetSiblingIndex, which turns any index beyond the list into its end.
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

// Descends one name at a time and takes the first undestroyed match at each level, without
// backtracking. For "a/b" with two children named "a", only the first is searched for "b". An
// empty path returns this transform.
Ref<Transform> Transform::Find(std::string_view path) const {
  const Transform* cur = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    const Transform* next = nullptr;
    for (const auto& child : cur->children_) {
      if (!child->IsDestroyed() && child->name() == part) {
        next = child->transform_;
        break;
      }
    }
    if (!next) return {};
    cur = next;
  }
  return Ref<Transform>(const_cast<Transform*>(cur));
}

Ref<Transform> Transform::root() const {
  const Transform* t = this;
  while (t->parent_raw_ && !t->parent_.expired()) t = t->parent_raw_;
  return Ref<Transform>(const_cast<Transform*>(t));
}

// The walk starts at this transform, so it counts as its own child. SetParent depends on that to
// refuse both itself and its descendants, which would close a loop in the tree.
bool Transform::IsChildOf(const Transform& other) const {
  for (const Transform* t = this; t; t = t->parent_.expired() ? nullptr : t->parent_raw_)
    if (t == &other) return true;
  return false;
}

void Transform::SetParent(const Ref<Transform>& newParent, bool worldPositionStays) {
  JobFence();
  SceneObject* self = owner();
  if (!self) return;
  auto target = newParent.Get();
  if (target && (target->IsDestroyed() || target->IsChildOf(*this))) {
    Log::Error("Cannot set the parent of a transform to itself or to one of its children");
    return;
  }
  Transform* current = parent_.expired() ? nullptr : parent_raw_;
  if (target.get() == current) return;
  // World position and activity must be read before relinking, because both depend on the old
  // parents.
  Vector3 world = worldPositionStays ? position() : Vector3{};
  bool wasActive = self->activeInHierarchy();
  Engine& engine = Engine::Get();
  // Move the owning pointer from the old sibling list to the new one. It is looked for from
  // the end: what was moved or made last is there (a pooled object's round trip is constant
  // time however many siblings it has).
  auto& from = current ? current->children_ : engine.roots_;
  std::shared_ptr<SceneObject> keep;
  auto it = std::find_if(from.rbegin(), from.rend(), [&](const auto& p) { return p.get() == self; });
  if (it != from.rend()) {
    keep = std::move(*it);
    // A reverse iterator's base is one element further on, so stepping once first makes it name
    // the matched element. That slot is already empty, its pointer having moved to `keep`.
    from.erase(std::next(it).base());
  } else {
    // The object was not in the expected list, so ownership is taken from the object itself.
    keep = std::static_pointer_cast<SceneObject>(self->shared_from_this());
  }
  if (target) {
    target->children_.push_back(std::move(keep));
    parent_ = target;
    parent_raw_ = target.get();
  } else {
    parent_.reset();
    parent_raw_ = nullptr;
    engine.AddRoot(std::move(keep));
  }
  engine.ActivityChanged();
  // Runs after relinking so that the world point is converted through the new parent.
  if (worldPositionStays) SetPosition(world);
  bool isActive = self->activeInHierarchy();
  // Callbacks are due only if the move changed the effective state, for example from an active
  // parent to an inactive one.
  if (wasActive != isActive) {
    if (isActive) engine.OnActivated(*self);
    else engine.OnDeactivated(*self);
  }
}

Quaternion Transform::rotation() const {
  Quaternion q = localRotation();
  // Each ancestor multiplies from the left, so the innermost rotation applies first.
  for (const Transform* p = parent_.expired() ? nullptr : parent_raw_; p; p = p->parent_.expired() ? nullptr : p->parent_raw_)
    q = p->localRotation() * q;
  return q;
}

// Multiplies the scales axis by axis up the tree and ignores rotations, so it is only approximate
// when a rotated child sits under an unevenly scaled parent.
Vector3 Transform::lossyScale() const {
  Vector3 s = local_scale_;
  for (const Transform* p = parent_.expired() ? nullptr : parent_raw_; p; p = p->parent_.expired() ? nullptr : p->parent_raw_)
    s = Vector3::Scale(s, p->local_scale_);
  return s;
}

// Applies scale, rotation and offset in that order, then passes the result up. Unrotated at x = 10
// with scale 2, local x = 1 becomes 12 in the parent's space.
Vector3 Transform::TransformPoint(Vector3 local) const {
  Vector3 scaled = Vector3::Scale(local_scale_, local);
  // No rotation: the identity quaternion would give the same point, without the sines.
  Vector3 p = localPosition() + (IsUnrotated() ? scaled : localRotation() * scaled);
  if (!parent_.expired() && parent_raw_) return parent_raw_->TransformPoint(p);
  return p;
}

// Undoes TransformPoint from the outermost parent inwards, with the steps reversed: 12 minus
// offset 10 is 2, divided by scale 2 is 1. Every scale axis must be nonzero.
Vector3 Transform::InverseTransformPoint(Vector3 world) const {
  Vector3 p = world;
  if (!parent_.expired() && parent_raw_) p = parent_raw_->InverseTransformPoint(world);
  Vector3 d = p - localPosition();
  Vector3 q = IsUnrotated() ? d : localRotation().Inverse() * d;
  return {q.x / local_scale_.x, q.y / local_scale_.y, q.z / local_scale_.z};
}

Vector3 Transform::position() const {
  JobFence();
  // The local position is already in the parent's space, so this transform's own scale and
  // rotation play no part.
  if (!parent_.expired() && parent_raw_) return parent_raw_->TransformPoint(localPosition());
  return localPosition();
}

void Transform::SetPosition(Vector3 world) {
  JobFence();
  if (!parent_.expired() && parent_raw_) SetLocalPosition(parent_raw_->InverseTransformPoint(world));
  else SetLocalPosition(world);
}

// ---- RectTransform ----

Rect RectTransform::ParentRect() const {
  // The parent's rectangle depends in turn on its own parent, so this recurses up to the first
  // ancestor that has no rectangle parent.
  if (auto p = parent().Get())
    if (auto* rp = dynamic_cast<RectTransform*>(p.get())) return rp->rect();
  return {};
}

Vector2 RectTransform::ParentSize() const { return ParentRect().size(); }

// The size is the anchored share of the parent plus the size delta. With parent width 200, anchors
// 0.25 to 0.75 and delta 20, the width is 120; pivot 0.5 then puts the left edge at -60.
Rect RectTransform::rect() const {
  Vector2 ps = ParentSize();
  float w = ps.x * (anchor_max_.x - anchor_min_.x) + size_delta_.x;
  float h = ps.y * (anchor_max_.y - anchor_min_.y) + size_delta_.y;
  return {-pivot_.x * w, -pivot_.y * h, w, h};
}

// The pivot picks a point between the anchors, and the anchored position is measured from there.
// In a parent spanning -100 to 100, both anchors at 1 and an anchored x of -10 give -100 + 200 -
// 10 = 90.
Vector3 RectTransform::localPosition() const {
  Rect pr = ParentRect();
  float ax = anchor_min_.x + (anchor_max_.x - anchor_min_.x) * pivot_.x;
  float ay = anchor_min_.y + (anchor_max_.y - anchor_min_.y) * pivot_.y;
  Vector3 base = Transform::localPosition();
  return {pr.x + pr.width * ax + anchored_position_.x, pr.y + pr.height * ay + anchored_position_.y, base.z};
}

void RectTransform::SetLocalPosition(Vector3 p) {
  Rect pr = ParentRect();
  float ax = anchor_min_.x + (anchor_max_.x - anchor_min_.x) * pivot_.x;
  float ay = anchor_min_.y + (anchor_max_.y - anchor_min_.y) * pivot_.y;
  anchored_position_ = {p.x - (pr.x + pr.width * ax), p.y - (pr.y + pr.height * ay)};
  // Only z lives in the base class; x and y are derived from the anchors on every read.
  Transform::SetLocalPosition({0, 0, p.z});
}

Vector2 RectTransform::offsetMin() const {
  return anchored_position_ - Vector2::Scale(size_delta_, pivot_);
}

Vector2 RectTransform::offsetMax() const {
  return anchored_position_ + Vector2::Scale(size_delta_, Vector2{1 - pivot_.x, 1 - pivot_.y});
}

// Moves the lower corner and leaves the upper one fixed. With size 100, pivot 0.5 and anchored
// position 0, changing -50 to -30 makes the size 80 and the position 10, so the upper offset stays
// 50.
void RectTransform::SetOffsetMin(Vector2 v) {
  Vector2 offset = v - offsetMin();
  size_delta_ = size_delta_ - offset;
  anchored_position_ = anchored_position_ + Vector2::Scale(offset, Vector2{1 - pivot_.x, 1 - pivot_.y});
}

void RectTransform::SetOffsetMax(Vector2 v) {
  Vector2 offset = v - offsetMax();
  size_delta_ = size_delta_ + offset;
  // Shifting by the pivot's share keeps the lower corner where it was while the size grows.
  anchored_position_ = anchored_position_ + Vector2::Scale(offset, pivot_);
}

// Solves the size formula of rect() for the delta: a width of 120 under a 200 wide parent with
// anchors 0.25 to 0.75 needs 20.
void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
  Vector2 ps = ParentSize();
  if (axis == Axis::Horizontal) size_delta_.x = size - ps.x * (anchor_max_.x - anchor_min_.x);
  else size_delta_.y = size - ps.y * (anchor_max_.y - anchor_min_.y);
}

// ---- SceneObject ----

SceneObject::SceneObject() = default;
SceneObject::~SceneObject() = default;

Ref<SceneObject> SceneObject::Create(std::string name, bool rect) {
  auto obj = std::make_shared<SceneObject>();
  obj->set_name(std::move(name));
  Engine::Get().AddRoot(obj);
  if (rect) obj->AddComponent<RectTransform>();
  else obj->AddComponent<Transform>();
  return Ref<SceneObject>(obj);
}

Ref<SceneObject> SceneObject::Find(std::string_view name) {
  Ref<SceneObject> found;
  for (const auto& root : Engine::Get().roots()) {
    if (root->IsDestroyed() || !root->activeSelf()) continue;
    root->Walk(false, [&](const SceneObject& o) {
      // Walk cannot stop early, so later matches are skipped by checking that nothing was found
      // yet.
      if (found.IsNull() && o.name() == name) found = Ref<SceneObject>(const_cast<SceneObject*>(&o));
    });
    if (!found.IsNull()) break;
  }
  return found;
}

void SceneObject::Attach(std::shared_ptr<Component> c) {
  // Requires this object to be held by a shared pointer already, so components cannot be attached
  // inside its constructor.
  c->owner_ = std::static_pointer_cast<SceneObject>(shared_from_this());
  c->owner_raw_ = this;
  if (auto* t = dynamic_cast<Transform*>(c.get())) {
    // Thrown before the component is listed, so the object keeps its first transform. Rectangle
    // transforms count as transforms here.
    if (transform_) throw std::logic_error("a scene object has one transform");
    transform_ = t;
  }
  components_.push_back(c);
  // Comes last so that the engine sees a component that is listed and knows its owner.
  Engine::Get().OnComponentAttached(*this, *c);
}

Ref<Component> SceneObject::AddComponentInstance(std::shared_ptr<Component> c) {
  Attach(c);
  return Ref<Component>(c);
}

Ref<Transform> SceneObject::transform() const {
  if (!transform_) return {};
  return Ref<Transform>(transform_);
}

// Leaves out this object's own flag, which lets SetActive ask whether flipping that flag has any
// effect. An object without a parent counts as having active ones.
bool SceneObject::ParentActiveInHierarchy() const {
  const Transform* t = transform_;
  while (t && t->parent_raw_ && !t->parent_.expired()) {
    t = t->parent_raw_;
    auto* o = t->owner();
    if (!o || !o->active_self_) return false;
  }
  return true;
}

bool SceneObject::activeInHierarchy() const { return active_self_ && ParentActiveInHierarchy(); }

void SceneObject::SetActive(bool active) {
  if (active_self_ == active || IsDestroyed()) return;
  const bool parentActive = ParentActiveInHierarchy();
  active_self_ = active;
  Engine& engine = Engine::Get();
  engine.ActivityChanged();
  if (!parentActive) return;  // inactive in the hierarchy before and after
  if (active) engine.OnActivated(*this);
  else engine.OnDeactivated(*this);
}

void SceneObject::SendMessage(const std::string& method, const std::string& arg) {
  bool handled = false;
  // A handler may add components, which would invalidate iteration over the member; the copy also
  // keeps each component alive during its call.
  auto snapshot = components_;
  for (const auto& c : snapshot) {
    if (c->IsDestroyed()) continue;
    try {
      // The call stands left of `||` so that it always runs; the other way round, the first
      // receiver would silence the rest.
      handled = c->HandleMessage(method, arg) || handled;
    } catch (const std::exception& e) {
      // A handler that threw was still a receiver, so the missing receiver error must not follow.
      handled = true;
      Log::Exception(e);
    }
  }
  if (!handled) Log::Error("SendMessage " + method + " has no receiver!");
}

void SceneObject::Walk(bool includeInactive, const std::function<void(const SceneObject&)>& fn) const {
  // A destroyed object hides its whole subtree, as does an inactive one unless inactive objects
  // were asked for.
  if (IsDestroyed()) return;
  if (!includeInactive && !active_self_) return;
  fn(*this);
  if (!transform_) return;
  // Copied after the visit, so children that `fn` adds to this object are included, while changes
  // made deeper in the walk cannot disturb this loop.
  auto children = transform_->children_;
  for (const auto& child : children) child->Walk(includeInactive, fn);
}

}  // namespace engine
