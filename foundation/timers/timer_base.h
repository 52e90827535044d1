#pragma once
// Timer services: static facades over one lazily made service component per T, which keeps its
// timers in a keyed priority queue ordered by due time (seconds of scaled game time) and fires
// the due ones each frame.
//
// Unkeyed timers get ids 1, 2, 3 ... per service object. A keyed timer's id is the 32-bit string
// hash of its key minus 2147483647, so keyed ids lie in -4294967295 ... 0; registering under a
// key that is taken replaces that timer (calling its onCanceled).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "engine/delegate.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "foundation/game_launcher_info.h"
#include "foundation/timers/keyed_priority_queue.h"
#include "foundation/timers/updater.h"
#include "base/type_name.h"

namespace Ovix::Util {

// A required argument was null.
class ArgumentNullError : public std::invalid_argument {
 public:
  explicit ArgumentNullError(const std::string& param) : std::invalid_argument("Value cannot be null. (Parameter '" + param + "')") {}
};

// Java's String.hashCode over the UTF-16 code units of the text (31-polynomial, 32-bit wrap).
int32_t TimerKeyHash(std::string_view key);
// The id of a keyed timer: its key's hash, sign-extended, minus 2147483647.
int64_t TimerKeyId(std::string_view key);

// Lateness as single precision, without an out-of-range conversion.
inline float TimerLateness(double seconds) {
  if (seconds > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (seconds < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(seconds);
}

template <class T>
class TimerBase : public engine::Component {
 public:
  using Action = engine::Delegate<void()>;
  using FloatAction = engine::Delegate<void(float)>;
  using Key = std::optional<std::string>;
  using ParentGetter = engine::Delegate<engine::Ref<engine::Transform>(bool)>;

  // The callbacks come first, so that a fire touches the record's first cache lines only.
  struct TimerData {
    FloatAction onTimer1;  // receives the lateness in seconds
    Action onTimer2;
    Action onCanceled;  // only when a registration under the same key replaces this timer
    int64_t id = 0;
    Key key;
    float interval = 0;
    int times = 1;  // 1 once, n > 1 n times, 0 or less without end
  };

 private:
  // A timer's record, shared by its queue node and a fire in progress. The services run on the
  // main thread only, so the count is a plain int; the count sits on the cache line of the
  // first callback.
  struct alignas(64) Record {
    int holds = 1;
    TimerData data;
  };

  // A counted hold on a record.
  class Hold {
   public:
    Hold() = default;
    explicit Hold(TimerData data) : r_(new Record{1, std::move(data)}) {}
    Hold(const Hold& o) noexcept : r_(o.r_) {
      if (r_) ++r_->holds;
    }
    Hold(Hold&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
    Hold& operator=(Hold o) noexcept {
      std::swap(r_, o.r_);
      return *this;
    }
    ~Hold() {
      if (r_ && --r_->holds == 0) delete r_;
    }
    const TimerData* operator->() const { return &r_->data; }
    const TimerData* get() const { return r_ ? &r_->data : nullptr; }
    explicit operator bool() const { return r_ != nullptr; }

   private:
    Record* r_ = nullptr;
  };

  // A queued timer: its record, held also by running callbacks, and what a repeat changes in
  // place (kept in the node, so moving a repeat on touches no record).
  struct Pending {
    Hold data;
    float interval = 0;
    int times = 1;  // fires left: 1 the last, 0 or less without end
    bool stalled = false;
    bool onTimer1 = false;  // which callbacks the record holds
    bool onTimer2 = false;
  };

 public:

  // Raised after every registration, removal and fire.
  engine::Event<void()> onTimerChanged;

  TimerBase() = default;
  TimerBase(const TimerBase&) = delete;
  TimerBase& operator=(const TimerBase&) = delete;

  // ---- Register: keyed forms return nothing, unkeyed forms the new id ----
  // (delay, interval, ...)
  static void Register(const Key& key, float delay, float interval, Action onTimer) { Keyed(key, delay, interval, {}, onTimer, {}, 1); }
  static void Register(const Key& key, float delay, float interval, FloatAction onTimer) { Keyed(key, delay, interval, onTimer, {}, {}, 1); }
  static void Register(const Key& key, float delay, float interval, Action onTimer, Action onCanceled) {
    Keyed(key, delay, interval, {}, onTimer, onCanceled, 1);
  }
  static void Register(const Key& key, float delay, float interval, FloatAction onTimer, Action onCanceled) {
    Keyed(key, delay, interval, onTimer, {}, onCanceled, 1);
  }
  static void Register(const Key& key, float delay, float interval, Action onTimer, int times) { Keyed(key, delay, interval, {}, onTimer, {}, times); }
  static void Register(const Key& key, float delay, float interval, FloatAction onTimer, int times) {
    Keyed(key, delay, interval, onTimer, {}, {}, times);
  }
  static void Register(const Key& key, float delay, float interval, Action onTimer, Action onCanceled, int times) {
    Keyed(key, delay, interval, {}, onTimer, onCanceled, times);
  }
  static void Register(const Key& key, float delay, float interval, FloatAction onTimer, Action onCanceled, int times) {
    Keyed(key, delay, interval, onTimer, {}, onCanceled, times);
  }
  // (timeout, ...): the timeout is both the delay and the interval
  static void Register(const Key& key, float timeout, Action onTimer) { Keyed(key, timeout, timeout, {}, onTimer, {}, 1); }
  static void Register(const Key& key, float timeout, FloatAction onTimer) { Keyed(key, timeout, timeout, onTimer, {}, {}, 1); }
  static void Register(const Key& key, float timeout, Action onTimer, Action onCanceled) { Keyed(key, timeout, timeout, {}, onTimer, onCanceled, 1); }
  static void Register(const Key& key, float timeout, FloatAction onTimer, Action onCanceled) {
    Keyed(key, timeout, timeout, onTimer, {}, onCanceled, 1);
  }
  static void Register(const Key& key, float timeout, Action onTimer, int times) { Keyed(key, timeout, timeout, {}, onTimer, {}, times); }
  static void Register(const Key& key, float timeout, FloatAction onTimer, int times) { Keyed(key, timeout, timeout, onTimer, {}, {}, times); }
  static void Register(const Key& key, float timeout, Action onTimer, Action onCanceled, int times) {
    Keyed(key, timeout, timeout, {}, onTimer, onCanceled, times);
  }
  static void Register(const Key& key, float timeout, FloatAction onTimer, Action onCanceled, int times) {
    Keyed(key, timeout, timeout, onTimer, {}, onCanceled, times);
  }

  static uint64_t Register(float delay, float interval, Action onTimer) { return Unkeyed(delay, interval, {}, onTimer, {}, 1); }
  static uint64_t Register(float delay, float interval, FloatAction onTimer) { return Unkeyed(delay, interval, onTimer, {}, {}, 1); }
  static uint64_t Register(float delay, float interval, Action onTimer, Action onCanceled) { return Unkeyed(delay, interval, {}, onTimer, onCanceled, 1); }
  static uint64_t Register(float delay, float interval, FloatAction onTimer, Action onCanceled) {
    return Unkeyed(delay, interval, onTimer, {}, onCanceled, 1);
  }
  static uint64_t Register(float delay, float interval, Action onTimer, int times) { return Unkeyed(delay, interval, {}, onTimer, {}, times); }
  static uint64_t Register(float delay, float interval, FloatAction onTimer, int times) { return Unkeyed(delay, interval, onTimer, {}, {}, times); }
  static uint64_t Register(float delay, float interval, Action onTimer, Action onCanceled, int times) {
    return Unkeyed(delay, interval, {}, onTimer, onCanceled, times);
  }
  static uint64_t Register(float delay, float interval, FloatAction onTimer, Action onCanceled, int times) {
    return Unkeyed(delay, interval, onTimer, {}, onCanceled, times);
  }
  static uint64_t Register(float timeout, Action onTimer) { return Unkeyed(timeout, timeout, {}, onTimer, {}, 1); }
  static uint64_t Register(float timeout, FloatAction onTimer) { return Unkeyed(timeout, timeout, onTimer, {}, {}, 1); }
  static uint64_t Register(float timeout, Action onTimer, Action onCanceled) { return Unkeyed(timeout, timeout, {}, onTimer, onCanceled, 1); }
  static uint64_t Register(float timeout, FloatAction onTimer, Action onCanceled) { return Unkeyed(timeout, timeout, onTimer, {}, onCanceled, 1); }
  static uint64_t Register(float timeout, Action onTimer, int times) { return Unkeyed(timeout, timeout, {}, onTimer, {}, times); }
  static uint64_t Register(float timeout, FloatAction onTimer, int times) { return Unkeyed(timeout, timeout, onTimer, {}, {}, times); }
  static uint64_t Register(float timeout, Action onTimer, Action onCanceled, int times) {
    return Unkeyed(timeout, timeout, {}, onTimer, onCanceled, times);
  }
  static uint64_t Register(float timeout, FloatAction onTimer, Action onCanceled, int times) {
    return Unkeyed(timeout, timeout, onTimer, {}, onCanceled, times);
  }

  // ---- removal ----
  // Removes the keyed timer without calling its onCanceled; false when there is no service.
  static bool Unregister(const Key& key) {
    if (!key) throw ArgumentNullError("key");
    auto self = s_instance.Get();
    if (!s_instance.alive() || !self) return false;
    return self->UnregisterInternal(TimerKeyId(*key));
  }

  // Removes the unkeyed timer with that id. 0 and ids beyond the signed range are never given
  // to an unkeyed timer, so they never reach a keyed one.
  static bool Unregister(uint64_t id) {
    if (id == 0 || id > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    auto self = s_instance.Get();
    if (!s_instance.alive() || !self) return false;
    return self->UnregisterInternal(static_cast<int64_t>(id));
  }

  // Destroys the service object; pending timers are dropped without any callback.
  static void Unregister() {
    if (auto self = GetInstance().Get()) self->OnRemove();
  }

  // Gives the parent transform for service objects made afterwards (called with InGameUpdate).
  static void SetParentFunc(ParentGetter p_getter) { parent_getter_ = std::move(p_getter); }

  // Scaled game time in seconds.
  float GetCurrentTime() const { return InGameUpdate() ? Updater::AliveTime() : engine::Time::time(); }

  // The per-frame step (the engine calls it while the component is enabled).
  void Update() override {
    if (InGameUpdate() && !GameLauncherInfo::Instance().in_game()) return;
    OnUpdate();
    const double now = GetCurrentTime();
    while (mQueue.Count() > 0) {
      int64_t id = 0;
      double due = 0;
      Pending& head = mQueue.PeekMutable(id, due);
      if (due > now) break;
      // The record, the nodes of the next heads and a record a few fires ahead (its node was
      // asked for earlier) start loading while the queue moves on.
      __builtin_prefetch(head.data.get());
      mQueue.PrefetchNextHead(kNodeLead);
      if (const Pending* soon = mQueue.PeekAhead(kRecordLead)) __builtin_prefetch(soon->data.get());
      const bool call1 = head.onTimer1, call2 = head.onTimer2;
      // Held for the callbacks, which may remove or replace the timer.
      Hold timer;
      if (head.times == 1) {
        timer = std::move(mQueue.Dequeue().data);
      } else {
        // Moved on in place before the callbacks run; the node itself stays where it is.
        const double next = NextDue(head, due, now);
        if (head.times > 1) --head.times;
        Pending* node = &head;
        mQueue.ReplaceHeadPriority(next);
        timer = node->data;
      }
      if (call1) Guard([&] { timer->onTimer1(TimerLateness(now - due)); });
      if (call2) Guard([&] { timer->onTimer2(); });
      if (IsDestroyed()) return;  // a callback destroyed the service: its timers are gone
      if (mQueue.Count() == 0 && enabled()) set_enabled(false);
      OnChanged();
      onTimerChanged.Invoke();
    }
  }

  // How many fires ahead queue nodes and records are asked for.
  static constexpr size_t kNodeLead = 8;
  static constexpr size_t kRecordLead = 4;

  // A repeat whose catch-up in one step would pass this many fires does not keep up.
  static constexpr double kMaxCatchUp = 1e6;

 protected:
  virtual bool InGameUpdate() const { return true; }
  virtual void OnChanged() = 0;
  virtual void OnUpdate() = 0;

  int GetTimers() const { return mQueue.Count(); }

 private:
  static engine::Ref<T> GetInstance() {
    if (!s_instance.alive() && engine::Application::isPlaying()) {
      auto go = engine::SceneObject::Create(base::SimpleTypeName<T>());
      auto instance = go->template AddComponent<T>();
      s_instance = instance;
      if (parent_getter_) {
        auto parent = parent_getter_(static_cast<const TimerBase&>(*instance).InGameUpdate());
        if (auto t = go->transform(); t.alive()) t->SetParent(parent);
      }
    }
    return s_instance;
  }

  static void Keyed(const Key& key, float delay, float interval, FloatAction onTimer1, Action onTimer2, Action onCanceled, int times) {
    if (!key) throw ArgumentNullError("key");
    if (auto self = GetInstance().Get())
      self->RegisterInternal(key, delay, interval, std::move(onTimer1), std::move(onTimer2), std::move(onCanceled), times);
  }

  static uint64_t Unkeyed(float delay, float interval, FloatAction onTimer1, Action onTimer2, Action onCanceled, int times) {
    auto self = GetInstance().Get();
    if (!self) return 0;
    return self->RegisterInternal(std::nullopt, delay, interval, std::move(onTimer1), std::move(onTimer2), std::move(onCanceled), times);
  }

  uint64_t RegisterInternal(const Key& key, float delay, float interval, FloatAction onTimer1, Action onTimer2, Action onCanceled, int times) {
    int64_t id;
    if (key) {
      id = TimerKeyId(*key);
      Pending old;
      if (mQueue.TryGetItem(id, old)) {
        mQueue.RemoveFromQueue(id);
        if (old.data->onCanceled) Guard([&] { old.data->onCanceled(); });
      }
    } else {
      if (mIdGen == std::numeric_limits<int64_t>::max()) throw std::length_error("timer ids exhausted");
      id = ++mIdGen;
    }
    const float due = GetCurrentTime() + delay;
    Hold data(TimerData{std::move(onTimer1), std::move(onTimer2), std::move(onCanceled), id, key, interval, times});
    const bool has1 = static_cast<bool>(data->onTimer1), has2 = static_cast<bool>(data->onTimer2);
    mQueue.Enqueue(id, Pending{std::move(data), interval, times, false, has1, has2}, static_cast<double>(due));
    if (!enabled()) set_enabled(true);
    OnChanged();
    onTimerChanged.Invoke();
    return id < 0 ? 0 : static_cast<uint64_t>(id);
  }

  bool UnregisterInternal(int64_t id) {
    if (!mQueue.RemoveFromQueue(id)) return false;
    if (mQueue.Count() == 0 && enabled()) set_enabled(false);
    OnChanged();
    onTimerChanged.Invoke();
    return true;
  }

  void OnRemove() {
    mQueue.Clear();
    if (auto go = gameObject(); go.alive()) engine::Destroy(go);
    if (s_instance.raw() == static_cast<T*>(this)) s_instance = nullptr;
  }

  template <class F>
  static void Guard(F&& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      engine::Log::Exception(e);
    } catch (...) {
      engine::Log::Exception("unknown exception in a timer callback");
    }
  }

  // Spacing of the clock's single-precision values around t.
  static double ClockResolution(double t) {
    const double m = std::fabs(t);
    if (!(m < static_cast<double>(std::numeric_limits<float>::max()))) return m == m ? std::numeric_limits<double>::infinity() : m;
    const float f = static_cast<float>(m);
    const float up = std::bit_cast<float>(std::bit_cast<uint32_t>(f) + 1u);  // the next float above f
    return static_cast<double>(up) - static_cast<double>(f);
  }

  // The due time after `due`. A repeat that does not move on (its step no wider than the
  // clock's resolution, or more catch-up fires than kMaxCatchUp in this step) fires once per
  // step from then on, with one warning; a finite repeat without interval fires all its times
  // in one step as long as they are few.
  static double NextDue(Pending& p, double due, double now) {
    if (!p.stalled) {
      const double next = due + static_cast<double>(p.interval);
      const double step = next - due;
      const double remaining = p.times > 1 ? static_cast<double>(p.times - 1) : std::numeric_limits<double>::infinity();
      // The quick test (a step wider than 2^-22 of the due time is wider than its float
      // spacing) settles the usual case; the exact spacing is looked up otherwise.
      if ((step > std::fabs(due) * 0x1p-22 && step >= 0x1p-100) || step > ClockResolution(due)) {
        // Fewer than kMaxCatchUp further fires due in this step, or left at all.
        if (now - due < kMaxCatchUp * step || remaining < kMaxCatchUp) return next;
      } else if (remaining < kMaxCatchUp) {
        return next;
      }
      p.stalled = true;
      char interval[32];
      std::snprintf(interval, sizeof interval, "%g", static_cast<double>(p.interval));
      engine::Log::Warning(base::SimpleTypeName<T>() + ": timer " + std::to_string(p.data->id) + " with interval " + interval +
                           " cannot keep up with the clock; it fires once per step from now on");
    }
    return std::nextafter(now, std::numeric_limits<double>::infinity());
  }

  static inline engine::Ref<T> s_instance;
  static inline ParentGetter parent_getter_;

  int64_t mIdGen = 0;
  Collections::KeyedPriorityQueue<int64_t, Pending, double> mQueue;
};

}  // namespace Ovix::Util
