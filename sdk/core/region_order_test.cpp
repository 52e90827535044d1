/*
 * Checks the sort from outside: one input is ordered under several language codes, then
 * duplicates, a null entry and an empty list are tried. The helpers turn names into region objects
 * and back, so expectations can be written as plain strings.
 */
#include "sdk/core/region_order.h"

#include <gtest/gtest.h>

namespace com::zarn::sdk {
namespace {

std::vector<std::shared_ptr<RegionInfo>> Regions(const std::vector<std::string>& names) {
  std::vector<std::shared_ptr<RegionInfo>> out;
  for (const auto& n : names) {
    auto r = std::make_shared<RegionInfo>();
    r->name = n;
    out.push_back(r);
  }
  return out;
}

std::vector<std::string> Names(const std::vector<std::shared_ptr<RegionInfo>>& regions) {
  std::vector<std::string> out;
  for (const auto& r : regions) out.push_back(r ? r->name : "<null>");
  return out;
}

TEST(RegionOrderTest, NamesFollowTheLanguagesCollation) {
  // The escapes are the UTF-8 bytes of Å and É; each ends where a letter that is no hex digit
  // follows. Plain byte order would put "albania" and both accented names after "Zimbabwe", so the
  // expected lists tell collation from a byte comparison.
  const std::vector<std::string> input = {"Zimbabwe", "\xC3\x85land Islands", "\xC3\x89gypte", "albania", "Austria", "Estonia"};
  struct Case {
    std::string language;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"en", {"\xC3\x85land Islands", "albania", "Austria", "\xC3\x89gypte", "Estonia", "Zimbabwe"}},
      {"en_US", {"\xC3\x85land Islands", "albania", "Austria", "\xC3\x89gypte", "Estonia", "Zimbabwe"}},
      {"fr", {"\xC3\x85land Islands", "albania", "Austria", "\xC3\x89gypte", "Estonia", "Zimbabwe"}},
      // Swedish puts Å after Z.
      {"sv", {"albania", "Austria", "\xC3\x89gypte", "Estonia", "Zimbabwe", "\xC3\x85land Islands"}},
      {"", {"\xC3\x85land Islands", "albania", "Austria", "\xC3\x89gypte", "Estonia", "Zimbabwe"}},
      {"not a language!", {"\xC3\x85land Islands", "albania", "Austria", "\xC3\x89gypte", "Estonia", "Zimbabwe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    // The sort works in place, so each language starts from a freshly built list.
    auto regions = Regions(input);
    SortRegionsByName(regions, c.language);
    EXPECT_EQ(Names(regions), c.expected);
  }
}

TEST(RegionOrderTest, EqualNamesKeepTheirOrderAndNullsGoLast) {
  auto regions = Regions({"b", "a", "b", "a"});
  regions[0]->iso2 = "B1";
  regions[2]->iso2 = "B2";
  regions[1]->iso2 = "A1";
  regions[3]->iso2 = "A2";
  // Inserted after the marks are set, because it shifts the later indices: the list is now B1,
  // null, A1, B2, A2.
  regions.insert(regions.begin() + 1, nullptr);
  SortRegionsByName(regions, "en");
  // A wrong size ends the test here, before the indexing below could run past the end.
  ASSERT_EQ(regions.size(), 5u);
  EXPECT_EQ(regions[0]->iso2, "A1");
  EXPECT_EQ(regions[1]->iso2, "A2");
  EXPECT_EQ(regions[2]->iso2, "B1");
  EXPECT_EQ(regions[3]->iso2, "B2");
  EXPECT_EQ(regions[4], nullptr);
  std::vector<std::shared_ptr<RegionInfo>> empty;
  SortRegionsByName(empty, "en");
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace com::zarn::sdk
