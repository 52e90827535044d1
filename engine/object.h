#pragma once
// Engine objects and the handles through which user code holds them.
//
// Scene objects own their components and children, the scene owns its root objects, and the
// engine owns assets; a `Ref<T>` never owns. Memory is released only at the end of a frame
// (after deferred destruction), and a `Ref` pins the object for the duration of each access,
// so a handle can outlive its object without ever dangling.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace engine {

// Thrown when a handle that was never set is dereferenced.
class NullReferenceError : public std::runtime_error {
 public:
  NullReferenceError() : std::runtime_error("Object reference not set to an instance of an object") {}
};

// Thrown when a handle whose object is gone is dereferenced.
class MissingReferenceError : public std::runtime_error {
 public:
  MissingReferenceError() : std::runtime_error("The object has been destroyed but you are still trying to access it") {}
};

class Object;

namespace detail {
// The parts of an object the frame loop never reads. They are virtual bases, which the
// compiler places at the end of the most derived object, so a component's first cache line
// holds its vtable pointer, its flags and the first fields of its own class. None has a
// constructor of its own (a copy constructor of a derived class may leave them unnamed);
// `Object`'s constructors set what a copy must not share.
struct ObjectSelf : std::enable_shared_from_this<Object> {};
struct ObjectState {
 private:
  friend class engine::Object;
  std::string name_;
  int64_t instance_id_ = 0;
};
}  // namespace detail

class Object : public virtual detail::ObjectSelf, public virtual detail::ObjectState {
 public:
  Object();
  virtual ~Object();
  Object(const Object& other);
  Object& operator=(const Object&) = delete;

  // A component's name is its scene object's name, as in the engine's own model.
  virtual const std::string& name() const { return name_; }
  virtual void set_name(std::string name) { name_ = std::move(name); }
  int64_t GetInstanceID() const { return instance_id_; }
  // True once the engine has destroyed the object (the liveness test then fails).
  bool IsDestroyed() const { return destroyed_; }

 protected:
  void MarkDestroyed() { destroyed_ = true; }
  friend class Engine;
  friend class Bundle;

 private:
  bool destroyed_ = false;
};

template <class T>
class Ref {
 public:
  struct Pin {
    std::shared_ptr<T> p;
    T* operator->() const { return p.get(); }
  };

  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(const std::shared_ptr<T>& p) : ptr_(p), raw_(p.get()), set_(p != nullptr) {}
  explicit Ref(T* p) : Ref(p ? std::static_pointer_cast<T>(p->shared_from_this()) : std::shared_ptr<T>()) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& other) : ptr_(other.weak()), raw_(other.raw()), set_(!other.IsNull()) {}

  // The plain null test: true only for a handle that was never set (or set to null).
  bool IsNull() const { return !set_; }
  // The engine's liveness test: set, memory still there and not destroyed.
  bool alive() const {
    if (!set_) return false;
    auto p = ptr_.lock();
    return p && !p->IsDestroyed();
  }
  explicit operator bool() const { return alive(); }

  // A pinned pointer, or null when the object's memory is gone.
  std::shared_ptr<T> Get() const { return ptr_.lock(); }
  // For objects only the main thread owns (scene objects: the scene, their parents and the
  // end-of-frame graveyard hold them), on that thread: the object without the pin's two
  // atomic operations (null when its memory is gone), and the liveness test without them.
  // The pointer holds for the call it is used in, as the memory goes only at frame end.
  T* GetUnpinned() const { return set_ && !ptr_.expired() ? raw_ : nullptr; }
  bool aliveUnpinned() const {
    T* p = GetUnpinned();
    return p && !p->IsDestroyed();
  }
  // GetUnpinned for a dereference: throws as `->` does.
  T& RefUnpinned() const {
    if (!set_) throw NullReferenceError();
    if (ptr_.expired()) throw MissingReferenceError();
    return *raw_;
  }
  Pin operator->() const { return Pin{Lock()}; }
  T& operator*() const { return *Lock(); }

  template <class U>
  Ref<U> As() const {
    return Ref<U>(std::dynamic_pointer_cast<U>(ptr_.lock()));
  }

  // Identity comparison; a destroyed object still equals itself.
  template <class U>
  bool operator==(const Ref<U>& other) const {
    return static_cast<const void*>(raw_) == static_cast<const void*>(other.raw());
  }
  bool operator==(std::nullptr_t) const { return !set_; }

  const std::weak_ptr<T>& weak() const { return ptr_; }
  T* raw() const { return raw_; }  // identity only; never dereferenced without a lock

 private:
  std::shared_ptr<T> Lock() const {
    if (!set_) throw NullReferenceError();
    auto p = ptr_.lock();
    if (!p) throw MissingReferenceError();
    return p;
  }

  std::weak_ptr<T> ptr_;
  T* raw_ = nullptr;
  bool set_ = false;
};

template <class T>
bool IsAlive(const Ref<T>& r) {
  return r.alive();
}

// A handle to an object from inside one of its own members.
template <class T>
Ref<T> RefTo(T* self) {
  return Ref<T>(self);
}

}  // namespace engine

template <class T>
struct std::hash<engine::Ref<T>> {
  size_t operator()(const engine::Ref<T>& r) const noexcept { return std::hash<const void*>()(r.raw()); }
};
