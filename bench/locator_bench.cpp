// Resource locator against plain baselines: waking on a locator file of n lines and a manifest
// of n / 5 bundles (baseline: the same work from the standard library and a JSON document:
// read the files, split the lines, the four keys of each line into one unordered_map, parse the
// manifest into its bundle list and dependency map), and a repeated load hit (baseline: an
// unordered_map lookup).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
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

// Set during static initialisation, so the target is in place before main runs the benchmarks.
const bool kTarget = bench::SetTarget("LocatorWake", 0.4);

// The content of one size; its folder is removed when the program ends.
struct Content {
  // Empty until MakeContent sets it; the destructor then has nothing to remove.
  fs::path root;
  std::string locatorText;
  Content() = default;
  // A copy would name the same folder, and the first of the two to be destroyed would delete it
  // under the other.
  Content(const Content&) = delete;
  Content& operator=(const Content&) = delete;
  ~Content() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  // An ofstream does not create folders, so the parents are made first. The temporary stream is
  // flushed and closed at the end of its statement.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void WriteFile(const fs::path& p, const std::string& text) { WriteFile(p, std::vector<uint8_t>(text.begin(), text.end())); }

// n locator lines, an n / 5 bundle manifest, and one real bundle for the load hit; the plain
// files beside them hold the same text for the baseline.
const Content& MakeContent(int lines) {
  // Keeps one content per line count for the whole process. The library may call a benchmark
  // function several times while it looks for an iteration count, and only the first call for a
  // size writes the files. Both LocatorWake sides and the load hit share them, and the returned
  // references stay valid until exit.
  static std::map<int, std::unique_ptr<Content>> made;
  auto& slot = made[lines];
  if (slot) return *slot;
  slot = std::make_unique<Content>();
  Content& out = *slot;
  // The process id keeps simultaneous runs apart, the line count keeps the sizes of one run apart.
  out.root = fs::temp_directory_path() / ("ovix-locator-bench-" + std::to_string(::getpid()) + "-" + std::to_string(lines));
  fs::path ab = out.root / "data" / "ab";
  // For i = 100 the line is "Folder3/Asset100.prefab", since 100 % 97 = 3. The baseline splits at
  // the same "\r\n".
  for (int i = 0; i < lines; ++i) out.locatorText += "Folder" + std::to_string(i % 97) + "/Asset" + std::to_string(i) + ".prefab\r\n";
  // One line more than asked for; it is the entry that the lookups of "ui/hit" and the loads of
  // "ui/Hit" go for.
  out.locatorText += "ui/Hit.txt\r\n";
  WriteFile(ab / "locators.ab",
            engine::AssetBundle::Encode({{"assets/locators.bytes", "text", {out.locatorText.begin(), out.locatorText.end()}}}));
  nlohmann::json manifest;
  manifest["bundles"] = nlohmann::json::array();
  manifest["dependencies"] = nlohmann::json::object();
  // 5,000 lines give 1,000 bundles, of which every third, 334 in all, gets a dependency entry.
  const int bundles = lines / 5;
  for (int i = 0; i < bundles; ++i) {
    std::string name = "folder" + std::to_string(i % 97) + "/asset" + std::to_string(i) + ".ab";
    manifest["bundles"].push_back(name);
    if (i % 3 == 0) manifest["dependencies"][name] = {"folder0/asset0.ab"};
  }
  std::string m = manifest.dump();
  WriteFile(ab / "Android", engine::AssetBundle::Encode({{"assetbundlemanifest", "manifest", {m.begin(), m.end()}}}));
  // Only the size matters to the baseline, which reads this same file whole: it grows with the
  // bundle count, to 21,000 bytes for 1,000 bundles.
  WriteFile(ab / "fileinfo.txt", std::vector<uint8_t>(21 * static_cast<size_t>(bundles), 0));
  std::string hit = "hit";
  WriteFile(ab / "ui/hit.ab", engine::AssetBundle::Encode({{"assets/ui/hit.txt", "text", {hit.begin(), hit.end()}}}));
  WriteFile(out.root / "plain" / "locators.txt", out.locatorText);
  // The very string that was encoded into the manifest bundle, so both sides parse the same JSON.
  WriteFile(out.root / "plain" / "manifest.json", m);
  return out;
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
  const auto& c = MakeContent(static_cast<int>(state.range(0)));
  // Brings the first iteration to the same starting point that the reset inside the loop gives the
  // later ones.
  engine::Engine::Reset(Settings(c));
  for (auto _ : state) {
    ResourceLocator::Init(true);
    benchmark::DoNotOptimize(ResourceLocator::Instance()->GetSourcePath("ui/hit"));
    state.PauseTiming();
    // Each wake must start from a fresh engine. The reset is paused out of the timing, while the
    // baseline's containers are locals of its loop body and are freed inside its timing.
    engine::Engine::Reset(Settings(c));
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  engine::Engine::Reset();
}

// Reads the bytes unchanged; a file that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Changes only A to Z, independent of the locale; other bytes, those of UTF-8 sequences included,
// pass through.
std::string Lower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

void LocatorWake_Baseline(benchmark::State& state) {
  const auto& c = MakeContent(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const std::string text = ReadAll(c.root / "plain" / "locators.txt");
    std::vector<std::string> sources;
    std::unordered_map<std::string, uint32_t> keys;
    // Room for four keys per line up front, so the map does not rehash while it fills. 5,000 lines
    // plus the hit line have 5,001 line ends, which reserves 4 * 5,002 = 20,008.
    keys.reserve(4 * static_cast<size_t>(std::count(text.begin(), text.end(), '\n') + 1));
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find("\r\n", start);
      // A last line without a line end runs to the end of the text; start then moves past the size
      // and the loop stops.
      if (end == std::string::npos) end = text.size();
      if (end > start) {
        // Taken before the append, so it is the position the new source will have.
        const auto index = static_cast<uint32_t>(sources.size());
        sources.emplace_back(text, start, end - start);
        const std::string& source = sources.back();
        const size_t slash = source.find_last_of('/'), dot = source.find_last_of('.');
        // A dot counts as the start of an extension only after the last slash: "a.b/c" stays
        // whole, "ui/Hit.txt" becomes "ui/Hit".
        std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? source.substr(0, dot) : source;
        std::string low = Lower(base);
        // The hit line gives "ui/Hit.txt", "ui/Hit", "ui/hit" and "ui/hit.ab". emplace leaves an
        // existing key alone, so where two forms are equal, or a line repeats, the first index
        // stays.
        keys.emplace(source, index);
        keys.emplace(base, index);
        keys.emplace(low, index);
        keys.emplace(low + ".ab", index);
      }
      start = end + 2;
    }
    const std::string json = ReadAll(c.root / "plain" / "manifest.json");
    auto doc = nlohmann::json::parse(json);
    auto bundles = doc.at("bundles").get<std::vector<std::string>>();
    std::map<std::string, std::vector<std::string>> deps;
    for (const auto& [b, list] : doc.at("dependencies").items()) deps[b] = list.get<std::vector<std::string>>();
    const std::string info = ReadAll(c.root / "data" / "ab" / "fileinfo.txt");
    // Uses the results of all three reads, so that the work behind them cannot be optimised away.
    benchmark::DoNotOptimize(keys.find("ui/hit"));
    benchmark::DoNotOptimize(bundles.data());
    benchmark::DoNotOptimize(info.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(LocatorWake_Ours)->Unit(benchmark::kMillisecond)->Arg(5000)->Arg(50000)->Arg(500000);
BENCHMARK(LocatorWake_Baseline)->Unit(benchmark::kMillisecond)->Arg(5000)->Arg(50000)->Arg(500000);

void ResourceManagerLoadHit_Ours(benchmark::State& state) {
  const auto& c = MakeContent(50000);
  engine::Engine::Reset(Settings(c));
  ResourceManager::Init(true, true);
  // Loaded once before the loop, so the timed calls are repeats. If it fails, SkipWithError keeps
  // the loop from running at all.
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
  // Built once, so the timed part is the hash and the lookup without making a string.
  std::string key = "ui/Hit";
  for (auto _ : state) benchmark::DoNotOptimize(map.find(key));
}
BENCHMARK(ResourceManagerLoadHit_Baseline);

}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv); }
