#pragma once
// Tween sequences: intervals and callbacks laid out on a timeline, played once, a number of
// times or for ever, on scaled game time or on unscaled time (independent of the time scale),
// and killed with or without completing.
//
//   auto s = engine::tween::NewSequence();
//   s->AppendInterval(0.5f).AppendCallback([] { ... }).SetLoops(-1).SetUpdate(true);
//   ...
//   engine::tween::Kill(s);  // no further callbacks
//
// Every live sequence is stepped once per frame, in the update pass, by a runner component on
// the persistent scene object "[Tween]", made on first use (and made again after its object is
// gone). A sequence starts moving in the frame after it was made. A callback runs when the
// play position reaches its place; a step that crosses several places (or several loops) runs
// each of them in order. An exception from a callback is logged and the sequence goes on.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/object.h"

namespace engine::tween {

class Sequence;
using SequenceRef = std::shared_ptr<Sequence>;
SequenceRef NewSequence();

class Sequence {
 public:
  Sequence() = default;
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  // Building: only before the first step (later calls are ignored with a warning).
  Sequence& AppendInterval(float seconds);
  Sequence& AppendCallback(std::function<void()> callback);
  // -1 (or any negative count) loops for ever; 0 and 1 play once.
  Sequence& SetLoops(int loops);
  // true: steps with the unscaled frame time, so the time scale does not slow it.
  Sequence& SetUpdate(bool independentUpdate);
  // Killed without completing once `target` is destroyed.
  Sequence& SetLink(const Ref<Object>& target);

  // Stops the sequence for good. With `complete` the callbacks still ahead in the current loop
  // (and, for a finite loop count, in the loops left) run first.
  void Kill(bool complete = false);

  // Neither killed nor complete.
  bool IsActive() const { return !killed_; }
  bool IsComplete() const { return complete_; }
  // Length of one loop in seconds.
  float Duration() const { return static_cast<float>(duration_); }
  int Loops() const { return loops_; }
  int CompletedLoops() const { return completed_loops_; }
  bool isIndependentUpdate() const { return independent_; }

 private:
  friend class Runner;
  friend SequenceRef NewSequence();
  struct Item {
    double at;
    std::function<void()> fn;
  };
  // Advances the play position; runs the callbacks passed.
  void Step(double dt);
  // Runs the items from `next_` up to and including position `upTo`; false once killed.
  bool RunUpTo(double upTo);
  void Run(Item& item);
  void Finish();

  std::vector<Item> items_;
  double duration_ = 0;
  double position_ = 0;
  size_t next_ = 0;
  int loops_ = 1;
  int completed_loops_ = 0;
  bool independent_ = false;
  bool started_ = false;
  bool killed_ = false;
  bool complete_ = false;
  bool has_link_ = false;
  Ref<Object> link_;
  int64_t made_in_frame_ = 0;
};

// A new, empty sequence, registered with the runner.
SequenceRef NewSequence();
// Kills a sequence (null is ignored).
void Kill(const SequenceRef& sequence, bool complete = false);
// Kills every live sequence; returns how many.
int KillAll(bool complete = false);
// Live sequences.
int ActiveCount();

}  // namespace engine::tween
