/*
 * Drives a whole frame for the one engine instance and owns the scene's roots, routines, delayed
 * calls, hooks and posted messages. Tick advances the clocks, delivers messages and pending Start
 * calls, then runs the fixed, update, routine, invoke and late phases before queued destruction.
 * Callbacks may change the lists being walked, so walks use snapshots, a length taken at the
 * start, or slots that are nulled and tidied later. Destroyed objects move to a graveyard and are
 * freed after the update and start lists have dropped their raw pointers, so that order must hold.
 */
#include "engine/engine.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <system_error>

#include "engine/clock.h"
#include "engine/component_pool.h"
#include "engine/log.h"

namespace engine {
namespace {

// The pointer is built on first use and is null until Create or Reset fills it. It is returned by
// reference so that both can replace the instance in place.
std::unique_ptr<Engine>& Instance() {
  static std::unique_ptr<Engine> instance;
  return instance;
}

// Logs whatever the callback throws and returns normally, so one failing callback does not cut
// short the walk or the frame that called it.
template <class F>
void Guarded(F&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    Log::Exception(e);
  } catch (...) {
    Log::Exception("unknown exception");
  }
}

// Leaves out the component's own enabled flag, which callers test themselves. The owner is checked
// for null first, because a component may have none.
bool Active(const Component& c) {
  auto* o = c.owner();
  return o && !c.IsDestroyed() && o->activeInHierarchy();
}

}  // namespace

