/*
 * Checks the starting state, the in-play switch and the stored launcher, all through the one
 * shared instance.
 */
#include "foundation/game_launcher_info.h"

#include <gtest/gtest.h>

#include "engine/testing/engine_test_support.h"

namespace {

class GameLauncherInfoTest : public engine::test_support::EngineTest {
 protected:
  // The instance outlives each test, so the flag and the launcher handle are put back here, before
  // the engine fixture shuts down, for the next test to start clean.
  void TearDown() override {
    GameLauncherInfo::Instance().SetInGame(false);
    GameLauncherInfo::Init({});
    EngineTest::TearDown();
  }
};

class Launcher : public engine::Component {};

TEST_F(GameLauncherInfoTest, StartsOutOfPlayAndKeepsTheLauncher) {
  auto& info = GameLauncherInfo::Instance();
  EXPECT_EQ(&info, &GameLauncherInfo::Instance());
  EXPECT_FALSE(info.in_game());
  EXPECT_TRUE(info.it().IsNull());

  info.SetInGame(true);
  EXPECT_TRUE(GameLauncherInfo::Instance().in_game());
  info.SetInGame(false);
  EXPECT_FALSE(info.in_game());

  auto launcher = engine::SceneObject::Create("launcher")->AddComponent<Launcher>();
  GameLauncherInfo::Init(launcher);
  EXPECT_EQ(info.it(), launcher);
}

}  // namespace
