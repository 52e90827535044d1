/*
 * Rounds floats to int, and gives signs, clamps, trigonometry, angle steps and coin flips. The
 * rounding methods work in double, which holds a float exactly, and hand the result to
 * SaturateToInt for the cast to int. The methods keep no state of their own; the coin flips draw
 * from the engine's random source.
 */
#include "foundation/math_ovix.h"

#include <cmath>
#include <limits>

#include "engine/engine.h"

namespace Ovix::Util {
namespace {

// An integral double to int, saturating; NaN gives 0.
int SaturateToInt(double v) {
  // Casting NaN or an out-of-range double to int is undefined, so both are handled before the
  // cast.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

}  // namespace

int MathOvix::CeilToInt(float value) { return SaturateToInt(std::ceil(static_cast<double>(value))); }

int MathOvix::FloorToInt(float value) { return SaturateToInt(std::floor(static_cast<double>(value))); }

int MathOvix::RoundToInt(float value) {
  const double v = value;
  const double whole = std::trunc(v);
  // A tie goes to the even neighbour: 2.5 gives whole 2 and stays 2, 3.5 gives whole 3 and becomes
  // 4. Other positive values add 0.5 in double; in float, 0.49999997 + 0.5 would round up to 1.
  const double fraction = v - whole;
  double r;
  if (v >= 0) {
    if (fraction != 0.5) r = std::floor(v + 0.5);
    else r = std::fmod(whole, 2.0) != 0 ? whole + 1 : whole;
  } else {
    if (fraction != -0.5) r = std::ceil(v - 0.5);
    else r = std::fmod(whole, 2.0) != 0 ? whole - 1 : whole;
  }
  return SaturateToInt(r);
}

int MathOvix::CeilBig(float value) {
  const double magnitude = std::ceil(std::fabs(static_cast<double>(value)));
  return SaturateToInt(value <= 0 ? -magnitude : magnitude);
}

int MathOvix::GetSymbol(float value) { return value <= 0 ? -1 : 1; }
int MathOvix::GetSymbol(int32_t value) { return value <= 0 ? -1 : 1; }
int MathOvix::GetSymbol(int64_t value) { return value <= 0 ? -1 : 1; }

std::string MathOvix::GetSymbolString(int64_t value) { return value < 0 ? "-" : "+"; }

float MathOvix::Sin(float angle) { return std::sin(angle * 0.017453292f); }
float MathOvix::Cos(float angle) { return std::cos(angle * 0.017453292f); }

int32_t MathOvix::Abs(int32_t value) {
  // Negated in unsigned arithmetic: the minimum wraps to itself.
  return value < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(value)) : value;
}

int64_t MathOvix::Abs(int64_t value) {
  return value < 0 ? static_cast<int64_t>(uint64_t{0} - static_cast<uint64_t>(value)) : value;
}

float MathOvix::Abs(float value) { return std::fabs(value); }

float MathOvix::Clamp(float value, float min, float max) {
  if (value < min) return min;
  if (value > max) return max;
  return value;
}

int32_t MathOvix::Clamp(int32_t value, int32_t min, int32_t max) {
  if (value < min) return min;
  if (value > max) return max;
  return value;
}

int64_t MathOvix::Clamp(int64_t value, int64_t min, int64_t max) {
  if (value < min) return min;
  if (value > max) return max;
  return value;
}

float MathOvix::Clamp01(float value) { return Clamp(value, 0.0f, 1.0f); }

float MathOvix::Pow(float f, float p) { return std::pow(f, p); }

float MathOvix::MoveTowardsAngle(float current, float target, float maxDelta) {
  float d = target - current;
  // Wraps the difference into 0 to 360: from 350 to 10, -340 becomes 20, the shorter way across
  // zero.
  d = Clamp(d - std::floor(d / 360.0f) * 360.0f, 0.0f, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  if (-maxDelta < d && d < maxDelta) return target;
  const float t = current + d;
  // A distance of exactly maxDelta ends here with an unwrapped angle: 350 to 10 by 20 gives 370.
  if (std::fabs(t - current) <= maxDelta) return t;
  return current + maxDelta * (t - current >= 0 ? 1.0f : -1.0f);
}

int MathOvix::RandomSymbol() { return engine::Random::Range(0, 2) == 1 ? -1 : 1; }

// A draw of 0 gives true here and 1 from RandomSymbol.
bool MathOvix::RandomBool() { return engine::Random::Range(0, 2) == 0; }

}  // namespace Ovix::Util