// Makes the engine on the first call and seeds its generator from the clock. Later calls return
// the same instance and leave its random state as it is.
Engine& Engine::Create() {
  auto& inst = Instance();
  if (!inst) {
    inst.reset(new Engine());
    inst->random_.seed(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    current_ = inst.get();
  }
  return *inst;
}

void Engine::Reset(AppSettings settings) {
  auto& inst = Instance();
  // Runs while `current_` still names the old engine, so the disable and destroy callbacks work
  // against the engine their objects belong to.
  if (inst) inst->ClearAll(true);
  current_ = nullptr;  // what the old engine's destruction reaches is the new one
  // unique_ptr::reset stores the new pointer before it deletes the old object, so a Create call
  // made from the old engine's destructor finds the new instance and does not build a third.
  inst.reset(new Engine());
  current_ = inst.get();
  inst->settings_ = std::move(settings);
  uint32_t seed = inst->settings_.randomSeed;
  // A seed of 0 means "take one from the clock"; another value gives a repeatable sequence.
  if (seed == 0) seed = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  inst->random_.seed(seed);
}

Engine::~Engine() {
  // The test keeps the destructor from clearing a pointer that already names another engine.
  if (current_ == this) current_ = nullptr;
  ClearAll(false);
}

void Engine::ClearAll(bool destroyObjects) {
  // A reset destroys every object the ordinary way, so components get their disable and
  // destroy callbacks (a few rounds, in case a callback makes new objects). At process exit
  // other static state may already be gone, so nothing runs then.
  for (int round = 0; destroyObjects && round < 4 && !roots_.empty(); ++round) {
    // A copy, because DestroyNow erases from `roots_` while this loop runs. A callback may also
    // destroy a root further on, hence the check in the loop.
    auto roots = roots_;
    for (const auto& r : roots)
      if (!r->IsDestroyed()) DestroyNow(r.get());
    ProcessDestroyQueue();
  }
  // Parked routines go back to their places first, so frames are freed in start order.
  for (auto& p : parked_) {
    p.state->parked = false;
    // A routine parked during a pass stays in `routines_` until the pass ends and is still marked
    // listed; pushing it again would enter it twice.
    if (!p.state->listed) routines_.push_back(std::move(p.state));
  }
  parked_.clear();
  std::sort(routines_.begin(), routines_.end(), [](const auto& a, const auto& b) { return a->id < b->id; });
  for (auto& s : routines_) {
    // Destroying a coroutine that is not suspended is undefined behaviour, so a frame that is
    // running now is left alone and its state is just marked done.
    if (s->handle && !s->running) {
      s->handle.destroy();
      s->handle = nullptr;
    }
    s->done = true;
  }
  routines_.clear();
  invokes_.clear();
  update_list_.clear();
  for (auto& list : phases_) list = PhaseList{};
  start_queue_.clear();
  // The roots move to a local first, so destructors that look at `roots_` while the objects are
  // freed see an empty list and not one half cleared.
  auto roots = std::move(roots_);
  roots_.clear();
  roots.clear();
  kept_.clear();
  graveyard_.clear();
}

// Without an installed source this is the sum of the unscaled deltas, so it stands still within a
// frame.
double Engine::realtimeSinceStartup() const {
  if (real_time_source_) return real_time_source_();
  return unscaled_time_;
}

void Engine::AddRoot(std::shared_ptr<SceneObject> obj) { roots_.push_back(std::move(obj)); }

void Engine::DontDestroyOnLoad(SceneObject& obj) {
  // Only root objects can be kept; the engine keeps the whole root of the given object.
  SceneObject* root = &obj;
  // An object without a transform, or whose root transform has no owner, is marked itself.
  if (auto t = obj.transform().Get()) {
    if (auto r = t->root().Get())
      if (auto* o = r->owner()) root = o;
  }
  root->persistent_ = true;
}

void Engine::LoadEmptyScene() {
  // Destroying a root erases it from `roots_`, so the loop goes over a copy.
  auto roots = roots_;
  for (const auto& r : roots)
    if (!r->persistent_ && !r->IsDestroyed()) DestroyImmediate(r.get());
}

// ---- lifecycle ----

void Engine::OnComponentAttached(SceneObject& obj, Component& c) {
  // The component stays un-awoken here. WakeTree calls this method again for it when the object
  // becomes active, which is how Awake is put off until then.
  if (!obj.activeInHierarchy()) return;
  c.in_active_tree_ = true;
  // Set before Awake runs, so a wake of the same tree started from inside that callback does not
  // call Awake again.
  c.awoken_ = true;
  if (!c.in_update_list_) {
    update_list_.push_back(&c);
    // The growing number records wake order; TidyPhase sorts by it, so a component that is
    // switched off and on gets its old place back.
    c.wake_seq_ = ++wake_seq_;
    c.in_update_list_ = true;
  }
  Guarded([&] { c.Awake(); });
  // Everything is tested again because Awake may have disabled the component, deactivated its
  // object or already caused OnEnable. `enabled_called_` keeps OnEnable and OnDisable in pairs.
  if (c.enabled_ && Active(c) && !c.enabled_called_) {
    c.enabled_called_ = true;
    Guarded([&] { c.OnEnable(); });
    if (!c.started_ && !c.start_queued_) {
      c.start_queued_ = true;
      start_queue_.push_back(&c);
    }
  }
}

// Holds the list of components a wake or sleep walk will visit, taken before its callbacks run.
// The destructor resets the counts but keeps the capacity, so later walks at the same depth seldom
// allocate.
struct Engine::WalkSnapshot {
  Engine& e;
  WalkBuffers& b;
  // `b` is chosen with the depth before the increment. While the depth is above zero,
  // ProcessDestroyQueue keeps the graveyard, so the raw pointers collected here stay valid.
  explicit WalkSnapshot(Engine& engine) : e(engine), b(Level(engine)) { ++e.walk_depth_; }
  ~WalkSnapshot() {
    b.objects_used = 0;
    b.components_used = 0;
    --e.walk_depth_;
  }
  WalkSnapshot(const WalkSnapshot&) = delete;
  WalkSnapshot& operator=(const WalkSnapshot&) = delete;
  // Picks the buffers for the current nesting depth. The first walk uses index 0; a walk started
  // from one of its callbacks has depth 1 and adds a second set. The sets sit behind unique_ptr,
  // so growing the vector does not move one in use.
  static WalkBuffers& Level(Engine& engine) {
    if (engine.walk_depth_ == engine.walk_buffers_.size()) engine.walk_buffers_.push_back(std::make_unique<WalkBuffers>());
    return *engine.walk_buffers_[engine.walk_depth_];
  }
  // The object and those of its descendants that are active themselves (below one that is),
  // in walk order, each with the end of its run of components: those with something to run
  // (see `Component::lifecycle_`); an object with none has no entry. Depth first with a stack
  // of sibling ranges; the buffers only grow and are written by index.
  void Collect(SceneObject& root) {
    // The buffers' state in locals (stores through the buffers cannot change them).
    Component** comps = b.components.data();
    size_t compsCap = b.components.size(), used = b.components_used;
    WalkBuffers::Entry* objs = b.objects.data();
    size_t objsCap = b.objects.size(), objsUsed = b.objects_used;
    WalkBuffers::Range* ranges = b.ranges.data();
    size_t rangesCap = b.ranges.size(), depth = 0;
    const std::shared_ptr<SceneObject>* next = nullptr;
    const std::shared_ptr<SceneObject>* end = nullptr;
    SceneObject* obj = &root;
    while (obj) {
      const auto& components = obj->components_;
      // Room for the object's full component count is made up front, so the loop below writes
      // without checks. An empty buffer that needs 3 grows to 32; with 30 of 32 used and 5 more to
      // come it grows to 64.
      if (used + components.size() > compsCap) {
        b.components.resize(std::max(used + components.size(), std::max<size_t>(32, 2 * compsCap)));
        comps = b.components.data();
        compsCap = b.components.size();
      }
      const size_t first = used;
      // An awoken component with no lifecycle, phase or routine flag has nothing for the walk to
      // call. One not yet awoken is taken regardless, since waking still has to set it up.
      for (const auto& c : components)
        if (c->lifecycle_ || c->phases_ || c->has_routines_ || !c->awoken_) comps[used++] = c.get();
      if (used != first) {
        if (objsUsed == objsCap) {
          b.objects.resize(std::max<size_t>(16, 2 * objsCap));
          objs = b.objects.data();
          objsCap = b.objects.size();
        }
        // Just the end index is stored; a run begins where the entry before it ended. Objects with
        // 2 and 3 collected components get the ends 2 and 5, so their runs are 0 to 1 and 2 to 4.
        objs[objsUsed++] = {obj, used};
      }
      if (obj->transform_ && !obj->transform_->children_.empty()) {
        // The innermost range lives in `next`/`end`; the stack holds the ones around it.
        if (next != end) {
          if (depth == rangesCap) {
            b.ranges.resize(std::max<size_t>(8, 2 * rangesCap));
            ranges = b.ranges.data();
            rangesCap = b.ranges.size();
          }
          ranges[depth++] = {next, end};
        }
        // Children go before the remaining siblings. With root children A and B, and C below A,
        // picking A leaves B in the range; B is pushed, C is visited, then the pop brings B back.
        // The order is root, A, C, B.
        const auto& children = obj->transform_->children_;
        next = children.data();
        end = next + children.size();
      }
      // The next one: the first live, active-self child left in the innermost range.
      obj = nullptr;
      for (;;) {
        while (next != end) {
          SceneObject* child = (next++)->get();
          if (!child->IsDestroyed() && child->active_self_) {
            obj = child;
            break;
          }
        }
        if (obj || depth == 0) break;
        --depth;
        next = ranges[depth].next;
        end = ranges[depth].end;
      }
    }
    b.components_used = used;
    b.objects_used = objsUsed;
  }
  // Calls `fn(object, component)` over the collected components whose object is still in the
  // hierarchy state the walk was started for (`active`). Until something changes activity
  // every collected object is; after a change each is checked again, once per change.
  template <class Fn>
  void Run(bool active, Fn&& fn) {
    // While the epoch keeps this value the activity tests below are skipped, which is the common
    // case of callbacks that change nothing.
    const uint64_t snapped = e.activity_epoch_;
    // A nested walk uses the next level's buffers, never these: they stay where they are.
    Component* const* comps = b.components.data();
    const WalkBuffers::Entry* objs = b.objects.data();
    const size_t count = b.objects_used;
    size_t i = 0;
    for (size_t k = 0; k < count; ++k) {
      SceneObject& obj = *objs[k].object;
      const size_t end = objs[k].components_end;
      uint64_t checkedAt = snapped;
      bool matches = true;
      for (; i < end; ++i) {
        Component* c = comps[i];
        // A callback earlier in the walk may have destroyed it. The memory can still be read
        // because the graveyard holds it.
        if (c->IsDestroyed()) continue;
        if (e.activity_epoch_ != snapped) {
          // The answer is kept per object. If the epoch goes from 7 to 8, the object's next
          // component works out `matches` again and the following ones reuse it until the epoch
          // reaches 9.
          if (checkedAt != e.activity_epoch_) {
            checkedAt = e.activity_epoch_;
            matches = !obj.IsDestroyed() && obj.activeInHierarchy() == active;
          }
          if (!matches) continue;
        }
        fn(obj, *c);
      }
    }
  }
};

// `knownActive` is the epoch at which the caller knew the object to be active. If it is still
// current, the look up the hierarchy is skipped; an older number merely forces that check.
void Engine::WakeTree(SceneObject& obj, uint64_t knownActive) {
  if (obj.IsDestroyed() || !obj.active_self_) return;
  if (knownActive != activity_epoch_ && !obj.activeInHierarchy()) return;
  // A callback may deactivate, move or destroy what the walk has not reached yet: the walk
  // goes over what was there when it started, and calls only what is still active then.
  WalkSnapshot snapshot(*this);
  snapshot.Collect(obj);
  snapshot.Run(true, [this](SceneObject& o, Component& c) {
    c.in_active_tree_ = true;
    SyncRunnable(c);
    // Components that have not awoken go through the attach path, which runs Awake, OnEnable and
    // the Start queueing together. The others need just the OnEnable that matches their last
    // OnDisable.
    if (!c.awoken_) {
      OnComponentAttached(o, c);
    } else if (c.enabled_ && !c.enabled_called_) {
      c.enabled_called_ = true;
      Guarded([&] { c.OnEnable(); });
      if (!c.started_ && !c.start_queued_) {
        c.start_queued_ = true;
        start_queue_.push_back(&c);
      }
    }
  });
}

// Collect does not test the root's own active flag, which matters here because that object has
// usually just been switched off. Descendants that were inactive themselves are skipped, as they
// were asleep before. `started_` stays set, so a later wake calls OnEnable again but not Start.
void Engine::SleepTree(SceneObject& obj, uint64_t knownInactive) {
  if (obj.IsDestroyed()) return;
  if (knownInactive != activity_epoch_ && obj.activeInHierarchy()) return;
  // As in WakeTree: what a callback re-activated or moved to an active parent stays awake.
  WalkSnapshot snapshot(*this);
  snapshot.Collect(obj);
  snapshot.Run(false, [this](SceneObject&, Component& c) {
    c.in_active_tree_ = false;
    SyncRunnable(c);
    if (c.enabled_called_) {
      c.enabled_called_ = false;
      Guarded([&] { c.OnDisable(); });
    }
    // Routines stop when the object goes inactive, whether or not the component was enabled.
    // Disabling a component alone, in OnComponentEnabled, leaves its routines running.
    if (c.has_routines_) StopRoutinesOf(&c);
  });
}

void Engine::OnActivated(SceneObject& obj) { WakeTree(obj, activity_epoch_); }
void Engine::OnDeactivated(SceneObject& obj) { SleepTree(obj, activity_epoch_); }

void Engine::OnComponentEnabled(Component& c, bool enabled) {
  SyncRunnable(c);
  // On an inactive object no callback runs now; WakeTree reads `enabled_` when the object wakes.
  if (!Active(c)) return;
  if (enabled && !c.enabled_called_) {
    c.enabled_called_ = true;
    Guarded([&] { c.OnEnable(); });
    if (!c.started_ && !c.start_queued_) {
      c.start_queued_ = true;
      start_queue_.push_back(&c);
    }
  } else if (!enabled && c.enabled_called_) {
    c.enabled_called_ = false;
    Guarded([&] { c.OnDisable(); });
  }
}

// ---- frame loop ----

void Engine::Tick(float unscaledDelta) { Tick(unscaledDelta * time_scale_, unscaledDelta); }

// Takes both deltas separately, so a caller can advance game time and unscaled time by unrelated
// amounts. `time_` drives invokes, scaled waits and the looks of parked routines.
void Engine::Tick(float scaledDelta, float unscaledDelta) {
  ++frame_count_;
  delta_time_ = scaledDelta;
  unscaled_delta_ = unscaledDelta;
  time_ += scaledDelta;
  unscaled_time_ += unscaledDelta;

  DrainMessages();
  RunStarts();

  fixed_accumulator_ += scaledDelta;
  // A step of zero or less falls back to 0.02, since the loop below makes progress only by
  // subtracting a positive step.
  float fixed = settings_.fixedDeltaTime > 0 ? settings_.fixedDeltaTime : 0.02f;
  int steps = 0;
  in_fixed_step_ = true;
  // Time that does not fill a step is carried over. A delta of 0.05 with a step of 0.02 runs two
  // steps and leaves about 0.01 for the next frame.
  while (fixed_accumulator_ >= fixed && steps < 10) {
    RunPhase<2>();
    fixed_accumulator_ -= fixed;
    ++steps;
  }
  in_fixed_step_ = false;
  // Drops the backlog after a long frame. A delta of 1 second at 0.02 owes 50 steps; ten run and
  // the rest is forgotten, so slow frames do not pile up more work.
  if (steps == 10) fixed_accumulator_ = 0;

  RunPhase<0>();
  RunRoutines(false);
  RunInvokes();
  RunPhase<1>();
  RunFrameHooks(FramePhase::CanvasRebuild);
  RunRoutines(true);
  // Comes after the late phase and the end-of-frame routines, so an object passed to Destroy
  // during Update can still take part in the rest of the frame. The hooks that follow see the
  // scene without it.
  ProcessDestroyQueue();
  RunFrameHooks(FramePhase::EndOfFrame);
}

void Engine::RunFrameHooks(FramePhase phase) {
  // Hooks added meanwhile run in this walk too.
  ++hooks_running_;
  // Goes by index and reads the size each time, because a hook may add others and make the vector
  // reallocate.
  for (size_t i = 0; i < hooks_.size(); ++i) {
    const HookSlot& slot = hooks_[i];
    if (slot.phase != phase || slot.removed || slot.waiting) continue;
    // The function lives in a heap-allocated Hook, so it stays in place while it runs even if
    // `hooks_` reallocates.
    Guarded(slot.hook->fn);
  }
  // Removed slots are erased when the outermost walk ends; erasing earlier would shift the indexes
  // of a walk still running.
  if (--hooks_running_ == 0 && hooks_removed_) {
    hooks_removed_ = false;
    std::erase_if(hooks_, [](const HookSlot& h) { return h.removed; });
  }
}

void Engine::RunStarts() {
  // A Start call may activate components that queue their own, and these run in the next round of
  // the same frame. After 16 rounds the remainder waits for the next tick, so an endless chain
  // cannot hang the frame.
  for (int round = 0; round < 16 && !start_queue_.empty(); ++round) {
    auto queue = std::move(start_queue_);
    start_queue_.clear();
    for (Component* c : queue) {
      if (c->IsDestroyed()) continue;
      c->start_queued_ = false;
      // A component that is disabled or inactive by now leaves the queue with `start_queued_`
      // cleared, so its next OnEnable can queue it again.
      if (c->started_ || !c->enabled_ || !Active(*c)) continue;
      // Set before the call, so toggling the component inside Start does not queue a second Start.
      c->started_ = true;
      SyncRunnable(*c);
      Guarded([&] { c->Start(); });
    }
  }
}

// Brings the component's place in the three phase lists in line with whether it may run. A slot of
// -1 means it is not listed. Bit p of `phases_` selects list p: the value 5 means lists 0 and 2,
// Update and FixedUpdate.
void Engine::SyncPhases(Component& c) {
  const bool runnable = c.started_ && c.enabled_ && c.in_active_tree_ && !c.IsDestroyed();
  for (int p = 0; p < 3; ++p) {
    if (!(c.phases_ & (1u << p))) continue;
    PhaseList& list = phases_[p];
    int32_t& slot = c.phase_slot_[p];
    if (runnable && slot < 0) {
      if (list.items.size() >= static_cast<size_t>(INT32_MAX)) throw std::length_error("too many components");
      slot = static_cast<int32_t>(list.items.size());
      list.items.push_back(&c);
      if (c.wake_seq_ < list.last_seq) list.unsorted = true;  // an earlier waker comes back
      list.last_seq = std::max(list.last_seq, c.wake_seq_);
    } else if (!runnable && slot >= 0) {
      // The entry is nulled, not erased, so a RunPhase walk in progress keeps its indexes and
      // simply skips it.
      list.items[static_cast<size_t>(slot)] = nullptr;
      slot = -1;
      ++list.holes;
    }
  }
}

void Engine::TidyPhase(PhaseList& list, int phase) {
  if (list.holes == 0 && !list.unsorted) {
    list.sorted = list.items.size();
    return;
  }
  // Drop the holes, keeping order, then merge the appended tail into the sorted part.
  auto& items = list.items;
  // Say the wake numbers are 1, 2, 3, 5, all sorted, and 2 leaves and comes back: the list is 1,
  // null, 3, 5, 2. Dropping the hole gives 1, 3, 5, 2 with `keptSorted` 3, and merging the tail
  // gives 1, 2, 3, 5.
  size_t keptSorted = 0, out = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i]) continue;
    if (i < list.sorted) ++keptSorted;
    items[out++] = items[i];
  }
  items.resize(out);
  if (list.unsorted) {
    auto bySeq = [](const Component* a, const Component* b) { return a->wake_seq_ < b->wake_seq_; };
    auto mid = items.begin() + static_cast<std::ptrdiff_t>(keptSorted);
    std::sort(mid, items.end(), bySeq);
    std::inplace_merge(items.begin(), mid, items.end(), bySeq);
  }
  // Entries have moved, so the slots are written again. SyncPhases nulls an entry by its slot, and
  // an old number would silence a different component.
  for (size_t i = 0; i < items.size(); ++i) items[i]->phase_slot_[phase] = static_cast<int32_t>(i);
  list.holes = 0;
  list.unsorted = false;
  list.sorted = items.size();
  list.last_seq = items.empty() ? 0 : items.back()->wake_seq_;
}

