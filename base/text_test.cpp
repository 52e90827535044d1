// Number text, Base64, type names, the bool text and the ordered dictionary.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/bool_text.h"
#include "base/dictionary.h"
#include "base/number_text.h"
#include "base/type_name.h"

namespace base {
namespace {

// Rows on both sides of the int32_t limits matter most: 2147483648 is refused, while the same
// digits with a minus are the minimum. The others show that one sign is allowed, that white space
// may not split the digits, and that parsing stops at the 'x' of a hexadecimal prefix.
TEST(NumberTextTest, IntegersFollowTheRuntimesRules) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {{"42", 42},
               {" \t-7\r\n", -7},
               {"+15", 15},
               {"2147483647", 2147483647},
               {"-2147483648", std::numeric_limits<int32_t>::min()},
               {"2147483648", std::nullopt},
               {"", std::nullopt},
               {" ", std::nullopt},
               {"+-5", std::nullopt},
               {"1 2", std::nullopt},
               {"0x10", std::nullopt},
               {"\xD9\xA3", std::nullopt}};  // a non-ASCII digit
  for (const auto& c : cases) EXPECT_EQ(text::ParseInt32(c.text), c.value) << '"' << c.text << '"';
  // The same pair of edges for 64 bits, where the positive text is one above the maximum.
  EXPECT_EQ(text::ParseInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(text::ParseInt64("9223372036854775808"), std::nullopt);
}

TEST(NumberTextTest, DoublesTrimAndUpperCase) {
  EXPECT_EQ(text::ParseDouble(" 1,234.5 "), 1234.5);
  EXPECT_EQ(text::ParseDouble("-2.5e3"), -2500.0);
  EXPECT_EQ(text::ParseDouble(",1"), std::nullopt) << "a group separator needs a digit before it";
  EXPECT_EQ(text::ParseDouble("."), std::nullopt);
  // 1e400 is beyond the largest double, about 1.8e308, yet the optional holds a value: overflow is
  // not a parse failure.
  auto huge = text::ParseDouble("1e400");
  ASSERT_TRUE(huge);
  EXPECT_TRUE(std::isinf(*huge));
  // The first byte is not ASCII, so this takes the UTF-16 path; the inner space must survive.
  EXPECT_EQ(text::Trim("\xE3\x80\x80 a b\xC2\xA0"), "a b") << "ideographic and no-break spaces are white space";
  // Takes the byte path, where both ends meet and leave an empty range.
  EXPECT_EQ(text::Trim("  "), "");
  // The two bytes of the umlaut lie outside 'a' to 'z' and must pass through unchanged.
  EXPECT_EQ(text::AsciiUpper("ab\xC3\xA4z"), "AB\xC3\xA4Z");
}

TEST(Base64Test, EncodesAndDecodesStrictly) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\0\xFF", 2), "AP8="}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64::Encode(c.bytes), c.text);
    auto back = base64::Decode(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(std::string(back->begin(), back->end()), c.bytes);
  }
  // The bad texts include missing padding, padding in the middle, a space and a character outside
  // the alphabet. "Zh==" differs from the valid "Zg==" only in bits that belong to no output byte,
  // and strict decoding must refuse those too.
  for (const char* bad : {"Zg=", "Zg", "Z===", "Zg==Zg==", "Zh==", "Zm 9v", "Zm9*"})
    EXPECT_FALSE(base64::Decode(bad)) << bad;
}

}  // namespace
}  // namespace base

namespace Some::Place {
// Declared in a nested namespace outside base, so the names under test have separators to convert
// and to cut.
struct Widget {};
template <class T>
struct Box {};
}  // namespace Some::Place

namespace base {
namespace {

TEST(TypeNameTest, NamesInTheCppAndTheRuntimesForm) {
  EXPECT_EQ(TypeName(typeid(Some::Place::Widget)), "Some::Place::Widget");
  EXPECT_EQ(FullTypeName<Some::Place::Widget>(), "Some.Place.Widget");
  EXPECT_EQ(SimpleTypeName<Some::Place::Widget>(), "Widget");
  // The cut falls before "Box"; the dots inside the angle brackets belong to the argument, which
  // keeps its namespaces.
  EXPECT_EQ(SimpleTypeName<Some::Place::Box<Some::Place::Widget>>(), "Box<Some.Place.Widget>");
  EXPECT_EQ(SimpleTypeName<int>(), "int");
}

TEST(BoolTextTest, WritesTheRuntimesWords) {
  // Compares the characters; EXPECT_EQ on C strings would compare the pointers.
  EXPECT_STREQ(BoolText(true), "True");
  EXPECT_STREQ(BoolText(false), "False");
}

// The order goes from b, a, c to b, c after the removal, and to b, c, a once "a" is added again.
// Replacing the value of "b" must not move it.
TEST(DictionaryTest, KeepsFirstAdditionOrderThroughReplaceAndRemove) {
  Dictionary<std::string, int> d{{"b", 1}, {"a", 2}, {"c", 3}};
  d.Set("b", 10);  // replaced in place
  EXPECT_FALSE(d.TryAdd("a", 5));
  EXPECT_TRUE(d.Remove("a"));
  EXPECT_FALSE(d.Remove("a"));
  d.Set("a", 4);  // added again: now last
  std::vector<std::pair<std::string, int>> seen(d.begin(), d.end());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"b", 10}, {"c", 3}, {"a", 4}}));
  ASSERT_NE(d.Find("c"), nullptr);
  // Removing "a" shifts "c" from position 1 + 1 to 1, so a stale index would miss it here.
  EXPECT_EQ(*d.Find("c"), 3) << "the index follows the entries moved by Remove";
  int v = 0;
  EXPECT_TRUE(d.TryGetValue("a", v));
  EXPECT_EQ(v, 4);
  EXPECT_EQ(d.Count(), 3u);
}

}  // namespace
}  // namespace base
