/*
 * Checks XRandom's sequences and edge cases against independent references. Recorded rows are
 * replayed in order, so a row depends on the draws before it for the same seed; the raw step is
 * compared with the C library's 48-bit generator, and a Gaussian pair with a calculation on a
 * second generator. Several tests run two equally seeded generators side by side, so that one step
 * too many or too few shows up as differing values.
 */
#include "foundation/random/x_random.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/testing/engine_test_support.h"

namespace {

// Reaches the raw step.
class Probe : public XRandom {
 public:
  using XRandom::XRandom;
  using XRandom::next;
};

// A failure trace prints the kind as its position here, from 0 for Int to 8 for Gauss.
enum class Draw { Int, Bound, Range, Long, Bool, Float, Double, Bytes, Gauss };

// `a` is the bound, the minimum or the byte count, `b` the maximum; other kinds ignore both.
// `expected` holds integers sign-extended to 64 bits (-1 is all ones) and floating results as raw
// bits.
struct Golden {
  int64_t seed;
  Draw kind;
  int64_t a, b;
  uint64_t expected;
};

const Golden kGolden[] = {
#include "foundation/random/x_random_golden.inc"
};

// Number of representable doubles between a and b. The key makes bit patterns ascend with value:
// both zeros map to 0, the smallest negative to -1. Subtracting as unsigned keeps keys of opposite
// sign from overflowing.
uint64_t UlpDistance(double a, double b) {
  auto key = [](double d) {
    int64_t i = std::bit_cast<int64_t>(d);
    return i < 0 ? std::numeric_limits<int64_t>::min() - i : i;
  };
  int64_t ka = key(a), kb = key(b);
  return ka > kb ? static_cast<uint64_t>(ka) - static_cast<uint64_t>(kb) : static_cast<uint64_t>(kb) - static_cast<uint64_t>(ka);
}

TEST(XRandomTest, MatchesTheGoldenTableForEveryDrawKind) {
  std::unique_ptr<XRandom> gen;
  int64_t current = 0;
  size_t row = 0;
  for (const auto& g : kGolden) {
    // Rows of one seed must stay adjacent: a change of seed restarts the sequence.
    if (!gen || g.seed != current || row == 0) {
      gen = std::make_unique<XRandom>(g.seed);
      current = g.seed;
    }
    SCOPED_TRACE(::testing::Message() << "seed " << g.seed << " row " << row << " kind " << static_cast<int>(g.kind));
    const auto want = static_cast<int64_t>(g.expected);
    switch (g.kind) {
      case Draw::Int: EXPECT_EQ(gen->nextInt(), want); break;
      case Draw::Bound: EXPECT_EQ(gen->nextInt(static_cast<int32_t>(g.a)), want); break;
      case Draw::Range: EXPECT_EQ(gen->nextInt(static_cast<int32_t>(g.a), static_cast<int32_t>(g.b)), want); break;
      case Draw::Long: EXPECT_EQ(gen->nextLong(), want); break;
      case Draw::Bool: EXPECT_EQ(gen->nextBoolean(), g.expected != 0); break;
      case Draw::Float: EXPECT_EQ(std::bit_cast<uint32_t>(gen->nextFloat()), static_cast<uint32_t>(g.expected)); break;
      case Draw::Double: EXPECT_EQ(std::bit_cast<uint64_t>(gen->nextDouble()), g.expected); break;
      case Draw::Bytes: {
        std::vector<uint8_t> bytes(static_cast<size_t>(g.a));
        gen->nextBytes(bytes);
        uint64_t packed = 0;
        // The first byte lands lowest, so 1, 2 packs to 0x0201. A row can hold at most 8 bytes, as
        // a larger shift would be undefined.
        for (size_t i = 0; i < bytes.size(); ++i) packed |= static_cast<uint64_t>(bytes[i]) << (8 * i);
        EXPECT_EQ(packed, g.expected);
        break;
      }
      case Draw::Gauss: EXPECT_LE(UlpDistance(gen->nextGaussian(), std::bit_cast<double>(g.expected)), 4u); break;
    }
    ++row;
  }
  EXPECT_GT(row, 100u);
}

TEST(XRandomTest, RawStepsAgreeWithTheCLibrary) {
  for (int64_t seed : {int64_t{0}, int64_t{42}, int64_t{-1}}) {
    Probe a(seed), b(seed);
    const uint64_t s = (static_cast<uint64_t>(seed) ^ 0x5DEECE66DULL) & ((uint64_t{1} << 48) - 1);
    // The C functions take the state as three 16-bit words, lowest first.
    unsigned short xa[3] = {static_cast<unsigned short>(s), static_cast<unsigned short>(s >> 16), static_cast<unsigned short>(s >> 32)};
    unsigned short xb[3] = {xa[0], xa[1], xa[2]};
    bool same = true;
    for (int i = 0; i < 1000000 && same; ++i) {
      // The two widths use separate generators because each call spends a step.
      same = a.next(32) == static_cast<int32_t>(jrand48(xa)) && b.next(31) == static_cast<int32_t>(nrand48(xb));
      if (!same) ADD_FAILURE() << "seed " << seed << " step " << i;
    }
  }
}

TEST(XRandomTest, BoundedDrawsTakeTheirPathsAndRefuseBadBounds) {
  XRandom a(7), b(7);
  // The power-of-two path spends exactly one step per draw.
  for (int i = 0; i < 1000; ++i) {
    int v = a.nextInt(16);
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 16);
    b.nextInt();
  }
  // Equal values here show that both generators have taken the same number of steps.
  EXPECT_EQ(a.nextInt(), b.nextInt());
  for (int i = 0; i < 1000; ++i) {
    int v = a.nextInt(10);
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 10);
  }
  for (int bad : {0, -3}) {
    try {
      a.nextInt(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "bound must be positive");
    }
  }
  // Empty ranges give the first argument without drawing.
  XRandom c(9), d(9);
  EXPECT_EQ(c.nextInt(5, 5), 5);
  EXPECT_EQ(c.nextInt(7, 3), 7);
  EXPECT_EQ(c.nextInt(), d.nextInt());
}