template <int kPhase>
void Engine::RunPhase() {
  PhaseList& list = phases_[kPhase];
  // Tidying moves entries, so it waits until no phase is being walked, including when a callback
  // starts a nested run.
  if (running_phases_ == 0) TidyPhase(list, kPhase);
  ++running_phases_;
  // Entries added during the walk wait for the next one. A run reads the entry and the
  // component's first cache line (its vtable pointer and its own first fields).
  const size_t n = list.items.size();
  // Components lie wherever they were made: fetch the line of one a few entries ahead, so its
  // miss overlaps the calls before it.
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(list.items[i + kAhead]);
    // Read through the list afresh for each entry, because a callback may append and reallocate
    // it. Null means the component stopped being runnable since the last tidy.
    Component* c = list.items[i];
    if (!c) continue;
    try {
      if constexpr (kPhase == 0) c->Update();
      else if constexpr (kPhase == 1) c->LateUpdate();
      else c->FixedUpdate();
    } catch (const std::exception& e) {
      Log::Exception(e);
    } catch (...) {
      Log::Exception("unknown exception");
    }
  }
  --running_phases_;
}

void Engine::DrainMessages() {
  // An empty std::deque still allocates: most frames have nothing posted.
  {
    std::lock_guard lock(message_mutex_);
    if (messages_.empty()) return;
  }
  std::deque<Message> batch;
  {
    std::lock_guard lock(message_mutex_);
    // The batch is taken under the lock but run without it, so a handler may post again. What it
    // posts lands in `messages_` and waits for the next drain.
    batch.swap(messages_);
  }
  for (auto& m : batch) {
    if (m.fn) {
      try {
        m.fn();
      } catch (const std::exception& e) {
        Log::Exception(e);
      } catch (...) {
        Log::Exception("unknown exception in a posted closure");
      }
      continue;
    }
    // The name is looked up on delivery, so an object created after the message was posted can
    // still receive it.
    auto target = SceneObject::Find(m.object);
    if (!target) {
      Log::Warning("SendMessage: object " + m.object + " not found!");
      continue;
    }
    target->SendMessage(m.method, m.arg);
  }
}

