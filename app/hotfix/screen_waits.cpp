/*
 * Turns polled conditions into waits that end at a real-time deadline, so a caller must test the
 * condition again to learn which happened.
 */
#include "app/hotfix/screen_waits.h"

#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/ui/ui_driver.h"

namespace hotfix_sample {

bool Visible(const std::string& path) {
  auto o = engine::ui::UiDriver::Find(path);
  return o.alive() && o->activeInHierarchy();
}

engine::Routine Until(std::function<bool()> done, float timeout) {
  const double at = engine::Time::realtimeSinceStartupAsDouble() + timeout;
  engine::WaitUntil wait([done, at] { return done() || engine::Time::realtimeSinceStartupAsDouble() > at; });
  co_await wait;
}

engine::Routine Shown(std::string path, float timeout) {
  {
    auto wait = Until([path] { return Visible(path); }, timeout);  // named: see engine/routine.h
    co_await std::move(wait);
  }
  // The wait also ends on timeout, so visibility is tested again and a missing object gets no 0.6
  // second pause.
  if (Visible(path)) co_await engine::WaitSeconds{0.6f};
}

}  // namespace hotfix_sample
