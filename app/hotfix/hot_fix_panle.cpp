// The sample game logic: its first template holds "HotFixPanle", which takes over the launcher
// state, says that the game logic runs and asks the application to quit a few frames later.
#include <string>

#include "engine/assets/templates.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "foundation/game_launcher_info.h"

namespace {

class HotFixPanle : public engine::Component {
 public:
  int quitAfterFrames = 3;

  void Start() override {
    GameLauncherInfo::Init(engine::RefTo(this));
    GameLauncherInfo::Instance().SetInGame(true);
    engine::Log::Info("HotFixPanle: game logic running on " + engine::Application::productName() + " " +
                      engine::Application::version());
  }

  void Update() override {
    if (quitAfterFrames <= 0) return;
    if (++frames_ >= quitAfterFrames) {
      engine::Log::Info("HotFixPanle: " + std::to_string(frames_) + " frames, quitting");
      GameLauncherInfo::Instance().SetInGame(false);
      engine::Application::Quit();
      quitAfterFrames = 0;
    }
  }

 private:
  int frames_ = 0;
};

const bool kRegistered = [] {
  engine::ComponentTypes::Register<HotFixPanle>("HotFixPanle").Prop("quitAfterFrames", &HotFixPanle::quitAfterFrames);
  return true;
}();

}  // namespace