void Engine::PostMessage(std::string objectName, std::string method, std::string arg) {
  std::lock_guard lock(message_mutex_);
  messages_.push_back({std::move(objectName), std::move(method), std::move(arg), nullptr});
}

void Engine::Post(std::function<void()> fn) {
  // An empty closure must not be queued: DrainMessages reads a message without one as a named
  // message.
  if (!fn) return;
  std::lock_guard lock(message_mutex_);
  messages_.push_back({{}, {}, {}, std::move(fn)});
}

// ---- routines ----

RoutineHandle Engine::StartRoutine(Component& owner, Routine routine) {
  if (!routine) return {};
  // Release hands the frame over to this method, so the refusal below has to destroy it itself.
  auto h = routine.Release();
  if (owner.IsDestroyed() || !Active(owner)) {
    h.destroy();
    Log::Error("Coroutine couldn't be started because the game object '" + (owner.owner() ? owner.owner()->name() : std::string()) +
               "' is inactive!");
    return {};
  }
  auto self = std::static_pointer_cast<Component>(owner.shared_from_this());
  return RoutineHandle(StartRoutineState(self, h));
}

// Runs the routine at once, up to its first suspension, before the caller gets the state. The
// state refers to its owner weakly, so a routine does not keep its component alive.
std::shared_ptr<RoutineState> Engine::StartRoutineState(const std::weak_ptr<Component>& owner, Routine::Handle h) {
  // From a slot pool, as the routine frames: routines often start and end in bursts.
  auto s = std::allocate_shared<RoutineState>(ComponentAllocator<RoutineState>{});
  s->handle = h;
  s->owner = owner;
  s->id = ++routine_ids_;
  h.promise().state = s.get();
  if (auto o = owner.lock()) {
    o->has_routines_ = true;
    s->owner_raw = o.get();
  }
  routines_.push_back(s);
  Resume(s);
  return s;
}

