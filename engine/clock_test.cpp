#include "engine/clock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "engine/utf16.h"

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
  manual->Advance(2.5);
  EXPECT_DOUBLE_EQ(Clock::MonotonicSeconds() - mono, 2.5);
  EXPECT_EQ(Clock::UnixMilliseconds(), 1700000002500);
  Clock::SetSource(previous);
}

TEST(ClockTest, SystemClockAgreesWithTheStandardClock) {
  auto previous = Clock::SetSource(nullptr);
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(static_cast<double>(Clock::UnixSeconds()), static_cast<double>(now), 2.0);
  double a = Clock::MonotonicSeconds(), b = Clock::MonotonicSeconds();
  EXPECT_LE(a, b);
  Clock::SetSource(previous);
}

TEST(Utf16Test, CountsCodeUnitsAndConvertsBothWays) {
  struct Case {
    std::string text;
    size_t units;
  } cases[] = {{"", 0}, {"abc", 3}, {"P\xC3\xA4ss", 4}, {"\xE2\x82\xAC", 1}, {"\xF0\x9F\x98\x80", 2}, {"\xFF", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16Length(c.text), c.units) << c.text;
    EXPECT_EQ(ToUtf16(c.text).size(), c.units) << c.text;
  }
  std::string mixed = "a\xF0\x9F\x98\x80" "b";
  EXPECT_EQ(FromUtf16(ToUtf16(mixed)), mixed);
  EXPECT_EQ(FromUtf16(ToUtf16("\xFF")), "\xEF\xBF\xBD") << "an invalid byte becomes U+FFFD";
  EXPECT_EQ(Utf16Prefix(mixed, 2), "a") << "a split surrogate pair is dropped";
  EXPECT_EQ(Utf16Prefix(mixed, 3), "a\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace engine
