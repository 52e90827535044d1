/*
 * Exercises the comparer in each of its roles: direct answers, hashing and equality inside a
 * standard set, and sorting. The sort tests use sizes on both sides of the 16-element run length,
 * so insertion sorting and merging are both reached. Results are checked against std::stable_sort
 * where the predicate is a real order, and only as a permutation where it is not. The last test
 * interrupts a sort midway to show that the caller's items are written back only at the end.
 */
#include "foundation/dynamic_comparer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/math.h"

namespace {

TEST(DynamicComparer, CompareNeverAnswersZeroAndEveryHashIsZero) {
  DynamicComparer<int> cmp([](int x, int y) { return x > y; });
  EXPECT_EQ(cmp.Compare(3, 3), -1);
  EXPECT_EQ(cmp.Compare(4, 3), 1);
  EXPECT_EQ(cmp.Compare(2, 3), -1);
  // Even equal arguments give 1 here, so the answer follows the predicate alone and Compare(x, y)
  // and Compare(y, x) can both be 1.
  DynamicComparer<int> always([](int, int) { return true; });
  EXPECT_EQ(always.Compare(3, 3), 1);
  for (int v : {0, 1, -7, 1 << 30}) EXPECT_EQ(cmp.GetHashCode(v), 0);

  DynamicComparer<engine::Vector3> eq([](engine::Vector3 a, engine::Vector3 b) { return a == b; });
  EXPECT_TRUE(eq.Equals({1, 2, 3}, {1, 2, 3}));
  EXPECT_FALSE(eq.Equals({1, 2, 3}, {1, 2, 4}));
}

TEST(DynamicComparer, WorksAsHashAndEqualityOfAHashedSet) {
  enum class Kind : int32_t { A, B, C };
  DynamicComparer<Kind> cmp([](Kind x, Kind y) { return x == y; });
  // Both functors must be passed in: KeyEqual carries the predicate, and a default-built one would
  // hold an empty function that throws when called.
  std::unordered_set<Kind, DynamicComparer<Kind>::Hasher, DynamicComparer<Kind>::KeyEqual> set(0, cmp.hash_function(),
                                                                                              cmp.key_eq());
  for (Kind k : {Kind::A, Kind::B, Kind::A, Kind::C, Kind::B}) set.insert(k);
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.contains(Kind::C));
  // All hashes are 0, so distinct keys share a bucket and only KeyEqual tells them apart.
  EXPECT_EQ(set.bucket(Kind::A), set.bucket(Kind::C));
}

TEST(DynamicComparerSort, OrdersByAfterPredicateAndIsStable) {
  using Item = std::pair<int, int>;  // key, original position
  DynamicComparer<Item> byKey([](Item x, Item y) { return x.first > y.first; });
  std::mt19937 rng(7);
  // Up to 16 items need no merge. 17 takes one merge pass, 100 takes three (widths 16, 32, 64) and
  // 1000 takes six, so the final result is read from either buffer.
  for (size_t n : {0u, 1u, 2u, 15u, 16u, 17u, 100u, 1000u}) {
    std::vector<Item> items(n);
    // Ten possible keys force many ties, and the stored index makes the comparison below fail if
    // tied items change places.
    for (size_t i = 0; i < n; ++i) items[i] = {static_cast<int>(rng() % 10), static_cast<int>(i)};
    auto expected = items;
    std::stable_sort(expected.begin(), expected.end(), [](const Item& a, const Item& b) { return a.first < b.first; });
    byKey.Sort(items);
    EXPECT_EQ(items, expected) << n;
  }

  // The predicate means "x after y", so a smaller x goes later: for 3 and 9 it holds, and 9 moves
  // in front.
  DynamicComparer<uint16_t> descending([](uint16_t x, uint16_t y) { return x < y; });
  std::vector<uint16_t> v{3, 9, 1, 65535, 0};
  descending.Sort(v);
  EXPECT_EQ(v, (std::vector<uint16_t>{65535, 9, 3, 1, 0}));
}

// Predicates that are no order at all: the result must still be a permutation of the input.
TEST(DynamicComparerSort, InconsistentPredicatesStayInBoundsAndPermute) {
  std::mt19937 coin(11);
  // The random predicate captures the generator by reference, so copies of the function keep
  // drawing from one sequence.
  const std::vector<std::pair<const char*, std::function<bool(int, int)>>> predicates{
      {"always true", [](int, int) { return true; }},
      {"always false", [](int, int) { return false; }},
      {"random", [&coin](int, int) { return (coin() & 1) != 0; }},
      {"x >= y", [](int x, int y) { return x >= y; }},
  };
  for (const auto& [name, pred] : predicates) {
    DynamicComparer<int> cmp(pred);
    for (size_t n : {0u, 1u, 2u, 3u, 16u, 17u, 33u, 257u, 5000u}) {
      std::vector<int> items(n);
      // Values repeat once n exceeds 101, so the larger sizes also catch an item that is lost
      // while another is duplicated.
      for (size_t i = 0; i < n; ++i) items[i] = static_cast<int>((i * 7919) % 101);
      auto before = items;
      cmp.Sort(items);
      ASSERT_EQ(items.size(), n);
      std::sort(items.begin(), items.end());
      std::sort(before.begin(), before.end());
      EXPECT_EQ(items, before) << name << " n=" << n;
    }
  }
}

TEST(DynamicComparerSort, ThrowingPredicateLeavesTheItemsAsTheyWere) {
  int calls = 0;
  DynamicComparer<std::string> cmp([&calls](std::string x, std::string y) {
    // The fortieth call falls inside the first insertion-sorted run, when the working copy is
    // already partly reordered.
    if (++calls == 40) throw std::runtime_error("predicate failed");
    return x > y;
  });
  std::vector<std::string> items;
  for (int i = 0; i < 40; ++i) items.push_back("item" + std::to_string((i * 13) % 40));
  const auto before = items;
  EXPECT_THROW(cmp.Sort(items), std::runtime_error);
  EXPECT_EQ(items, before);
}

}  // namespace