// The 48-bit state before a step that leaves `after`.
uint64_t StepBack(uint64_t after) {
  const uint64_t m = 0x5DEECE66DULL, mask48 = (uint64_t{1} << 48) - 1;
  uint64_t inv = m;  // Newton: each round doubles the correct low bits
  // For odd m, m * m is 1 mod 8, so inv starts with 3 correct bits; the rounds give 6, 12, 24, 48
  // and then all 64.
  for (int i = 0; i < 6; ++i) inv *= 2 - m * inv;
  // A wrapped subtraction does no harm, since 2^48 divides 2^64 and the mask reduces the product.
  return ((after - 0xB) * inv) & mask48;
}

TEST(XRandomTest, FullRangeDrawStaysInRangeAlsoForTheLowestRawValue) {
  const uint64_t after = uint64_t{0x80000000} << 16;  // next(32) = -2^31
  // The xor undoes the scramble applied to a seed, so the first step lands exactly on `after`.
  const int64_t seed = static_cast<int64_t>(StepBack(after) ^ 0x5DEECE66DULL);
  Probe probe(seed);
  EXPECT_EQ(probe.next(32), std::numeric_limits<int32_t>::min());
  XRandom r(seed);
  const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  int32_t v = r.nextInt(lo, hi);
  EXPECT_GE(v, lo);
  EXPECT_LT(v, hi);
  // The width 2^32 - 1 and the magnitude 2^31 both exceed int32_t, so the arithmetic needs 64
  // bits; lo + 2^31 is then 0.
  EXPECT_EQ(v, 0) << "|-2^31| mod (2^32 - 1) is 2^31";
  for (int i = 0; i < 10000; ++i) {
    int32_t w = r.nextInt(lo, hi);
    EXPECT_LT(w, hi);
  }
}

TEST(XRandomTest, GaussianPairsAndReseeding) {
  XRandom a(11), b(11);
  double first = a.nextGaussian();
  double second = a.nextGaussian();
  // One polar step by hand from the same seed.
  double x, y, s;
  // x must be drawn before y, and rejected points must be redrawn alike, or the two generators
  // part. s == 0 would break the logarithm and the division.
  do {
    x = 2 * b.nextDouble() - 1;
    y = 2 * b.nextDouble() - 1;
    s = x * x + y * y;
  } while (s >= 1 || s == 0);
  double f = std::sqrt(-2 * std::log(s) / s);
  EXPECT_EQ(first, x * f);
  EXPECT_EQ(second, y * f);

  XRandom c(11);
  c.nextGaussian();
  // Without the drop, the next draw would return `second`.
  c.setSeed(11);
  EXPECT_EQ(c.nextGaussian(), first) << "the waiting second value is dropped";
}

TEST(XRandomTest, ShiftsAndClockSeeds) {
  EXPECT_EQ(XRandom::move_fill_0(-1, 0), -1);
  EXPECT_EQ(XRandom::move_fill_0(-1, -5), -1);
  // Sixty of the 64 one bits are shifted out, leaving four.
  EXPECT_EQ(XRandom::move_fill_0(-1, 60), 15);
  EXPECT_EQ(XRandom::move_fill_0(-1, 64), 0);
  EXPECT_EQ(XRandom::move_fill_0(-1, 200), 0);
  EXPECT_EQ(XRandom::move_fill_0(0x100, 4), 0x10);
  // Two clock-seeded generators differ even on one clock reading.
  XRandom a, b;
  EXPECT_NE(a.nextLong(), b.nextLong());
}

class NanoTimeTest : public engine::test_support::EngineTest {};

TEST_F(NanoTimeTest, IsTheLocalClockInHundredsWrapping) {
  clock_->utc_ticks = 638400000000000000;
  clock_->local_offset_ticks = 7;
  EXPECT_EQ(XRandom::nanoTime(), static_cast<int64_t>(static_cast<uint64_t>(638400000000000007) * 100u));
  // Taking away 3 * 2^64 = 55340232221128654848 leaves this value, which is below 2^63 and so
  // stays positive.
  EXPECT_EQ(XRandom::nanoTime(), INT64_C(8499767778871345852)) << "63840000000000000700 mod 2^64";
}

}  // namespace
