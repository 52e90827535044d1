#pragma once
// Wall clock in 100-nanosecond ticks since 0001-01-01 (UTC and local) and a monotonic clock,
// both replaceable for tests.
#include <cstdint>
#include <memory>

namespace engine {

class ClockSource {
 public:
  virtual ~ClockSource() = default;
  virtual int64_t UtcTicks() = 0;          // 100 ns ticks since 0001-01-01 UTC
  virtual int64_t LocalOffsetTicks() = 0;  // local time minus UTC
  virtual double MonotonicSeconds() = 0;   // never goes back
};

class SystemClock : public ClockSource {
 public:
  int64_t UtcTicks() override;
  int64_t LocalOffsetTicks() override;
  double MonotonicSeconds() override;
};

// A clock that moves only when told to.
class ManualClock : public ClockSource {
 public:
  int64_t UtcTicks() override { return utc_ticks; }
  int64_t LocalOffsetTicks() override { return local_offset_ticks; }
  double MonotonicSeconds() override { return monotonic; }
  void Advance(double seconds);

  int64_t utc_ticks = 638400000000000000;  // 2024-01-01
  int64_t local_offset_ticks = 0;
  double monotonic = 1000.0;
};

class Clock {
 public:
  static constexpr int64_t kTicksPerSecond = 10'000'000;
  static constexpr int64_t kUnixEpochTicks = 621355968000000000;  // 1970-01-01 in ticks

  static int64_t UtcNowTicks();
  static int64_t LocalNowTicks();
  static int64_t LocalOffsetTicks();
  static double MonotonicSeconds();
  // Seconds since 1970-01-01 UTC.
  static int64_t UnixSeconds();
  static int64_t UnixMilliseconds();

  static std::shared_ptr<ClockSource> SetSource(std::shared_ptr<ClockSource> source);
  static std::shared_ptr<ClockSource> Source();
};

}  // namespace engine