void Engine::Resume(const std::shared_ptr<RoutineState>& s) {
  if (s->done || !s->handle) return;
  auto& promise = s->handle.promise();
  // Clears the wait that has just ended, so what is read after the resume was set by this stretch
  // of the routine.
  promise.wait = RoutineWait{};
  // While this is set, StopRoutine leaves the frame alone and just asks for a stop, which is
  // carried out below once the coroutine has suspended.
  s->running = true;
  s->handle.resume();
  s->running = false;
  bool finished = s->handle.done();
  // The promise, and the exception in it, live inside the frame, so this must come before the
  // frame is destroyed.
  if (finished && promise.exception) {
    try {
      std::rethrow_exception(promise.exception);
    } catch (const std::exception& e) {
      Log::Exception(e);
    } catch (...) {
      Log::Exception("unknown exception in routine");
    }
  }
  if (finished || s->stop_requested) {
    s->handle.destroy();
    s->handle = nullptr;
    s->done = true;
    return;
  }
  if (promise.wait.kind == RoutineWait::Kind::Event) Park(s);
}

void Engine::StopRoutine(const std::shared_ptr<RoutineState>& s) {
  if (!s || s->done) return;
  if (s->running) {
    s->stop_requested = true;
    return;
  }
  // A copy: a parked one may be held by parked_ alone, and `s` may name a list element.
  std::shared_ptr<RoutineState> keep = s;
  if (keep->parked) Unpark(keep);
  // Freeing the frame runs destructors that may stop routines again: it is gone first.
  if (auto h = keep->handle) {
    keep->handle = nullptr;
    h.destroy();
  }
  keep->done = true;
}

void Engine::StopRoutinesOf(const Component* owner) {
  if (!owner->has_routines_) return;
  // Cleared first, so a nested call for the same owner, made from a destructor of a routine being
  // stopped, returns at once.
  const_cast<Component*>(owner)->has_routines_ = false;
  // Parked ones go back to their places, so all stop in start order.
  for (size_t i = 0; i < parked_.size();) {
    RoutineState& p = *parked_[i].state;
    if (p.owner.expired() || p.owner_raw == owner) {
      auto s = parked_[i].state;
      // Unpark moves the last entry into place i, so `i` stays put and that entry is looked at
      // next.
      Unpark(s);
      Relist(s);
    } else {
      ++i;
    }
  }
  // Stopping a routine can run destructors that change `routines_`, hence the index and the copied
  // pointer instead of iterators.
  for (size_t i = 0; i < routines_.size(); ++i) {
    auto s = routines_[i];
    if (s->done) continue;
    auto o = s->owner.lock();
    if (!o || o.get() == owner) StopRoutine(s);
  }
}

void Engine::Park(const std::shared_ptr<RoutineState>& s) {
  if (s->done || s->parked || !s->handle) return;
  const RoutineWait& w = s->handle.promise().wait;
  // An event that has already fired will not wake a new waiter. The routine stays in the list, and
  // a later pass finds it ready.
  if (w.kind != RoutineWait::Kind::Event || !w.event || w.event->fired()) return;
  bool known = false;
  // One sweep drops waiters whose routine is gone and finds out whether this one is registered. If
  // neither pointer orders before the other, they share the same ownership, so no lock() is
  // needed.
  std::erase_if(w.event->waiters_, [&](const std::weak_ptr<RoutineState>& x) {
    if (x.expired()) return true;
    if (!x.owner_before(s) && !s.owner_before(x)) known = true;
    return false;
  });
  if (!known) w.event->waiters_.emplace_back(s);
  // Without a look function the due time is infinite, and the routine sleeps until its event puts
  // it back.
  const double look = w.look ? w.until : std::numeric_limits<double>::infinity();
  s->parked = true;
  s->parked_at = parked_.size();
  parked_.push_back({s, look});
  // Keeps the earliest due time, so RunRoutines can tell with one comparison that no parked
  // routine needs a look.
  parked_look_ = std::min(parked_look_, look);
}

// Removes by moving the last entry into the gap: from A, B, C, taking out A leaves C, B, and C's
// `parked_at` becomes 0. Callers need their own copy of the pointer, since an element of `parked_`
// is overwritten here. `parked_look_` may then be too early, which costs one extra scan.
void Engine::Unpark(const std::shared_ptr<RoutineState>& s) {
  if (!s->parked) return;
  const size_t at = s->parked_at;
  if (at + 1 != parked_.size()) {
    parked_[at] = std::move(parked_.back());
    parked_[at].state->parked_at = at;
  }
  parked_.pop_back();
  s->parked = false;
}

void Engine::Relist(const std::shared_ptr<RoutineState>& s) {
  if (s->listed) return;
  auto at = std::lower_bound(routines_.begin(), routines_.end(), s->id, [](const auto& r, uint64_t id) { return r->id < id; });
  const size_t pos = static_cast<size_t>(at - routines_.begin());
  routines_.insert(at, s);
  s->listed = true;
  // A pass in progress reaches it only if its place is still ahead of the pass.
  if (!in_pass_) return;
  // With the pass at 3 and its end at 6, inserting at 2 moves both on to 4 and 7, so the current
  // routine keeps its turn. Inserting at 5 moves just the end, and the routine is reached in this
  // pass.
  if (pos <= pass_pos_) {
    ++pass_pos_;
    ++pass_end_;
  } else if (pos < pass_end_) {
    ++pass_end_;
  }
}

