// Loading the game-logic module: GameTools::LoadRuntimeDll of a 10 MB image (copy, restore,
// signature check, load from memory) against the same work done plainly: read the library,
// hash it with SHA-512 (what the signature check costs), dlopen it from its file. The warm case
// finds the asset in memory; the cold case reads the asset file each time.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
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
    settings_.resourcesPath = dir_ / "resources";
    settings_.persistentDataPath = dir_ / "persistent";
    settings_.cachePath = dir_ / "cache";
    settings_.buildSettings[HotfixImage::kPublicKeySetting] = HotfixImage::ToHex(key.PublicKey());
    Fresh();
    ResourceManager::Load<engine::TextAsset>("rundata/hotfix");  // read the file once
  }
  // A fresh engine on the same folder: nothing read yet.
  void Fresh() {
    engine::Engine::Reset(settings_);
    ResourceManager::ResetState();
    engine::Log::SetSink(std::make_shared<NullSink>());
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
  engine::AppSettings settings_;
};

const bool kTargets = bench::SetTarget("LoadRuntimeDll", 1.2) && bench::SetTarget("LoadRuntimeDllCold", 1.2);

void LoadModule(benchmark::State& state, bool cold) {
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
    if (cold) content.Fresh();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(content.size()));
}

void LoadRuntimeDll_Ours(benchmark::State& state) { LoadModule(state, false); }
void LoadRuntimeDllCold_Ours(benchmark::State& state) { LoadModule(state, true); }

// Read the library with one read, SHA-512 over it, dlopen it from its file.
void ReadHashOpen(benchmark::State& state) {
  const auto size = static_cast<size_t>(std::filesystem::file_size(kModule));
  std::vector<uint8_t> buffer(size);
  uint8_t digest[EVP_MAX_MD_SIZE];
  for (auto _ : state) {
    const int fd = ::open(kModule, O_RDONLY | O_CLOEXEC);
    size_t done = 0;
    while (fd >= 0 && done < size) {
      const ssize_t n = ::read(fd, buffer.data() + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (fd >= 0) ::close(fd);
    unsigned int len = 0;
    if (done != size || EVP_Digest(buffer.data(), size, digest, &len, EVP_sha512(), nullptr) != 1) {
      state.SkipWithError("cannot read or hash the module");
      break;
    }
    benchmark::DoNotOptimize(digest);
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

void LoadRuntimeDll_Baseline(benchmark::State& state) { ReadHashOpen(state); }
void LoadRuntimeDllCold_Baseline(benchmark::State& state) { ReadHashOpen(state); }

BENCHMARK(LoadRuntimeDll_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadRuntimeDll_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadRuntimeDllCold_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadRuntimeDllCold_Ours)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv); }
