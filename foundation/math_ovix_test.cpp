/*
 * Checks MathOvix on tables of edge values: ties, signed zero, values beyond the int range,
 * infinity and NaN. The coin flips are compared with a direct draw from the engine's random
 * source, seeded alike, and so run on the engine fixture. A disabled test splits all float bit
 * patterns among threads and compares RoundToInt with the C library.
 */
#include "foundation/math_ovix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/testing/engine_test_support.h"

using Ovix::Util::MathOvix;

namespace {

constexpr int kMax = std::numeric_limits<int>::max();
constexpr int kMin = std::numeric_limits<int>::min();
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct IntCase {
  float value;
  int expected;
};

TEST(MathOvixRounding, RoundToInt) {
  // 8388607.5 is the largest float with a fraction; it is a tie with an odd whole part and rounds
  // up to 8388608. For 8388609, adding 0.5 in single precision would give 8388610, so this row
  // needs the wider arithmetic. -2147483648 is an exact float, while the int maximum is not.
  for (const auto& c : {IntCase{2.5f, 2}, IntCase{3.5f, 4}, IntCase{-2.5f, -2}, IntCase{-3.5f, -4}, IntCase{2.4999f, 2},
                        IntCase{0.5f, 0}, IntCase{-0.5f, 0}, IntCase{1.5f, 2}, IntCase{0.49999997f, 0},
                        IntCase{-0.49999997f, 0}, IntCase{8388607.5f, 8388608}, IntCase{8388609.0f, 8388609},
                        IntCase{1e10f, kMax}, IntCase{-1e10f, kMin}, IntCase{-2147483648.0f, kMin}, IntCase{kInf, kMax},
                        IntCase{-kInf, kMin}, IntCase{kNaN, 0}}) {
    EXPECT_EQ(MathOvix::RoundToInt(c.value), c.expected) << c.value;
  }
}

TEST(MathOvixRounding, CeilFloorAndCeilBig) {
  struct Case {
    float value;
    int ceil, floor, ceilBig;
  };
  // Ceil and CeilBig part only below zero: -1.2 gives -1 and -2. Floor and CeilBig part above it:
  // 1.2 gives 1 and 2.
  for (const auto& c : {Case{1.2f, 2, 1, 2}, Case{-1.2f, -1, -2, -2}, Case{0.0f, 0, 0, 0}, Case{-0.0f, 0, 0, 0},
                        Case{3.0f, 3, 3, 3}, Case{-3.0f, -3, -3, -3}, Case{0.1f, 1, 0, 1}, Case{-0.1f, 0, -1, -1},
                        Case{3e9f, kMax, kMax, kMax}, Case{-3e9f, kMin, kMin, kMin},
                        Case{-2147483648.0f, kMin, kMin, kMin}, Case{kNaN, 0, 0, 0}}) {
    EXPECT_EQ(MathOvix::CeilToInt(c.value), c.ceil) << c.value;
    EXPECT_EQ(MathOvix::FloorToInt(c.value), c.floor) << c.value;
    EXPECT_EQ(MathOvix::CeilBig(c.value), c.ceilBig) << c.value;
  }
}

TEST(MathOvixSigns, SymbolsAndAbs) {
  EXPECT_EQ(MathOvix::GetSymbol(0), -1);
  EXPECT_EQ(MathOvix::GetSymbol(0.0f), -1);
  EXPECT_EQ(MathOvix::GetSymbol(int64_t{0}), -1);
  EXPECT_EQ(MathOvix::GetSymbol(5), 1);
  EXPECT_EQ(MathOvix::GetSymbol(-0.5f), -1);
  // The low 32 bits of this value are all zero, so cutting it to int would give -1.
  EXPECT_EQ(MathOvix::GetSymbol(int64_t{1} << 40), 1);
  EXPECT_EQ(MathOvix::GetSymbolString(0), "+");
  EXPECT_EQ(MathOvix::GetSymbolString(-1), "-");
  EXPECT_EQ(MathOvix::GetSymbolString(7), "+");

  EXPECT_EQ(MathOvix::Abs(-5), 5);
  EXPECT_EQ(MathOvix::Abs(5), 5);
  EXPECT_EQ(MathOvix::Abs(kMin), kMin);
  EXPECT_EQ(MathOvix::Abs(kMin + 1), kMax);
  EXPECT_EQ(MathOvix::Abs(std::numeric_limits<int64_t>::min()), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(MathOvix::Abs(int64_t{-9}), 9);
  EXPECT_EQ(MathOvix::Abs(-2.5f), 2.5f);
}

TEST(MathOvixClamp, LowerBoundIsTestedFirst) {
  EXPECT_EQ(MathOvix::Clamp(5, 0, 10), 5);
  EXPECT_EQ(MathOvix::Clamp(-1, 0, 10), 0);
  EXPECT_EQ(MathOvix::Clamp(11, 0, 10), 10);
  EXPECT_EQ(MathOvix::Clamp(1, 10, 0), 10);  // min > max: a low value gives min
  EXPECT_EQ(MathOvix::Clamp(20, 10, 0), 0);
  EXPECT_EQ(MathOvix::Clamp(int64_t{1} << 40, int64_t{0}, int64_t{5}), 5);
  EXPECT_EQ(MathOvix::Clamp(0.5f, 1.0f, 0.0f), 1.0f);
  EXPECT_EQ(MathOvix::Clamp01(1.5f), 1.0f);
  EXPECT_EQ(MathOvix::Clamp01(-0.5f), 0.0f);
  EXPECT_EQ(MathOvix::Clamp01(0.25f), 0.25f);
}

TEST(MathOvixAngles, TrigPowAndMoveTowardsAngle) {
  EXPECT_FLOAT_EQ(MathOvix::Sin(90), 1.0f);
  EXPECT_FLOAT_EQ(MathOvix::Cos(0), 1.0f);
  EXPECT_NEAR(MathOvix::Sin(30), 0.5f, 1e-6f);
  EXPECT_NEAR(MathOvix::Cos(180), -1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(MathOvix::Pow(2, 10), 1024);
  EXPECT_FLOAT_EQ(MathOvix::Pow(9, 0.5f), 3);

  struct Case {
    float current, target, maxDelta, expected;
  };
  // 0 to 180 is a half turn and goes upward. 0 to 720 is no turn at all, so the target is returned
  // as given, not reduced to 0. 0 to 190 is shorter downward, 190 - 360 = -170, so a step of 10
  // ends at -10.
  for (const auto& c : {Case{350, 10, 5, 355}, Case{350, 10, 30, 10}, Case{0, 180, 10, 10}, Case{10, 350, 5, 5},
                        Case{0, 90, 90, 90}, Case{0, 720, 5, 720}, Case{0, 190, 10, -10}, Case{0, 20, 20, 20}}) {
    EXPECT_FLOAT_EQ(MathOvix::MoveTowardsAngle(c.current, c.target, c.maxDelta), c.expected)
        << c.current << " -> " << c.target << " by " << c.maxDelta;
  }
}

class MathOvixRandom : public engine::test_support::EngineTest {};

TEST_F(MathOvixRandom, CoinsFollowTheGlobalRandomSource) {
  int heads = 0;
  for (uint32_t seed = 1; seed <= 64; ++seed) {
    // The seed is set again before each draw, so the direct draw and both methods read the same
    // value.
    engine::Random::InitState(seed);
    const int coin = engine::Random::Range(0, 2);
    heads += coin == 0;
    engine::Random::InitState(seed);
    EXPECT_EQ(MathOvix::RandomBool(), coin == 0);
    engine::Random::InitState(seed);
    EXPECT_EQ(MathOvix::RandomSymbol(), coin == 1 ? -1 : 1);
  }
  EXPECT_GT(heads, 0);
  EXPECT_LT(heads, 64);
}

// Every float, against the C library's round-half-even. Runs only under the "exhaustive" label.
TEST(MathOvixExhaustive, DISABLED_RoundToIntMatchesNearbyintForEveryFloat) {
  // hardware_concurrency may return 0, which would divide by zero below.
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  // 2^32 does not fit in 32 bits, so the counter is 64 bits wide and the loop can end.
  const uint64_t total = uint64_t{1} << 32;
  std::atomic<uint64_t> mismatches{0};
  std::atomic<uint32_t> firstBad{0};
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      // A slice ends where the next begins, so no pattern is skipped or tested twice.
      const uint64_t begin = total * w / workers, end = total * (w + 1) / workers;
      uint64_t bad = 0;
      for (uint64_t bits = begin; bits < end; ++bits) {
        const float f = std::bit_cast<float>(static_cast<uint32_t>(bits));
        const double r = std::nearbyint(static_cast<double>(f));
        int expected;
        if (std::isnan(r)) expected = 0;
        else if (r >= 2147483647.0) expected = kMax;
        else if (r <= -2147483648.0) expected = kMin;
        else expected = static_cast<int>(r);
        // Stored at a worker's first mismatch only. Workers may overwrite each other, so the value
        // printed need not be the lowest.
        if (MathOvix::RoundToInt(f) != expected && bad++ == 0) firstBad = static_cast<uint32_t>(bits);
      }
      mismatches += bad;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0u) << "first mismatch at bits 0x" << std::hex << firstBad.load();
}

}  // namespace
