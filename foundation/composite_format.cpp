/*
 * Turns boxed values into text, singly or through a composite format with placeholders.
 * AppendComposite parses the text, picks the argument for a placeholder and hands it with its
 * format part to Boxed::AppendTo, which chooses a path by kind. Numbers go to AppendInteger or
 * AppendFloating, which, except for plain and hexadecimal integers, convert the value to a Number
 * of decimal digits and a scale. NumberToString then renders a standard specifier and CustomFormat
 * a pattern. Both round the Number in place before writing, so a Number serves one rendering. Text
 * is appended to the caller's string, and errors leave as FormatError.
 */
#include "foundation/composite_format.h"

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/bool_text.h"
#include "base/utf16.h"

namespace Ovix {
namespace {

constexpr const char* kBadFormat = "Input string was not in a correct format.";
constexpr const char* kBadIndex =
    "Index (zero based) must be greater than or equal to zero and less than the size of the argument list.";
constexpr const char* kBadSpecifier = "Format specifier was invalid.";

// A decimal number as the formatter sees it: value = 0.d1d2d3... x 10^scale. The digits are
// NUL-terminated and carry no trailing zeros; zero has no digits and is never negative.
struct Number {
  // Room for 31 digits and the NUL. The longest input is a 20-digit uint64_t; doubles bring at
  // most 17 digits.
  std::array<char, 32> dig{};
  int64_t scale = 0;
  bool negative = false;
  int precision = 0;  // the type's default precision for "G"
};

// Trims zeros at both ends to keep the Number invariant. A trailing zero can go without touching
// the scale, but each leading zero lowers it by one: "00120" with scale 5 becomes "12" with scale
// 3, which is still 120. `count` must not exceed 31 after trimming.
void SetDigits(Number& n, const char* digits, int count, int64_t scale) {
  while (count > 0 && digits[count - 1] == '0') --count;
  int lead = 0;
  while (lead < count && digits[lead] == '0') ++lead;
  count -= lead;
  for (int i = 0; i < count; ++i) n.dig[static_cast<size_t>(i)] = digits[lead + i];
  n.dig[static_cast<size_t>(count)] = 0;
  n.scale = count == 0 ? 0 : scale - lead;
  // Input of zeros alone ends with no digits, so the sign has to go too.
  if (count == 0) n.negative = false;
}

Number IntegerToNumber(uint64_t magnitude, bool negative, int precision) {
  Number n;
  n.negative = negative;
  n.precision = precision;
  char buf[24];
  // A uint64_t has at most 20 decimal digits, so the conversion always fits and its error code
  // needs no check.
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
  int count = static_cast<int>(r.ptr - buf);
  // The decimal point of an integer lies after its last digit, so the scale equals the digit
  // count: 1200 is stored as "12" with scale 4.
  SetDigits(n, buf, count, count);
  return n;
}

// `precision` significant digits of a finite double, correctly rounded.
Number DoubleToNumber(double v, int precision) {
  Number n;
  n.negative = v < 0;
  // Covers negative zero as well, since -0.0 == 0. The precision field stays 0 here;
  // AppendFloating sets it afterwards.
  if (v == 0) {
    n.negative = false;
    return n;
  }
  char buf[64];
  // The "e" conversion prints one digit before the point, hence precision - 1 after it.
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, std::fabs(v));
  char digits[32];
  int count = 0;
  const char* p = buf;
  // Collecting digits alone skips the decimal point, whatever character the C locale uses for it.
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9' && count < 31) digits[count++] = *p;
  long exp = *p == 'e' ? std::strtol(p + 1, nullptr, 10) : 0;
  // Moving from d.ddd to 0.dddd raises the exponent by one: 1234.5 prints as 1.2345...e+03 and
  // gets scale 4.
  SetDigits(n, digits, count, static_cast<int64_t>(exp) + 1);
  return n;
}

// Keeps `pos` digits, rounding half up on the decimal digits.
void RoundNumber(Number& n, int64_t pos) {
  char* dig = n.dig.data();
  // `pos` may be negative or lie past the last digit. When negative, i stays 0 and differs from
  // pos, so the number becomes zero; when past the end, the digits are kept as they are.
  int64_t i = 0;
  while (i < pos && dig[i] != 0) ++i;
  // The terminating NUL compares below '5', so a number with exactly `pos` digits is not rounded
  // up. Nines that would carry are dropped first: "1996" cut to three digits becomes "2" with the
  // same scale, which is 2000.
  if (i == pos && dig[i] >= '5') {
    while (i > 0 && dig[i - 1] == '9') --i;
    if (i > 0) {
      dig[i - 1]++;
    } else {
      // The carry ran past the first digit, so the value gains a place: "996" with scale 3 cut to
      // two digits becomes "1" with scale 4, which is 1000.
      n.scale++;
      dig[0] = '1';
      i = 1;
    }
  } else {
    while (i > 0 && dig[i - 1] == '0') --i;
  }
  // Nothing survived the rounding. Clearing the sign here is what makes -0.001 print as 0.00 under
  // F2.
  if (i == 0) {
    n.scale = 0;
    n.negative = false;
  }
  dig[i] = 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A standard specifier is one letter and at most two digits; anything else is a custom
// pattern (0 is returned). An empty format means "G".
char ParseStandard(std::string_view f, int& digits) {
  // -1 tells callers that no precision was written, which differs from an explicit 0, as in "N0".
  digits = -1;
  if (f.empty()) return 'G';
  char ch = f[0];
  if (!IsLetter(ch)) return 0;
  size_t i = 1;
  int n = -1;
  if (i < f.size() && IsDigit(f[i])) {
    n = f[i++] - '0';
    if (i < f.size() && IsDigit(f[i])) n = n * 10 + (f[i++] - '0');
  }
  // Characters left over make the text a custom pattern, so "F2" is standard but "F123" is not.
  if (i < f.size()) return 0;
  digits = n;
  return ch;
}

// Pads with leading zeros up to minDigits; a negative minDigits, as ParseStandard leaves for a
// missing precision, pads nothing.
void AppendUnsigned(std::string& out, uint64_t v, int minDigits) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  int count = static_cast<int>(r.ptr - buf);
  if (minDigits > count) out.append(static_cast<size_t>(minDigits - count), '0');
  out.append(buf, r.ptr);
}

void FormatExponent(std::string& out, int64_t value, char expChar, int minDigits, bool positiveSign) {
  out += expChar;
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    out += '-';
    // Negating in unsigned arithmetic avoids the overflow that the most negative int64_t would
    // cause.
    magnitude = 0 - magnitude;
  } else if (positiveSign) {
    out += '+';
  }
  AppendUnsigned(out, magnitude, minDigits);
}

