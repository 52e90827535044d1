/*
 * Checks unit counts, conversion in both directions, prefixes and the encoder, with characters of
 * one to four bytes and with malformed input.
 */
#include "base/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(Utf16Test, CountsCodeUnitsAndConvertsBothWays) {
  struct Case {
    std::string text;
    size_t units;
  } cases[] = {{"", 0}, {"abc", 3}, {"P\xC3\xA4ss", 4}, {"\xE2\x82\xAC", 1}, {"\xF0\x9F\x98\x80", 2}, {"\xFF", 1}};
  // Both functions must give the same count for the same text.
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16Length(c.text), c.units) << c.text;
    EXPECT_EQ(ToUtf16(c.text).size(), c.units) << c.text;
  }
  std::string mixed = "a\xF0\x9F\x98\x80" "b";
  EXPECT_EQ(FromUtf16(ToUtf16(mixed)), mixed);
  EXPECT_EQ(FromUtf16(ToUtf16("\xFF")), "\xEF\xBF\xBD") << "an invalid byte becomes U+FFFD";
  // The 'a' takes one unit and the emoji two, so a limit of 2 falls inside the pair and 3 just
  // fits it.
  EXPECT_EQ(Utf16Prefix(mixed, 2), "a") << "a split surrogate pair is dropped";
  EXPECT_EQ(Utf16Prefix(mixed, 3), "a\xF0\x9F\x98\x80");
}

// The rows sit on the edges where the encoded length changes, on both ends of the surrogate range
// and just above the last code point.
TEST(Utf16Test, AppendsUtf8AndReplacesWhatIsNoScalarValue) {
  struct Case {
    char32_t cp;
    std::string utf8;
  } cases[] = {{U'A', "A"},           {0x7FF, "\xDF\xBF"},          {0x800, "\xE0\xA0\x80"},
               {0x20AC, "\xE2\x82\xAC"}, {0x1F600, "\xF0\x9F\x98\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
               {0xD800, "\xEF\xBF\xBD"}, {0xDFFF, "\xEF\xBF\xBD"},     {0x110000, "\xEF\xBF\xBD"}};
  for (const auto& c : cases) {
    // The existing text shows that the function appends and does not overwrite.
    std::string out = "x";
    AppendUtf8(out, c.cp);
    EXPECT_EQ(out, "x" + c.utf8) << static_cast<uint32_t>(c.cp);
  }
}

}  // namespace
}  // namespace base
