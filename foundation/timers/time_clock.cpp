/*
 * Turns frame deltas into repeating callbacks: each clock sums the deltas the updater strip passes
 * in and runs its action when the sum reaches the interval. A static map keeps clock and tick
 * delegate under one id. That stored delegate is what later takes the clock off the strip.
 */
#include "foundation/timers/time_clock.h"

#include <limits>

#include "foundation/timers/updater.h"

namespace Ovix::Util {

namespace {
constexpr const char* kStrip = "TimeClockOne";
}

void TimeClock::TimeClockOne::Tick(float d) {
  time += d;
  if (delaytime <= time) {
    // Settled before the action runs, so nothing here touches the clock after the action returns.
    time -= delaytime;
    if (action) action();
  }
}

int64_t TimeClock::Register(const std::string& name, float delta, engine::Delegate<void()> action) {
  auto clock = std::make_shared<TimeClockOne>(name, delta, std::move(action));
  // Held weakly by the strip, pinned while it ticks (a tick may unregister its own clock).
  std::weak_ptr<TimeClockOne> weak = clock;
  engine::Delegate<void(float)> tick([weak](float d) {
    if (auto c = weak.lock()) c->Tick(d);
  });
  Updater::AddUpdate(kStrip, tick, false);
  // The counter wraps as the runtime's long did.
  mClockIndex = mClockIndex == std::numeric_limits<int64_t>::max() ? std::numeric_limits<int64_t>::min() : mClockIndex + 1;
  mList.insert_or_assign(mClockIndex, Entry{std::move(clock), std::move(tick)});
  return mClockIndex;
}

void TimeClock::Unregister(int64_t index) {
  auto it = mList.find(index);
  if (it == mList.end()) return;
  // Moved out first, because the strip still needs the delegate for matching after the erase.
  Entry entry = std::move(it->second);
  mList.erase(it);
  Updater::RemoveUpdate(kStrip, entry.tick, false);
}

void TimeClock::Clear() {
  auto list = std::move(mList);
  mList.clear();
  for (auto& [id, entry] : list) Updater::RemoveUpdate(kStrip, entry.tick, false);
  mClockIndex = 0;
}

}  // namespace Ovix::Util
