/*
 * Repeats callbacks by comparing engine time with a stored start time, not by summing deltas.
 * Copies of a repeat share one state, which the strip's tick also holds. Registering adds that
 * tick and files the repeat under an id.
 */
#include "foundation/timers/time_register.h"

#include <limits>

#include "engine/engine.h"
#include "foundation/timers/updater.h"

namespace Ovix::Util {

namespace {
constexpr const char* kStrip = "TimeRepeat";
}

TimeRepeat::TimeRepeat(std::string name, float updatetime, engine::Delegate<void()> callback, bool firstdo, float delaytime)
    : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
  state_->updatetime = updatetime;
  state_->delaytime = delaytime;
  state_->firstdo = firstdo;
  state_->mCallback = std::move(callback);
  state_->starttime = engine::Time::time() + delaytime;
  // At time 10 with a delay of 3 and an interval of 2, the first fire is due at 15, or at 13 with
  // this shift.
  if (firstdo) state_->starttime -= updatetime;
  // The strip holds the repeat itself, as long as its tick is there.
  std::shared_ptr<State> state = state_;
  tick_ = engine::Delegate<void(float)>([state](float) { state->Tick(); });
  Updater::AddUpdate(kStrip, tick_, false);
}

void TimeRepeat::State::Tick() {
  if (updatetime <= engine::Time::time() - starttime) {
    // Moves by one interval, not to the current time, so a late repeat catches up one fire per
    // tick.
    starttime += updatetime;
    if (mCallback) mCallback();
  }
}

void TimeRepeat::UnRegister() { Updater::RemoveUpdate(kStrip, tick_, false); }

int TimeRegister::Register(std::string name, float updatetime, engine::Delegate<void()> callback, bool firstdo, float delaytime) {
  // The counter wraps as the runtime's int did.
  mIndex = mIndex == std::numeric_limits<int>::max() ? std::numeric_limits<int>::min() : mIndex + 1;
  mList.insert_or_assign(mIndex, TimeRepeat(std::move(name), updatetime, std::move(callback), firstdo, delaytime));
  return mIndex;
}

void TimeRegister::UnRegister(int index) {
  auto it = mList.find(index);
  if (it == mList.end()) return;
  TimeRepeat repeat = it->second;
  mList.erase(it);
  repeat.UnRegister();
}

}  // namespace Ovix::Util