void Engine::WakeParked() {
  double next = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < parked_.size();) {
    if (parked_[i].look <= time_) {
      auto s = parked_[i].state;
      Unpark(s);
      Relist(s);
    } else {
      next = std::min(next, parked_[i].look);
      ++i;
    }
  }
  parked_look_ = next;
}

void Engine::RunRoutines(bool endOfFrame) {
  // Looks fall due with game time, which stands still during a pass.
  if (!endOfFrame && time_ >= parked_look_) WakeParked();
  // The position and end are members because Relist must shift them when it inserts. Routines
  // started during the pass are appended past `pass_end_` and wait for the next one.
  in_pass_ = true;
  pass_end_ = routines_.size();
  for (pass_pos_ = 0; pass_pos_ < pass_end_; ++pass_pos_) {
    // Routines put back by events are cold: the states four ahead and the frames two ahead are
    // asked for early, so their misses overlap with this one's work.
    if (pass_pos_ + 4 < pass_end_) __builtin_prefetch(routines_[pass_pos_ + 4].get());
    if (pass_pos_ + 2 < pass_end_) {
      if (void* frame = routines_[pass_pos_ + 2]->handle.address()) {
        __builtin_prefetch(frame);
        __builtin_prefetch(static_cast<char*>(frame) + 64);
      }
    }
    RoutineState* r = routines_[pass_pos_].get();
    if (r->done || r->running || r->parked || !r->handle) continue;
    if (r->owner.expired() || r->owner_raw->IsDestroyed()) {
      StopRoutine(routines_[pass_pos_]);
      continue;
    }
    RoutineWait& w = r->handle.promise().wait;
    const RoutineWait::Kind kind = w.kind;  // a predicate or look may free the routine's frame
    bool ready = false;
    if (endOfFrame) {
      ready = w.kind == RoutineWait::Kind::EndOfFrame;
    } else if (frame_count_ > w.frame) {
      // Reached once the frame count has passed `w.frame`: a wait holding 10 is first examined in
      // frame 11.
      switch (w.kind) {
        case RoutineWait::Kind::None:
        case RoutineWait::Kind::NextFrame: ready = true; break;
        case RoutineWait::Kind::EndOfFrame: ready = false; break;
        case RoutineWait::Kind::ScaledUntil: ready = time_ >= w.until; break;
        case RoutineWait::Kind::RealUntil: ready = realtimeSinceStartup() >= w.until; break;
        case RoutineWait::Kind::Predicate: {
          try {
            // An empty predicate counts as met. One that throws is logged and its routine stopped,
            // so it does not throw again in the next frame.
            ready = !w.predicate || w.predicate();
          } catch (const std::exception& e) {
            Log::Exception(e);
            StopRoutine(routines_[pass_pos_]);
            continue;
          }
          break;
        }
        case RoutineWait::Kind::Child: ready = !w.child || w.child->done; break;
        case RoutineWait::Kind::Event: {
          ready = !w.event || w.event->fired();
          if (ready || !w.look || time_ < w.until) break;
          try {
            const double next = w.look();
            // The look may have stopped this routine and freed the frame that `w` refers to, so
            // this test must come before `w.until` is written.
            if (r->done || !r->handle) continue;
            w.until = next;
          } catch (const std::exception& e) {
            Log::Exception(e);
            StopRoutine(routines_[pass_pos_]);
            continue;
          }
          break;
        }
      }
    }
    if (ready) {
      auto s = routines_[pass_pos_];
      Resume(s);
    } else if (kind == RoutineWait::Kind::Event) {
      // Still waiting, perhaps with a new due time from its look. Park sees that the event already
      // knows the routine and does not register it twice.
      Park(routines_[pass_pos_]);
    }
  }
  in_pass_ = false;
  // Done and parked routines leave together here, at a point where no pass depends on the indexes.
  // Clearing `listed` lets Relist insert a parked one again.
  std::erase_if(routines_, [](const auto& s) {
    if (s->parked) s->listed = false;
    return s->done || s->parked;
  });
}

void Engine::AddInvoke(Component& owner, std::function<void()> fn, float seconds) {
  auto self = std::static_pointer_cast<Component>(owner.shared_from_this());
  // Due times are in game time: at time 10 a delay of 0.5 runs in the first RunInvokes with
  // `time_` at 10.5 or later. The raw pointer serves for comparing owners, the weak one for
  // telling whether the owner still lives.
  invokes_.push_back({self, &owner, time_ + seconds, std::move(fn)});
}

// Empties the calls but leaves their entries, so RunInvokes can be in the middle of its walk; it
// erases them when it finishes.
void Engine::CancelInvokesOf(const Component* owner) {
  for (auto& inv : invokes_)
    if (inv.owner_raw == owner) inv.fn = nullptr;
}

bool Engine::HasInvokes(const Component* owner) const {
  for (const auto& inv : invokes_)
    if (inv.owner_raw == owner && inv.fn) return true;
  return false;
}

void Engine::RunInvokes() {
  // Calls added during the walk lie past `n` and wait for the next frame, even with a delay of 0.
  size_t n = invokes_.size();
  for (size_t i = 0; i < n; ++i) {
    if (!invokes_[i].fn) continue;
    auto owner = invokes_[i].owner.lock();
    if (!owner || owner->IsDestroyed()) {
      invokes_[i].fn = nullptr;
      continue;
    }
    // A call that falls due while its owner is inactive is kept and runs once the owner is active
    // again.
    if (invokes_[i].due > time_ || !Active(*owner)) continue;
    // Moved out before it runs, because the call may add invokes and reallocate the vector. From
    // inside the call, HasInvokes no longer counts it.
    auto fn = std::move(invokes_[i].fn);
    invokes_[i].fn = nullptr;
    Guarded(fn);
  }
  std::erase_if(invokes_, [](const PendingInvoke& inv) { return !inv.fn; });
}

// ---- destruction ----

void Engine::Destroy(const Ref<Object>& obj) {
  if (auto p = obj.Get()) Destroy(p.get());
}

