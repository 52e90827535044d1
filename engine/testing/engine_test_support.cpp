/*
 * Swaps the process-wide clock and log sink for ones the test controls, then resets the engine
 * with settings that point into a temporary folder. Frames advance just when a test steps them,
 * clock first and engine second. Teardown puts the earlier clock and sink back.
 */
#include "engine/testing/engine_test_support.h"

#include <chrono>
#include <random>
#include <thread>
#include <unistd.h>

namespace engine::test_support {

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("ovix-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    // Returns false if the folder already exists, in which case another number is drawn.
    if (std::filesystem::create_directories(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(path_, ec);
}

void EngineTest::SetUp() {
  temp_ = std::make_unique<TempDir>();
  clock_ = std::make_shared<ManualClock>();
  previous_clock_ = Clock::SetSource(clock_);
  capture_ = std::make_shared<CaptureSink>();
  previous_sink_ = Log::SetSink(capture_);
  AppSettings s;
  s.productName = "TestProduct";
  s.version = "1.0.0";
  s.dataPath = temp_->path() / "data";
  s.persistentDataPath = temp_->path() / "persistent";
  s.cachePath = temp_->path() / "cache";
  s.resourcesPath = temp_->path() / "resources";
  s.randomSeed = 12345;
  for (const auto& p : {s.dataPath, s.persistentDataPath, s.cachePath, s.resourcesPath}) std::filesystem::create_directories(p);
  Configure(s);
  Engine::Reset(s);
}

void EngineTest::TearDown() {
  // Comes first, while the test's sink, clock and folders are still in place.
  Engine::Reset();
  Log::SetSink(previous_sink_);
  Clock::SetSource(previous_clock_);
  temp_.reset();
}

void EngineTest::Step(float unscaledDelta) { Step(unscaledDelta * engine().timeScale(), unscaledDelta); }

void EngineTest::Step(float scaledDelta, float unscaledDelta) {
  clock_->Advance(unscaledDelta);
  engine().Tick(scaledDelta, unscaledDelta);
}

void EngineTest::Advance(float seconds, float dt) {
  // The slack absorbs rounding: ten steps of 0.1 summing to just under 1 must not cause an
  // eleventh.
  double target = engine().unscaledTime() + seconds - 1e-6;
  while (engine().unscaledTime() < target) Step(dt);
}

bool EngineTest::StepUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    Step(0.0f, 0.0f);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return done();
}

}  // namespace engine::test_support
