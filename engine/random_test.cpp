// Scripted raw draws of the global random source.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/testing/engine_test_support.h"

namespace engine {
namespace {

class RandomScriptTest : public test_support::EngineTest {};

TEST_F(RandomScriptTest, ScriptedRawDrawsComeFirstAndReachBothBoundsOfAFloatRange) {
  Random::InitState(11);
  Random::ScriptNextRaw({0u, 0xFFFFFFFFu, 0x80000000u});
  EXPECT_EQ(Random::Range(0.0f, 7.0f), 0.0f);
  EXPECT_EQ(Random::Range(0.0f, 7.0f), 7.0f);
  EXPECT_NEAR(Random::Range(0.0f, 8.0f), 4.0f, 1e-5f);

  // Once the script is used up the generator answers again, exactly as unscripted.
  std::vector<float> after;
  for (int i = 0; i < 3; ++i) after.push_back(Random::Range(0.0f, 1.0f));
  Random::InitState(11);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Random::Range(0.0f, 1.0f), after[static_cast<size_t>(i)]);
}

TEST_F(RandomScriptTest, ValueUsesTheScriptToo) {
  Random::ScriptNextRaw({0xFFFFFFFFu});
  EXPECT_EQ(Random::value(), 1.0f);
}

}  // namespace
}  // namespace engine
