#pragma once
// A seedable 48-bit linear congruential generator with its own state, so that a sequence can be
// replayed from a seed, and fixed derivations for every kind of draw.
//
// One thread at a time per instance: only the seed change and the Gaussian draw hold the lock.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

class XRandom {
 public:
  static constexpr int64_t multiplier = 0x5DEECE66DLL;
  static constexpr int64_t addend = 0xBLL;
  static constexpr int64_t mask = (int64_t{1} << 48) - 1;
  static constexpr double DOUBLE_UNIT = 0x1.0p-53;
  static inline const std::string BadBound = "bound must be positive";

  // Seeded from the process-wide uniquifier and the clock.
  XRandom();
  explicit XRandom(int64_t seed);
  XRandom(const XRandom&) = delete;
  XRandom& operator=(const XRandom&) = delete;
  virtual ~XRandom() = default;

  // Re-seeds and drops a waiting Gaussian value.
  void setSeed(int64_t seed);

  void nextBytes(std::span<uint8_t> bytes);
  int32_t nextInt();
  // [0, bound); throws std::invalid_argument with BadBound when bound <= 0.
  int32_t nextInt(int32_t bound);
  // [min, max), or min without drawing when min >= max.
  int32_t nextInt(int32_t min, int32_t max);
  int64_t nextLong();
  bool nextBoolean();
  float nextFloat();
  double nextDouble();
  double nextGaussian();

  // The local clock's 100 ns ticks times 100, wrapping.
  static int64_t nanoTime();
  // `value` shifted right by `bits` with zeros in; `bits` <= 0 gives `value`, >= 64 gives 0.
  static int64_t move_fill_0(int64_t value, int bits);

 protected:
  // The next `bits` (1 to 32) high bits of the state.
  int32_t next(int bits);

 private:
  static int64_t seedUniquifier();
  static uint64_t initialScramble(int64_t seed);

  uint64_t seed_;
  double nextNextGaussian = 0;
  bool haveNextNextGaussian = false;
  std::mutex lock_;
  static inline std::atomic<uint64_t> _seedUniquifier{8682522807148012ULL};
};

// The hot draws are inline.
inline int32_t XRandom::next(int bits) {
  seed_ = (seed_ * static_cast<uint64_t>(multiplier) + static_cast<uint64_t>(addend)) & static_cast<uint64_t>(mask);
  return static_cast<int32_t>(static_cast<uint32_t>(seed_ >> (48 - bits)));
}
inline int32_t XRandom::nextInt() { return next(32); }
inline bool XRandom::nextBoolean() { return next(1) != 0; }
inline float XRandom::nextFloat() { return static_cast<float>(next(24)) / static_cast<float>(1 << 24); }
inline double XRandom::nextDouble() {
  const int64_t hi = static_cast<int64_t>(next(26)) << 27;
  return static_cast<double>(hi + next(27)) * DOUBLE_UNIT;
}
