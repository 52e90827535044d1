// Preference store against plain equivalents: a get against an in-memory map of typed values
// (the store answers gets from memory too; a prepared SQLite SELECT is shown beside it), and a
// frame of writes against bare SQLite doing the same work (INSERT OR REPLACE per write, one
// transaction per frame-sized batch).
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/engine.h"
#include "engine/prefs/player_prefs.h"

namespace {

constexpr int kKeys = 1000;

// Holds both sides under one temporary folder: the preference store in "ours" and a bare SQLite
// database in "raw", each filled with the same keys and values.
struct Fixture {
  std::filesystem::path root;
  std::vector<std::string> keys;
  sqlite3* raw = nullptr;
  sqlite3_stmt* select = nullptr;
  sqlite3_stmt* upsert = nullptr;

  Fixture() {
    // mkdtemp writes the final name over the X characters, so it needs a writable array and not a
    // literal.
    char tmpl[] = "/tmp/ovix-prefs-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    root = tmpl;
    for (int i = 0; i < kKeys; ++i) keys.push_back("player.setting." + std::to_string(i));

    engine::AppSettings s;
    s.persistentDataPath = root / "ours";
    // Must come before the first SetInt, since the settings carry the folder for the store.
    engine::Engine::Reset(s);
    for (int i = 0; i < kKeys; ++i) engine::PlayerPrefs::SetInt(keys[i], i);
    engine::PlayerPrefs::Save();

    // The baseline uses the same file settings and table as the store.
    std::filesystem::create_directories(root / "raw");
    // SQLite creates the database file but not its folder, hence the create_directories before it.
    if (sqlite3_open((root / "raw" / "base.db").c_str(), &raw) != SQLITE_OK) std::abort();
    Exec("PRAGMA journal_mode=WAL");
    // In WAL mode, NORMAL syncs at checkpoints and not at each commit, so a small batch is not
    // mostly a disk sync.
    Exec("PRAGMA synchronous=NORMAL");
    Exec("CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value) WITHOUT ROWID");
    // Statements are compiled against the schema, so the table has to exist by now. They are
    // prepared once and reused, which keeps SQL parsing out of the timings.
    if (sqlite3_prepare_v2(raw, "SELECT type, value FROM prefs WHERE key = ?1", -1, &select, nullptr) != SQLITE_OK) std::abort();
    if (sqlite3_prepare_v2(raw, "INSERT OR REPLACE INTO prefs(key, type, value) VALUES(?1, 1, ?2)", -1, &upsert, nullptr) != SQLITE_OK) std::abort();
    // One transaction for all 1,000 rows; otherwise each insert would be a commit of its own.
    Exec("BEGIN");
    for (int i = 0; i < kKeys; ++i) RawSet(keys[i], i);
    Exec("COMMIT");
  }

  ~Fixture() {
    // Statements go before the connection, because sqlite3_close refuses with SQLITE_BUSY while
    // any is left. The folder is removed last, after both sides are closed.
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
    // SQLITE_STATIC makes SQLite keep the pointer without copying, so the key must live until the
    // step is done. Each call binds anew before it steps.
    sqlite3_bind_text(upsert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_int(upsert, 2, value);
    if (sqlite3_step(upsert) != SQLITE_DONE) std::abort();
    // A stepped statement must be reset before it can be bound again.
    sqlite3_reset(upsert);
  }

  int RawGet(const std::string& key, int dflt) {
    sqlite3_bind_text(select, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    int out = dflt;
    // Gives the default for a missing key and for a row of another type; 1 is the type that the
    // upsert writes. The columns are read before the reset, which ends their validity.
    if (sqlite3_step(select) == SQLITE_ROW && sqlite3_column_int(select, 0) == 1) out = sqlite3_column_int(select, 1);
    sqlite3_reset(select);
    return out;
  }
};

// Built by the first benchmark that asks, before its loop, and shared by the rest; it is destroyed
// at program exit.
Fixture& F() {
  static Fixture f;
  return f;
}

void Get_Baseline(benchmark::State& state) {
  auto& f = F();
  std::unordered_map<std::string, std::variant<int, float, std::string>> values;
  for (int k = 0; k < kKeys; ++k) values.emplace(f.keys[static_cast<size_t>(k)], k);
  // Follows RawGet: a missing key or a value that is not an int gives the default.
  auto get = [&](const std::string& key, int dflt) {
    auto it = values.find(key);
    if (it == values.end()) return dflt;
    const int* v = std::get_if<int>(&it->second);
    return v ? *v : dflt;
  };
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(get(f.keys[i], -1));
    // 7 and 1,000 share no factor, so the walk visits all keys before it repeats: 0, 7, up to 994,
    // then 1.
    i = (i + 7) % kKeys;
  }
}

// Not paired: what a prepared SELECT per get would cost.
void GetSqliteSelect(benchmark::State& state) {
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
    // Takes the write lock at once instead of at the first insert.
    f.Exec("BEGIN IMMEDIATE");
    for (int n = 0; n < batch; ++n) {
      // The growing value makes successive writes to a key differ within a run.
      f.RawSet(f.keys[i], ++value);
      i = (i + 7) % kKeys;
    }
    f.Exec("COMMIT");
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

void SetFrame_Ours(benchmark::State& state) {
  // Has to come before the loop and the engine reference below, since the first call resets the
  // engine with the store's folder.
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
BENCHMARK(GetSqliteSelect);
BENCHMARK(SetFrame_Baseline)->Arg(1)->Arg(16)->Arg(128);
BENCHMARK(SetFrame_Ours)->Arg(1)->Arg(16)->Arg(128);


}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv); }
