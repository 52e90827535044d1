/*
 * Checks number formatting and composite formats against exact expected text. Most cases are table
 * rows: a NumberCase holds a value, a format and the result, and one parameterized test runs them
 * all, grouped by integers, custom patterns, floating-point values and other kinds. Separate tests
 * cover specifiers that must throw, the kind that Boxed chooses for a source type, and malformed
 * composite formats.
 */
#include "foundation/composite_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Ovix {
namespace {

// The value is boxed when the row is built, so the C++ type of the literal matters: 255 is a
// 32-bit integer and uint8_t{255} an 8-bit one.
struct NumberCase {
  Boxed value;
  const char* format;
  const char* expected;
};

// GoogleTest finds this through the namespace of NumberCase and uses it to describe a failing row;
// without it the report would show raw bytes. It prints the value in its default form, next to the
// format under test.
std::ostream& operator<<(std::ostream& os, const NumberCase& c) { return os << c.value.ToString() << " as '" << c.format << "'"; }

class NumberFormatTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberFormatTest, FormatsLikeTheRuntime) {
  const auto& c = GetParam();
  EXPECT_EQ(c.value.ToString(c.format), c.expected);
}

// The -1 rows pin the width handling: the same value gives 2, 4, 8 or 16 hexadecimal digits
// depending on its type. The two limits check the 64-bit extremes, where negating a signed value
// would overflow and where all 20 digits must survive.
INSTANTIATE_TEST_SUITE_P(Integers, NumberFormatTest,
                         ::testing::Values(NumberCase{123, "", "123"}, NumberCase{-123, "G", "-123"},
                                           NumberCase{-123, "D5", "-00123"}, NumberCase{7, "d", "7"},
                                           NumberCase{255, "X", "FF"}, NumberCase{255, "x4", "00ff"},
                                           NumberCase{-1, "X", "FFFFFFFF"}, NumberCase{int64_t{-1}, "X", "FFFFFFFFFFFFFFFF"},
                                           NumberCase{uint8_t{255}, "x2", "ff"}, NumberCase{uint8_t{10}, "X2", "0A"},
                                           NumberCase{int8_t{-1}, "X", "FF"}, NumberCase{int16_t{-1}, "X", "FFFF"},
                                           NumberCase{1234567, "N0", "1,234,567"}, NumberCase{1234567, "N", "1,234,567.00"},
                                           NumberCase{-1234, "N1", "-1,234.0"}, NumberCase{1234, "F", "1234.00"},
                                           NumberCase{12345, "E2", "1.23E+004"}, NumberCase{12345, "e", "1.234500e+004"},
                                           NumberCase{12345, "G3", "1.23E+04"}, NumberCase{0, "G", "0"},
                                           NumberCase{42, "P0", "4,200 %"}, NumberCase{1234, "C", "\xC2\xA4" "1,234.00"},
                                           NumberCase{-1234, "C0", "(\xC2\xA4" "1,234)"},
                                           NumberCase{std::numeric_limits<int64_t>::min(), "", "-9223372036854775808"},
                                           NumberCase{std::numeric_limits<uint64_t>::max(), "N0", "18,446,744,073,709,551,615"}));

// Several rows follow a value from one section to another. -0.001 in "0.00;neg;zero" starts in the
// second section, rounds to zero there and ends in the third. With the single section "0.00" it
// also loses its minus sign. 0.0125 with the per mille sign moves the point three places and gives
// 12.5.
INSTANTIATE_TEST_SUITE_P(Custom, NumberFormatTest,
                         ::testing::Values(NumberCase{5, "00", "05"}, NumberCase{5, "000.00", "005.00"},
                                           NumberCase{1234567, "#,##0", "1,234,567"}, NumberCase{0, "#,##0", "0"},
                                           NumberCase{1234567, "#,##0,,", "1"}, NumberCase{5, "#", "5"}, NumberCase{0, "#", ""},
                                           NumberCase{-5, "0;(0)", "(5)"}, NumberCase{0, "0;(0);zero", "zero"},
                                           NumberCase{5, "0;(0);zero", "5"}, NumberCase{-5, "'$'0", "-$5"},
                                           NumberCase{12, "0'%'", "12%"}, NumberCase{12, "0\\#", "12#"},
                                           NumberCase{1234.5678, "0.00", "1234.57"}, NumberCase{1234.5678, "#.##", "1234.57"},
                                           NumberCase{1234.5678, "0.0000000", "1234.5678000"}, NumberCase{0.5, "#.##", ".5"},
                                           NumberCase{0.5, "0.##", "0.5"}, NumberCase{3.0, "0.##", "3"},
                                           NumberCase{-1234.5678, "#,##0.00", "-1,234.57"}, NumberCase{0.12, "0%", "12%"},
                                           NumberCase{0.0125, "0.0\xE2\x80\xB0", "12.5\xE2\x80\xB0"},
                                           NumberCase{1234.5678, "0.00E+00", "1.23E+03"}, NumberCase{0.000123, "0.0e0", "1.2e-4"},
                                           NumberCase{-0.001, "0.00", "0.00"}, NumberCase{-0.001, "0.00;neg;zero", "zero"}));

