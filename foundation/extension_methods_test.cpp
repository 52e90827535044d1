/*
 * Checks the conversions and the mask test with tables of boundary values, mostly where rounding,
 * wrapping or range limits change the answer. Only the object overload needs the engine fixture,
 * because it reads the layer from a real scene object.
 */
#include "foundation/extension_methods.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/testing/engine_test_support.h"

using Ovix::ExtensionMethods;

namespace {

TEST(ExtensionMethodsContains, LayerTable) {
  struct Case {
    int32_t mask;
    int layer;
    bool expected;
  };
  const int32_t all = -1;
  const int32_t bit31 = std::numeric_limits<int32_t>::min();
  // Only the low five bits of the layer count: 37 and -27 both select bit 5, -1 and the largest
  // int select bit 31, and 32 and the smallest int select bit 0.
  for (const auto& c : {Case{all, 0, true}, Case{all, 30, true}, Case{all, 31, true}, Case{all, -1, true},
                        Case{all, 32, true}, Case{bit31, 31, true}, Case{bit31, -1, true}, Case{bit31, 0, false},
                        Case{1 << 5, 5, true}, Case{1 << 5, 37, true}, Case{1 << 5, -27, true}, Case{1 << 5, 4, false},
                        Case{0, 0, false}, Case{1, 32, true}, Case{1, std::numeric_limits<int>::min(), true},
                        Case{bit31, std::numeric_limits<int>::max(), true}}) {
    EXPECT_EQ(ExtensionMethods::Contains(c.mask, c.layer), c.expected) << c.mask << " layer " << c.layer;
  }
}

class ExtensionMethodsEngineTest : public engine::test_support::EngineTest {};

TEST_F(ExtensionMethodsEngineTest, ContainsUsesTheObjectLayer) {
  auto obj = engine::SceneObject::Create("o");
  obj->set_layer(31);
  EXPECT_TRUE(ExtensionMethods::Contains(-1, obj));
  EXPECT_FALSE(ExtensionMethods::Contains(1 << 3, obj));
  obj->set_layer(3);
  EXPECT_TRUE(ExtensionMethods::Contains(1 << 3, obj));
}

TEST(ExtensionMethodsToInt, RoundsHalvesToEven) {
  struct Case {
    float value;
    int expected;
  };
  // 2.5000002f is stored just above the half, so it rounds up to 3. 2147483520 is the largest
  // float below 2^31.
  for (const auto& c : {Case{2.5f, 2}, Case{3.5f, 4}, Case{-2.5f, -2}, Case{-3.5f, -4}, Case{2.4999f, 2}, Case{0.5f, 0},
                        Case{1.5f, 2}, Case{-0.5f, 0}, Case{-0.0f, 0}, Case{2.5000002f, 3}, Case{-1.2f, -1},
                        Case{2147483520.0f, 2147483520}, Case{-2147483648.0f, std::numeric_limits<int>::min()}}) {
    EXPECT_EQ(ExtensionMethods::ToInt(c.value), c.expected) << c.value;
  }
}

TEST(ExtensionMethodsToInt, OutOfRangeAndNaNOverflow) {
  const float inf = std::numeric_limits<float>::infinity();
  // The first two values are the floats nearest to the int range on either side that lie outside
  // it.
  for (float v : {2147483648.0f, -2147483904.0f, 1e20f, -1e20f, inf, -inf, std::nanf("")}) {
    EXPECT_THROW(ExtensionMethods::ToInt(v), std::overflow_error) << v;
  }
}

TEST(ExtensionMethodsToFloat, NearestFloat) {
  EXPECT_EQ(ExtensionMethods::ToFloat(3), 3.0f);
  // 16777217 is 2^24 + 1, midway between two floats, and the tie goes to the even one.
  EXPECT_EQ(ExtensionMethods::ToFloat(16777217), 16777216.0f);
  EXPECT_EQ(ExtensionMethods::ToFloat(std::numeric_limits<int>::max()), 2147483648.0f);
}

}  // namespace
