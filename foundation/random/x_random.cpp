/*
 * Turns raw draws from next(bits) into bounded integers, bytes, longs and Gaussians. Seeds from
 * the constructor and from setSeed pass through the same scramble, so equal seeds start equal
 * sequences; lock_ guards reseeding together with the spare Gaussian.
 */
#include "foundation/random/x_random.h"

#include <cmath>
#include <stdexcept>

#include "engine/clock.h"

namespace {
constexpr uint64_t kMult = static_cast<uint64_t>(XRandom::multiplier);
constexpr uint64_t kMask = static_cast<uint64_t>(XRandom::mask);
}  // namespace

XRandom::XRandom() : XRandom(seedUniquifier() ^ nanoTime()) {}

XRandom::XRandom(int64_t seed) : seed_(initialScramble(seed)) {}

int64_t XRandom::seedUniquifier() {
  // A failed exchange reloads current, so each thread multiplies the newest value and no update is
  // lost.
  uint64_t current = _seedUniquifier.load(std::memory_order_relaxed);
  uint64_t next;
  do {
    next = current * 181783497276652981ULL;
  } while (!_seedUniquifier.compare_exchange_weak(current, next, std::memory_order_relaxed));
  return static_cast<int64_t>(next);
}

uint64_t XRandom::initialScramble(int64_t seed) { return (static_cast<uint64_t>(seed) ^ kMult) & kMask; }

void XRandom::setSeed(int64_t seed) {
  std::lock_guard<std::mutex> hold(lock_);
  seed_ = initialScramble(seed);
  haveNextNextGaussian = false;
}

void XRandom::nextBytes(std::span<uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size();) {
    int32_t r = nextInt();
    // Lowest byte first; 6 bytes take 4 from one draw and 2 from the next.
    for (size_t n = std::min<size_t>(bytes.size() - i, 4); n-- > 0; r >>= 8) bytes[i++] = static_cast<uint8_t>(r);
  }
}

int32_t XRandom::nextInt(int32_t bound) {
  if (bound <= 0) throw std::invalid_argument(BadBound);
  int32_t r = next(31);
  const int32_t m = bound - 1;
  // A power of two takes the high bits of r: bound 8 maps r = 2^30 to 4.
  if ((bound & m) == 0) return static_cast<int32_t>((static_cast<int64_t>(bound) * r) >> 31);
  // Rejects the top partial block: u - r + m goes negative (as 32 bits) there.
  for (int32_t u = r; static_cast<int32_t>(static_cast<uint32_t>(u) - static_cast<uint32_t>(r = u % bound) + static_cast<uint32_t>(m)) < 0;
       u = next(31)) {
  }
  // For bound 3 the draws 2147483646 and 2147483647 were rejected, as they would favour 0 and 1.
  return r;
}

int32_t XRandom::nextInt(int32_t min, int32_t max) {
  if (min >= max) return min;
  // Both the negation and the range are taken in 64 bits, where 2^31 and the full int span fit.
  // With min 10, max 15 and r = -7 the result is 10 + 7 % 5 = 12.
  const int64_t r = next(32);
  const int64_t a = r < 0 ? -r : r;
  const int64_t range = static_cast<int64_t>(max) - min;
  return static_cast<int32_t>(min + a % range);
}

int64_t XRandom::nextLong() {
  const uint64_t hi = static_cast<uint64_t>(static_cast<int64_t>(next(32))) << 32;
  const uint64_t lo = static_cast<uint64_t>(static_cast<int64_t>(next(32)));
  return static_cast<int64_t>(hi + lo);
}

double XRandom::nextGaussian() {
  std::lock_guard<std::mutex> hold(lock_);
  if (haveNextNextGaussian) {
    haveNextNextGaussian = false;
    return nextNextGaussian;
  }
  double x, y, s;
  // Polar method: points outside the unit circle are redrawn, and s = 0 too, since the logarithm
  // and the division need s > 0.
  do {
    x = 2 * nextDouble() - 1;
    y = 2 * nextDouble() - 1;
    s = x * x + y * y;
  } while (s >= 1 || s == 0);
  const double f = std::sqrt(-2 * std::log(s) / s);
  nextNextGaussian = y * f;
  haveNextNextGaussian = true;
  return x * f;
}

int64_t XRandom::nanoTime() {
  return static_cast<int64_t>(static_cast<uint64_t>(engine::Clock::LocalNowTicks()) * 100u);
}

int64_t XRandom::move_fill_0(int64_t value, int bits) {
  if (bits <= 0) return value;
  // Shifting a 64-bit value by 64 or more is undefined in C++.
  if (bits >= 64) return 0;
  return static_cast<int64_t>(static_cast<uint64_t>(value) >> bits);
}