// Past the last digit this returns '0' without advancing, which restores the trailing zeros that
// SetDigits and RoundNumber removed.
char NextDigit(const char*& dig) { return *dig ? *dig++ : '0'; }

// Expects a Number already rounded to maxDigits decimals, because further digits are simply cut
// off.
void FormatFixed(std::string& out, const Number& n, int maxDigits, bool group) {
  int64_t digPos = n.scale;
  const char* dig = n.dig.data();
  if (digPos > 0) {
    for (int64_t k = 0; k < digPos; ++k) {
      // digPos - k is the number of integer digits still to write, so a comma goes wherever that
      // is a multiple of three: 1234567 gets commas before '2' and '5'.
      if (group && k != 0 && (digPos - k) % 3 == 0) out += ',';
      out += NextDigit(dig);
    }
    digPos = 0;
  } else {
    out += '0';
  }
  if (maxDigits > 0) {
    out += '.';
    if (digPos < 0) {
      // A negative scale means zeros between the point and the first digit. For 0.0023 with four
      // decimals the scale is -2, so two zeros are written and two places remain for "23".
      int64_t zeroes = std::min<int64_t>(-digPos, maxDigits);
      out.append(static_cast<size_t>(zeroes), '0');
      maxDigits -= static_cast<int>(zeroes);
    }
    for (; maxDigits > 0; --maxDigits) out += NextDigit(dig);
  }
}

// Here maxDigits counts all significant digits, including the one before the point, so a value of
// 1 leaves out the point.
void FormatScientific(std::string& out, const Number& n, int maxDigits, char expChar) {
  const char* dig = n.dig.data();
  out += NextDigit(dig);
  if (maxDigits != 1) out += '.';
  while (--maxDigits > 0) out += NextDigit(dig);
  // Writing d.ddd instead of 0.dddd lowers the exponent by one. Zero has scale 0 and would
  // otherwise show an exponent of -1.
  FormatExponent(out, n.dig[0] == 0 ? 0 : n.scale - 1, expChar, 3, true);
}

