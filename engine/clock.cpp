/*
 * Serves time readings from one replaceable, process-wide ClockSource. The static Clock methods
 * fetch the current source under a mutex and then read it outside the lock, so a source must
 * itself cope with calls from several threads.
 */
#include "engine/clock.h"

#include <chrono>
#include <ctime>
#include <mutex>

namespace engine {
namespace {

std::mutex& SourceMutex() {
  static std::mutex m;
  return m;
}

// A function-local static is built on first use, so the clock also works during static
// initialisation elsewhere.
std::shared_ptr<ClockSource>& Current() {
  static std::shared_ptr<ClockSource> source = std::make_shared<SystemClock>();
  return source;
}

}  // namespace

int64_t SystemClock::UtcTicks() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return Clock::kUnixEpochTicks + std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

int64_t SystemClock::LocalOffsetTicks() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // tm_gmtoff is in seconds east of UTC: 28800 for UTC+8 becomes 288,000,000,000 ticks.
  return static_cast<int64_t>(local.tm_gmtoff) * Clock::kTicksPerSecond;
}

double SystemClock::MonotonicSeconds() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count();
}

void ManualClock::Advance(double seconds) {
  monotonic += seconds;
  utc_ticks += static_cast<int64_t>(seconds * static_cast<double>(Clock::kTicksPerSecond));
}

int64_t Clock::UtcNowTicks() { return Source()->UtcTicks(); }
int64_t Clock::LocalOffsetTicks() { return Source()->LocalOffsetTicks(); }
// Both readings come from one source, even if SetSource runs between them.
int64_t Clock::LocalNowTicks() { auto s = Source();
  return s->UtcTicks() + s->LocalOffsetTicks(); }
double Clock::MonotonicSeconds() { return Source()->MonotonicSeconds(); }
int64_t Clock::UnixSeconds() { return (UtcNowTicks() - kUnixEpochTicks) / kTicksPerSecond; }
int64_t Clock::UnixMilliseconds() { return (UtcNowTicks() - kUnixEpochTicks) / 10'000; }

std::shared_ptr<ClockSource> Clock::SetSource(std::shared_ptr<ClockSource> source) {
  std::lock_guard lock(SourceMutex());
  auto previous = Current();
  // A null source brings back the system clock, so Current() is never null.
  Current() = source ? std::move(source) : std::make_shared<SystemClock>();
  return previous;
}

std::shared_ptr<ClockSource> Clock::Source() {
  std::lock_guard lock(SourceMutex());
  return Current();
}

}  // namespace engine
