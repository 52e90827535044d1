/*
 * Drives timelines of callbacks from the engine's frame loop. NewSequence hands each sequence to a
 * Runner component created on demand, and Runner::Update passes the frame time to Step, which
 * moves the play position, fires the callbacks it reaches and wraps at loop ends. Sequences are
 * shared between runner and caller, and Finish is the common end for completion, kills, a dead
 * link and the runner's own destruction. Callbacks may create or kill sequences while the runner
 * iterates, so Update and KillAll loop over copies of the list.
 */
#include "engine/tween/tween.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"

namespace engine::tween {

// Steps every live sequence once per frame.
class Runner : public Component {
 public:
  ~Runner() override {
    // The engine that owned these sequences is going: none of them runs again.
    for (auto& s : sequences_) s->Finish();
  }

  void Add(SequenceRef s) { sequences_.push_back(std::move(s)); }

  void Update() override {
    auto frame = Time::frameCount();
    auto scaled = static_cast<double>(Time::deltaTime());
    auto unscaled = static_cast<double>(Time::unscaledDeltaTime());
    // Sequences made by a callback wait for the next frame.
    auto list = sequences_;
    for (auto& s : list) {
      if (!s->IsActive() || s->made_in_frame_ >= frame) continue;
      s->Step(s->independent_ ? unscaled : scaled);
    }
    std::erase_if(sequences_, [](const SequenceRef& s) { return !s->IsActive(); });
  }

  void OnDestroy() override {
    auto list = std::move(sequences_);
    sequences_.clear();
    for (auto& s : list) s->Finish();
  }

  int Count() const {
    return static_cast<int>(std::count_if(sequences_.begin(), sequences_.end(), [](const SequenceRef& s) { return s->IsActive(); }));
  }
  std::vector<SequenceRef> Snapshot() const { return sequences_; }

 private:
  std::vector<SequenceRef> sequences_;
};

namespace {

// A step never wraps more loops than this; the rest of a huge step is dropped.
constexpr int kMaxWrapsPerStep = 10000;

Ref<Runner>& RunnerRef() {
  static Ref<Runner> runner;
  return runner;
}

// The static reference can outlast the object it names; once that object is gone, the next call
// with `create` builds a new runner. Without `create` a missing runner gives null, so counting or
// killing never makes one.
Runner* LiveRunner(bool create) {
  auto& r = RunnerRef();
  if (!r.alive()) {
    if (!create) return nullptr;
    auto obj = SceneObject::Create("[Tween]");
    Engine::Get().DontDestroyOnLoad(*obj.Get());
    r = obj->AddComponent<Runner>();
  }
  return r.Get().get();
}

}  // namespace

Sequence& Sequence::AppendInterval(float seconds) {
  if (started_ || killed_) {
    Log::Warning("Tween: a sequence cannot grow once it has started");
    return *this;
  }
  if (std::isfinite(seconds) && seconds > 0) duration_ += seconds;
  return *this;
}

Sequence& Sequence::AppendCallback(std::function<void()> callback) {
  if (started_ || killed_) {
    Log::Warning("Tween: a sequence cannot grow once it has started");
    return *this;
  }
  // The duration so far is the callback's place: callback, interval 1, callback gives places 0 and
  // 1. Intervals only add, so the items stay sorted by place, which RunUpTo relies on.
  if (callback) items_.push_back({duration_, std::move(callback)});
  return *this;
}

Sequence& Sequence::SetLoops(int loops) {
  loops_ = loops < 0 ? -1 : std::max(loops, 1);
  return *this;
}

Sequence& Sequence::SetUpdate(bool independentUpdate) {
  independent_ = independentUpdate;
  return *this;
}

Sequence& Sequence::SetLink(const Ref<Object>& target) {
  // A separate flag, because an empty link_ is not alive either and would end unlinked sequences
  // on their first step.
  has_link_ = true;
  link_ = target;
  return *this;
}

void Sequence::Run(Item& item) {
  auto fn = item.fn;  // the callback may kill this sequence, which drops the items
  try {
    fn();
  } catch (const std::exception& e) {
    Log::Exception(e);
  } catch (...) {
    Log::Exception("unknown exception in a tween callback");
  }
}

bool Sequence::RunUpTo(double upTo) {
  while (!killed_ && next_ < items_.size() && items_[next_].at <= upTo) {
    // Advanced before the call, so a callback that kills with `complete` does not run itself again
    // for the current loop.
    size_t i = next_++;
    Run(items_[i]);
  }
  return !killed_;
}

void Sequence::Finish() {
  killed_ = true;
  items_.clear();
  link_ = nullptr;
}

void Sequence::Step(double dt) {
  if (killed_) return;
  if (has_link_ && !link_.alive()) {
    Finish();
    return;
  }
  started_ = true;
  if (!std::isfinite(dt) || dt < 0) dt = 0;
  position_ += dt;
  for (int wraps = 0;; ++wraps) {
    if (position_ < duration_) {
      RunUpTo(position_);
      return;
    }
    // The end of a loop.
    if (!RunUpTo(duration_)) return;
    ++completed_loops_;
    if (loops_ > 0 && completed_loops_ >= loops_) {
      complete_ = true;
      Finish();
      return;
    }
    next_ = 0;
    // Without the return below, an endless sequence of zero length would spin up to the wrap limit
    // and then take fmod by zero.
    if (duration_ <= 0) {
      // An empty timeline plays one loop per step.
      position_ = 0;
      return;
    }
    // The remainder carries into the next loop: with length 2, a step of 6.5 from 1.0 gives 7.5,
    // then 5.5, 3.5 and 1.5, passing three loop ends.
    position_ -= duration_;
    if (wraps >= kMaxWrapsPerStep) {
      position_ = std::fmod(position_, duration_);
      RunUpTo(position_);
      return;
    }
  }
}

void Sequence::Kill(bool complete) {
  if (killed_) return;
  if (complete) {
    // Mark it done first so that a callback killing it again changes nothing.
    auto items = std::move(items_);
    size_t next = next_;
    // With 3 loops and 1 completed, 2 are played, the first of them from `next`; an endless
    // sequence plays out just its current loop.
    int loopsLeft = loops_ > 0 ? std::clamp(loops_ - completed_loops_, 1, kMaxWrapsPerStep) : 1;
    Finish();
    complete_ = true;
    for (int loop = 0; loop < loopsLeft; ++loop) {
      for (size_t i = loop == 0 ? next : 0; i < items.size(); ++i) Run(items[i]);
    }
    return;
  }
  Finish();
}

SequenceRef NewSequence() {
  auto s = std::make_shared<Sequence>();
  s->made_in_frame_ = Time::frameCount();
  LiveRunner(true)->Add(s);
  return s;
}

void Kill(const SequenceRef& sequence, bool complete) {
  if (sequence) sequence->Kill(complete);
}

int KillAll(bool complete) {
  auto* r = LiveRunner(false);
  if (!r) return 0;
  int n = 0;
  for (auto& s : r->Snapshot()) {
    if (!s->IsActive()) continue;
    s->Kill(complete);
    ++n;
  }
  return n;
}

int ActiveCount() {
  auto* r = LiveRunner(false);
  return r ? r->Count() : 0;
}

}  // namespace engine::tween
