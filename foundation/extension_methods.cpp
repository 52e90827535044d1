/*
 * Rounds through double and tests mask bits in unsigned arithmetic; the object overload passes its
 * layer to the integer one.
 */
#include "foundation/extension_methods.h"

#include <cmath>
#include <stdexcept>

namespace Ovix {

int ExtensionMethods::ToInt(float value) {
  const double v = value;
  // Written as a negated range test so that NaN, which fails both comparisons, also throws.
  if (!(v >= -2147483648.5 && v < 2147483647.5)) throw std::overflow_error("Value was either too large or too small for an Int32.");
  int result = static_cast<int>(v);  // in range: truncates toward zero
  const double dif = v - result;
  // 2.5 leaves 0.5 over an even 2 and stays; 3.5 leaves it over an odd 3 and becomes 4.
  if (dif > 0.5 || (dif == 0.5 && (result & 1) != 0)) ++result;
  else if (dif < -0.5 || (dif == -0.5 && (result & 1) != 0)) --result;
  return result;
}

float ExtensionMethods::ToFloat(int value) { return static_cast<float>(value); }

bool ExtensionMethods::Contains(int32_t mask, int layer) {
  const uint32_t bit = uint32_t{1} << (static_cast<uint32_t>(layer) & 31u);
  return (static_cast<uint32_t>(mask) & bit) != 0;
}

bool ExtensionMethods::Contains(int32_t mask, const engine::Ref<engine::SceneObject>& obj) {
  return Contains(mask, obj->layer());
}

}  // namespace Ovix
