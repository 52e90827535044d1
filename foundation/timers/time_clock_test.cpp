/*
 * Steps frames by chosen deltas and counts callback fires to pin down carry-over, pausing, ids and
 * removal. The clock list and id counter are static, so the fixture clears them around every test.
 */
#include "foundation/timers/time_clock.h"

#include <gtest/gtest.h>

#include "engine/testing/engine_test_support.h"
#include "foundation/timers/updater.h"

namespace {

using Ovix::Util::TimeClock;
using Ovix::Util::Updater;

class TimeClockTest : public engine::test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    TimeClock::Clear();
  }
  void TearDown() override {
    // The callbacks capture this fixture or a test's locals, so they must not stay registered past
    // the test.
    TimeClock::Clear();
    Updater::UpdaterDeinit();
    EngineTest::TearDown();
  }
  int fires = 0;
};

TEST_F(TimeClockTest, FiresOncePerFrameAndCarriesTheSurplusOver) {
  TimeClock::Register("clock", 0.5f, [this] { ++fires; });
  Step(1.25f);  // 1.25 accumulated: one fire, 0.75 carried
  EXPECT_EQ(fires, 1);
  Step(0.0f);  // 0.75: the second fire
  EXPECT_EQ(fires, 2);
  Step(0.0f);  // 0.25 left
  EXPECT_EQ(fires, 2);
  Step(0.25f);
  EXPECT_EQ(fires, 3);
}

TEST_F(TimeClockTest, KeepsTickingWhileTheUpdaterIsPaused) {
  TimeClock::Register("clock", 0.5f, [this] { ++fires; });
  Updater::SetPaused(true);
  Step(0.5f);
  EXPECT_EQ(fires, 1);
}

TEST_F(TimeClockTest, IdsCountFromOneAndRestartAfterClear) {
  EXPECT_EQ(TimeClock::Register("a", 1.0f, [this] { ++fires; }), 1);
  // Adds 10 rather than 1, so a fire from this clock after its removal would show up in the count.
  const auto second = TimeClock::Register("b", 1.0f, [this] { fires += 10; });
  EXPECT_EQ(second, 2);
  TimeClock::Unregister(second);
  TimeClock::Unregister(99);  // unknown: nothing
  Step(1.0f);
  EXPECT_EQ(fires, 1);

  TimeClock::Clear();
  Step(1.0f);
  EXPECT_EQ(fires, 1);
  EXPECT_EQ(TimeClock::Register("c", 1.0f, [] {}), 1);
}

TEST_F(TimeClockTest, AClockMayUnregisterItselfWhileItFires) {
  int64_t id = 0;
  // Captures the id by reference because its value is known only once Register returns.
  id = TimeClock::Register("once", 0.1f, [&] {
    ++fires;
    TimeClock::Unregister(id);
  });
  Step(0.1f);
  Step(0.1f);
  EXPECT_EQ(fires, 1);
}

}  // namespace
