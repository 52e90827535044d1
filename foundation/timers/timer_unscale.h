#pragma once
// One-shot delays in real (unscaled) time, run as routines on the persistent object
// "TimerUnscale".
#include "engine/delegate.h"
#include "engine/object.h"
#include "engine/routine.h"
#include "engine/scene.h"

class TimerUnscale : public engine::Component {
 public:
  // Calls OnOver (when set) once `time` seconds of real time have passed, whatever the time scale.
  static engine::RoutineHandle Delay(float time, engine::Delegate<void()> OnOver);
  // Stops that delay; its OnOver never runs.
  static void Stop(const engine::RoutineHandle& timer);

 private:
  static engine::Ref<TimerUnscale> GetIns();
  static engine::Routine Wait(float time, engine::Delegate<void()> OnOver);

  static inline engine::Ref<TimerUnscale> _ins;
};
