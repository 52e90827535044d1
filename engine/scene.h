#pragma once
// Scene objects, components and transforms.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "engine/component_pool.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/routine.h"

namespace engine {

class Component;
class SceneObject;
class Transform;
class Engine;

namespace detail {
// A component's bookkeeping, at the end of the object (see `ObjectState`). A copy starts
// unowned and outside every list: `Component`'s copy constructor resets it.
struct ComponentState {
 private:
  friend class engine::Component;
  friend class engine::Engine;
  friend class engine::SceneObject;
  friend class engine::Transform;
  std::weak_ptr<SceneObject> owner_;
  SceneObject* owner_raw_ = nullptr;
  uint64_t wake_seq_ = 0;                 // order of waking, for the phase lists
  int32_t phase_slot_[3] = {-1, -1, -1};  // index in each phase list, -1 when not there
  std::shared_ptr<Component> (*clone_)(const Component&) = nullptr;
  std::map<std::string, std::function<void(const std::string&)>, std::less<>> messages_;
};
}  // namespace detail

class Component : public Object, public virtual detail::ComponentState {
 public:
  Component() = default;
  Component(const Component& other);
  ~Component() override;

  // Lifecycle callbacks, called by the engine on the main thread.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void FixedUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationQuit() {}

  Ref<SceneObject> gameObject() const;
  Ref<Transform> transform() const;
  // The owner while it lives; null once it is gone.
  SceneObject* owner() const;
  const std::string& name() const override;
  void set_name(std::string name) override;

  template <class T>
  Ref<T> GetComponent() const;
  template <class T>
  Ref<T> GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  Ref<T> GetComponentInParent() const;

  bool enabled() const { return enabled_; }
  void set_enabled(bool value);
  // Enabled, owner active in the hierarchy, and awake.
  bool isActiveAndEnabled() const;

  // Routines run on this component and stop when it is destroyed.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(const RoutineHandle& handle);
  void StopAllRoutines();

  // Calls `fn` after `seconds` of scaled time, unless cancelled or this component is destroyed.
  void Invoke(std::function<void()> fn, float seconds);
  void CancelInvoke();
  bool IsInvoking() const;

  // Methods reachable by name with one string argument (scene-object messages).
  void BindMessage(std::string method, std::function<void(const std::string&)> handler);
  bool HandleMessage(const std::string& method, const std::string& arg);

  bool awoken() const { return awoken_; }
  const std::type_info& type() const { return typeid(*this); }

  // Lets `Instantiate` copy this component as a T, and lets the frame loop skip the per-frame
  // callbacks T does not override (set by AddComponent and the template registry).
  template <class T>
  void MarkCopyableAs() {
    if constexpr (std::is_copy_constructible_v<T>)
      clone_ = [](const Component& src) -> std::shared_ptr<Component> {
        return std::allocate_shared<T>(ComponentAllocator<T>{}, static_cast<const T&>(src));
      };
    phases_ = 0;
    // A callback T does not override is still the base's; one it hides from us counts as overridden.
    if constexpr (!requires { &T::Update; } || !std::is_same_v<decltype(&T::Update), void (Component::*)()>)
      phases_ |= kUpdatePhase;
    if constexpr (!requires { &T::LateUpdate; } || !std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>)
      phases_ |= kLatePhase;
    if constexpr (!requires { &T::FixedUpdate; } || !std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>)
      phases_ |= kFixedPhase;
    lifecycle_ = !std::is_same_v<decltype(&T::Awake), void (Component::*)()> ||
                 !std::is_same_v<decltype(&T::OnEnable), void (Component::*)()> ||
                 !std::is_same_v<decltype(&T::Start), void (Component::*)()> ||
                 !std::is_same_v<decltype(&T::OnDisable), void (Component::*)()>;
  }

 protected:
  friend class SceneObject;
  friend class Engine;
  friend class Transform;

