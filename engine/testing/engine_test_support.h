#pragma once
// A fresh engine per test: temporary data folders, a manual wall clock, a capturing log, and
// frame stepping on the test clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace engine::test_support {

// A folder under the system temp folder, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Settings for the fresh engine; override to change them before Reset.
  virtual void Configure(AppSettings& settings) { (void)settings; }

  // Steps one frame with the given unscaled delta (scaled by the time scale).
  void Step(float unscaledDelta = 1.0f / 60.0f);
  void Step(float scaledDelta, float unscaledDelta);
  // Steps frames of `dt` until `seconds` of unscaled time have passed.
  void Advance(float seconds, float dt = 0.1f);
  // Steps frames without moving the engine clock until `done` holds, pausing briefly in real
  // time between frames for work on other threads or sockets; gives up after 30 real seconds.
  bool StepUntil(const std::function<bool()>& done);

  Engine& engine() { return Engine::Get(); }
  CaptureSink& log() { return *capture_; }

  std::unique_ptr<TempDir> temp_;
  std::shared_ptr<ManualClock> clock_;

 private:
  std::shared_ptr<CaptureSink> capture_;
  std::shared_ptr<LogSink> previous_sink_;
  std::shared_ptr<ClockSource> previous_clock_;
};

}  // namespace engine::test_support
