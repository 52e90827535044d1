/*
 * Checks the Clock readings against a hand-driven source and against the standard library's clock.
 * The source is shared by the whole process, so each test puts the previous one back at its end.
 */
#include "engine/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace engine {
namespace {

TEST(ClockTest, ManualSourceDrivesEveryReading) {
  auto manual = std::make_shared<ManualClock>();
  manual->utc_ticks = Clock::kUnixEpochTicks + 1700000000LL * Clock::kTicksPerSecond;
  manual->local_offset_ticks = 8 * 3600 * Clock::kTicksPerSecond;
  auto previous = Clock::SetSource(manual);
  EXPECT_EQ(Clock::UnixSeconds(), 1700000000);
  EXPECT_EQ(Clock::UnixMilliseconds(), 1700000000000);
  EXPECT_EQ(Clock::LocalNowTicks() - Clock::UtcNowTicks(), 8 * 3600 * Clock::kTicksPerSecond);
  double mono = Clock::MonotonicSeconds();
  // Moves both clocks: 2.5 s adds 25,000,000 ticks, which is 2500 ms in the Unix reading.
  manual->Advance(2.5);
  EXPECT_DOUBLE_EQ(Clock::MonotonicSeconds() - mono, 2.5);
  EXPECT_EQ(Clock::UnixMilliseconds(), 1700000002500);
  Clock::SetSource(previous);
}

TEST(ClockTest, SystemClockAgreesWithTheStandardClock) {
  auto previous = Clock::SetSource(nullptr);
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The two readings are taken one after the other and cut to whole seconds, hence the tolerance.
  EXPECT_NEAR(static_cast<double>(Clock::UnixSeconds()), static_cast<double>(now), 2.0);
  double a = Clock::MonotonicSeconds(), b = Clock::MonotonicSeconds();
  EXPECT_LE(a, b);
  Clock::SetSource(previous);
}

}  // namespace
}  // namespace engine
