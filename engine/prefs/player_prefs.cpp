#include "engine/prefs/player_prefs.h"

#include <sqlite3.h>

#include <bit>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"

namespace engine {
namespace {

// Stored type codes (the `type` column).
constexpr int kTypeInt = 1;
constexpr int kTypeFloat = 2;
constexpr int kTypeString = 3;

// SQLite's default limit on one string and one row; an entry beyond it could never be written
// and would hold every later commit back, so it is refused when set.
constexpr size_t kMaxEntryBytes = 1'000'000'000 - 4096;

constexpr int kBusyTimeoutMs = 100;

using Value = std::variant<int32_t, float, std::string>;
using ValueMap = std::unordered_map<std::string, Value>;

bool SameValue(const Value& a, const Value& b) {
  if (a.index() != b.index()) return false;
  if (auto* fa = std::get_if<float>(&a)) return std::bit_cast<uint32_t>(*fa) == std::bit_cast<uint32_t>(std::get<float>(b));
  return a == b;
}

struct HookGuard;

struct Store {
  std::mutex mutex;
  sqlite3* db = nullptr;
  sqlite3_stmt* upsert = nullptr;
  sqlite3_stmt* erase = nullptr;
  std::string dir;     // data folder of the current store
  bool bound = false;  // `dir` names the current store
  bool loaded = false;  // db open and `view` holds the stored entries plus the pending changes
  bool open_failed = false;  // last open failed; retried at the next commit or Save
  ValueMap view;  // what reads see: stored entries with the pending changes applied
  std::unordered_map<std::string, std::optional<Value>> pending;  // nullopt: delete
  bool clear_all = false;  // delete every stored entry before applying `pending`
  std::weak_ptr<HookGuard> hooks;  // alive while the current engine holds our hooks
  bool quiet = false;  // log lines wait in `deferred` (engine teardown, when the log may be gone)
  std::vector<std::pair<LogLevel, std::string>> deferred;

  ~Store() { CloseDb(); }

  bool Dirty() const { return clear_all || !pending.empty(); }

  void Report(LogLevel level, std::string text) {
    if (quiet) {
      deferred.emplace_back(level, std::move(text));
    } else {
      Log::Write(level, text);
    }
  }
  void Fail(std::string text) { Report(LogLevel::Error, std::move(text)); }

  void FlushDeferred() {
    for (auto& [level, text] : deferred) Log::Write(level, text);
    deferred.clear();
  }

  void ApplyPending(ValueMap& map) const {
    if (clear_all) map.clear();
    for (const auto& [key, change] : pending) {
      if (change) {
        map.insert_or_assign(key, *change);
      } else {
        map.erase(key);
      }
    }
  }

  void CloseDb() {
    sqlite3_finalize(upsert);
    sqlite3_finalize(erase);
    upsert = erase = nullptr;
    if (db) sqlite3_close_v2(db);
    db = nullptr;
    loaded = false;
  }

  std::string DbError() const { return db ? sqlite3_errmsg(db) : "out of memory"; }

  bool Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

