// Resource locator against plain baselines: waking on a large locator file and manifest
// (baseline: a bare CR LF split), and a repeated load hit (baseline: an unordered_map lookup).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/bundles/asset_bundle.h"
#include "engine/engine.h"
#include "shell/resources/resource_locator.h"
#include "shell/resources/resource_manager.h"

namespace {

namespace fs = std::filesystem;

struct Content {
  fs::path root;
  std::string locatorText;
};

void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// 50,000 locator lines, a 10,000-bundle manifest, and one real bundle for the load hit.
const Content& MakeContent() {
  static Content c = [] {
    Content out;
    out.root = fs::temp_directory_path() / ("ovix-locator-bench-" + std::to_string(::getpid()));
    fs::path ab = out.root / "data" / "ab";
    for (int i = 0; i < 50000; ++i) out.locatorText += "Folder" + std::to_string(i % 97) + "/Asset" + std::to_string(i) + ".prefab\r\n";
    out.locatorText += "ui/Hit.txt\r\n";
    WriteFile(ab / "locators.ab",
              engine::AssetBundle::Encode({{"assets/locators.bytes", "text", {out.locatorText.begin(), out.locatorText.end()}}}));
    nlohmann::json manifest;
    manifest["bundles"] = nlohmann::json::array();
    manifest["dependencies"] = nlohmann::json::object();
    for (int i = 0; i < 10000; ++i) {
      std::string name = "folder" + std::to_string(i % 97) + "/asset" + std::to_string(i) + ".ab";
      manifest["bundles"].push_back(name);
      if (i % 3 == 0) manifest["dependencies"][name] = {"folder0/asset0.ab"};
    }
    std::string m = manifest.dump();
    WriteFile(ab / "Android", engine::AssetBundle::Encode({{"assetbundlemanifest", "manifest", {m.begin(), m.end()}}}));
    WriteFile(ab / "fileinfo.txt", std::vector<uint8_t>(21 * 10000, 0));
    std::string hit = "hit";
    WriteFile(ab / "ui/hit.ab", engine::AssetBundle::Encode({{"assets/ui/hit.txt", "text", {hit.begin(), hit.end()}}}));
    return out;
  }();
  return c;
}

engine::AppSettings Settings(const Content& c) {
  engine::AppSettings s;
  s.dataPath = c.root / "data";
  s.persistentDataPath = c.root / "persistent";
  s.resourcesPath = c.root / "resources";
  s.randomSeed = 1;
  return s;
}

void LocatorWake_Ours(benchmark::State& state) {
  const auto& c = MakeContent();
  engine::Engine::Reset(Settings(c));
  for (auto _ : state) {
    auto obj = engine::SceneObject::Create("ResourceManager");
    ResourceLocator::Init(true);
    benchmark::DoNotOptimize(ResourceLocator::Instance()->GetSourcePath("ui/hit"));
    state.PauseTiming();
    engine::Engine::Reset(Settings(c));
    state.ResumeTiming();
  }
}
BENCHMARK(LocatorWake_Ours)->Unit(benchmark::kMillisecond);

void LocatorWake_Baseline(benchmark::State& state) {
  const auto& c = MakeContent();
  for (auto _ : state) {
    std::vector<std::string_view> lines;
    std::string_view all = c.locatorText;
    for (size_t start = 0; start < all.size();) {
      size_t end = all.find("\r\n", start);
      if (end == std::string_view::npos) end = all.size();
      if (end > start) lines.push_back(all.substr(start, end - start));
      start = end + 2;
    }
    benchmark::DoNotOptimize(lines.data());
  }
}
BENCHMARK(LocatorWake_Baseline)->Unit(benchmark::kMillisecond);

void ResourceManagerLoadHit_Ours(benchmark::State& state) {
  const auto& c = MakeContent();
  engine::Engine::Reset(Settings(c));
  ResourceManager::Init(true, true);
  auto first = ResourceManager::Load<engine::TextAsset>("ui/Hit");
  if (!first) state.SkipWithError("the hit asset did not load");
  for (auto _ : state) benchmark::DoNotOptimize(ResourceManager::Load<engine::TextAsset>("ui/Hit"));
  engine::Engine::Reset();
}
BENCHMARK(ResourceManagerLoadHit_Ours);

void ResourceManagerLoadHit_Baseline(benchmark::State& state) {
  std::unordered_map<std::string, int> map;
  for (int i = 0; i < 50000; ++i) map["Folder/Asset" + std::to_string(i)] = i;
  map["ui/Hit"] = 1;
  std::string key = "ui/Hit";
  for (auto _ : state) benchmark::DoNotOptimize(map.find(key));
}
BENCHMARK(ResourceManagerLoadHit_Baseline);

}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv); }
