#pragma once
// The progress of one self-running sample component, for the game logic to wait on.
#include "engine/routine.h"
#include "engine/scene.h"

namespace hotfix {

struct SampleRun {
  bool started = false;
  bool finished = false;

  // Adds the sample component C to `host`'s object; it starts on the next frame.
  template <class C>
  void Start(engine::Component& host) {
    started = true;
    finished = false;
    host.gameObject()->AddComponent<C>();
  }
  // Waits until the sample has finished (at once when it never started).
  engine::WaitUntil Finished() const {
    return engine::WaitUntil([this] { return !started || finished; });
  }
};

}  // namespace hotfix
