/*
 * Checks compilation, the match walk, the effort limits and the newline rule through the public
 * interface of Pattern. Walk flattens each match and its groups into one string, so a table row
 * can state a whole iteration, offsets included. The limit tests rely on the exact scaling by
 * subject length.
 */
#include "base/pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

// Puts the pattern and PCRE2's message into the failure text, so a bad pattern in a table names
// itself.
std::shared_ptr<const Pattern> Must(const std::string& source) {
  std::string error;
  auto p = Pattern::Compile(source, &error);
  EXPECT_TRUE(p) << source << ": " << error;
  return p;
}

// Every match as "text@begin" with its groups as "[text@begin]" or "[-]".
std::vector<std::string> Walk(const Pattern& p, std::string_view subject, Pattern::Result* result = nullptr) {
  std::vector<std::string> out;
  Pattern::Result r = p.ForEach(subject, [&](const Pattern::Match& m) {
    std::string row = std::string(m.Text(subject)) + "@" + std::to_string(m[0].begin);
    // Starts at 1 because group 0, the whole match, already opens the row.
    for (size_t g = 1; g < m.groups.size(); ++g)
      row += m[g].matched() ? "[" + std::string(m.Text(subject, g)) + "@" + std::to_string(m[g].begin) + "]" : "[-]";
    out.push_back(row);
    return true;
  });
  if (result) *result = r;
  return out;
}

TEST(PatternTest, CompilesOrSaysWhy) {
  std::string error;
  EXPECT_FALSE(Pattern::Compile("a(b", &error));
  EXPECT_NE(error.find("at offset"), std::string::npos) << error;
  auto p = Must("^\\p{L}+$");
  // The two bytes of the umlaut form one letter for \p{L}, which shows that matching works on code
  // points.
  EXPECT_TRUE(p->Matches("P\xC3\xA4ss"));
  EXPECT_FALSE(p->Matches("a1"));
  EXPECT_EQ(p->Search("\xFF"), Pattern::Result::NoMatch) << "invalid UTF-8 is no error";
  EXPECT_EQ(Must("(a)(b(c))?")->GroupCount(), 3u);
}

// The rows cover a lazy group that matched empty text, alternatives that leave one group unset,
// empty matches beside longer ones, and no match. In the two-byte row, the step after the empty
// match at 0 goes to byte 2, past the continuation byte.
TEST(PatternTest, IteratesMatchesWithGroupOffsets) {
  struct Case {
    const char* pattern;
    std::string subject;
    std::vector<std::string> walk;
  } cases[] = {
      {"<a href=(\\w+)>(.*?)</a>", "x<a href=one>One</a> <a href=two></a>", {"<a href=one>One</a>@1[one@9][One@13]", "<a href=two></a>@21[two@29][@33]"}},
      {"(\\d)|(x)", "1x2", {"1@0[1@0][-]", "x@1[-][x@1]", "2@2[2@2][-]"}},
      {"a*", "baaa", {"@0", "aaa@1", "@4"}},
      {"", "\xC3\xA4" "b", {"@0", "@2", "@3"}},  // empty matches step over whole code points
      {"z", "abc", {}},
  };
  for (const auto& c : cases) {
    Pattern::Result r;
    EXPECT_EQ(Walk(*Must(c.pattern), c.subject, &r), c.walk) << c.pattern;
    EXPECT_EQ(r, c.walk.empty() ? Pattern::Result::NoMatch : Pattern::Result::Match) << c.pattern;
  }
}

TEST(PatternTest, FindStartsWhereAskedAndTheWalkCanStop) {
  auto p = Must("\\d+");
  Pattern::Match m;
  // Byte 3 is the 'b', so the search moves on to "345" at bytes 4 to 7 and leaves out the earlier
  // "12".
  ASSERT_EQ(p->Find("a12b345", m, 3), Pattern::Result::Match);
  EXPECT_EQ(m[0].begin, 4u);
  EXPECT_EQ(m[0].end, 7u);
  EXPECT_EQ(p->Find("a12", m, 4), Pattern::Result::NoMatch) << "a start past the end finds nothing";
  int seen = 0;
  // The callback returns true for the first number and false for the second; a walk stopped by its
  // callback still reports Match.
  EXPECT_EQ(p->ForEach("1 2 3", [&](const Pattern::Match&) { return ++seen < 2; }), Pattern::Result::Match);
  EXPECT_EQ(seen, 2);
  std::vector<Pattern::Match> all;
  EXPECT_EQ(p->FindAll("1 22 333", all), Pattern::Result::Match);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2][0].begin, 5u);
}

// Lengths 100 and 101 sit on either side of a block boundary. The last row would need far more
// than 32 bits and shows the cap.
TEST(PatternTest, MatchLimitGrowsWithTheSubject) {
  struct Case {
    size_t length;
    uint32_t limit;
  } cases[] = {{0, 10'000}, {100, 10'000}, {101, 20'000}, {200, 20'000}, {1000, 100'000}, {size_t{1} << 40, UINT32_MAX}};
  for (const auto& c : cases) EXPECT_EQ(Pattern::MatchLimitFor(c.length), c.limit) << c.length;
}

TEST(PatternTest, CatastrophicBacktrackingStopsAtTheLimit) {
  // The nested repeats can split a run of a's in a number of ways that doubles with each further
  // 'a'. The final 'b' makes every split fail, so 31 bytes exhaust the 10,000 limit.
  auto p = Must("^(a+)+$");
  std::string subject(30, 'a');
  subject += 'b';
  EXPECT_EQ(p->Search(subject), Pattern::Result::Limit);
  Pattern::Result r;
  // Repeats the check on the path that reports offsets: the limit must come back as the result and
  // not pass for an empty walk.
  EXPECT_TRUE(Walk(*p, subject, &r).empty());
  EXPECT_EQ(r, Pattern::Result::Limit);
  // A lazy loop takes a step per unit: 20,001 units need about 20,000 steps, more than a short
  // subject's limit, and match under the grown one.
  auto lazy = Must("^(?:a|b)*?c$");
  std::string text;
  for (int i = 0; i < 10'000; ++i) text += "ab";
  text += 'c';
  // 20,001 bytes make 201 blocks, so the limit here is 2,010,000.
  EXPECT_EQ(lazy->Search(text), Pattern::Result::Match);
  Pattern::Match m;
  EXPECT_EQ(lazy->Find(text, m), Pattern::Result::Match);
}

}  // namespace
}  // namespace base

namespace base {
namespace {

// Carriage return, U+0085 and U+2028 must all match '.', since other newline settings would treat
// them as line ends. In the last row '^' fails after the line feed because multiline mode is off.
TEST(PatternNewlineTest, OnlyLineFeedEndsALine) {
  auto dot = Pattern::Compile("^a.b$");
  ASSERT_TRUE(dot);
  struct Case {
    const char* subject;
    bool matches;
  } cases[] = {{"a\rb", true}, {"a\nb", false}, {"a\xc2\x85" "b", true}, {"a\xe2\x80\xa8" "b", true}, {"x\na-b", false}};
  for (const auto& c : cases) EXPECT_EQ(dot->Matches(c.subject), c.matches) << c.subject;
  auto multi = Pattern::Compile("(?m)^b$");
  ASSERT_TRUE(multi);
  EXPECT_TRUE(multi->Matches("a\nb"));
  // Even in multiline mode a carriage return starts no new line.
  EXPECT_FALSE(multi->Matches("a\rb"));
}

}  // namespace
}  // namespace base