void FormatGeneral(std::string& out, const Number& n, int maxDigits, char expChar) {
  int64_t digPos = n.scale;
  bool scientific = false;
  // Chooses between plain and scientific notation by the scale. 0.0001 has scale -3 and stays
  // plain, while 0.000015 has scale -4 and becomes 1.5E-05; at precision 15, 1E+20 has scale 21
  // and is scientific too.
  if (digPos > maxDigits || digPos < -3) {
    digPos = 1;
    scientific = true;
  }
  const char* dig = n.dig.data();
  if (digPos > 0) {
    do {
      out += NextDigit(dig);
    } while (--digPos > 0);
  } else {
    out += '0';
  }
  // The point appears only if a fraction follows, since digits left after the integer part are the
  // fraction and trailing zeros are not stored.
  if (*dig != 0 || digPos < 0) {
    out += '.';
    for (; digPos < 0; ++digPos) out += '0';
    while (*dig) out += *dig++;
  }
  if (scientific) FormatExponent(out, n.scale - 1, expChar, 2, true);
}

// The standard specifiers shared by integers and floating-point values.
void NumberToString(std::string& out, Number& n, char fmt, int maxDigits) {
  switch (fmt) {
    case 'C':
    case 'c':
      if (maxDigits < 0) maxDigits = 2;
      // RoundNumber counts from the first digit, so the integer places are added: 1234.5678 with
      // two decimals keeps 4 + 2 digits. The sign is tested after rounding because rounding to
      // zero clears it.
      RoundNumber(n, n.scale + maxDigits);
      if (n.negative) out += '(';
      out += "\xC2\xA4";
      FormatFixed(out, n, maxDigits, true);
      if (n.negative) out += ')';
      return;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
      if (maxDigits < 0) maxDigits = 2;
      RoundNumber(n, n.scale + maxDigits);
      if (n.negative) out += '-';
      FormatFixed(out, n, maxDigits, fmt == 'N' || fmt == 'n');
      return;
    case 'E':
    case 'e':
      if (maxDigits < 0) maxDigits = 6;
      // The precision of E counts decimals; the digit before the point comes on top.
      maxDigits++;
      RoundNumber(n, maxDigits);
      if (n.negative) out += '-';
      FormatScientific(out, n, maxDigits, fmt);
      return;
    case 'G':
    case 'g':
      // "G0" behaves like plain "G" and takes the type's default.
      if (maxDigits < 1) maxDigits = n.precision;
      RoundNumber(n, maxDigits);
      if (n.negative) out += '-';
      FormatGeneral(out, n, maxDigits, fmt == 'G' ? 'E' : 'e');
      return;
    case 'P':
    case 'p':
      if (maxDigits < 0) maxDigits = 2;
      // Raising the scale by two multiplies by 100. It must come before rounding so that the
      // decimals refer to the percentage: 0.12345 gives 12.35 %.
      n.scale += 2;
      RoundNumber(n, n.scale + maxDigits);
      if (n.negative) out += '-';
      FormatFixed(out, n, maxDigits, true);
      out += " %";
      return;
    default:
      throw FormatError(kBadSpecifier);
  }
}

// Returns the offset where the given section starts, counting from 0. A missing or empty section
// yields 0, the first section, and CustomFormat relies on that to decide whether it must print the
// sign itself.
size_t FindSection(std::string_view f, int section) {
  if (section == 0) return 0;
  size_t src = 0;
  for (;;) {
    if (src >= f.size()) return 0;
    char ch = f[src++];
    switch (ch) {
      case '\'':
      case '"':
        // A semicolon inside quotes is literal text and must not end a section.
        while (src < f.size() && f[src++] != ch) {
        }
        break;
      case '\\':
        if (src < f.size()) src++;
        break;
      case ';':
        if (--section != 0) break;
        if (src < f.size() && f[src] != ';') return src;
        return 0;
      default:
        break;
    }
  }
}

bool IsPerMille(std::string_view f, size_t at) {
  return at + 2 < f.size() && f[at] == '\xE2' && f[at + 1] == '\x80' && f[at + 2] == '\xB0';
}

