/*
 * Drives TimeHelper with the fixture's engine clock, so the expected values follow from ticks the
 * tests set themselves. The cases cover rounding to seconds, the local clock with its offset text,
 * and the server clock before and after Init, including texts it must ignore.
 */
#include "sdk/core/time_helper.h"

#include <gtest/gtest.h>

#include "engine/testing/engine_test_support.h"

namespace com::zarn::sdk {
namespace {

using engine::Clock;

class TimeHelperTest : public engine::test_support::EngineTest {
 protected:
  // The extra ticks count forward in time, so second -1 with 5,000,000 of them means -0.5.
  void SetUtc(int64_t unixSeconds, int64_t extraTicks = 0) {
    clock_->utc_ticks = Clock::kUnixEpochTicks + unixSeconds * Clock::kTicksPerSecond + extraTicks;
  }
  TimeHelper time_;
};

TEST_F(TimeHelperTest, EpochSecondsRoundHalfToEven) {
  struct Case {
    int64_t seconds, ticks, expected;
  };
  const Case cases[] = {
      {100, 0, 100},       {100, 4'999'999, 100}, {100, 5'000'000, 100},  // half: to even
      {101, 5'000'000, 102}, {100, 5'000'001, 101}, {-1, 5'000'000, 0},      // -0.5 goes to 0
      {-2, 5'000'000, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds * 10'000'000 + c.ticks);
    SetUtc(c.seconds, c.ticks);
    EXPECT_EQ(time_.UtcSeconds(), c.expected);
  }
}

TEST_F(TimeHelperTest, LocalClockAndZone) {
  // The extra quarter second is rounded away in LocalSeconds but shows as .25 and as 250
  // milliseconds.
  SetUtc(1'700'000'000, 2'500'000);
  clock_->local_offset_ticks = 8LL * 3600 * Clock::kTicksPerSecond;
  EXPECT_EQ(time_.LocalSeconds(), 1'700'000'000 + 8 * 3600);
  EXPECT_DOUBLE_EQ(time_.LocalSecondsEx(), 1'700'028'800.25);
  EXPECT_EQ(time_.LocalMilliseconds(), 1'700'028'800'250);
  EXPECT_EQ(time_.TimeZone(), "+08:00");
  clock_->local_offset_ticks = -(5LL * 3600 + 30 * 60) * Clock::kTicksPerSecond;
  EXPECT_EQ(time_.TimeZone(), "-05:30");
  clock_->local_offset_ticks = 0;
  EXPECT_EQ(time_.TimeZone(), "+00:00");
}

TEST_F(TimeHelperTest, ServerClockStaysAheadAsTheDeviceRuns) {
  SetUtc(1'700'000'000);
  EXPECT_EQ(time_.ServerSeconds(), 1'700'000'000);  // the device clock before Init
  time_.Init("1700000100");
  EXPECT_TRUE(time_.time_inited());
  EXPECT_EQ(time_.ServerSeconds(), 1'700'000'100);
  // 42 device seconds since Init are added to 1,700,000,100.
  clock_->Advance(42);
  EXPECT_EQ(time_.ServerSeconds(), 1'700'000'142);
  // A later Init replaces the base.
  time_.Init("5");
  EXPECT_EQ(time_.ServerSeconds(), 5);
}

TEST_F(TimeHelperTest, UnusableInitTextsKeepTheClock) {
  SetUtc(1'700'000'000);
  time_.Init("1700000100");
  // In turn: empty, no digits, a fraction, beyond 64 bits, and more text after the number. The
  // base from the first Init must survive each.
  for (const char* text : {"", "abc", "12.5", "99999999999999999999", "1 2"}) {
    SCOPED_TRACE(text);
    time_.Init(text);
    EXPECT_EQ(time_.ServerSeconds(), 1'700'000'100);
  }
  TimeHelper fresh;
  fresh.Init("");
  EXPECT_FALSE(fresh.time_inited());
  // The server's value at the edge of the range saturates instead of overflowing.
  fresh.Init("9223372036854775807");
  // The base is already INT64_MAX, so ten more seconds would overflow.
  clock_->Advance(10);
  EXPECT_EQ(fresh.ServerSeconds(), INT64_MAX);
}

}  // namespace
}  // namespace com::zarn::sdk
