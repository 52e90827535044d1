// Preference store against bare SQLite doing the same work: a prepared SELECT per get, and
// INSERT OR REPLACE per write with one transaction per frame-sized batch.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/prefs/player_prefs.h"

namespace {

constexpr int kKeys = 1000;

struct Fixture {
  std::filesystem::path root;
  std::vector<std::string> keys;
  sqlite3* raw = nullptr;
  sqlite3_stmt* select = nullptr;
  sqlite3_stmt* upsert = nullptr;

  Fixture() {
    char tmpl[] = "/tmp/ovix-prefs-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    root = tmpl;
    for (int i = 0; i < kKeys; ++i) keys.push_back("player.setting." + std::to_string(i));

    engine::AppSettings s;
    s.persistentDataPath = root / "ours";
    engine::Engine::Reset(s);
    for (int i = 0; i < kKeys; ++i) engine::PlayerPrefs::SetInt(keys[i], i);
    engine::PlayerPrefs::Save();

    // The baseline uses the same file settings and table as the store.
    std::filesystem::create_directories(root / "raw");
    if (sqlite3_open((root / "raw" / "base.db").c_str(), &raw) != SQLITE_OK) std::abort();
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    Exec("CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value) WITHOUT ROWID");
    if (sqlite3_prepare_v2(raw, "SELECT type, value FROM prefs WHERE key = ?1", -1, &select, nullptr) != SQLITE_OK) std::abort();
    if (sqlite3_prepare_v2(raw, "INSERT OR REPLACE INTO prefs(key, type, value) VALUES(?1, 1, ?2)", -1, &upsert, nullptr) != SQLITE_OK) std::abort();
    Exec("BEGIN");
    for (int i = 0; i < kKeys; ++i) RawSet(keys[i], i);
    Exec("COMMIT");
  }

  ~Fixture() {
    sqlite3_finalize(select);
    sqlite3_finalize(upsert);
    sqlite3_close(raw);
    engine::PlayerPrefs::Close();
    engine::Engine::Reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  void Exec(const char* sql) {
    if (sqlite3_exec(raw, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }

  void RawSet(const std::string& key, int value) {
    sqlite3_bind_text(upsert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_int(upsert, 2, value);
    if (sqlite3_step(upsert) != SQLITE_DONE) std::abort();
    sqlite3_reset(upsert);
  }

  int RawGet(const std::string& key, int dflt) {
    sqlite3_bind_text(select, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    int out = dflt;
    if (sqlite3_step(select) == SQLITE_ROW && sqlite3_column_int(select, 0) == 1) out = sqlite3_column_int(select, 1);
    sqlite3_reset(select);
    return out;
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

void Get_Baseline(benchmark::State& state) {
  auto& f = F();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.RawGet(f.keys[i], -1));
    i = (i + 7) % kKeys;
  }
}

void Get_Ours(benchmark::State& state) {
  auto& f = F();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::PlayerPrefs::GetInt(f.keys[i], -1));
    i = (i + 7) % kKeys;
  }
}

// One iteration is one frame: `range(0)` writes of distinct keys, then the commit.
void SetFrame_Baseline(benchmark::State& state) {
  auto& f = F();
  const int batch = static_cast<int>(state.range(0));
  size_t i = 0;
  int value = 0;
  for (auto _ : state) {
    f.Exec("BEGIN IMMEDIATE");
    for (int n = 0; n < batch; ++n) {
      f.RawSet(f.keys[i], ++value);
      i = (i + 7) % kKeys;
    }
    f.Exec("COMMIT");
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

void SetFrame_Ours(benchmark::State& state) {
  auto& f = F();
  const int batch = static_cast<int>(state.range(0));
  size_t i = 0;
  int value = 0;
  auto& eng = engine::Engine::Get();
  for (auto _ : state) {
    for (int n = 0; n < batch; ++n) {
      engine::PlayerPrefs::SetInt(f.keys[i], ++value);
      i = (i + 7) % kKeys;
    }
    eng.Tick(1.0f / 60.0f);  // the end-of-frame commit
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

BENCHMARK(Get_Baseline);
BENCHMARK(Get_Ours);
BENCHMARK(SetFrame_Baseline)->Arg(1)->Arg(16)->Arg(128);
BENCHMARK(SetFrame_Ours)->Arg(1)->Arg(16)->Arg(128);

// Prints each benchmark's time as a ratio to its baseline of the same run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // One figure per benchmark: the median when repeated, else the single run.
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        times_[name] = r.GetAdjustedRealTime();
        medians_[name] = true;
      } else if (r.run_type == Run::RT_Iteration && !medians_[name]) {
        times_[name] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("\nratio to baseline (time, lower is better):\n");
    for (const auto& [name, t] : times_) {
      auto pos = name.find("_Ours");
      if (pos == std::string::npos) continue;
      std::string base = name;
      base.replace(pos, 5, "_Baseline");
      auto it = times_.find(base);
      if (it == times_.end() || it->second <= 0) continue;
      std::printf("  %-24s %8.3f  (%.1f ns vs %.1f ns)\n", name.c_str(), t / it->second, t, it->second);
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