// A custom pattern: digit placeholders 0 and #, '.', ',' (grouping and scaling), '%', per
// mille, E0/E+0/E-0 exponents, quoted literals, backslash escapes and up to three sections.
void CustomFormat(std::string& out, Number& n, std::string_view f) {
  const char* dig = n.dig.data();
  // Zero takes the third section and negative values the second. If that section is absent or
  // empty, FindSection falls back to the first.
  size_t section = FindSection(f, dig[0] == 0 ? 2 : n.negative ? 1 : 0);
  int64_t digitCount, decimalPos, firstDigit, lastDigit, thousandPos, thousandCount = 0, scaleAdjust;
  bool scientific, thousandSeps;
  // Scans the section and rounds the number. It runs at most twice, because a second pass starts
  // with a number that is already zero and leaves through the final break.
  for (;;) {
    digitCount = 0;
    decimalPos = -1;
    // INT64_MAX marks that no '0' placeholder has been seen; firstDigit and lastDigit are
    // placeholder counts until they are converted below.
    firstDigit = INT64_MAX;
    lastDigit = 0;
    scientific = false;
    thousandPos = -1;
    thousandSeps = false;
    scaleAdjust = 0;
    size_t src = section;
    while (src < f.size()) {
      char ch = f[src++];
      if (ch == ';') break;
      switch (ch) {
        case '#':
          digitCount++;
          break;
        case '0':
          if (firstDigit == INT64_MAX) firstDigit = digitCount;
          digitCount++;
          lastDigit = digitCount;
          break;
        case '.':
          if (decimalPos < 0) decimalPos = digitCount;
          break;
        case ',':
          // Commas before the first placeholder or after the point have no effect. Otherwise a
          // comma may mean grouping or scaling, which depends on whether more placeholders follow.
          if (digitCount > 0 && decimalPos < 0) {
            if (thousandPos >= 0) {
              if (thousandPos == digitCount) {
                thousandCount++;
                break;
              }
              thousandSeps = true;
            }
            thousandPos = digitCount;
            thousandCount = 1;
          }
          break;
        case '%':
          scaleAdjust += 2;
          break;
        case '\xE2':
          if (IsPerMille(f, src - 1)) {
            scaleAdjust += 3;
            src += 2;
          }
          break;
        case '\'':
        case '"':
          while (src < f.size() && f[src++] != ch) {
          }
          break;
        case '\\':
          if (src < f.size()) src++;
          break;
        case 'E':
        case 'e':
          // An E is an exponent only when a zero, or a sign and a zero, follows. This keeps the
          // 'e' in a literal word such as "zero" from switching to scientific notation.
          if ((src < f.size() && f[src] == '0') ||
              (src + 1 < f.size() && (f[src] == '+' || f[src] == '-') && f[src + 1] == '0')) {
            while (++src < f.size() && f[src] == '0') {
            }
            scientific = true;
          }
          break;
        default:
          break;
      }
    }
    if (decimalPos < 0) decimalPos = digitCount;
    if (thousandPos >= 0) {
      // Commas directly before the decimal position divide by 1000 each; others ask for grouping.
      // In "#,##0,," the first comma groups and the last two take 6 off the scale, so 1234567
      // prints as 1.
      if (thousandPos == decimalPos) scaleAdjust -= thousandCount * 3;
      else thousandSeps = true;
    }
    if (dig[0] != 0) {
      n.scale += scaleAdjust;
      // Scientific patterns keep one digit per placeholder. Others keep the integer digits plus
      // the decimal placeholders: 1234.5678 in "0.00" keeps 4 + 3 - 1 = 6 digits.
      RoundNumber(n, scientific ? digitCount : n.scale + digitCount - decimalPos);
      if (dig[0] == 0) {
        size_t zeroSection = FindSection(f, 2);
        // A value that rounded to zero must use the zero section, which can have different
        // placeholders, so the scan starts again there.
        if (zeroSection != section) {
          section = zeroSection;
          continue;
        }
      }
    } else {
      n.negative = false;
      n.scale = 0;
    }
    break;
  }

  // Turns both counts into places relative to the point, 1 being the units and 0 the tenths. For
  // "#,##0.00#" they become 1 and -2: zeros are forced from the units through the hundredths.
  firstDigit = firstDigit < decimalPos ? decimalPos - firstDigit : 0;
  lastDigit = lastDigit > decimalPos ? decimalPos - lastDigit : 0;
  int64_t digPos, adjust;
  if (scientific) {
    digPos = decimalPos;
    adjust = 0;
  } else {
    digPos = n.scale > decimalPos ? n.scale : decimalPos;
    // Positive means more integer digits than placeholders, negative means placeholders with no
    // digit to show. 1234 in "0" gives 3, and 5 in "000" gives -2.
    adjust = n.scale - decimalPos;
  }

  // Positions (counted from the decimal point) after which a group separator goes.
  std::vector<int64_t> seps;
  if (thousandSeps) {
    int64_t totalDigits = digPos + (adjust < 0 ? adjust : 0);
    int64_t numDigits = firstDigit > totalDigits ? firstDigit : totalDigits;
    for (int64_t group = 3; numDigits > group; group += 3) seps.push_back(group);
  }
  auto sepIdx = static_cast<int64_t>(seps.size()) - 1;
  auto putDigit = [&](char c) {
    out += c;
    // Must run before digPos is lowered, since it compares the place just written. Output goes
    // from left to right, so separators are used from the highest down: after the digit at place 7
    // comes the comma for 6.
    if (thousandSeps && digPos > 1 && sepIdx >= 0 && digPos == seps[static_cast<size_t>(sepIdx)] + 1) {
      out += ',';
      sepIdx--;
    }
  };

  // The second section brings its own marking for negative values, such as parentheses, so a minus
  // sign is added only when the first section is used.
  if (n.negative && section == 0) out += '-';
  bool decimalWritten = false;
  const char* cur = dig;
  size_t src = section;
  while (src < f.size()) {
    char ch = f[src++];
    if (ch == ';') break;
    // Surplus leading digits are all written at the first placeholder or point, so 1234 in "0"
    // still prints in full and literals before it stay in front.
    if (adjust > 0 && (ch == '#' || ch == '0' || ch == '.')) {
      while (adjust > 0) {
        putDigit(NextDigit(cur));
        digPos--;
        adjust--;
      }
    }
    switch (ch) {
      case '#':
      case '0': {
        char c;
        // This placeholder lies left of the number's first digit. It shows '0' from the first '0'
        // placeholder onwards, and '\0' means that nothing is written.
        if (adjust < 0) {
          adjust++;
          c = digPos <= firstDigit ? '0' : '\0';
        } else {
          c = *cur ? *cur++ : digPos > lastDigit ? '0' : '\0';
        }
        if (c) putDigit(c);
        digPos--;
        break;
      }
      case '.':
        if (digPos != 0 || decimalWritten) break;
        // The point is held back when no decimal would follow, so 3 in "0.##" prints as "3"
        // without a dangling point.
        if (lastDigit < 0 || (decimalPos < digitCount && *cur)) {
          out += '.';
          decimalWritten = true;
        }
        break;
      case ',':
        break;
      case '\'':
      case '"':
        while (src < f.size() && f[src] != ch) out += f[src++];
        if (src < f.size()) src++;
        break;
      case '\\':
        if (src < f.size()) out += f[src++];
        break;
      case 'E':
      case 'e': {
        bool positiveSign = false;
        int zeros = 0;
        if (!scientific) {
          out += ch;
          if (src < f.size()) {
            if (f[src] == '+' || f[src] == '-') out += f[src++];
            while (src < f.size() && f[src] == '0') out += f[src++];
          }
          break;
        }
        // The loop below steps forward before testing, so the first zero of "E0" is counted here;
        // after a sign, that step moves over the sign instead.
        if (src < f.size() && f[src] == '0') {
          zeros++;
        } else if (src + 1 < f.size() && f[src] == '+' && f[src + 1] == '0') {
          positiveSign = true;
        } else if (!(src + 1 < f.size() && f[src] == '-' && f[src + 1] == '0')) {
          out += ch;
          break;
        }
        while (++src < f.size() && f[src] == '0') zeros++;
        if (zeros > 10) zeros = 10;
        // With decimalPos digits before the point, the exponent is the scale less that count:
        // 86000 in "0.###E+0" has 5 - 1 = 4.
        FormatExponent(out, dig[0] == 0 ? 0 : n.scale - decimalPos, ch, zeros, positiveSign);
        scientific = false;
        break;
      }
      default:
        out += ch;  // '%', per mille bytes and every other literal
        break;
    }
  }
}