 private:
  // The flags the engine keeps, right after the vtable pointer and `Object`'s own flag.
  bool enabled_ : 1 = true;
  bool awoken_ : 1 = false;
  bool started_ : 1 = false;
  bool start_queued_ : 1 = false;
  bool enabled_called_ : 1 = false;  // OnEnable ran without a matching OnDisable
  bool in_update_list_ : 1 = false;
  bool in_active_tree_ : 1 = false;  // the owner is active in the hierarchy (kept by the engine)
  bool has_routines_ : 1 = false;    // a routine was started since its routines were last stopped
  static constexpr uint8_t kUpdatePhase = 1, kLatePhase = 2, kFixedPhase = 4;
  uint8_t phases_ : 3 = kUpdatePhase | kLatePhase | kFixedPhase;
  // Overrides Awake, OnEnable, Start or OnDisable. One that overrides none of them, has no
  // per-frame callback and runs no routine has nothing to do when its object wakes or sleeps:
  // once awake, the activation walks pass it by (the flags they would set matter only for
  // callbacks and routines).
  bool lifecycle_ : 1 = true;
};

class Transform : public Component {
 public:
  Transform() = default;
  Transform(const Transform& other);

  // How many live transform access lists hold this transform (main thread only; a copy starts
  // free). Reading, moving, re-parenting or destroying a held transform first calls the hook,
  // which completes the unfinished jobs over those lists.
  struct JobHolds {
    int count = 0;
    JobHolds() = default;
    JobHolds(const JobHolds&) {}
    JobHolds& operator=(const JobHolds&) { return *this; }
  };
  JobHolds job_holds;
  static inline void (*job_fence_hook)(const Transform&) = nullptr;
  void JobFence() const {
    if (job_holds.count != 0 && job_fence_hook) job_fence_hook(*this);
  }

  Ref<Transform> parent() const;
  // worldPositionStays keeps the world position (local rotation and scale are kept as they are).
  void SetParent(const Ref<Transform>& parent, bool worldPositionStays = true);
  int childCount() const { return static_cast<int>(children_.size()); }
  Ref<Transform> GetChild(int index) const;
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();
  // Finds a descendant by a "a/b/c" path of names, inactive ones included.
  Ref<Transform> Find(std::string_view path) const;
  Ref<Transform> root() const;
  bool IsChildOf(const Transform& other) const;

  virtual Vector3 localPosition() const {
    JobFence();
    return local_position_;
  }
  virtual void SetLocalPosition(Vector3 p) {
    JobFence();
    local_position_ = p;
  }
  Vector3 position() const;
  void SetPosition(Vector3 world);
  // Euler angles are kept exactly as given.
  Vector3 localEulerAngles() const { return local_euler_; }
  void SetLocalEulerAngles(Vector3 e) { local_euler_ = e; }
  Quaternion localRotation() const { return Quaternion::Euler(local_euler_); }
  // Zero euler angles: the rotation is exactly the identity.
  bool IsUnrotated() const { return local_euler_.x == 0 && local_euler_.y == 0 && local_euler_.z == 0; }
  Quaternion rotation() const;
  Vector3 localScale() const { return local_scale_; }
  void SetLocalScale(Vector3 s) { local_scale_ = s; }
  Vector3 lossyScale() const;
  Vector3 TransformPoint(Vector3 local) const;
  Vector3 InverseTransformPoint(Vector3 world) const;

  const std::vector<std::shared_ptr<SceneObject>>& children() const { return children_; }

 private:
  friend class SceneObject;
  friend class Engine;
  Vector3 local_position_;
  Vector3 local_euler_;
  Vector3 local_scale_ = Vector3::one();
  std::weak_ptr<Transform> parent_;
  Transform* parent_raw_ = nullptr;
  std::vector<std::shared_ptr<SceneObject>> children_;
};

class RectTransform : public Transform {
 public:
  enum class Axis { Horizontal = 0, Vertical = 1 };

  Vector2 anchorMin() const { return anchor_min_; }
  Vector2 anchorMax() const { return anchor_max_; }
  Vector2 pivot() const { return pivot_; }
  Vector2 anchoredPosition() const { return anchored_position_; }
  Vector2 sizeDelta() const { return size_delta_; }
  void SetAnchorMin(Vector2 v) { anchor_min_ = v; }
  void SetAnchorMax(Vector2 v) { anchor_max_ = v; }
  void SetPivot(Vector2 v) { pivot_ = v; }
  void SetAnchoredPosition(Vector2 v) { anchored_position_ = v; }
  void SetSizeDelta(Vector2 v) { size_delta_ = v; }
  Vector2 offsetMin() const;
  Vector2 offsetMax() const;
  void SetOffsetMin(Vector2 v);
  void SetOffsetMax(Vector2 v);
  void SetSizeWithCurrentAnchors(Axis axis, float size);

