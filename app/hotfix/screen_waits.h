// Waits the sample roads share: a condition with a deadline, and a panel's arrival on screen.
#pragma once

#include <functional>
#include <string>

#include "engine/routine.h"

namespace hotfix_sample {

// Whether the object at that path exists and is active in the hierarchy.
bool Visible(const std::string& path);

// Waits until `done` holds or `timeout` real seconds have passed.
engine::Routine Until(std::function<bool()> done, float timeout);

// Waits until the object at `path` is visible, then for its entrance animation.
engine::Routine Shown(std::string path, float timeout);

}  // namespace hotfix_sample
