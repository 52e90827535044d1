/*
 * Coroutine frames are taken from pools by size class, and each co_await here leaves a RoutineWait
 * record in the awaiting promise, stamped with the current frame. The frame, time and predicate
 * waits only describe what is awaited; the engine decides from the record when to resume. Awaiting
 * a Routine starts it as a child under the parent's owner, while firing an event hands its parked
 * routines back to the engine. A Routine owns its coroutine handle until Release gives it away.
 */
#include "engine/routine.h"

#include <array>
#include <new>

#include "engine/component_pool.h"
#include "engine/engine.h"

namespace engine {
namespace {

constexpr std::size_t kFrameClass = 64;
constexpr std::size_t kFrameClasses = 32;  // frames up to 2 KiB; larger ones go to the heap

// One pool per size class, made at once and never destroyed: frames may outlive static
// destruction.
detail::SlotPool* FramePool(std::size_t size) {
  static const auto* pools = [] {
    auto* p = new std::array<detail::SlotPool*, kFrameClasses>();
    for (std::size_t i = 0; i < kFrameClasses; ++i) (*p)[i] = new detail::SlotPool((i + 1) * kFrameClass, alignof(std::max_align_t));
    return p;
  }();
  if (!detail::kPooledComponents || size == 0 || size > kFrameClass * kFrameClasses) return nullptr;
  // Rounds up to a multiple of 64: sizes 1 to 64 use pool 0, 65 uses pool 1 with its 128-byte
  // slots, and 2048 uses pool 31.
  return (*pools)[(size - 1) / kFrameClass];
}

}  // namespace

void* Routine::promise_type::operator new(std::size_t size) {
  if (auto* pool = FramePool(size)) return pool->Allocate();
  return ::operator new(size);
}

void Routine::promise_type::operator delete(void* p, std::size_t size) noexcept {
  // The size must lead to the same pool as in operator new, so FramePool has to answer alike for
  // both calls.
  if (auto* pool = FramePool(size)) return pool->Free(p);
  ::operator delete(p, size);
}

Routine& Routine::operator=(Routine&& o) noexcept {
  if (this != &o) {
    if (handle_) handle_.destroy();
    handle_ = o.handle_;
    o.handle_ = nullptr;
  }
  return *this;
}

Routine::~Routine() {
  if (handle_) handle_.destroy();
}

bool Routine::ChildAwaiter::await_suspend(Handle parent) {
  auto& engine = Engine::Get();
  RoutineState* ps = parent.promise().state;
  std::weak_ptr<Component> owner = ps ? ps->owner : std::weak_ptr<Component>();
  auto h = child.Release();
  if (!h) return false;
  started = engine.StartRoutineState(owner, h);
  // A child that ended in its first run leaves nothing to wait for; returning false resumes the
  // parent at once, with no wait recorded.
  if (started->done) return false;
  parent.promise().wait = RoutineWait{RoutineWait::Kind::Child, 0, engine.frameCount(), {}, started, nullptr, {}};
  return true;
}

void RoutineEvent::Fire() {
  if (fired_) return;
  fired_ = true;
  if (waiters_.empty()) return;
  // The list is moved out first, so the loop does not walk waiters_ itself while it calls into the
  // engine.
  auto waiters = std::move(waiters_);
  waiters_.clear();
  for (const auto& w : waiters) {
    auto s = w.lock();
    if (!s || !s->parked) continue;
    auto& engine = Engine::Get();
    engine.Unpark(s);
    engine.Relist(s);
  }
}

RoutineWait EventWait(std::shared_ptr<RoutineEvent> event, std::function<double()> look, double firstLook) {
  RoutineWait w;
  w.kind = RoutineWait::Kind::Event;
  w.frame = Engine::Get().frameCount();
  w.event = std::move(event);
  w.until = firstLook;
  w.look = std::move(look);
  return w;
}

void NextFrame::await_suspend(Routine::Handle h) {
  h.promise().wait = RoutineWait{RoutineWait::Kind::NextFrame, 0, Engine::Get().frameCount(), {}, nullptr, nullptr, {}};
}

void EndOfFrame::await_suspend(Routine::Handle h) {
  h.promise().wait = RoutineWait{RoutineWait::Kind::EndOfFrame, 0, Engine::Get().frameCount(), {}, nullptr, nullptr, {}};
}

void WaitSeconds::await_suspend(Routine::Handle h) {
  auto& e = Engine::Get();
  // The deadline is fixed here: begun at game time 3, WaitSeconds{2} waits until 5.
  h.promise().wait = RoutineWait{RoutineWait::Kind::ScaledUntil, e.time() + seconds, e.frameCount(), {}, nullptr, nullptr, {}};
}

void WaitRealSeconds::await_suspend(Routine::Handle h) {
  auto& e = Engine::Get();
  h.promise().wait = RoutineWait{RoutineWait::Kind::RealUntil, e.realtimeSinceStartup() + seconds, e.frameCount(), {}, nullptr, nullptr, {}};
}

void WaitUntil::await_suspend(Routine::Handle h) {
  h.promise().wait = RoutineWait{RoutineWait::Kind::Predicate, 0, Engine::Get().frameCount(), predicate, nullptr, nullptr, {}};
}

}  // namespace engine
