/*
 * Keeps the state in a function-local static, built on first access.
 */
#include "foundation/game_launcher_info.h"

GameLauncherInfo& GameLauncherInfo::Instance() {
  static GameLauncherInfo instance;
  return instance;
}

void GameLauncherInfo::Init(engine::Ref<engine::Component> p_launcher) { Instance().it_ = std::move(p_launcher); }
