/*
 * Checks the three weighted choosers by drawing many times from a generator reseeded for each
 * case, so the statistics repeat from run to run. Covers the share each weight gets, the errors
 * when nothing can be drawn, entries shared between clones, and the repeat cap, including the
 * setups where it has to give way.
 */
#include "foundation/random/weight_random.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "engine/engine.h"
#include "engine/testing/engine_test_support.h"

namespace {

using Ovix::Util::WeightRandom;
using Ovix::Util::WeightRandomCount;
using Ovix::Util::WeightRandomDataBase;

class WeightRandomTest : public engine::test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::Random::InitState(5);
  }
};

// An empty result means nothing was thrown, so a comparison with the expected message fails. Other
// exception types pass through.
std::string ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST_F(WeightRandomTest, DrawsFollowTheWeightsAndSkipWeightZero) {
  WeightRandom w;
  w.Add(1, 0);
  w.Add(2, 5);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(w.GetRandom(), 2);

  WeightRandom mix;
  mix.Add(10, 1);
  mix.Add(20, 3);
  std::map<int, int> seen;
  for (int i = 0; i < 4000; ++i) ++seen[mix.GetRandom()];
  EXPECT_EQ(seen.size(), 2u);
  // Weight 3 of 4 gives 0.75; the standard deviation over 4000 draws is about 0.007, so 0.05
  // leaves wide room.
  EXPECT_NEAR(seen[20] / 4000.0, 0.75, 0.05);
}

TEST_F(WeightRandomTest, NothingDrawableFailsWithTheChoosersMessage) {
  WeightRandom none;
  EXPECT_EQ(ErrorOf([&] { none.GetRandom(); }), "WeightRandom.GetRandom Weight Random Error!!!");
  WeightRandom zeros;
  zeros.Add(1, 0);
  EXPECT_EQ(ErrorOf([&] { zeros.GetRandom(); }), "WeightRandom.GetRandom Weight Random Error!!!");
  WeightRandom negative;
  negative.Add(1, 4);
  negative.Add(2, -9);
  // 4 - 9 makes the total -5, for which Draw refuses at once even though the first entry has a
  // positive weight.
  EXPECT_EQ(ErrorOf([&] { negative.GetRandom(); }), "WeightRandom.GetRandom Weight Random Error!!!");

  WeightRandom<WeightRandomDataBase> typed;
  std::string msg = ErrorOf([&] { typed.GetRandom(); });
  // The text between the brackets is built from typeid, whose names are implementation-defined, so
  // just the ends are compared.
  EXPECT_EQ(msg.rfind("WeightRandom<", 0), 0u) << msg;
  EXPECT_NE(msg.find("WeightRandom"), std::string::npos);
  EXPECT_NE(msg.find(">.GetRandom Weight Random Error!!!"), std::string::npos) << msg;
  WeightRandomCount capped(2);
  EXPECT_EQ(ErrorOf([&] { capped.GetRandom(); }), "WeightRandom.GetRandom Weight Random Error!!!");
}

TEST_F(WeightRandomTest, ToStringListsEveryEntryWithATrailingBlank) {
  WeightRandom w;
  EXPECT_EQ(w.ToString(), "");
  w.Add(1, 10);
  w.Add(2, 20);
  EXPECT_EQ(w.ToString(), "1:10 2:20 ");
}

TEST_F(WeightRandomTest, TypedChooserHandsOutItsEntriesAndClonesShareThem) {
  WeightRandom<WeightRandomDataBase> w;
  auto a = std::make_shared<WeightRandomDataBase>(1);
  auto b = std::make_shared<WeightRandomDataBase>(2);
  w.Add(a, 0);
  w.Add(b, 3);
  EXPECT_EQ(a->weight, 0);
  EXPECT_EQ(w.GetAllWeight(), 3);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(w.GetRandom(), b);
  auto copy = w.Clone(std::make_shared<WeightRandom<WeightRandomDataBase>>());
  EXPECT_EQ(copy->GetAllWeight(), 3);
  EXPECT_EQ(copy->ran, w.ran);
  ASSERT_EQ(copy->list.size(), 2u);
  EXPECT_EQ(copy->list[1], b);
}

TEST_F(WeightRandomTest, StreaksNeverExceedTheCap) {
  for (auto [cap, count] : {std::pair{2, 2}, std::pair{1, 3}, std::pair{3, 2}}) {
    WeightRandomCount w(cap, count);
    int last = -1, streak = 0;
    std::map<int, int> longest;
    for (int i = 0; i < 5000; ++i) {
      int id = w.GetRandom();
      streak = id == last ? streak + 1 : 1;
      last = id;
      longest[id] = std::max(longest[id], streak);
      ASSERT_LE(streak, cap) << "cap " << cap << " draw " << i;
    }
    EXPECT_EQ(static_cast<int>(longest.size()), count);
    // Each id must also reach the cap, which shows that streaks are not cut short.
    for (auto [id, n] : longest) EXPECT_EQ(n, cap) << "cap " << cap << " id " << id;
  }
}

TEST_F(WeightRandomTest, DrawsThatCouldNeverEndEndByLiftingTheCap) {
  WeightRandomCount zero(0, 3);
  std::map<int, int> seen;
  // All three entries start out capped at 0, so the first draw lifts the cap; after that only the
  // previous pick is capped and a redraw can find another.
  for (int i = 0; i < 300; ++i) ++seen[zero.GetRandom()];
  EXPECT_EQ(seen.size(), 3u);

  // Only one id can come up.
  WeightRandomCount lonely(2);
  lonely.Add(4, 5);
  lonely.Add(5, 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(lonely.GetRandom(), 4);
  EXPECT_EQ(lonely.list[0].randomcount, 10);

  // A second entry that the walk cannot reach (negative weight before it) does not count.
  WeightRandomCount blocked(1);
  blocked.Add(1, 6);
  blocked.Add(2, -6);
  blocked.Add(3, 6);
  // The total is 6 and entry 1 takes r from 0 to 5; the prefix sums 6, 0, 6 leave nothing above
  // that for entry 3, so entry 1 repeats despite its cap of 1.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(blocked.GetRandom(), 1);
}

TEST_F(WeightRandomTest, StreakBookkeeping) {
  Ovix::Util::WeightRandomCountData d(3);
  EXPECT_TRUE(d.GetCanRandom(0, 1));
  d.RandomSelf(1);
  EXPECT_EQ(d.randomcount, 1);
  EXPECT_EQ(d.lastrandomindex, 1);
  EXPECT_FALSE(d.GetCanRandom(1, 1));
  EXPECT_TRUE(d.GetCanRandom(1, 2));
  EXPECT_TRUE(d.GetCanRandom(5, 1));
  EXPECT_EQ(d.randomcount, 0) << "a new draw index restarts the streak";
}

}  // namespace
