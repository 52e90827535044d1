#pragma once
// Comparable callbacks and ordered multicast events.
//
// A delegate made from an object and a member function equals another made from the same
// object and function; one made from a function pointer equals one of the same pointer; one
// made from a lambda or other callable equals only itself and its copies. A delegate bound to
// an engine object holds it weakly and does nothing once the object's memory is gone.
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/object.h"

namespace engine {

namespace detail {
inline uint64_t NextDelegateId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace detail

template <class Sig>
class Delegate;

template <class R, class... A>
class Delegate<R(A...)> {
 public:
  using Signature = R(A...);
  Delegate() = default;
  Delegate(std::nullptr_t) {}

  // Any callable: equal only to itself and its copies.
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, Delegate> && std::is_invocable_r_v<R, F&, A...> &&
             !std::is_pointer_v<std::decay_t<F>> && !std::is_same_v<std::decay_t<F>, std::nullptr_t>)
  Delegate(F&& f) : fn_(std::forward<F>(f)), id_(detail::NextDelegateId()) {}

  // A plain function: equal to any delegate of the same function.
  Delegate(R (*f)(A...)) : fn_(f) {
    if (f) StoreMethod(f);
  }

  // A member of an engine object, held weakly.
  template <class T, class M>
  static Delegate Bind(const Ref<T>& target, M T::*method) {
    Delegate d;
    std::weak_ptr<T> weak = target.weak();
    d.fn_ = [weak, method](A... args) -> R {
      if (auto p = weak.lock()) return std::invoke(method, *p, std::forward<A>(args)...);
      if constexpr (!std::is_void_v<R>) return R{};
    };
    d.target_ = target.raw();
    d.StoreMethod(method);
    return d;
  }

  // A member of an object whose lifetime the caller guarantees.
  template <class T, class M>
  static Delegate Bind(T* target, M T::*method) {
    Delegate d;
    d.fn_ = [target, method](A... args) -> R { return std::invoke(method, *target, std::forward<A>(args)...); };
    d.target_ = target;
    d.StoreMethod(method);
    return d;
  }

  explicit operator bool() const { return static_cast<bool>(fn_); }
  bool operator==(std::nullptr_t) const { return !fn_; }

  R operator()(A... args) const { return fn_(std::forward<A>(args)...); }
  R Invoke(A... args) const { return fn_(std::forward<A>(args)...); }

  bool operator==(const Delegate& other) const {
    if (!fn_ || !other.fn_) return !fn_ && !other.fn_;
    if (id_ != 0 || other.id_ != 0) return id_ == other.id_;
    return target_ == other.target_ && method_ == other.method_;
  }

  const void* target() const { return target_; }

 private:
  template <class M>
  void StoreMethod(const M& m) {
    static_assert(sizeof(M) <= sizeof(method_), "member pointer too large");
    method_.fill(0);
    std::memcpy(method_.data(), &m, sizeof(M));
  }

  std::function<R(A...)> fn_;
  const void* target_ = nullptr;
  std::array<unsigned char, 2 * sizeof(void*)> method_{};
  uint64_t id_ = 0;
};

// Ordered multicast event: Add appends, Remove takes out the last equal entry, Invoke runs a
// snapshot in order of addition; an exception from one entry ends that invocation.
template <class Sig>
class Event;

template <class... A>
class Event<void(A...)> {
 public:
  using Handler = Delegate<void(A...)>;

  void Add(Handler h) {
    if (h) Mutable().push_back(std::move(h));
  }
  bool Remove(const Handler& h) {
    if (!handlers_) return false;
    for (size_t i = handlers_->size(); i-- > 0;) {
      if ((*handlers_)[i] == h) {
        auto& list = Mutable();
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
    }
    return false;
  }
  Event& operator+=(Handler h) {
    Add(std::move(h));
    return *this;
  }
  Event& operator-=(const Handler& h) {
    Remove(h);
    return *this;
  }

  // Runs the handlers present when the call began; changes made meanwhile apply next time.
  void Invoke(A... args) const {
    if (!handlers_ || handlers_->empty()) return;
    std::shared_ptr<const std::vector<Handler>> snapshot = handlers_;
    for (const auto& h : *snapshot) h(args...);
  }
  void operator()(A... args) const { Invoke(args...); }

  bool empty() const { return !handlers_ || handlers_->empty(); }
  size_t Count() const { return handlers_ ? handlers_->size() : 0; }
  void Clear() { handlers_.reset(); }

 private:
  // Copy on write: a running invocation keeps its own snapshot alive.
  std::vector<Handler>& Mutable() {
    if (!handlers_) handlers_ = std::make_shared<std::vector<Handler>>();
    else if (handlers_.use_count() > 1) handlers_ = std::make_shared<std::vector<Handler>>(*handlers_);
    return *handlers_;
  }
  std::shared_ptr<std::vector<Handler>> handlers_;
};

}  // namespace engine
