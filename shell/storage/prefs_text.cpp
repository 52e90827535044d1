/*
 * Turns stored preference text into typed values, and floats into text. A parser answers text it
 * rejects with an empty optional, so a caller can tell a bad value from a zero or a false.
 */
#include "shell/storage/prefs_text.h"

#include <cmath>
#include <limits>

#include "base/number_text.h"
#include "foundation/composite_format.h"

namespace prefs_text {
namespace {

// Folds only A to Z and leaves other bytes alone, so UTF-8 text passes through unharmed.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string FloatText(float v) { return Ovix::Boxed(v).ToString(); }

std::optional<float> ParseFloat(std::string_view s) {
  const std::string t = base::text::Trim(s);
  if (t == "NaN") return std::numeric_limits<float>::quiet_NaN();
  if (t == "Infinity" || t == "\xE2\x88\x9E" || t == "+Infinity" || t == "+\xE2\x88\x9E") return std::numeric_limits<float>::infinity();
  if (t == "-Infinity" || t == "-\xE2\x88\x9E") return -std::numeric_limits<float>::infinity();
  auto d = base::text::ParseDouble(t);
  if (!d) return std::nullopt;
  // A finite double beyond the float range becomes an infinity (the conversion itself would be
  // undefined).
  if (std::isfinite(*d) && std::fabs(*d) > std::numeric_limits<float>::max())
    return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(std::signbit(*d) ? -1 : 1));
  return static_cast<float>(*d);
}

std::optional<int32_t> ParseInt(std::string_view s) { return base::text::ParseInt32(s); }
std::optional<int64_t> ParseLong(std::string_view s) { return base::text::ParseInt64(s); }

std::optional<uint32_t> ParseUInt(std::string_view s) {
  // Parsing in 64 bits lets 4294967295 through and makes 4294967296 fail the range check instead
  // of wrapping to 0.
  auto v = base::text::ParseInt64(s);
  if (!v || *v < 0 || *v > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

std::optional<uint64_t> ParseULong(std::string_view s) {
  const std::string t = base::text::Trim(s);
  std::string_view d = t;
  // One plus sign is dropped; a minus fails the digit test below, so even "-0" is refused.
  if (!d.empty() && d.front() == '+') d.remove_prefix(1);
  if (d.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : d) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying. With v at 1844674407370955161, a digit of 5 still
    // fits, while 6 lowers the limit to ...160 and is refused.
    if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

std::optional<bool> ParseBool(std::string_view s) {
  const std::string t = Lower(base::text::Trim(s));
  if (t == "true") return true;
  if (t == "false") return false;
  return std::nullopt;
}

}  // namespace prefs_text
