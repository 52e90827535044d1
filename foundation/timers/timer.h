#pragma once
// The two game-time timer services: `Timer` fires only while the game is in play, `TimerUI`
// always. Use them through their statics: `Timer::Register(2.0f, cb)`.
#include "foundation/timers/timer_base.h"

namespace Ovix::Util {

class Timer final : public TimerBase<Timer> {
 protected:
  void OnChanged() override {}
  void OnUpdate() override {}
};

class TimerUI final : public TimerBase<TimerUI> {
 protected:
  bool InGameUpdate() const override { return false; }
  void OnChanged() override {}
  void OnUpdate() override {}
};

}  // namespace Ovix::Util
