/*
 * Registers a component that logs a message at its start and can end the application after a set
 * number of updates, with both values exposed as properties.
 */
#include "app/sample_components.h"

#include "engine/assets/templates.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace host {
namespace {

// Shows that the frame loop runs, then asks the application to quit.
class FrameLoopProbe : public engine::Component {
 public:
  int quitAfterFrames = 0;
  std::string message = "frame loop running";

  void Start() override { engine::Log::Info("FrameLoopProbe: " + message); }
  void Update() override {
    // Frames are counted only while the limit is positive: with 3, the third update quits, and
    // zeroing the limit stops the quit from repeating.
    if (quitAfterFrames > 0 && ++frames_ >= quitAfterFrames) {
      engine::Log::Info("FrameLoopProbe: " + std::to_string(frames_) + " frames, quitting");
      engine::Application::Quit();
      quitAfterFrames = 0;
    }
  }

 private:
  int frames_ = 0;
};

}  // namespace

void RegisterSampleComponents() {
  engine::ComponentTypes::Register<FrameLoopProbe>("FrameLoopProbe")
      .Prop("quitAfterFrames", &FrameLoopProbe::quitAfterFrames)
      .Prop("message", &FrameLoopProbe::message);
}

}  // namespace host