// The expected texts depend on digits being cut to 15 or 7 before the format applies. The double
// nearest 2.675 lies slightly below it, but at 15 digits it reads 2.675 again and rounds up to
// 2.68. For the same reason 1.0 / 3 under "F20" shows 15 threes and then zeros, and 16777216.0f,
// with 8 integer digits, turns scientific at precision 7.
INSTANTIATE_TEST_SUITE_P(Floating, NumberFormatTest,
                         ::testing::Values(NumberCase{3.14159, "F2", "3.14"}, NumberCase{2.5, "F0", "3"},
                                           NumberCase{2.675, "F2", "2.68"}, NumberCase{1.0 / 3, "", "0.333333333333333"},
                                           NumberCase{0.1 + 0.2, "", "0.3"}, NumberCase{0.1 + 0.2, "R", "0.30000000000000004"},
                                           NumberCase{0.1, "R", "0.1"}, NumberCase{1.0 / 3, "F20", "0.33333333333333300000"},
                                           NumberCase{1e20, "", "1E+20"}, NumberCase{1.5e-5, "", "1.5E-05"},
                                           NumberCase{0.0001, "", "0.0001"}, NumberCase{123456789012345680.0, "", "1.23456789012346E+17"},
                                           NumberCase{1234.5678, "N2", "1,234.57"}, NumberCase{-0.001, "F2", "0.00"},
                                           NumberCase{0.5, "P", "50.00 %"}, NumberCase{1234.5678, "E3", "1.235E+003"},
                                           NumberCase{1234.5678, "g6", "1234.57"}, NumberCase{-0.0, "", "0"},
                                           NumberCase{std::nan(""), "F2", "NaN"},
                                           NumberCase{std::numeric_limits<double>::infinity(), "", "Infinity"},
                                           NumberCase{-std::numeric_limits<double>::infinity(), "0.0", "-Infinity"},
                                           NumberCase{1.0f / 3, "", "0.3333333"}, NumberCase{0.1f, "", "0.1"},
                                           NumberCase{16777216.0f, "", "1.677722E+07"}, NumberCase{1234567.89f, "F2", "1234568.00"},
                                           NumberCase{2.5f, "F0", "3"}, NumberCase{1.0f / 3, "R", "0.333333343"},
                                           NumberCase{0.1f, "R", "0.1"}, NumberCase{1e10f, "", "1E+10"}, NumberCase{100.0f, "", "100"}));

// Formats that would suit or fail for a number must have no effect on these kinds: false with "X"
// still reads False, and null with "D" gives empty text.
INSTANTIATE_TEST_SUITE_P(Other, NumberFormatTest,
                         ::testing::Values(NumberCase{true, "", "True"}, NumberCase{false, "X", "False"},
                                           NumberCase{'A', "", "A"}, NumberCase{u'\u00e9', "", "\xC3\xA9"},
                                           NumberCase{"text", "F2", "text"}, NumberCase{nullptr, "D", ""}));

