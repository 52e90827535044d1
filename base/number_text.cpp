/*
 * Parses numbers and trims text by fixed rules that ignore the process locale. Both integer
 * parsers share one template that works in a single pass. ParseDouble first copies the accepted
 * characters into a plain form and leaves the conversion to strtod_l. Trim works on bytes where it
 * can and goes through UTF-16 when a non-ASCII byte might belong to white space.
 */
#include "base/number_text.h"

#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "base/utf16.h"

namespace base::text {
namespace {

bool IsNumberWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

template <class I>
std::optional<I> ParseInteger(std::string_view s) {
  size_t i = 0, n = s.size();
  while (i < n && IsNumberWhite(s[i])) ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  size_t digits_start = i;
  // Accumulate as a negative number so the minimum fits.
  I value = 0;
  constexpr I kMin = std::numeric_limits<I>::min();
  while (i < n && IsDigit(s[i])) {
    I d = static_cast<I>(s[i] - '0');
    // Tests before multiplying, since signed overflow is undefined. For int32_t with value
    // -214748364, a digit 8 gives the bound -214748364 and passes, reaching the minimum exactly; a
    // digit 9 gives -214748363 and is refused.
    if (value < (kMin + d) / 10) return std::nullopt;
    value = static_cast<I>(value * 10 - d);
    ++i;
  }
  if (i == digits_start) return std::nullopt;
  while (i < n && IsNumberWhite(s[i])) ++i;
  if (i != n) return std::nullopt;
  if (negative) return value;
  // "2147483648" without a minus gets this far as the int32_t minimum, which has no positive
  // counterpart to negate to.
  if (value == kMin) return std::nullopt;
  return static_cast<I>(-value);
}

locale_t CLocale() {
  // Made once and kept for the life of the process; it fixes '.' as the decimal point whatever
  // setlocale has chosen.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
  return loc;
}

bool IsUnicodeWhite(char16_t c) {
  // One UTF-16 unit is enough here: no listed character needs a surrogate pair.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::optional<int32_t> ParseInt32(std::string_view s) { return ParseInteger<int32_t>(s); }
std::optional<int64_t> ParseInt64(std::string_view s) { return ParseInteger<int64_t>(s); }

std::optional<double> ParseDouble(std::string_view s) {
  size_t i = 0, n = s.size();
  while (i < n && IsNumberWhite(s[i])) ++i;
  // Holds the text without white space, group separators or a leading plus: " +1,234.5 " becomes
  // "1234.5".
  std::string norm;
  norm.reserve(n);
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') norm += '-';
    ++i;
  }
  bool digits = false;
  while (i < n) {
    if (IsDigit(s[i])) {
      norm += s[i];
      digits = true;
    } else if (s[i] == ',' && digits) {
      // group separator: allowed once a digit has been read
    } else {
      break;
    }
    ++i;
  }
  if (i < n && s[i] == '.') {
    norm += '.';
    ++i;
    while (i < n && IsDigit(s[i])) {
      norm += s[i++];
      digits = true;
    }
  }
  if (!digits) return std::nullopt;
  // The exponent is taken only when a digit follows. For "1e" the index stays on the 'e', and the
  // check for trailing text then refuses the whole input.
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    std::string exp = "e";
    if (j < n && (s[j] == '+' || s[j] == '-')) exp += s[j++];
    if (j < n && IsDigit(s[j])) {
      while (j < n && IsDigit(s[j])) exp += s[j++];
      norm += exp;
      i = j;
    }
  }
  while (i < n && IsNumberWhite(s[i])) ++i;
  if (i != n) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  double v = strtod_l(norm.c_str(), &end, CLocale());
  if (end != norm.c_str() + norm.size()) return std::nullopt;
  return v;  // ERANGE leaves +-HUGE_VAL or a value near zero, as the runtime does
}

std::string Trim(std::string_view s) {
  // Fast path: ASCII ends.
  auto ascii_white = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  if (!s.empty() && static_cast<unsigned char>(s.front()) < 0x80 && static_cast<unsigned char>(s.back()) < 0x80) {
    size_t b = 0, e = s.size();
    while (b < e && ascii_white(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && ascii_white(static_cast<unsigned char>(s[e - 1]))) --e;
    // Trimming may have uncovered a non-ASCII byte, as in a space followed by a no-break space;
    // only the UTF-16 path can judge that.
    if ((b == e) || (static_cast<unsigned char>(s[b]) < 0x80 && static_cast<unsigned char>(s[e - 1]) < 0x80))
      return std::string(s.substr(b, e - b));
  }
  std::u16string u = ToUtf16(s);
  size_t b = 0, e = u.size();
  while (b < e && IsUnicodeWhite(u[b])) ++b;
  while (e > b && IsUnicodeWhite(u[e - 1])) --e;
  // With nothing to trim the original bytes are returned, because the round trip through UTF-16
  // would turn malformed bytes into U+FFFD.
  if (b == 0 && e == u.size()) return std::string(s);
  return FromUtf16(std::u16string_view(u).substr(b, e - b));
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace base::text
