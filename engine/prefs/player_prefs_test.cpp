#include "engine/prefs/player_prefs.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <variant>
#include <vector>

#include "engine/testing/engine_test_support.h"

namespace engine {
namespace {

using Entry = std::variant<std::monostate, int32_t, float, std::string>;

// What a separate connection finds in the file: key -> (type, value as text).
std::map<std::string, std::pair<int, std::string>> ReadFile(const std::filesystem::path& path) {
  std::map<std::string, std::pair<int, std::string>> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    ADD_FAILURE() << "cannot open " << path;
    return rows;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT key, type, value FROM prefs", -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string key(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
      const char* v = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
      rows[key] = {sqlite3_column_int(st, 1), v ? std::string(v, sqlite3_column_bytes(st, 2)) : std::string()};
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

class PlayerPrefsTest : public test_support::EngineTest {
 protected:
  std::filesystem::path DbPath() const { return PlayerPrefs::FilePath(); }
  bool InFile(const std::string& key) { return ReadFile(DbPath()).contains(key); }
};

// ---- typed entries: every case is checked while pending, after Save, and after reopening ----

struct Write {
  std::string key;
  Entry value;
};

struct TypedCase {
  const char* name;
  std::vector<Write> writes;
  std::string key;  // the key checked
  Entry expected;   // monostate: absent
};

void Apply(const Write& w) {
  if (auto* i = std::get_if<int32_t>(&w.value)) PlayerPrefs::SetInt(w.key, *i);
  if (auto* f = std::get_if<float>(&w.value)) PlayerPrefs::SetFloat(w.key, *f);
  if (auto* s = std::get_if<std::string>(&w.value)) PlayerPrefs::SetString(w.key, *s);
}

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

void ExpectEntry(const std::string& key, const Entry& expected, const char* stage) {
  SCOPED_TRACE(stage);
  const std::string dflt = "\x01" "default";
  const int32_t dflt_i = -7;
  const float dflt_f = 1.5f;
  EXPECT_EQ(PlayerPrefs::HasKey(key), !std::holds_alternative<std::monostate>(expected));
  auto* s = std::get_if<std::string>(&expected);
  EXPECT_EQ(PlayerPrefs::GetString(key, dflt), s ? *s : dflt);
  auto* i = std::get_if<int32_t>(&expected);
  EXPECT_EQ(PlayerPrefs::GetInt(key, dflt_i), i ? *i : dflt_i);
  auto* f = std::get_if<float>(&expected);
  EXPECT_EQ(Bits(PlayerPrefs::GetFloat(key, dflt_f)), Bits(f ? *f : dflt_f));
}

const std::string kSqlKey = "k'); DELETE FROM prefs; --";
const std::string kQuotes = "it's \"quoted\" ` [x] %_ \\ ?1 :a @b $c";
const std::string kUnicode = "ключ 鍵 🔑 e\xCC\x81";
const std::string kBinaryLooking = "\x01\x02\x7f\x80\xfe\xff tail";  // not valid UTF-8, no NUL
const std::string kLong(20000, 'z');

std::vector<TypedCase> TypedCases() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float payload_nan = std::bit_cast<float>(0x7fc12345u);
  return {
      {"Int", {{"k", int32_t{42}}}, "k", int32_t{42}},
      {"IntMin", {{"k", std::numeric_limits<int32_t>::min()}}, "k", std::numeric_limits<int32_t>::min()},
      {"IntMax", {{"k", std::numeric_limits<int32_t>::max()}}, "k", std::numeric_limits<int32_t>::max()},
      {"FloatFraction", {{"k", 0.1f}}, "k", 0.1f},
      {"FloatNegativeZero", {{"k", -0.0f}}, "k", -0.0f},
      {"FloatDenormal", {{"k", std::numeric_limits<float>::denorm_min()}}, "k", std::numeric_limits<float>::denorm_min()},
      {"FloatMax", {{"k", std::numeric_limits<float>::max()}}, "k", std::numeric_limits<float>::max()},
      {"FloatInfinity", {{"k", -std::numeric_limits<float>::infinity()}}, "k", -std::numeric_limits<float>::infinity()},
      {"FloatNaN", {{"k", nan}}, "k", nan},
      {"FloatNaNPayload", {{"k", payload_nan}}, "k", payload_nan},
      {"StringEmpty", {{"k", std::string()}}, "k", std::string()},
      {"StringOverwritten", {{"k", std::string("a")}, {"k", std::string("b")}}, "k", std::string("b")},
      {"StringReplacesInt", {{"k", int32_t{5}}, {"k", std::string("abc")}}, "k", std::string("abc")},
      {"IntReplacesString", {{"k", std::string("abc")}, {"k", int32_t{5}}}, "k", int32_t{5}},
      {"FloatReplacesInt", {{"k", int32_t{5}}, {"k", 2.5f}}, "k", 2.5f},
      {"IntReplacesFloat", {{"k", 2.5f}, {"k", int32_t{0}}}, "k", int32_t{0}},
      {"MissingKey", {{"other", int32_t{1}}}, "k", std::monostate{}},
      {"MissingKeyEmpty", {{"other", int32_t{1}}}, "", std::monostate{}},
      {"EmptyKey", {{"", std::string("v")}}, "", std::string("v")},
      {"SqlInKeyAndValue", {{kSqlKey, kSqlKey}, {"plain", int32_t{1}}}, kSqlKey, kSqlKey},
      {"SqlKeyLeavesOthers", {{kSqlKey, kSqlKey}, {"plain", int32_t{1}}}, "plain", int32_t{1}},
      {"Quotes", {{kQuotes, kQuotes}}, kQuotes, kQuotes},
      {"Unicode", {{kUnicode, kUnicode}}, kUnicode, kUnicode},
      {"BinaryLooking", {{kBinaryLooking, kBinaryLooking}}, kBinaryLooking, kBinaryLooking},
      {"KeysDifferOnlyInCase", {{"Key", int32_t{1}}, {"key", int32_t{2}}}, "Key", int32_t{1}},
      {"LongKeyAndValue", {{kLong, kLong + "v"}}, kLong, kLong + "v"},
  };
}

void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class PlayerPrefsTypedTest : public PlayerPrefsTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(PlayerPrefsTypedTest, PendingSavedAndReopened) {
  const TypedCase& c = GetParam();
  for (const auto& w : c.writes) Apply(w);
  ExpectEntry(c.key, c.expected, "pending");
  PlayerPrefs::Save();
  ExpectEntry(c.key, c.expected, "saved");
  PlayerPrefs::Close();
  ExpectEntry(c.key, c.expected, "reopened");
  EXPECT_EQ(log().Count(LogLevel::Error), 0u) << log().All();
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerPrefsTypedTest, ::testing::ValuesIn(TypedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- delete ----

TEST_F(PlayerPrefsTest, DeleteKeyCoversPendingAndStoredEntries) {
  PlayerPrefs::SetInt("a", 1);
  PlayerPrefs::SetInt("b", 2);
  PlayerPrefs::SetString("c", "3");
  PlayerPrefs::Save();
  PlayerPrefs::DeleteKey("a");                 // stored
  PlayerPrefs::SetInt("b", 20);                // stored, rewritten, then deleted in one frame
  PlayerPrefs::DeleteKey("b");
  PlayerPrefs::SetInt("d", 4);                 // pending only
  PlayerPrefs::DeleteKey("d");
  PlayerPrefs::DeleteKey("never-there");
  EXPECT_FALSE(PlayerPrefs::HasKey("a"));
  EXPECT_FALSE(PlayerPrefs::HasKey("b"));
  EXPECT_EQ(PlayerPrefs::GetInt("b", -1), -1);
  EXPECT_FALSE(PlayerPrefs::HasKey("d"));
  PlayerPrefs::Close();
  EXPECT_FALSE(PlayerPrefs::HasKey("a"));
  EXPECT_FALSE(PlayerPrefs::HasKey("b"));
  EXPECT_FALSE(PlayerPrefs::HasKey("d"));
  EXPECT_EQ(PlayerPrefs::GetString("c"), "3");
  EXPECT_EQ(ReadFile(DbPath()).size(), 1u);
}

TEST_F(PlayerPrefsTest, DeleteAllRemovesStoredAndPendingAndKeepsLaterWrites) {
  PlayerPrefs::SetInt("stored", 1);
  PlayerPrefs::Save();
  PlayerPrefs::SetInt("pending", 2);
  PlayerPrefs::DeleteAll();
  EXPECT_FALSE(PlayerPrefs::HasKey("stored"));
  EXPECT_FALSE(PlayerPrefs::HasKey("pending"));
  PlayerPrefs::SetString("after", "x");
  EXPECT_TRUE(InFile("stored"));  // nothing committed before the frame ends
  Step();
  auto rows = ReadFile(DbPath());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows.contains("after"));
  PlayerPrefs::Close();
  EXPECT_FALSE(PlayerPrefs::HasKey("stored"));
  EXPECT_EQ(PlayerPrefs::GetString("after"), "x");
}

// ---- when changes reach the file ----

struct CommitTrigger {
  const char* name;
  std::function<void(test_support::EngineTest&)> fire;
};

void PrintTo(const CommitTrigger& c, std::ostream* os) { *os << c.name; }

class PlayerPrefsCommitTest : public PlayerPrefsTest, public ::testing::WithParamInterface<CommitTrigger> {
 public:
  void StepFrame() { Step(); }
};

TEST_P(PlayerPrefsCommitTest, CommitsPendingWrites) {
  PlayerPrefs::SetInt("first", 1);
  PlayerPrefs::Save();
  PlayerPrefs::SetInt("k", 7);
  PlayerPrefs::SetFloat("first", 2.0f);
  EXPECT_FALSE(InFile("k"));
  GetParam().fire(*this);
  auto rows = ReadFile(DbPath());
  EXPECT_TRUE(rows.contains("k"));
  EXPECT_EQ(rows["first"].first, 2) << "float type code";
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, PlayerPrefsCommitTest,
    ::testing::Values(CommitTrigger{"EndOfFrame", [](test_support::EngineTest& t) { static_cast<PlayerPrefsCommitTest&>(t).StepFrame(); }},
                      CommitTrigger{"Save", [](test_support::EngineTest&) { PlayerPrefs::Save(); }},
                      CommitTrigger{"Pause", [](test_support::EngineTest&) { Engine::Get().SetPaused(true); }},
                      CommitTrigger{"Quit", [](test_support::EngineTest&) { Engine::Get().Quit(); }},
                      CommitTrigger{"Close", [](test_support::EngineTest&) { PlayerPrefs::Close(); }},
                      CommitTrigger{"EngineReset", [](test_support::EngineTest&) { Engine::Reset(Engine::Get().settings()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerPrefsTest, HooksComeBackAfterEngineReset) {
  PlayerPrefs::SetInt("before", 1);
  Step();
  Engine::Reset(Engine::Get().settings());  // drops the engine's hooks
  PlayerPrefs::SetInt("after", 2);
  Step();
  EXPECT_TRUE(InFile("after"));
  PlayerPrefs::SetInt("paused", 3);
  Engine::Get().SetPaused(true);
  EXPECT_TRUE(InFile("paused"));
}

TEST_F(PlayerPrefsTest, FollowsTheEngineToAnotherDataFolder) {
  AppSettings a = engine().settings();
  AppSettings b = a;
  b.persistentDataPath = temp_->path() / "other" / "nested";  // missing: created on first use
  PlayerPrefs::SetInt("in-a", 1);
  Engine::Reset(b);
  EXPECT_FALSE(PlayerPrefs::HasKey("in-a"));
  PlayerPrefs::SetInt("in-b", 2);
  Step();
  EXPECT_TRUE(std::filesystem::exists(b.persistentDataPath / PlayerPrefs::kFileName));
  Engine::Reset(a);
  EXPECT_EQ(PlayerPrefs::GetInt("in-a"), 1);
  EXPECT_FALSE(PlayerPrefs::HasKey("in-b"));
  Engine::Reset(b);
  EXPECT_EQ(PlayerPrefs::GetInt("in-b"), 2);
  EXPECT_FALSE(PlayerPrefs::HasKey("in-a"));
}

TEST_F(PlayerPrefsTest, UsesWriteAheadLog) {
  PlayerPrefs::SetInt("k", 1);
  PlayerPrefs::Save();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(DbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST_F(PlayerPrefsTest, DamagedRowsAreSkippedOnLoad) {
  PlayerPrefs::SetInt("good", 1);
  PlayerPrefs::Close();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO prefs VALUES('bad-type', 9, 1), ('int-as-text', 1, 'x'), "
                         "('int-too-big', 1, 5000000000), ('float-too-big', 2, 5000000000)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(PlayerPrefs::GetInt("good"), 1);
  EXPECT_FALSE(PlayerPrefs::HasKey("bad-type"));
  EXPECT_FALSE(PlayerPrefs::HasKey("int-as-text"));
  EXPECT_FALSE(PlayerPrefs::HasKey("int-too-big"));
  EXPECT_FALSE(PlayerPrefs::HasKey("float-too-big"));
  EXPECT_TRUE(log().Contains(LogLevel::Warning, "skipped 4 damaged entries")) << log().All();
}

// ---- a crash loses at most the unfinished frame ----

bool WriteByte(int fd, char c) { return ::write(fd, &c, 1) == 1; }

TEST_F(PlayerPrefsTest, KilledProcessKeepsEveryEndedFrame) {
  PlayerPrefs::SetInt("stale", 0);
  PlayerPrefs::Close();  // the child must not inherit an open connection
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    PlayerPrefs::SetInt("frame1.int", 1);
    PlayerPrefs::SetString("frame1.text", "kept");
    PlayerPrefs::DeleteKey("stale");
    Engine::Get().Tick(1.0f / 60.0f);
    if (!WriteByte(fds[1], 'E')) ::_exit(2);
    PlayerPrefs::SetInt("frame2.int", 2);
    PlayerPrefs::SetInt("frame1.int", 99);
    PlayerPrefs::DeleteKey("frame1.text");
    if (!WriteByte(fds[1], 'W')) ::_exit(2);
    for (;;) ::pause();
  }
  ::close(fds[1]);
  std::string got;
  char c;
  while (got.size() < 2 && ::read(fds[0], &c, 1) == 1) got += c;
  ::close(fds[0]);
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_EQ(got, "EW") << "the child did not reach the end of its writes";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  EXPECT_EQ(PlayerPrefs::GetInt("frame1.int"), 1);
  EXPECT_EQ(PlayerPrefs::GetString("frame1.text"), "kept");
  EXPECT_FALSE(PlayerPrefs::HasKey("stale"));
  EXPECT_FALSE(PlayerPrefs::HasKey("frame2.int"));
}

// ---- failed commits ----

TEST_F(PlayerPrefsTest, CommitBlockedByAnotherWriterStaysPendingAndRetries) {
  PlayerPrefs::SetInt("first", 1);
  PlayerPrefs::Save();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);  // holds the write lock

  PlayerPrefs::SetString("secret-key", "secret-value");
  PlayerPrefs::DeleteKey("first");
  Step();
  EXPECT_TRUE(log().Contains(LogLevel::Error, "PlayerPrefs: commit failed")) << log().All();
  EXPECT_EQ(log().All().find("secret"), std::string::npos) << log().All();
  EXPECT_EQ(PlayerPrefs::GetString("secret-key"), "secret-value");
  EXPECT_FALSE(PlayerPrefs::HasKey("first"));

  ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  log().Clear();
  Step();  // no new change: the retry comes from what is still pending
  EXPECT_EQ(log().Count(LogLevel::Error), 0u) << log().All();
  auto rows = ReadFile(DbPath());
  EXPECT_EQ(rows["secret-key"].second, "secret-value");
  EXPECT_FALSE(rows.contains("first"));
}

TEST_F(PlayerPrefsTest, UnopenableFileKeepsChangesUntilItCanBeOpened) {
  PlayerPrefs::SetInt("old", 1);
  PlayerPrefs::Close();
  const auto db = DbPath();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db.string() + suffix);
  std::filesystem::create_directory(db);  // the file's place is taken

  PlayerPrefs::SetString("secret-key", "secret-value");
  PlayerPrefs::Save();
  Step();
  EXPECT_GE(log().Count(LogLevel::Error), 1u);
  EXPECT_TRUE(log().Contains(LogLevel::Error, "PlayerPrefs: cannot open")) << log().All();
  EXPECT_EQ(log().All().find("secret"), std::string::npos) << log().All();
  EXPECT_EQ(PlayerPrefs::GetString("secret-key"), "secret-value");

  PlayerPrefs::Close();  // fails again, still nothing lost
  EXPECT_EQ(PlayerPrefs::GetString("secret-key"), "secret-value");

  std::filesystem::remove(db);
  log().Clear();
  Step();
  EXPECT_EQ(log().Count(LogLevel::Error), 0u) << log().All();
  EXPECT_TRUE(InFile("secret-key"));
  PlayerPrefs::Close();
  EXPECT_EQ(PlayerPrefs::GetString("secret-key"), "secret-value");
}

TEST_F(PlayerPrefsTest, NoDataFolderKeepsEntriesInMemoryAndSaysSo) {
  const AppSettings settings_with_folder = engine().settings();
  AppSettings s = settings_with_folder;
  s.persistentDataPath.clear();
  Engine::Reset(s);
  PlayerPrefs::SetInt("k", 3);
  EXPECT_EQ(PlayerPrefs::GetInt("k"), 3);
  EXPECT_TRUE(log().Contains(LogLevel::Error, "PlayerPrefs: no writable data folder is set")) << log().All();
  // Moving to a real folder drops what could never be written, and says so.
  Engine::Reset(settings_with_folder);
  EXPECT_FALSE(PlayerPrefs::HasKey("k"));
  EXPECT_TRUE(log().Contains(LogLevel::Error, "were dropped")) << log().All();
}

TEST_F(PlayerPrefsTest, QuotaRefusesWritesThatWouldGoOverIt) {
  engine().mutable_settings().prefsQuotaBytes = 20;
  EXPECT_TRUE(PlayerPrefs::TrySetString("k", "0123456789"));  // 11 bytes
  EXPECT_TRUE(PlayerPrefs::TrySetInt("n", 1));                 // 5 more
  EXPECT_FALSE(PlayerPrefs::TrySetString("s", "abcd"));        // 21 in all
  EXPECT_FALSE(PlayerPrefs::HasKey("s"));
  EXPECT_FALSE(PlayerPrefs::TrySetFloat("ff", 1));
  // Replacing an entry counts its new size only.
  EXPECT_TRUE(PlayerPrefs::TrySetString("k", "012345678901"));
  EXPECT_FALSE(PlayerPrefs::TrySetString("k", "0123456789012345"));
  EXPECT_EQ(PlayerPrefs::GetString("k"), "012345678901");
  EXPECT_EQ(log().Count(LogLevel::Error), 0u) << "the Try setters leave reporting to the caller";
  // The plain setters log the refusal.
  PlayerPrefs::SetString("t", "too much for the quota");
  EXPECT_FALSE(PlayerPrefs::HasKey("t"));
  EXPECT_TRUE(log().Contains(LogLevel::Error, "PlayerPrefs: quota exceeded, not stored")) << log().All();
  // Refused writes never reach the file.
  PlayerPrefs::Save();
  EXPECT_FALSE(InFile("s"));
  EXPECT_TRUE(InFile("k"));
}

}  // namespace
}  // namespace engine