void AppendInteger(std::string& out, uint64_t magnitude, bool negative, uint64_t twosComplement, int bits, bool isSigned,
                   std::string_view format) {
  int digits;
  char fmt = ParseStandard(format, digits);
  // Clearing bit 0x20 folds lower case to upper, and the 0 of a custom pattern stays 0 and reaches
  // the default case.
  switch (fmt & ~0x20) {
    case 'G':
      if (digits > 0) break;
      [[fallthrough]];
    case 'D':
      if (negative) out += '-';
      AppendUnsigned(out, magnitude, digits);
      return;
    case 'X': {
      // Negative values arrive sign-extended to 64 bits, so the mask trims them to their own
      // width: an 8-bit -1 prints FF. Shifting by 64 is undefined, hence the separate case.
      uint64_t v = bits >= 64 ? twosComplement : twosComplement & ((uint64_t{1} << bits) - 1);
      char buf[16];
      int count = 0;
      const char* hex = fmt == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
      do {
        buf[count++] = hex[v & 0xF];
        v >>= 4;
      } while (v != 0);
      if (digits > count) out.append(static_cast<size_t>(digits - count), '0');
      while (count > 0) out += buf[--count];
      return;
    }
    default:
      break;
  }
  int precision = bits < 64 ? 10 : isSigned ? 19 : 20;
  Number n = IntegerToNumber(magnitude, negative, precision);
  if (fmt) NumberToString(out, n, fmt, digits);
  else CustomFormat(out, n, format);
}

