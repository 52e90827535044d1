#pragma once
// Routines: C++20 coroutines owned by a component and resumed by the frame loop.
//
//   Routine Boot() { co_await EndOfFrame{}; co_await WaitSeconds{2}; co_await Child(); }
//
// Starting one runs it at once up to its first wait. A routine that throws is logged and ends.
//
// GCC 12 destroys some temporaries of a co_await expression twice (a lambda written inside it,
// an aggregate around one, or one made a routine's std::function argument). Name it first:
//   engine::WaitUntil loaded{[request] { return request->isDone(); }};
//   co_await loaded;
// Awaiting the engine's waits with plain values (NextFrame{}, WaitSeconds{2}) or a routine
// call on plain values or strings (co_await Child(name)) is safe as written.
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace engine {

class Component;
struct RoutineState;

// Something the main thread completes once (a web request's end, ...). A routine waiting on it
// leaves the frame's routine list and comes back to its place when it fires, so it resumes in
// the frame and order a look on every frame would have resumed it in, and costs the frames
// before nothing. Main thread only.
class RoutineEvent {
 public:
  RoutineEvent() = default;
  RoutineEvent(const RoutineEvent&) = delete;
  RoutineEvent& operator=(const RoutineEvent&) = delete;
  bool fired() const { return fired_; }
  // Marks it fired and puts its parked routines back; nothing once fired.
  void Fire();
  // Asks the cache for the list of its waiters, ahead of a Fire soon after.
  void PrefetchWaiters() const {
    if (!waiters_.empty()) __builtin_prefetch(waiters_.data());
  }

 private:
  friend class Engine;
  bool fired_ = false;
  std::vector<std::weak_ptr<RoutineState>> waiters_;  // parked on it (some perhaps gone)
};

// What a suspended routine waits for.
struct RoutineWait {
  enum class Kind { None, NextFrame, EndOfFrame, ScaledUntil, RealUntil, Predicate, Child, Event };
  Kind kind = Kind::None;
  double until = 0;       // ScaledUntil / RealUntil; Event: the game time of the next look
  int64_t frame = 0;      // the frame the wait began in
  std::function<bool()> predicate;
  std::shared_ptr<RoutineState> child;
  // Event: resumes on the first routine pass after the wait began in which the event has
  // fired. `look`, when set, runs on the routine's turn of the passes from game time `until`
  // on while the event has not fired, and gives the time of its next look.
  std::shared_ptr<RoutineEvent> event;
  std::function<double()> look;
};

// Waits on an event: the routine is parked until it fires (see RoutineWait::event, look).
// With `look`, the first look is due at `firstLook` (game time; -infinity: the next pass).
RoutineWait EventWait(std::shared_ptr<RoutineEvent> event, std::function<double()> look = {},
                      double firstLook = std::numeric_limits<double>::infinity());

class Routine {
 public:
  struct promise_type {
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { exception = std::current_exception(); }

    RoutineWait wait;
    std::exception_ptr exception;
    RoutineState* state = nullptr;  // set while the engine runs it

    // Frames come from slot pools by size: routines that start and end in bursts (one per web
    // request, ...) cost the allocator little.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(o.handle_) { o.handle_ = nullptr; }
  Routine& operator=(Routine&& o) noexcept;
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine();

  Handle Release() {
    Handle h = handle_;
    handle_ = nullptr;
    return h;
  }
  explicit operator bool() const { return static_cast<bool>(handle_); }

  // Awaiting a routine starts it on the same owner and waits until it ends.
  struct ChildAwaiter;
  ChildAwaiter operator co_await() &&;

 private:
  Handle handle_ = nullptr;
};

struct Routine::ChildAwaiter {
  Routine child;
  std::shared_ptr<RoutineState> started;
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Handle parent);
  void await_resume() const noexcept {}
};

inline Routine::ChildAwaiter Routine::operator co_await() && { return ChildAwaiter{std::move(*this), nullptr}; }

// The engine's record of a started routine.
struct RoutineState {
  Routine::Handle handle = nullptr;
  std::weak_ptr<Component> owner;
  Component* owner_raw = nullptr;  // valid while `owner` has not expired
  uint64_t id = 0;
  bool done = false;
  bool running = false;
  bool stop_requested = false;
  bool parked = false;  // waiting on an event, off the frame's routine list
  bool listed = true;   // has a place in the frame's routine list
  size_t parked_at = 0;
};

class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::shared_ptr<RoutineState> s) : state_(s), set_(s != nullptr) {}
  bool IsNull() const { return !set_; }
  bool running() const {
    auto s = state_.lock();
    return s && !s->done;
  }
  std::shared_ptr<RoutineState> state() const { return state_.lock(); }
  bool operator==(const RoutineHandle& o) const { return !state_.owner_before(o.state_) && !o.state_.owner_before(state_); }

 private:
  std::weak_ptr<RoutineState> state_;
  bool set_ = false;
};

namespace detail {
template <class F>
struct WaitAwaiter {
  F fill;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) { fill(h.promise().wait); }
  void await_resume() const noexcept {}
};
}  // namespace detail

// Resumes on the next frame's routine pass.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

// Resumes at the end of the current frame (after the canvas rebuild).
struct EndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

// Resumes once `seconds` of scaled game time have passed.
struct WaitSeconds {
  float seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

// Resumes once `seconds` of real (unscaled) time have passed.
struct WaitRealSeconds {
  float seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

// Resumes on the first routine pass in which the predicate holds (checked once per frame).
struct WaitUntil {
  explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
  std::function<bool()> predicate;
  bool await_ready() const { return predicate && predicate(); }
  void await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

// Resumes on the first routine pass after the event has fired (at once if it already has);
// parked off the frame's routine list until then.
struct WaitEvent {
  explicit WaitEvent(std::shared_ptr<RoutineEvent> e) : event(std::move(e)) {}
  std::shared_ptr<RoutineEvent> event;
  bool await_ready() const noexcept { return !event || event->fired(); }
  void await_suspend(Routine::Handle h) { h.promise().wait = EventWait(event); }
  void await_resume() const noexcept {}
};

}  // namespace engine
