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
//
// Invoke walks the list in place. A change made while invocations run goes to a copy; the list
// they walk stays alive until the outermost one returns, and so does the event's state when
// the event itself is destroyed by a handler. Not for use from several threads at once.
template <class Sig>
class Event;

template <class... A>
class Event<void(A...)> {
 public:
  using Handler = Delegate<void(A...)>;

  Event() = default;
  Event(const Event& other) {
    if (other.core_ && !other.core_->list.empty()) Core().list = other.core_->list;
  }
  Event& operator=(const Event& other) {
    if (this != &other) {
      std::vector<Handler> copy = other.core_ ? other.core_->list : std::vector<Handler>{};
      Mutable() = std::move(copy);
    }
    return *this;
  }
  Event(Event&& other) noexcept : core_(std::exchange(other.core_, nullptr)) {}
  Event& operator=(Event&& other) noexcept {
    if (this != &other) {
      Release();
      core_ = std::exchange(other.core_, nullptr);
    }
    return *this;
  }
  ~Event() { Release(); }

  void Add(Handler h) {
    if (h) Mutable().push_back(std::move(h));
  }
  bool Remove(const Handler& h) {
    if (!core_) return false;
    for (size_t i = core_->list.size(); i-- > 0;) {
      if (core_->list[i] == h) {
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
    State* state = core_;
    if (!state || state->list.empty()) return;
    if (state->running == 0) [[likely]] {
      Outermost running(state);
      for (const auto& h : state->list) h(args...);
    } else {
      Nested running(state);
      for (const auto& h : state->list) h(args...);
    }
  }
  void operator()(A... args) const { Invoke(args...); }

  bool empty() const { return !core_ || core_->list.empty(); }
  size_t Count() const { return core_ ? core_->list.size() : 0; }
  void Clear() {
    if (core_) Mutable().clear();
  }

 private:
  struct State {
    std::vector<Handler> list;
    int running = 0;        // invocations in progress
    bool fresh = false;     // `list` was copied during them and no invocation walks it yet
    bool dirty = false;     // retired lists or an orphaned state wait for the outermost return
    bool orphaned = false;  // the event is gone; the last invocation frees the state
    std::vector<std::vector<Handler>> retired;  // lists still walked by running invocations
  };

  // Mark an invocation in progress for their scope. The outermost one stores constants only
  // (no count carried from one invocation to the next) and lets go of retired lists; a nested
  // one walks the current list, so a change made after it began copies that list again.
  struct Outermost {
    explicit Outermost(State* s) : state(s) { state->running = 1; }
    ~Outermost() {
      state->running = 0;
      if (state->dirty) [[unlikely]]
        Settle(state);
    }
    Outermost(const Outermost&) = delete;
    Outermost& operator=(const Outermost&) = delete;
    State* state;
  };
  struct Nested {
    explicit Nested(State* s) : state(s) {
      ++state->running;
      state->fresh = false;
    }
    ~Nested() { --state->running; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
    State* state;
  };

  static void Settle(State* s) {
    s->retired.clear();
    s->fresh = false;
    s->dirty = false;
    if (s->orphaned) delete s;
  }

  State& Core() {
    if (!core_) core_ = new State();
    return *core_;
  }
  // The list, ready to change: a list that running invocations walk is kept for them and the
  // change goes to a copy.
  std::vector<Handler>& Mutable() {
    State& s = Core();
    if (s.running > 0 && !s.fresh) {
      std::vector<Handler> copy = s.list;
      s.retired.push_back(std::move(s.list));  // the walked elements stay where they are
      s.list = std::move(copy);
      s.fresh = true;
      s.dirty = true;
    }
    return s.list;
  }
  void Release() {
    if (!core_) return;
    if (core_->running > 0) {
      core_->orphaned = true;
      core_->dirty = true;
    } else {
      delete core_;
    }
    core_ = nullptr;
  }

  State* core_ = nullptr;
};

}  // namespace engine
