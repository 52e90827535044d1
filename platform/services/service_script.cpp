#include "platform/services/service_script.h"

#include <utility>

#include "engine/engine.h"

namespace services {

void PostAfter(int delay_frames, std::function<void()> fn) {
  if (delay_frames <= 0) {
    engine::Engine::Get().Post(std::move(fn));
    return;
  }
  // Each hop re-posts itself, so it lands one frame later.
  engine::Engine::Get().Post([delay_frames, fn = std::move(fn)]() mutable { PostAfter(delay_frames - 1, std::move(fn)); });
}

}  // namespace services
