#pragma once
// The sample widgets: a virtualised list of 1,000 outlined items, a looping cell grid, a text
// with a link and a Bezier spline, from "widgets/WidgetsSample". It scrolls the list 30 rows,
// clicks the link through the input API, walks an object along the spline and logs what it saw.
#include "engine/routine.h"
#include "engine/scene.h"

namespace widgets_sample {

// Adds the sample to `host`'s object; it starts on the next frame.
void Start(engine::Component& host);
// Waits until the sample has logged its summary (at once when it never started).
engine::WaitUntil Finished();

}  // namespace widgets_sample
