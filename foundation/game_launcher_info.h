#pragma once
// The launcher state: the launcher component and whether the game is in play (the in-game
// timers fire only then). One instance for the life of the process.
#include "engine/object.h"
#include "engine/scene.h"

class GameLauncherInfo {
 public:
  static GameLauncherInfo& Instance();
  static void Init(engine::Ref<engine::Component> p_launcher);

  void SetInGame(bool p_ingame) { in_game_ = p_ingame; }

  const engine::Ref<engine::Component>& it() const { return it_; }
  bool in_game() const { return in_game_; }

  bool addressablesInited = false;
  bool skipFirstPlay = false;
  engine::Ref<engine::Object> buildin_bundle;

  GameLauncherInfo(const GameLauncherInfo&) = delete;
  GameLauncherInfo& operator=(const GameLauncherInfo&) = delete;

 private:
  GameLauncherInfo() = default;

  engine::Ref<engine::Component> it_;
  bool in_game_ = false;
};
