#pragma once
// Number conversions and layer-mask membership.
#include <cstdint>

#include "engine/object.h"
#include "engine/scene.h"

namespace Ovix {

class ExtensionMethods {
 public:
  ExtensionMethods() = delete;

  // The nearest int, halves to the even neighbour; throws std::overflow_error for NaN and
  // for values outside the int range.
  static int ToInt(float value);
  // The nearest float.
  static float ToFloat(int value);

  // Whether bit (layer & 31) of the mask is set; every int is a valid layer argument.
  static bool Contains(int32_t mask, int layer);
  static bool Contains(int32_t mask, const engine::Ref<engine::SceneObject>& obj);
};

}  // namespace Ovix
