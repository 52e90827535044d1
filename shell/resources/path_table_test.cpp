#include "shell/resources/path_table.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

TEST(PathTable, TheFirstMappingOfAKeyWins) {
  PathTable t;
  EXPECT_FALSE(t.Find("a"));
  const uint32_t one = t.AddSource("ui/One.prefab");
  t.AddKey("ui/One", one);
  const uint32_t two = t.AddSource("ui/One.txt");  // its short form is taken already
  t.AddKey("ui/One", two);
  t.AddKey("ui/one", two);
  EXPECT_EQ(t.Find("ui/One.prefab"), "ui/One.prefab");
  EXPECT_EQ(t.Find("ui/One"), "ui/One.prefab");
  EXPECT_EQ(t.Find("ui/one"), "ui/One.txt");
  EXPECT_EQ(t.Find("ui/One.txt"), "ui/One.txt");
  EXPECT_FALSE(t.Find("ui/On"));
  EXPECT_FALSE(t.Find(""));
  EXPECT_EQ(t.sources(), 2u);
  EXPECT_EQ(t.Source(two), "ui/One.txt");

  // A source repeated is a second source whose key maps to the first.
  const uint32_t again = t.AddSource("ui/One.prefab");
  EXPECT_NE(again, one);
  EXPECT_EQ(t.keys(), 4u);

  t.Clear();
  EXPECT_FALSE(t.Find("ui/One"));
  EXPECT_EQ(t.keys(), 0u);
  t.AddKey("", t.AddSource("x"));
  EXPECT_EQ(t.Find(""), "x") << "an empty key is a key";
}

TEST(PathTable, AliasesMapToTheirSourceAndTheFirstStillWins) {
  PathTable t;
  const std::string_view first[] = {"ui/Panel", "ui/panel.ab", "ui/panel"};
  const uint32_t a = t.AddSource("ui/Panel.prefab", first);
  const std::string_view second[] = {"ui/Panel", "ui/panel.ab", "ui/panel", "other"};
  const uint32_t b = t.AddSource("ui/Panel.txt", second);
  for (std::string_view key : {"ui/Panel.prefab", "ui/Panel", "ui/panel.ab", "ui/panel"}) EXPECT_EQ(t.Find(key), "ui/Panel.prefab") << key;
  EXPECT_EQ(t.Find("ui/Panel.txt"), "ui/Panel.txt");
  EXPECT_EQ(t.Find("other"), "ui/Panel.txt");
  EXPECT_FALSE(t.Find("ui/pane"));
  EXPECT_EQ(t.Source(a), "ui/Panel.prefab");
  EXPECT_EQ(t.Source(b), "ui/Panel.txt");
  EXPECT_EQ(t.keys(), 6u);
  // More aliases than are hashed ahead, and aliases equal to the source.
  std::vector<std::string> many;
  for (int i = 0; i < 12; ++i) many.push_back("m" + std::to_string(i));
  many.push_back("many");
  std::vector<std::string_view> views(many.begin(), many.end());
  t.AddSource("many", views);
  for (const auto& k : many) EXPECT_EQ(t.Find(k), "many") << k;
}

// Keys go into the table a few keys after they are added: lookups see them at once, and a key
// added again later still maps to its first source, before and after the rest is flushed.
TEST(PathTable, KeysWaitingForTheTableAreFoundInOrder) {
  PathTable t;
  t.Reserve(8);  // small: the table grows while keys wait
  std::vector<std::string> sources;
  for (int i = 0; i < 300; ++i) sources.push_back("s/Asset" + std::to_string(i) + ".prefab");
  for (int i = 0; i < 300; ++i) {
    const std::string own = "own" + std::to_string(i);
    const std::string_view aliases[] = {"dup", own, "dup"};
    t.AddSource(sources[i], aliases);
    ASSERT_EQ(t.Find("dup"), sources[0]) << i;
    ASSERT_EQ(t.Find(own), sources[i]) << i;
    ASSERT_EQ(t.Find(sources[i]), sources[i]) << i;
  }
  t.Flush();
  EXPECT_EQ(t.Find("dup"), sources[0]);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(t.Find("own" + std::to_string(i)), sources[i]) << i;
  EXPECT_FALSE(t.Find("own300"));
  EXPECT_EQ(t.keys(), 1u + 2u * 300u);
}

// Many keys through growth, against a standard map.
TEST(PathTable, AgreesWithAStandardMapThroughGrowth) {
  PathTable t;
  std::unordered_map<std::string, std::string> model;
  for (int i = 0; i < 20000; ++i) {
    const std::string source = "Folder" + std::to_string(i % 37) + "/Asset" + std::to_string(i % 15000) + ".prefab";
    const uint32_t index = t.AddSource(source);
    model.emplace(source, source);
    const std::string key = "k" + std::to_string(i % 9000);
    t.AddKey(key, index);
    model.emplace(key, source);
  }
  EXPECT_EQ(t.keys(), model.size());
  for (const auto& [key, source] : model) ASSERT_EQ(t.Find(key), source) << key;
  EXPECT_FALSE(t.Find("k9000"));
}

// Tables past a few megabytes take their slots from the large-array storage: built at the
// reserved size and grown into it, they still agree, and clearing hands the storage back.
TEST(PathTable, LargeTablesAgreeWhetherReservedOrGrown) {
  constexpr int kSources = 200000;  // two keys each: slots well past 2 MB
  for (const bool reserve : {true, false}) {
    PathTable t;
    if (reserve) t.Reserve(2 * kSources);
    for (int i = 0; i < kSources; ++i) {
      const std::string source = "d" + std::to_string(i % 31) + "/Asset" + std::to_string(i) + ".prefab";
      const std::string alias = "a" + std::to_string(i);
      const std::string_view aliases[] = {alias};
      t.AddSource(source, aliases);
    }
    t.Flush();
    EXPECT_EQ(t.keys(), 2u * kSources) << reserve;
    for (int i = 0; i < kSources; i += 997) {
      const std::string source = "d" + std::to_string(i % 31) + "/Asset" + std::to_string(i) + ".prefab";
      ASSERT_EQ(t.Find("a" + std::to_string(i)), source) << i;
      ASSERT_EQ(t.Find(source), source) << i;
    }
    EXPECT_FALSE(t.Find("a" + std::to_string(kSources)));
    t.Clear();
    EXPECT_FALSE(t.Find("a0"));
    t.AddKey("a0", t.AddSource("x"));
    EXPECT_EQ(t.Find("a0"), "x");
  }
}

}  // namespace
