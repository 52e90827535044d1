/*
 * Runs each delay as a routine on one shared component, which GetIns creates on first use and
 * again once the old one is no longer alive; Delay and Stop both go through it.
 */
#include "foundation/timers/timer_unscale.h"

#include "engine/engine.h"

engine::Ref<TimerUnscale> TimerUnscale::GetIns() {
  if (!_ins.alive()) {
    auto go = engine::SceneObject::Create("TimerUnscale");
    _ins = go->AddComponent<TimerUnscale>();
    engine::Engine::Get().DontDestroyOnLoad(*go);
  }
  return _ins;
}

engine::Routine TimerUnscale::Wait(float time, engine::Delegate<void()> OnOver) {
  co_await engine::WaitRealSeconds{time};
  if (OnOver) OnOver();
}

engine::RoutineHandle TimerUnscale::Delay(float time, engine::Delegate<void()> OnOver) {
  return GetIns()->StartRoutine(Wait(time, std::move(OnOver)));
}

void TimerUnscale::Stop(const engine::RoutineHandle& timer) { GetIns()->StopRoutine(timer); }
