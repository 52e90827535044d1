#pragma once
// A fresh engine for programs without the test fixture (benchmarks).
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "engine/engine.h"
#include "engine/log.h"

namespace engine::test_support {

// A fresh engine over a scratch folder named after `name` and the process, with a capturing log;
// the engine is reset and the folder removed at the end.
class ScratchEngine {
 public:
  explicit ScratchEngine(const std::string& name)
      : dir_(std::filesystem::temp_directory_path() / ("ovix-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "resources");
    Log::SetSink(std::make_shared<CaptureSink>());
    AppSettings s;
    s.resourcesPath = dir_ / "resources";
    s.persistentDataPath = dir_ / "data";
    s.randomSeed = 1;
    Engine::Reset(s);
  }
  ~ScratchEngine() {
    Engine::Reset();
    Log::SetSink(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchEngine(const ScratchEngine&) = delete;
  ScratchEngine& operator=(const ScratchEngine&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path resources() const { return dir_ / "resources"; }

 private:
  std::filesystem::path dir_;
};

}  // namespace engine::test_support