void Engine::Destroy(Object* obj) {
  if (!obj || obj->IsDestroyed()) return;
  if (auto* so = dynamic_cast<SceneObject*>(obj)) {
    // Keeps a scene object from being queued twice. A component can be queued more than once, but
    // DestroyNow ignores one that is already destroyed.
    if (so->destroy_queued_) return;
    so->destroy_queued_ = true;
  }
  destroy_queue_.push_back(obj->weak_from_this());
}

void Engine::DestroyImmediate(Object* obj) {
  if (!obj || obj->IsDestroyed()) return;
  DestroyNow(obj);
}

void Engine::Keep(std::shared_ptr<Object> obj) {
  if (obj) kept_.push_back(std::move(obj));
}

void Engine::ProcessDestroyQueue() {
  // Destroy callbacks may queue further objects; these go in the next round, up to 64, and the
  // remainder waits for the next call.
  for (int round = 0; round < 64 && !destroy_queue_.empty(); ++round) {
    auto queue = std::move(destroy_queue_);
    destroy_queue_.clear();
    for (auto& w : queue)
      if (auto p = w.lock()) DestroyNow(p.get());
  }
  // The raw pointers to dead components must leave the update and start lists before the graveyard
  // frees the memory behind them. If a wake or sleep walk is under way, freeing is put off, as its
  // snapshot still holds raw pointers.
  CompactUpdateList();
  if (walk_depth_ == 0) graveyard_.clear();
}

void Engine::CompactUpdateList() {
  if (!compact_needed_) return;
  compact_needed_ = false;
  auto dead = [](Component* c) { return c->IsDestroyed(); };
  std::erase_if(update_list_, dead);
  std::erase_if(start_queue_, [](Component* c) { return c->IsDestroyed(); });
}

void Engine::DestroyComponent(Component& c) {
  if (c.IsDestroyed()) return;
  // OnDisable and then OnDestroy run before the component is marked, so both callbacks still see
  // it as live. A component that never awoke gets no OnDestroy.
  if (c.enabled_called_) {
    c.enabled_called_ = false;
    Guarded([&] { c.OnDisable(); });
  }
  if (c.awoken_) Guarded([&] { c.OnDestroy(); });
  c.MarkDestroyed();
  SyncRunnable(c);
  compact_needed_ = true;
  StopRoutinesOf(&c);
  CancelInvokesOf(&c);
}

void Engine::DestroyObjectTree(SceneObject& obj) {
  if (obj.IsDestroyed()) return;
  if (obj.transform_) obj.transform_->JobFence();
  // Marked before its components go, so their callbacks find the owner already destroyed and a
  // repeated call returns at once. Its own components go before its children.
  obj.MarkDestroyed();
  auto comps = obj.components_;
  for (const auto& c : comps) DestroyComponent(*c);
  if (obj.transform_) {
    auto children = obj.transform_->children_;
    for (const auto& child : children) DestroyObjectTree(*child);
  }
}

void Engine::DestroyNow(Object* obj) {
  if (obj->IsDestroyed()) return;
  ActivityChanged();
  // Holds the object through the erasures below, which may drop the last other owner.
  auto keep = obj->shared_from_this();
  if (auto* so = dynamic_cast<SceneObject*>(obj)) {
    DestroyObjectTree(*so);
    // Detach from the parent or the scene.
    std::vector<std::shared_ptr<SceneObject>>* list = &roots_;
    // The raw parent pointer is followed only while the weak one shows that the parent still
    // exists; otherwise the object is looked for among the roots.
    if (so->transform_ && so->transform_->parent_raw_ && !so->transform_->parent_.expired())
      list = &so->transform_->parent_raw_->children_;
    auto it = std::find_if(list->begin(), list->end(), [&](const auto& p) { return p.get() == so; });
    if (it != list->end()) {
      graveyard_.push_back(*it);
      list->erase(it);
    }
  } else if (auto* c = dynamic_cast<Component*>(obj)) {
    if (dynamic_cast<Transform*>(c)) {
      Log::Error("Can't destroy Transform component. Destroy the scene object instead.");
      return;
    }
    DestroyComponent(*c);
    if (auto* o = c->owner()) {
      auto& comps = o->components_;
      auto it = std::find_if(comps.begin(), comps.end(), [&](const auto& p) { return p.get() == c; });
      if (it != comps.end()) {
        graveyard_.push_back(*it);
        comps.erase(it);
      }
    }
  } else {
    obj->MarkDestroyed();
    auto it = std::find_if(kept_.begin(), kept_.end(), [&](const auto& p) { return p.get() == obj; });
    if (it != kept_.end()) {
      graveyard_.push_back(*it);
      kept_.erase(it);
    }
  }
  // The object outlives this call, so callers further up the stack and the lists of raw pointers
  // can still read its destroyed flag.
  graveyard_.push_back(std::move(keep));
}

// ---- instantiate ----

Ref<SceneObject> Engine::Instantiate(const SceneObject& original, const Ref<Transform>& parent) {
  // Build the copy inactive, attach it, then restore the original's active state so the
  // copy wakes as a whole.
  std::function<std::shared_ptr<SceneObject>(const SceneObject&, Transform*)> copy =
      [&](const SceneObject& src, Transform* dstParent) -> std::shared_ptr<SceneObject> {
    auto dst = std::make_shared<SceneObject>();
    dst->set_name(src.name());
    dst->set_layer(src.layer());
    dst->active_self_ = false;
    if (dstParent) {
      dstParent->children_.push_back(dst);
    }
    for (const auto& c : src.components_) {
      if (c->IsDestroyed()) continue;
      // Thrown before the copy joins `roots_`, so a failed copy does not appear in the scene.
      if (!c->clone_) throw std::logic_error("component cannot be copied: " + std::string(typeid(*c).name()));
      auto cc = c->clone_(*c);
      dst->Attach(cc);
      if (auto* t = dynamic_cast<Transform*>(cc.get()); t && dstParent) {
        // Linked by hand, because the new object is already in the parent's child list.
        t->parent_ = std::static_pointer_cast<Transform>(dstParent->shared_from_this());
        t->parent_raw_ = dstParent;
      }
    }
    if (src.transform_)
      for (const auto& child : src.transform_->children_) {
        if (child->IsDestroyed()) continue;
        auto cc = copy(*child, dst->transform_);
        // Restoring the child's flag here wakes nothing, since the root of the copy is still
        // inactive.
        cc->active_self_ = child->active_self_;
      }
    return dst;
  };
  auto root = copy(original, nullptr);
  root->set_name(original.name() + "(Clone)");
  AddRoot(root);
  // The parent is set before the root's active flag, so Awake and OnEnable run with the copy
  // already in its final place.
  if (auto p = parent.Get()) root->transform_->SetParent(parent, false);
  root->active_self_ = original.active_self_;
  ActivityChanged();
  if (root->activeInHierarchy()) WakeTree(*root, activity_epoch_);
  return Ref<SceneObject>(root);
}

