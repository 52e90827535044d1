#pragma once
// The sample crowd: movers made from "crowd/Mover" through the scene object pool, placed and
// typed by a seeded generator, a hero, rectangle and circle buildings and dots, moved by the
// crowd controller for 120 frames; then the movers go back to the pool and the unused content
// is released.
#include "engine/routine.h"
#include "engine/scene.h"

namespace crowd_sample {

// Adds the sample to `host`'s object; it starts on the next frame.
void Start(engine::Component& host);
// Waits until the sample has logged its summary (at once when it never started).
engine::WaitUntil Finished();

}  // namespace crowd_sample