  // Opens the file of `dir`, loads it and lays the pending changes over it.
  bool Open() {
    CloseDb();
    open_failed = true;
    if (dir.empty()) {
      Fail("PlayerPrefs: no writable data folder is set");
      return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      Fail("PlayerPrefs: cannot create the data folder " + dir + ": " + ec.message());
      return false;
    }
    const std::string path = (std::filesystem::path(dir) / PlayerPrefs::kFileName).string();
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      CloseDb();
      Fail("PlayerPrefs: cannot open " + path + ": " + msg);
      return false;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    std::string mode;
    rc = sqlite3_exec(
        db, "PRAGMA journal_mode=WAL",
        [](void* out, int n, char** values, char**) {
          if (n > 0 && values[0]) *static_cast<std::string*>(out) = values[0];
          return 0;
        },
        &mode, nullptr);
    bool ok = rc == SQLITE_OK && Exec("PRAGMA synchronous=NORMAL") &&
              Exec("CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value) WITHOUT ROWID") &&
              sqlite3_prepare_v3(db, "INSERT OR REPLACE INTO prefs(key, type, value) VALUES(?1, ?2, ?3)", -1, SQLITE_PREPARE_PERSISTENT, &upsert, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v3(db, "DELETE FROM prefs WHERE key = ?1", -1, SQLITE_PREPARE_PERSISTENT, &erase, nullptr) == SQLITE_OK;
    ValueMap stored;
    size_t damaged = 0;
    if (ok) ok = Load(stored, damaged);
    if (!ok) {
      std::string msg = DbError();
      CloseDb();
      Fail("PlayerPrefs: cannot open " + path + ": " + msg);
      return false;
    }
    if (mode != "wal") Report(LogLevel::Warning, "PlayerPrefs: WAL journal mode unavailable for " + path + ", using " + (mode.empty() ? "the default" : mode));
    if (damaged) Report(LogLevel::Warning, "PlayerPrefs: skipped " + std::to_string(damaged) + " damaged entries in " + path);
    ApplyPending(stored);
    view = std::move(stored);
    loaded = true;
    open_failed = false;
    return true;
  }

  bool Load(ValueMap& out, size_t& damaged) {
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key, type, value FROM prefs", -1, &select, nullptr) != SQLITE_OK) return false;
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
      if (sqlite3_column_type(select, 0) != SQLITE_TEXT) {
        ++damaged;
        continue;
      }
      std::string key(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)), static_cast<size_t>(sqlite3_column_bytes(select, 0)));
      const int type = sqlite3_column_int(select, 1);
      const int storage = sqlite3_column_type(select, 2);
      if (type == kTypeString && storage == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 2));
        out.insert_or_assign(std::move(key), std::string(text, static_cast<size_t>(sqlite3_column_bytes(select, 2))));
      } else if (type == kTypeInt && storage == SQLITE_INTEGER) {
        const sqlite3_int64 v = sqlite3_column_int64(select, 2);
        if (v < INT32_MIN || v > INT32_MAX) {
          ++damaged;
          continue;
        }
        out.insert_or_assign(std::move(key), static_cast<int32_t>(v));
      } else if (type == kTypeFloat && storage == SQLITE_INTEGER) {
        const sqlite3_int64 bits = sqlite3_column_int64(select, 2);
        if (bits < 0 || bits > static_cast<sqlite3_int64>(UINT32_MAX)) {
          ++damaged;
          continue;
        }
        out.insert_or_assign(std::move(key), std::bit_cast<float>(static_cast<uint32_t>(bits)));
      } else {
        ++damaged;
      }
    }
    sqlite3_finalize(select);
    return rc == SQLITE_DONE;
  }

  bool WriteOne(const std::string& key, const std::optional<Value>& change) {
    sqlite3_stmt* st = change ? upsert : erase;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    int rc = sqlite3_bind_text64(st, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (rc == SQLITE_OK && change) {
      if (auto* i = std::get_if<int32_t>(&*change)) {
        rc = sqlite3_bind_int(st, 2, kTypeInt);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int64(st, 3, *i);
      } else if (auto* f = std::get_if<float>(&*change)) {
        // The bit pattern, so every float (negative zero, NaN payloads) comes back exactly.
        rc = sqlite3_bind_int(st, 2, kTypeFloat);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int64(st, 3, std::bit_cast<uint32_t>(*f));
      } else {
        const auto& s = std::get<std::string>(*change);
        rc = sqlite3_bind_int(st, 2, kTypeString);
        if (rc == SQLITE_OK) rc = sqlite3_bind_text64(st, 3, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
      }
    }
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return rc == SQLITE_DONE;
  }

  // Writes every pending change in one transaction; on failure they all stay pending.
  bool Commit() {
    if (!Dirty()) return true;
    if (!loaded && !Open()) return false;
    bool ok = Exec("BEGIN IMMEDIATE");
    if (ok && clear_all) ok = Exec("DELETE FROM prefs");
    for (auto it = pending.begin(); ok && it != pending.end(); ++it) ok = WriteOne(it->first, it->second);
    if (ok) ok = Exec("COMMIT");
    if (!ok) {
      std::string msg = DbError();
      if (!sqlite3_get_autocommit(db)) Exec("ROLLBACK");
      Fail("PlayerPrefs: commit failed (" + msg + "); " + std::to_string(pending.size() + (clear_all ? 1 : 0)) + " changes stay pending");
      return false;
    }
    pending.clear();
    clear_all = false;
    return true;
  }

  // Commits and closes; the view keeps only what is still pending.
  void Close() {
    if (Dirty()) Commit();
    CloseDb();
    open_failed = false;
    ValueMap rest;
    ApplyPending(rest);
    view = std::move(rest);
  }

  // Follows the engine to another data folder.
  void SwitchTo(const std::string& newDir) {
    if (bound && Dirty() && !Commit()) Log::Error("PlayerPrefs: unsaved changes of the store in " + dir + " were dropped");
    CloseDb();
    pending.clear();
    clear_all = false;
    view.clear();
    open_failed = false;
    dir = newDir;
    bound = true;
  }

  void RegisterHooks(const std::shared_ptr<Store>& self);

  // Every public call starts here (with the lock held).
  void Prepare(const std::shared_ptr<Store>& self) {
    FlushDeferred();
    Engine& engine = Engine::Get();
    const std::string& current = engine.settings().persistentDataPath.native();
    if (!bound || current != dir) SwitchTo(current);
    if (hooks.expired()) RegisterHooks(self);
    if (!loaded && !open_failed) Open();
  }

  static size_t EntryBytes(const std::string& key, const Value& value) {
    return key.size() + (std::holds_alternative<std::string>(value) ? std::get<std::string>(value).size() : 4);
  }

  // Null when stored, else why the write was refused.
  const char* Put(const std::string& key, Value value, size_t quota) {
    const size_t bytes = EntryBytes(key, value);
    if (bytes > kMaxEntryBytes) return "entry too large";
    if (quota) {
      size_t total = 0;
      for (const auto& [k, v] : view)
        if (k != key) total += EntryBytes(k, v);
      if (total + bytes > quota) return "quota exceeded";
    }
    auto [it, inserted] = view.try_emplace(key, value);
    if (!inserted) {
      // With the store loaded the view matches what a commit would leave, so an equal value
      // changes nothing.
      if (loaded && SameValue(it->second, value)) return nullptr;
      it->second = value;
    }
    pending.insert_or_assign(key, std::move(value));
    return nullptr;
  }
};

// Lives as long as the engine holds our hooks; when the engine drops them (Reset or shutdown)
// whatever is still pending is committed.
struct HookGuard {
  std::shared_ptr<Store> store;
  explicit HookGuard(std::shared_ptr<Store> s) : store(std::move(s)) {}
  ~HookGuard() {
    std::lock_guard lock(store->mutex);
    if (!store->Dirty()) return;
    store->quiet = true;
    store->Commit();
    store->quiet = false;
  }
};

void CommitFromHook(Store& s) {
  std::lock_guard lock(s.mutex);
  if (s.Dirty()) s.Commit();
}

void Store::RegisterHooks(const std::shared_ptr<Store>& self) {
  auto guard = std::make_shared<HookGuard>(self);
  Engine& engine = Engine::Get();
  engine.AddFrameHook(FramePhase::EndOfFrame, [guard] { CommitFromHook(*guard->store); });
  engine.AddPauseHook([guard](bool paused) {
    if (paused) CommitFromHook(*guard->store);
  });
  engine.AddQuitHook([guard] { CommitFromHook(*guard->store); });
  hooks = guard;
}

const std::shared_ptr<Store>& TheStore() {
  static const std::shared_ptr<Store> store = std::make_shared<Store>();
  return store;
}

// Runs `fn(store)` under the lock after following the engine's current settings.
template <class F>
auto WithStore(F&& fn) {
  const auto& self = TheStore();
  std::lock_guard lock(self->mutex);
  self->Prepare(self);
  return fn(*self);
}

template <class T>
T GetTyped(const std::string& key, T defaultValue) {
  return WithStore([&](Store& s) -> T {
    auto it = s.view.find(key);
    if (it == s.view.end()) return defaultValue;
    if (const T* v = std::get_if<T>(&it->second)) return *v;
    return defaultValue;
  });
}

// Stores the entry; false (with an error line when `log`) when the store refuses it.
bool PutEntry(const std::string& key, Value value, bool log) {
  const char* refused = WithStore([&](Store& s) { return s.Put(key, std::move(value), Engine::Get().settings().prefsQuotaBytes); });
  if (refused && log) Log::Error(std::string("PlayerPrefs: ") + refused + ", not stored");
  return !refused;
}

}  // namespace

