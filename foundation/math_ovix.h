#pragma once
// Small numeric helpers of the game logic: rounding to int, signs, angles in degrees, absolute
// values, clamps, a power, an angle step and coin flips.
//
// Float-to-int results saturate at the int range; NaN gives 0.
#include <cstdint>
#include <string>

namespace Ovix::Util {

class MathOvix {
 public:
  MathOvix() = default;

  static int CeilToInt(float value);
  static int FloorToInt(float value);
  // Nearest integer of the widened value, halves to the even neighbour.
  static int RoundToInt(float value);
  // Rounds away from zero; 0 gives 0.
  static int CeilBig(float value);

  // -1 when value <= 0, else 1 (so 0 gives -1).
  static int GetSymbol(float value);
  static int GetSymbol(int32_t value);
  static int GetSymbol(int64_t value);
  // "-" when value < 0, else "+".
  static std::string GetSymbolString(int64_t value);

  // Degrees, converted in single precision.
  static float Sin(float angle);
  static float Cos(float angle);

  // The most negative value is returned unchanged.
  static int32_t Abs(int32_t value);
  static int64_t Abs(int64_t value);
  static float Abs(float value);

  // The lower bound is tested first, so with min > max a low value gives min.
  static float Clamp(float value, float min, float max);
  static int32_t Clamp(int32_t value, int32_t min, int32_t max);
  static int64_t Clamp(int64_t value, int64_t min, int64_t max);
  static float Clamp01(float value);

  static float Pow(float f, float p);

  // Steps `current` toward `target` along the shorter turn by at most `maxDelta` degrees.
  static float MoveTowardsAngle(float current, float target, float maxDelta);

  // Coin flips on the engine's global random source.
  static int RandomSymbol();
  static bool RandomBool();
};

}  // namespace Ovix::Util