// ---- hooks, pause, quit ----

uint64_t Engine::AddFrameHook(FramePhase phase, std::function<void()> fn) {
  // The id is taken once the hook is in (making or listing it may throw).
  auto hook = std::make_unique<Hook>(Hook{hook_ids_ + 1, std::move(fn)});
  hooks_.push_back(HookSlot{phase, false, false, std::move(hook)});
  return ++hook_ids_;
}

// A waiting hook is skipped by RunFrameHooks but keeps its id and its place in the order.
void Engine::SetFrameHookWaiting(uint64_t id, bool waiting) {
  for (auto& h : hooks_)
    if (h.hook->id == id) h.waiting = waiting;
}

void Engine::RemoveFrameHook(uint64_t id) {
  // During a walk the slot is just marked, which stops it from running again; RunFrameHooks erases
  // it later. Frame, pause and quit hooks draw ids from one counter, so the same call serves the
  // three kinds.
  if (hooks_running_ > 0) {
    for (auto& h : hooks_)
      if (h.hook->id == id && !h.removed) {
        h.removed = true;
        hooks_removed_ = true;
      }
  } else {
    std::erase_if(hooks_, [&](const HookSlot& h) { return h.hook->id == id; });
  }
  std::erase_if(pause_hooks_, [&](const auto& h) { return h.first == id; });
  std::erase_if(quit_hooks_, [&](const auto& h) { return h.first == id; });
}

uint64_t Engine::AddPauseHook(std::function<void(bool)> fn) {
  pause_hooks_.emplace_back(++hook_ids_, std::move(fn));
  return hook_ids_;
}

uint64_t Engine::AddQuitHook(std::function<void()> fn) {
  quit_hooks_.emplace_back(++hook_ids_, std::move(fn));
  return hook_ids_;
}

void Engine::SetPaused(bool paused) {
  paused_ = paused;
  // Copied because callbacks may wake new components. The list holds components that have awoken,
  // so disabled and inactive ones are told too.
  auto list = update_list_;
  for (Component* c : list)
    if (!c->IsDestroyed()) Guarded([&] { c->OnApplicationPause(paused); });
  auto hooks = pause_hooks_;
  for (auto& h : hooks) Guarded([&] { h.second(paused); });
}

void Engine::Quit() {
  if (quit_dispatched_) return;
  // Set before the callbacks, so one that calls Quit itself returns at once and the hooks run a
  // single time.
  quit_dispatched_ = true;
  auto list = update_list_;
  for (Component* c : list)
    if (!c->IsDestroyed()) Guarded([&] { c->OnApplicationQuit(); });
  auto hooks = quit_hooks_;
  for (auto& h : hooks) Guarded([&] { h.second(); });
}

// ---- facades ----

bool Application::ClearCache() {
  const auto& path = Engine::Get().settings().cachePath;
  if (path.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return true;
  // Removes what is in the directory but keeps the directory. A path that does not exist counts as
  // cleared, an empty one as failure.
  for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
    std::filesystem::remove_all(entry.path(), ec);
    if (ec) return false;
  }
  return !ec;
}

std::function<void(const std::string&)>& Application::UrlOpener() {
  static std::function<void(const std::string&)> opener;
  return opener;
}

bool Application::OpenURL(const std::string& url) {
  auto lower = url.substr(0, 8);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) {
    Log::Warning("OpenURL refused a non-web address");
    return false;
  }
  // The result tells whether the address was accepted: with no opener installed it is still true.
  if (UrlOpener()) UrlOpener()(url);
  return true;
}

// Scripted values are used up in order before the generator is asked. The float Range draws
// through here; the int Range uses the generator directly.
uint32_t Engine::NextRandomRaw() {
  if (!scripted_random_.empty()) {
    uint32_t v = scripted_random_.front();
    scripted_random_.pop_front();
    return v;
  }
  return static_cast<uint32_t>(random_());
}

void Random::InitState(uint32_t seed) { Engine::Get().random().seed(seed); }

int Random::Range(int min, int max) {
  if (min == max) return min;
  // Reversed bounds draw from (max, min].
  int64_t lo = min < max ? min : static_cast<int64_t>(max) + 1;
  int64_t hi = min < max ? static_cast<int64_t>(max) - 1 : min;
  std::uniform_int_distribution<int64_t> dist(lo, hi);
  return static_cast<int>(dist(Engine::Get().random()));
}

float Random::Range(float min, float max) {
  // The divisor is the largest 32-bit value, so both ends can come up: Range(2, 4) gives 2 for a
  // raw 0 and 4 for a raw 4294967295.
  double u = static_cast<double>(Engine::Get().NextRandomRaw()) / 4294967295.0;
  double v = static_cast<double>(min) + (static_cast<double>(max) - static_cast<double>(min)) * u;
  float lo = std::min(min, max), hi = std::max(min, max);
  // Keeps rounding from stepping outside the bounds; `lo` and `hi` are ordered first, so reversed
  // arguments work too.
  return std::clamp(static_cast<float>(v), lo, hi);
}

float Random::value() { return Range(0.0f, 1.0f); }

void Destroy(const Ref<Object>& obj) { Engine::Get().Destroy(obj); }

void DestroyImmediate(const Ref<Object>& obj) {
  if (auto p = obj.Get()) Engine::Get().DestroyImmediate(p.get());
}

Ref<SceneObject> Instantiate(const Ref<SceneObject>& original, const Ref<Transform>& parent) {
  auto p = original.Get();
  // A null original is an error here, whereas the two destroy functions above let a null reference
  // pass without effect.
  if (!p) throw NullReferenceError();
  return Engine::Get().Instantiate(*p, parent);
}

}  // namespace engine
