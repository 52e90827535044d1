// Loading the game-logic module: GameTools::LoadRuntimeDll of a 10 MB image (copy, restore,
// signature check, load from memory) against a plain dlopen of the same library from its file.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "foundation/game_tools.h"
#include "shell/boot/hotfix_image.h"
#include "shell/boot/runtime_modules.h"
#include "shell/resources/resource_manager.h"

namespace {

const char* kModule = OVIX_BENCH_MODULE;
const char* kSoname = "libovix_bench_blob.so";

class NullSink : public engine::LogSink {
 public:
  void Write(engine::LogLevel, std::string_view) override {}
};

// An engine whose packaged resources hold the sealed module, with the key in its settings.
class ModuleContent {
 public:
  ModuleContent() {
    static int made = 0;  // a fresh folder each time: the engine caches resources by folder
    dir_ = std::filesystem::temp_directory_path() /
           ("ovix-boot-bench-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
    std::filesystem::create_directories(dir_ / "resources/rundata");
    std::ifstream in(kModule, std::ios::binary);
    image_.assign(std::istreambuf_iterator<char>(in), {});
    auto key = SigningKey::Generate();
    auto sealed = key.Seal(image_);
    std::ofstream(dir_ / "resources/rundata/hotfix.bytes", std::ios::binary)
        .write(reinterpret_cast<const char*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
    engine::AppSettings s;
    s.resourcesPath = dir_ / "resources";
    s.persistentDataPath = dir_ / "persistent";
    s.cachePath = dir_ / "cache";
    s.buildSettings[HotfixImage::kPublicKeySetting] = HotfixImage::ToHex(key.PublicKey());
    engine::Engine::Reset(s);
    engine::Log::SetSink(std::make_shared<NullSink>());
    ResourceManager::Load<engine::TextAsset>("rundata/hotfix");  // read the file once
  }
  ~ModuleContent() {
    engine::Engine::Reset();
    engine::Log::SetSink(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  size_t size() const { return image_.size(); }

 private:
  std::filesystem::path dir_;
  std::vector<uint8_t> image_;
};

void LoadRuntimeDll_Ours(benchmark::State& state) {
  ModuleContent content;
  if (content.size() < (10u << 20)) {
    state.SkipWithError("the benchmark module is missing or too small");
    return;
  }
  for (auto _ : state) {
    auto bytes = GameTools::LoadRuntimeDll("rundata/hotfix", false);
    if (!bytes || !RuntimeModules::IsLoaded(kSoname)) {
      state.SkipWithError("the module did not load");
      break;
    }
    state.PauseTiming();
    RuntimeModules::Unload(kSoname);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(content.size()));
}

void LoadRuntimeDll_Baseline(benchmark::State& state) {
  auto size = std::filesystem::file_size(kModule);
  for (auto _ : state) {
    void* h = ::dlopen(kModule, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      state.SkipWithError(dlerror());
      break;
    }
    state.PauseTiming();
    ::dlclose(h);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

BENCHMARK(LoadRuntimeDll_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadRuntimeDll_Ours)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv); }