  // The rectangle in local coordinates (origin at the pivot).
  Rect rect() const;
  Vector3 localPosition() const override;
  void SetLocalPosition(Vector3 p) override;

 private:
  Vector2 ParentSize() const;
  Rect ParentRect() const;
  Vector2 anchor_min_{0.5f, 0.5f};
  Vector2 anchor_max_{0.5f, 0.5f};
  Vector2 pivot_{0.5f, 0.5f};
  Vector2 anchored_position_;
  Vector2 size_delta_{100, 100};
};

class SceneObject : public Object {
 public:
  // Creates an active object at the scene root; `rect` gives it a rectangle transform.
  static Ref<SceneObject> Create(std::string name = "New Game Object", bool rect = false);
  // The first active object with that name, or null.
  static Ref<SceneObject> Find(std::string_view name);

  SceneObject();
  ~SceneObject() override;

  template <class T, class... Args>
  Ref<T> AddComponent(Args&&... args) {
    auto c = std::allocate_shared<T>(ComponentAllocator<T>{}, std::forward<Args>(args)...);
    c->template MarkCopyableAs<T>();
    Attach(c);
    return Ref<T>(c);
  }
  // Adds a component made elsewhere (the template registry uses it).
  Ref<Component> AddComponentInstance(std::shared_ptr<Component> c);

  template <class T>
  Ref<T> GetComponent() const {
    for (const auto& c : components_)
      if (auto t = std::dynamic_pointer_cast<T>(c); t && !c->IsDestroyed()) return Ref<T>(t);
    return {};
  }
  template <class T>
  std::vector<Ref<T>> GetComponents() const {
    std::vector<Ref<T>> out;
    for (const auto& c : components_)
      if (auto t = std::dynamic_pointer_cast<T>(c); t && !c->IsDestroyed()) out.push_back(Ref<T>(t));
    return out;
  }
  template <class T>
  Ref<T> GetComponentInChildren(bool includeInactive = false) const {
    Ref<T> found;
    Walk(includeInactive, [&](const SceneObject& o) {
      if (!found.IsNull()) return;
      found = o.GetComponent<T>();
    });
    return found;
  }
  template <class T>
  std::vector<Ref<T>> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<Ref<T>> out;
    Walk(includeInactive, [&](const SceneObject& o) {
      auto v = o.GetComponents<T>();
      out.insert(out.end(), v.begin(), v.end());
    });
    return out;
  }
  template <class T>
  Ref<T> GetComponentInParent() const;

  const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

  Ref<Transform> transform() const;
  Transform& transformRef() const {
    if (!transform_) throw NullReferenceError();
    return *transform_;
  }

  bool activeSelf() const { return active_self_; }
  bool activeInHierarchy() const;
  void SetActive(bool active);

  int layer() const { return layer_; }
  void set_layer(int layer) { layer_ = layer; }
  bool persistent() const { return persistent_; }

  // Calls the named message handler of every component of this object.
  void SendMessage(const std::string& method, const std::string& arg = "");

  // Visits this object and its descendants, depth first (inactive ones only when asked).
  void Walk(bool includeInactive, const std::function<void(const SceneObject&)>& fn) const;

 private:
  friend class Engine;
  friend class Transform;
  friend class Component;
  void Attach(std::shared_ptr<Component> c);
  bool ParentActiveInHierarchy() const;

  std::vector<std::shared_ptr<Component>> components_;
  Transform* transform_ = nullptr;
  bool active_self_ = true;
  bool persistent_ = false;
  bool destroy_queued_ = false;
  int layer_ = 0;
};

template <class T>
Ref<T> Component::GetComponent() const {
  if (auto* o = owner()) return o->GetComponent<T>();
  return {};
}

template <class T>
Ref<T> Component::GetComponentInChildren(bool includeInactive) const {
  if (auto* o = owner()) return o->GetComponentInChildren<T>(includeInactive);
  return {};
}

template <class T>
Ref<T> SceneObject::GetComponentInParent() const {
  for (const Transform* t = transform_; t; t = t->parent_raw_) {
    if (auto* o = t->owner(); o && o->activeInHierarchy()) {
      if (auto found = o->GetComponent<T>(); !found.IsNull()) return found;
    }
  }
  return {};
}

template <class T>
Ref<T> Component::GetComponentInParent() const {
  if (auto* o = owner()) return o->GetComponentInParent<T>();
  return {};
}

}  // namespace engine
