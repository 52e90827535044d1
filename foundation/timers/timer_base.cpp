/*
 * Turns a timer's text key into the numeric id it is queued under.
 */
#include "foundation/timers/timer_base.h"

#include "base/utf16.h"

namespace Ovix::Util {

int32_t TimerKeyHash(std::string_view key) {
  // Unsigned, so that overflow wraps instead of being undefined.
  uint32_t h = 0;
  for (char16_t unit : base::ToUtf16(key)) h = h * 31u + static_cast<uint32_t>(unit);
  return static_cast<int32_t>(h);
}

// Widened before subtracting, as the difference can fall below the 32-bit range.
int64_t TimerKeyId(std::string_view key) { return static_cast<int64_t>(TimerKeyHash(key)) - 2147483647; }

}  // namespace Ovix::Util
