/*
 * Turns engine clock ticks into seconds and milliseconds since 1970 and keeps a server clock on
 * top of them. Init stores the server's value together with the device's UTC second at that
 * moment; ServerSeconds adds the device seconds passed since then. Until an Init succeeds,
 * ServerSeconds is plain UtcSeconds.
 */
#include "sdk/core/time_helper.h"

#include <fmt/format.h>

#include "engine/clock.h"
#include "base/number_text.h"

namespace com::zarn::sdk {
namespace {

using engine::Clock;

// Ticks since 1970-01-01 to whole seconds, a half going to the even neighbour.
int64_t RoundTicksToSeconds(int64_t ticks) {
  const int64_t t = Clock::kTicksPerSecond;
  int64_t q = ticks / t, r = ticks % t;
  // Division truncates toward zero, so the remainder is first moved into 0 .. t - 1: -5,000,000
  // ticks become q = -1 and r = 5,000,000, a half, and the odd q goes up to 0.
  if (r < 0) {
    r += t;
    --q;
  }
  if (2 * r > t || (2 * r == t && (q & 1) != 0)) ++q;
  return q;
}

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  // Only operands of the same sign can overflow, so b's sign names the limit.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

}  // namespace

void TimeHelper::Init(std::string_view p_current_time) {
  if (p_current_time.empty()) return;
  auto value = base::text::ParseInt64(p_current_time);
  if (!value) return;
  init_time_ = *value;
  record_time_ = UtcSeconds();
  time_inited_ = true;
}

int64_t TimeHelper::UtcSeconds() const { return RoundTicksToSeconds(Clock::UtcNowTicks() - Clock::kUnixEpochTicks); }

int64_t TimeHelper::LocalSeconds() const { return RoundTicksToSeconds(Clock::LocalNowTicks() - Clock::kUnixEpochTicks); }

double TimeHelper::LocalSecondsEx() const {
  return static_cast<double>(Clock::LocalNowTicks() - Clock::kUnixEpochTicks) / static_cast<double>(Clock::kTicksPerSecond);
}

int64_t TimeHelper::LocalMilliseconds() const { return FloorDiv(Clock::LocalNowTicks() - Clock::kUnixEpochTicks, 10'000); }

int64_t TimeHelper::ServerSeconds() const {
  int64_t utc = UtcSeconds();
  if (!time_inited_) return utc;
  int64_t elapsed;
  if (__builtin_sub_overflow(utc, record_time_, &elapsed)) elapsed = utc > record_time_ ? INT64_MAX : INT64_MIN;
  return SaturatingAdd(init_time_, elapsed);
}

std::string TimeHelper::TimeZone() const {
  int64_t offset_minutes = Clock::LocalOffsetTicks() / (Clock::kTicksPerSecond * 60);
  // The sign is split off first, so -330 minutes gives 5 and 30 rather than two negative fields.
  char sign = offset_minutes < 0 ? '-' : '+';
  int64_t m = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  return fmt::format("{}{:02}:{:02}", sign, m / 60, m % 60);
}

}  // namespace com::zarn::sdk