void AppendFloating(std::string& out, double v, bool single, std::string_view format) {
  // NaN and the infinities have no digits and ignore the format, so even an invalid specifier does
  // not throw for them.
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-Infinity" : "Infinity";
    return;
  }
  int digits;
  char fmt = ParseStandard(format, digits);
  const int defaultPrecision = single ? 7 : 15;
  const int widePrecision = single ? 9 : 17;
  int precision = defaultPrecision;
  switch (fmt) {
    case 'R':
    case 'r': {
      Number n = DoubleToNumber(v, defaultPrecision);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*e", defaultPrecision - 1, v);
      double back = std::strtod(buf, nullptr);
      // "R" keeps the short form if parsing it gives the same value back, compared as float for
      // singles; otherwise it takes the wide precision. 0.1 stays 0.1, but 0.1 + 0.2 needs 17
      // digits.
      bool exact = single ? static_cast<float>(back) == static_cast<float>(v) : back == v;
      int used = exact ? defaultPrecision : widePrecision;
      if (!exact) n = DoubleToNumber(v, widePrecision);
      n.precision = used;
      NumberToString(out, n, 'G', used);
      return;
    }
    case 'E':
    case 'e':
      // E has one digit before the point, so for doubles E14 still fits in 15 digits and E15 is
      // the first to need 17.
      if (digits > defaultPrecision - 1) precision = widePrecision;
      break;
    case 'G':
    case 'g':
      if (digits > defaultPrecision) precision = widePrecision;
      break;
    default:
      break;
  }
  Number n = DoubleToNumber(v, precision);
  n.precision = defaultPrecision;
  if (fmt) NumberToString(out, n, fmt, digits);
  else CustomFormat(out, n, format);
}

[[noreturn]] void BadFormat() { throw FormatError(kBadFormat); }

}  // namespace

void AppendNumber(std::string& out, int64_t value, int bits, std::string_view format) {
  bool negative = value < 0;
  uint64_t raw = static_cast<uint64_t>(value);
  // Unsigned negation gives the right magnitude even for the smallest int64_t, which has no
  // positive counterpart. The raw bits go along for hexadecimal output.
  AppendInteger(out, negative ? 0 - raw : raw, negative, raw, bits, true, format);
}

void AppendNumber(std::string& out, uint64_t value, int bits, std::string_view format) {
  AppendInteger(out, value, false, value, bits, false, format);
}

void AppendNumber(std::string& out, double value, std::string_view format) { AppendFloating(out, value, false, format); }

void AppendNumber(std::string& out, float value, std::string_view format) {
  AppendFloating(out, static_cast<double>(value), true, format);
}

// The format reaches numbers alone; booleans, characters and strings ignore it, and null appends
// nothing.
void Boxed::AppendTo(std::string& out, std::string_view format) const {
  switch (kind()) {
    case Kind::Null:
      return;
    case Kind::Bool:
      out += base::BoolText(std::get<bool>(value_));
      return;
    case Kind::Char:
      base::AppendUtf8(out, std::get<char32_t>(value_));
      return;
    case Kind::Signed:
      AppendNumber(out, std::get<int64_t>(value_), bits_, format);
      return;
    case Kind::Unsigned:
      AppendNumber(out, std::get<uint64_t>(value_), bits_, format);
      return;
    case Kind::Single:
      AppendNumber(out, std::get<float>(value_), format);
      return;
    case Kind::Double:
      AppendNumber(out, std::get<double>(value_), format);
      return;
    case Kind::String:
      out += std::get<std::string>(value_);
      return;
  }
}