void PlayerPrefs::SetString(const std::string& key, const std::string& value) { PutEntry(key, value, true); }
bool PlayerPrefs::TrySetString(const std::string& key, const std::string& value) { return PutEntry(key, value, false); }
bool PlayerPrefs::TrySetInt(const std::string& key, int32_t value) { return PutEntry(key, value, false); }
bool PlayerPrefs::TrySetFloat(const std::string& key, float value) { return PutEntry(key, value, false); }

std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) { return GetTyped<std::string>(key, defaultValue); }

void PlayerPrefs::SetInt(const std::string& key, int32_t value) { PutEntry(key, value, true); }

int32_t PlayerPrefs::GetInt(const std::string& key, int32_t defaultValue) { return GetTyped<int32_t>(key, defaultValue); }

void PlayerPrefs::SetFloat(const std::string& key, float value) { PutEntry(key, value, true); }

float PlayerPrefs::GetFloat(const std::string& key, float defaultValue) { return GetTyped<float>(key, defaultValue); }

bool PlayerPrefs::HasKey(const std::string& key) {
  return WithStore([&](Store& s) { return s.view.contains(key); });
}

void PlayerPrefs::DeleteKey(const std::string& key) {
  WithStore([&](Store& s) {
    // With the store loaded the view is complete, so a missing key has nothing to delete.
    if (s.loaded && !s.view.contains(key)) return;
    s.view.erase(key);
    s.pending.insert_or_assign(key, std::nullopt);
  });
}

void PlayerPrefs::DeleteAll() {
  WithStore([&](Store& s) {
    if (s.loaded && s.view.empty()) return;
    s.view.clear();
    s.pending.clear();
    s.clear_all = true;
  });
}

void PlayerPrefs::Save() {
  WithStore([&](Store& s) {
    if (!s.loaded && !s.Open()) return;
    s.Commit();
  });
}

void PlayerPrefs::Close() {
  const auto& self = TheStore();
  std::lock_guard lock(self->mutex);
  self->FlushDeferred();
  self->Close();
}

std::filesystem::path PlayerPrefs::FilePath() { return Engine::Get().settings().persistentDataPath / kFileName; }

}  // namespace engine