// Examples from the runtime's own documentation of its format strings.
INSTANTIATE_TEST_SUITE_P(Documented, NumberFormatTest,
                         ::testing::Values(NumberCase{1234567890, "#,##0,,", "1,235"}, NumberCase{1234.5678, "00000", "01235"},
                                           NumberCase{0.45678, "0.00", "0.46"}, NumberCase{0.086, "#0.##%", "8.6%"},
                                           NumberCase{86000, "0.###E+0", "8.6E+4"}, NumberCase{86000, "0.###E+000", "8.6E+004"},
                                           NumberCase{86000, "0.###E-000", "8.6E004"}, NumberCase{1234567890, "#,#", "1,234,567,890"},
                                           NumberCase{1234, "##;(##)", "1234"}, NumberCase{-1234, "##;(##)", "(1234)"},
                                           NumberCase{12345.6789, "G", "12345.6789"}, NumberCase{12345.6789, "G7", "12345.68"},
                                           NumberCase{.0023, "G", "0.0023"}, NumberCase{1234, "G2", "1.2E+03"},
                                           NumberCase{3.14159265358979, "G5", "3.1416"}, NumberCase{0x2045e, "x", "2045e"},
                                           NumberCase{0x2045e, "X8", "0002045E"}, NumberCase{123456789, "X2", "75BCD15"},
                                           NumberCase{1234.5678, "F", "1234.57"}, NumberCase{-1898300.1987, "E2", "-1.90E+006"}));

TEST(NumberFormatErrors, SpecifiersThatDoNotSuitTheValueThrow) {
  // A lone letter, with or without digits, is read as a standard specifier, so these reach the
  // throw in NumberToString instead of passing as custom patterns. D and X need an integer, R
  // needs a floating-point value, and Q and Z exist for neither.
  for (const auto& [value, format] : std::vector<std::pair<Boxed, const char*>>{
           {1.5, "D"}, {1.5f, "X2"}, {12, "R"}, {12, "Q"}, {12.0, "Z3"}}) {
    EXPECT_THROW(value.ToString(format), FormatError) << format;
  }
}

// Has nothing but a ToString(), which is enough for Boxed to take it by value or through a
// shared_ptr and store its text.
struct Printable {
  std::string ToString() const { return "printable"; }
};
// The fixed underlying type decides how the enum is boxed: as an unsigned integer of 8 bits, which
// is why "D2" applies to it below.
enum class Color : uint8_t { Red = 2 };

TEST(Boxed, KindsFollowTheSourceType) {
  EXPECT_EQ(Boxed().kind(), Boxed::Kind::Null);
  // The cast selects the const char* constructor; a bare nullptr would take the nullptr_t one and
  // leave the null check for C strings untested.
  EXPECT_EQ(Boxed(static_cast<const char*>(nullptr)).kind(), Boxed::Kind::Null);
  EXPECT_EQ(Boxed(std::optional<std::string>()).kind(), Boxed::Kind::Null);
  // An optional that holds an empty string is still a string; only an optional without a value
  // becomes null.
  EXPECT_EQ(Boxed(std::optional<std::string>("")).kind(), Boxed::Kind::String);
  EXPECT_EQ(Boxed(uint16_t{1}).bits(), 16);
  EXPECT_EQ(Boxed(int64_t{1}).kind(), Boxed::Kind::Signed);
  EXPECT_EQ(Boxed(Color::Red).ToString("D2"), "02");
  EXPECT_EQ(Boxed(Printable{}).ToString(), "printable");
  EXPECT_EQ(Boxed(std::shared_ptr<Printable>()).kind(), Boxed::Kind::Null);
}

TEST(CompositeFormat, ThrowsOnMalformedInputAndAppendsOtherwise) {
  // Two arguments make {2} the first index out of range.
  const Boxed args[] = {1, "two"};
  // An argument may be used more than once, each time with its own format.
  EXPECT_EQ(CompositeFormat("{0} {1} {0:00}", args), "1 two 01");
  // Covers text that ends inside a placeholder, an unpaired closing brace, a missing index or
  // width, an index without argument and a single opening brace within the format part. The bad
  // index has a different message but the same exception type.
  for (const char* bad : {"{", "}", "{0", "{x}", "{0,}", "{0,-}", "{0:F2", "{2}", "{0:{}"}) {
    EXPECT_THROW(CompositeFormat(bad, args), FormatError) << bad;
  }
}

}  // namespace
}  // namespace Ovix
