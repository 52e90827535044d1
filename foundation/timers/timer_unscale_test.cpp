/*
 * Drives delays with stepped engine time and counts callbacks in `fired`, covering a stopped time
 * scale, cancelled and null callbacks, and loss of the object the routines run on.
 */
#include "foundation/timers/timer_unscale.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/testing/engine_test_support.h"

namespace {

class TimerUnscaleTest : public engine::test_support::EngineTest {
 protected:
  engine::Delegate<void()> Count() {
    return [this] { ++fired; };
  }
  int fired = 0;
};

TEST_F(TimerUnscaleTest, DelaysRunOnRealTimeEvenWhenTimeIsStopped) {
  engine().SetTimeScale(0.0f);
  TimerUnscale::Delay(1.0f, Count());
  auto obj = engine::SceneObject::Find("TimerUnscale");
  ASSERT_TRUE(obj.alive());
  EXPECT_TRUE(obj->persistent());

  // Two steps of 0.5 s reach the 1 s delay while game time stays at 0.
  Step(0.5f);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(engine().time(), 0.0);
  Step(0.5f);
  EXPECT_EQ(fired, 1);
  // The routine has ended, so five more seconds add no second call.
  Step(5.0f);
  EXPECT_EQ(fired, 1);
}

TEST_F(TimerUnscaleTest, StopPreventsTheCallAndANullCallbackIsFine) {
  auto handle = TimerUnscale::Delay(1.0f, Count());
  TimerUnscale::Delay(0.5f, nullptr);
  auto other = TimerUnscale::Delay(1.0f, Count());
  TimerUnscale::Stop(handle);
  Advance(2.0f);
  // Of the three delays one was stopped and one has no callback, which leaves a single count.
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(other.running());
}

TEST_F(TimerUnscaleTest, PendingDelaysEndWithTheServiceObject) {
  TimerUnscale::Delay(1.0f, Count());
  engine().LoadEmptyScene();  // kept across scene loads
  engine::DestroyImmediate(engine::SceneObject::Find("TimerUnscale"));
  Advance(2.0f);
  EXPECT_EQ(fired, 0);
  TimerUnscale::Delay(1.0f, Count());  // a new service
  Advance(2.0f);
  EXPECT_EQ(fired, 1);
}

}  // namespace