std::string Boxed::ToString() const {
  std::string out;
  AppendTo(out);
  return out;
}

std::string Boxed::ToString(std::string_view format) const {
  std::string out;
  AppendTo(out, format);
  return out;
}

void AppendComposite(std::string& out, std::string_view format, BoxedArgs args) {
  const size_t len = format.size();
  size_t pos = 0;
  char ch = 0;
  for (;;) {
    // Literal text up to the next placeholder.
    while (pos < len) {
      ch = format[pos++];
      if (ch == '}') {
        if (pos < len && format[pos] == '}') pos++;
        else BadFormat();
      } else if (ch == '{') {
        if (pos < len && format[pos] == '{') {
          pos++;
        } else {
          // Steps back onto the brace so that the length test below can tell finished text from a
          // lone '{' at the very end, which is an error.
          pos--;
          break;
        }
      }
      out += ch;
    }
    if (pos == len) return;

    // "{index"
    pos++;
    if (pos == len || !IsDigit(ch = format[pos])) BadFormat();
    size_t index = 0;
    do {
      // The loop ends once the index reaches 1000000, so a long run of digits cannot overflow it.
      index = index * 10 + static_cast<size_t>(ch - '0');
      if (++pos == len) BadFormat();
      ch = format[pos];
    } while (IsDigit(ch) && index < 1000000);
    if (index >= args.size()) throw FormatError(kBadIndex);
    while (pos < len && (ch = format[pos]) == ' ') pos++;

    // ",alignment"
    bool leftJustify = false;
    size_t width = 0;
    if (ch == ',') {
      pos++;
      while (pos < len && format[pos] == ' ') pos++;
      if (pos == len) BadFormat();
      ch = format[pos];
      if (ch == '-') {
        leftJustify = true;
        if (++pos == len) BadFormat();
        ch = format[pos];
      }
      if (!IsDigit(ch)) BadFormat();
      do {
        width = width * 10 + static_cast<size_t>(ch - '0');
        if (++pos == len) BadFormat();
        ch = format[pos];
      } while (IsDigit(ch) && width < 1000000);
    }
    while (pos < len && (ch = format[pos]) == ' ') pos++;

    // ":format", where "{{" and "}}" stand for braces
    std::string_view format_part;
    std::string unescaped;
    if (ch == ':') {
      size_t start = ++pos;
      bool escaped = false;
      for (;;) {
        if (pos == len) BadFormat();
        ch = format[pos++];
        if (ch == '{') {
          if (pos < len && format[pos] == '{') {
            pos++;
            escaped = true;
          } else {
            BadFormat();
          }
        } else if (ch == '}') {
          if (pos < len && format[pos] == '}') {
            pos++;
            escaped = true;
          } else {
            // Leaves pos on the closing brace, so the slice below excludes it and the common check
            // for '}' still holds.
            pos--;
            break;
          }
        }
      }
      format_part = format.substr(start, pos - start);
      if (escaped) {
        for (size_t i = 0; i < format_part.size(); ++i) {
          unescaped += format_part[i];
          if ((format_part[i] == '{' || format_part[i] == '}') && i + 1 < format_part.size() && format_part[i + 1] == format_part[i]) ++i;
        }
        // The view now points into `unescaped`, which is declared outside this block so that it
        // outlives the AppendTo call.
        format_part = unescaped;
      }
    }
    if (ch != '}') BadFormat();
    pos++;

    size_t before = out.size();
    args[index].AppendTo(out, format_part);
    if (width > 0) {
      // The width is compared with the UTF-16 length of the new text rather than its bytes, so
      // characters that take several UTF-8 bytes do not upset the padding.
      size_t units = base::Utf16Length(std::string_view(out).substr(before));
      if (units < width) {
        if (leftJustify) out.append(width - units, ' ');
        else out.insert(before, width - units, ' ');
      }
    }
  }
}

std::string CompositeFormat(std::string_view format, BoxedArgs args) {
  std::string out;
  AppendComposite(out, format, args);
  return out;
}

}  // namespace Ovix
