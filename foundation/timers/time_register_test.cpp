/*
 * Checks repeat clocks by stepping a simulated engine frame by frame and comparing when their
 * callbacks ran. Callbacks from the fixture append the current game time to a shared list, so
 * expected values are frame times, not due times. Every case but the last goes through the static
 * registry, whose ids carry over from one test to the next.
 */
#include "foundation/timers/time_register.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/testing/engine_test_support.h"
#include "foundation/timers/updater.h"

namespace {

using Ovix::Util::TimeRegister;
using Ovix::Util::TimeRepeat;
using Ovix::Util::Updater;

class TimeRegisterTest : public engine::test_support::EngineTest {
 protected:
  // Some tests end with a repeat still registered whose callback points at this fixture, so the
  // updater is shut down before the engine.
  void TearDown() override {
    Updater::UpdaterDeinit();
    EngineTest::TearDown();
  }
  // Steps frames of `dt` up to game time `until`, noting the game time of every fire.
  void RunUntil(double until, float dt) {
    while (engine().time() + 1e-9 < until) Step(dt);
  }
  std::vector<double> fired;
  engine::Delegate<void()> Note() {
    return [this] { fired.push_back(engine().time()); };
  }
};

// The rhythm counts from registration at 1, not from the first fire: due at 1, 3 and 5, seen at
// 1.5, 3.0 and 5.0.
TEST_F(TimeRegisterTest, FirstDoFiresInTheFirstFrameThenEveryPeriod) {
  Step(1.0f);  // game time 1
  TimeRegister::Register("r", 2.0f, Note(), true, 0.0f);
  RunUntil(6.0, 0.5f);
  EXPECT_EQ(fired, (std::vector<double>{1.5, 3.0, 5.0}));
}

TEST_F(TimeRegisterTest, WithoutFirstDoTheFirstFireWaitsForDelayAndPeriod) {
  TimeRegister::Register("r", 2.0f, Note(), false, 1.0f);
  RunUntil(6.0, 0.5f);
  EXPECT_EQ(fired, (std::vector<double>{3.0, 5.0}));
}

// By 3.5 the fires for 1, 2 and 3 are due. Each frame delivers one, even without time passing, and
// the last frame adds none because the next is due at 4.
TEST_F(TimeRegisterTest, FallingBehindCatchesUpOneFirePerFrame) {
  TimeRegister::Register("r", 1.0f, Note(), false, 0.0f);
  Step(3.5f);
  Step(0.0f);
  Step(0.0f);
  Step(0.0f);
  EXPECT_EQ(fired, (std::vector<double>{3.5, 3.5, 3.5}));
}

TEST_F(TimeRegisterTest, APeriodOfZeroOrLessFiresEveryFrame) {
  for (float period : {0.0f, -1.0f}) {
    fired.clear();
    const int id = TimeRegister::Register("r", period, Note(), false, 0.0f);
    Step(0.1f);
    Step(0.1f);
    Step(0.1f);
    EXPECT_EQ(fired.size(), 3u) << "period " << period;
    TimeRegister::UnRegister(id);
  }
}

TEST_F(TimeRegisterTest, UnRegisterStopsTheRepeatAndIdsKeepCounting) {
  const int first = TimeRegister::Register("r", 1.0f, Note(), true, 0.0f);
  const int second = TimeRegister::Register("r", 1.0f, Note(), true, 0.0f);
  // Compared with the first id, since the counter is static and earlier tests have moved it.
  EXPECT_EQ(second, first + 1);
  TimeRegister::UnRegister(first);
  TimeRegister::UnRegister(first);  // already gone: nothing
  Step(0.5f);
  EXPECT_EQ(fired.size(), 1u);
  TimeRegister::UnRegister(second);
  Step(1.0f);
  EXPECT_EQ(fired.size(), 1u);
}

TEST_F(TimeRegisterTest, ARepeatMadeDirectlyTicksUntilUnRegistered) {
  {
    TimeRepeat repeat("direct", 1.0f, Note(), true, 0.0f);
    EXPECT_EQ(repeat.name(), "direct");
    // With `firstdo` the start lies one period back, 0 - 1 = -1, which makes the first fire due at
    // once.
    EXPECT_FLOAT_EQ(repeat.starttime(), -1.0f);
    Step(0.5f);
    EXPECT_EQ(fired.size(), 1u);
    TimeRepeat copy = repeat;
    // Stopping the copy stops the original too, as both share one state.
    copy.UnRegister();
  }
  Step(5.0f);
  EXPECT_EQ(fired.size(), 1u);
}

}  // namespace
