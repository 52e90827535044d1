/*
 * Tests the cache against a real preference store, with a restart imitated by closing the store
 * and building a new cache. It covers what survives a restart, what an unreadable entry leads to,
 * and what may appear in the log. Stored entries are planted or inspected directly through
 * PlayerPrefs and Encrypter, so the tests depend on the stored format as well as on the cache's
 * methods.
 */
#include "sdk/core/local_cache.h"

#include <gtest/gtest.h>

#include "engine/prefs/player_prefs.h"
#include "engine/testing/engine_test_support.h"
#include "base/base64.h"
#include "sdk/core/encrypter.h"
#include "sdk/core/sdk_context.h"
#include "sdk/core/time_helper.h"
#include "sdk/core/zarn_config.h"

namespace com::zarn::sdk {
namespace {

using engine::LogLevel;
using engine::PlayerPrefs;

class LocalCacheTest : public engine::test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The SDK context is global; resetting it before and after keeps a clock or verbose setting
    // from leaking between tests.
    SdkContext::Reset();
  }
  void TearDown() override {
    SdkContext::Reset();
    EngineTest::TearDown();
  }
  void Verbose() {
    auto cfg = std::make_shared<ZarnConfig>();
    cfg->VerboseLog = true;
    SdkContext::SetConfigSource([cfg] { return cfg; });
  }
  // The default type gives a login that passes IsValid; passing -1 gives one that fails it.
  static std::shared_ptr<LoginInfo> Login(int32_t type = 1) {
    auto l = std::make_shared<LoginInfo>();
    l->success = true;
    l->error = 200;
    l->account_type = type;
    l->game_open_id = "OPENID-123";
    l->access_token = "TOKEN-456";
    return l;
  }
  // Whole cipher blocks whose padding does not check out.
  static std::string BadPadding() {
    auto bytes = *base::base64::Decode(Encrypter::AesStr(R"({"keys":[],"values":[]})"));
    // The 23 bytes of JSON make two cipher blocks. Changing the last byte garbles the whole second
    // block when decrypted, and the padding with it, while the length stays valid.
    bytes.back() ^= 0x5A;
    return base::base64::Encode(bytes);
  }
  // Reopens the preference store from its file, as a restart does.
  static void Reopen() { PlayerPrefs::Close(); }
};

TEST_F(LocalCacheTest, VariablesSurviveARestart) {
  {
    LocalCache cache;
    cache.Add("a", "1");
    cache.Add(StringMap{{"b", "2"}, {"a", "3"}});
    // Removing a key that is not there has no effect.
    cache.Remove("missing");
    cache.Save();
  }
  Reopen();
  LocalCache cache;
  // The later value wins, yet "a" keeps its first position, as the stored key order below shows.
  EXPECT_EQ(cache.Get("a", "-"), "3");
  EXPECT_EQ(cache.Get("b", "-"), "2");
  EXPECT_EQ(cache.Get("c", "-"), "-");
  // Stored as the cipher text of {"keys":[...],"values":[...]}.
  EXPECT_EQ(Encrypter::UnAesStr(PlayerPrefs::GetString(LocalCache::PREF_LOCAL_KEY)), R"({"keys":["a","b"],"values":["3","2"]})");
  // A variable set without Save is not stored.
  cache.Add("unsaved", "x");
  Reopen();
  EXPECT_EQ(LocalCache().Get("unsaved", "-"), "-");
}

TEST_F(LocalCacheTest, KnownStoredFormIsRead) {
  // A fixed cipher text rather than one made by AesStr, so a change of key text or format shows up
  // even if writing and reading still agree.
  PlayerPrefs::SetString(LocalCache::PREF_LOCAL_KEY, "Lukh5De+sA3Y7kRLh3iHumRYv+TC5xSCOajCHBvJLa8=");
  EXPECT_EQ(LocalCache().Get("a", ""), "1");
}

TEST_F(LocalCacheTest, ClearVarsKeepsTheIosEmail) {
  LocalCache cache;
  cache.Add("x", "1");
  cache.Add(LocalCache::IOS_EMAIL, "me@x.com");
  cache.Add("y", "2");
  cache.ClearVars();
  EXPECT_EQ(cache.vars().Count(), 1u);
  EXPECT_EQ(cache.Get("ios-emall", ""), "me@x.com");
  // An empty email is not worth keeping, so this time nothing survives.
  cache.Add(LocalCache::IOS_EMAIL, "");
  cache.ClearVars();
  EXPECT_EQ(cache.vars().Count(), 0u);
}

TEST_F(LocalCacheTest, UnreadableStoredVariablesLeaveAnEmptyCache) {
  struct Case {
    const char* name;
    std::string stored;
    LogLevel level;
    const char* line;
  };
  // The first three fail while being decrypted and are logged as Info; the last two decrypt well
  // but are not the expected JSON, which is a Warning.
  const Case cases[] = {
      {"bad base64", "%%%not-base64%%%", LogLevel::Info, "ZarnSDK.Cache.Read local secret error:"},
      {"bad padding", BadPadding(), LogLevel::Info, "ZarnSDK.Cache.Read local secret error:"},
      {"not whole blocks", "QUJDREVG", LogLevel::Info, "ZarnSDK.Cache.Read local secret error:"},
      {"bad json", Encrypter::AesStr(R"({"keys":["a"],"values":)"), LogLevel::Warning, "ZarnSDK.Cache.Read local json error:"},
      {"not an object", Encrypter::AesStr(R"(["a","1"])"), LogLevel::Warning, "ZarnSDK.Cache.Read local json error:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log().Clear();
    PlayerPrefs::SetString(LocalCache::PREF_LOCAL_KEY, c.stored);
    // A pointer lets the construction itself run inside EXPECT_NO_THROW while the cache stays
    // usable after it.
    std::unique_ptr<LocalCache> cache;
    EXPECT_NO_THROW(cache = std::make_unique<LocalCache>());
    EXPECT_EQ(cache->vars().Count(), 0u);
    EXPECT_TRUE(log().Contains(c.level, c.line)) << log().All();
  }
}

TEST_F(LocalCacheTest, LoginIsStoredAndReadBackAfterARestart) {
  // Sets the server clock, so that the stamp checked below is a known number.
  SdkContext::Time()->Init("1700000000");
  {
    LocalCache cache;
    EXPECT_EQ(cache.GetLoginInfo(), nullptr);
    auto login = Login();
    cache.SetLoginInfo(login, true);
    EXPECT_EQ(cache.GetLoginInfo(), login);  // the held object itself
    EXPECT_EQ(login->update_time(), 1700000000);
  }
  Reopen();
  LocalCache cache;
  // The new cache holds no login yet, so this call reads and decrypts the entry.
  auto back = cache.GetLoginInfo();
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsValid());
  EXPECT_EQ(back->access_token, "TOKEN-456");
  EXPECT_EQ(back->update_time(), 0);  // memory only
  // The second call returns the same object and does not parse the entry again.
  EXPECT_EQ(cache.GetLoginInfo(), back);

  cache.ClearLoginInfo();
  EXPECT_EQ(cache.GetLoginInfo(), nullptr);
  Reopen();
  // Checked after reopening, which shows that the deletion was flushed to the file and not just
  // made in memory.
  EXPECT_FALSE(PlayerPrefs::HasKey(LocalCache::PREF_LOGIN_KEY));
}

TEST_F(LocalCacheTest, InvalidLoginChangesNothing) {
  LocalCache cache;
  auto good = Login();
  cache.SetLoginInfo(good, false);
  std::string stored = PlayerPrefs::GetString(LocalCache::PREF_LOGIN_KEY);
  // Refused before it is stamped, which is why its update time is still 0 at the end although a
  // stamp was asked for.
  auto bad = Login(-1);
  cache.SetLoginInfo(bad, true);
  cache.SetLoginInfo(nullptr, true);
  EXPECT_EQ(cache.GetLoginInfo(), good);
  EXPECT_EQ(PlayerPrefs::GetString(LocalCache::PREF_LOGIN_KEY), stored);
  EXPECT_EQ(bad->update_time(), 0);
}

TEST_F(LocalCacheTest, UnreadableStoredLoginIsLoggedAndRetried) {
  // "QUJDREVG" is valid Base64 for 6 bytes, less than a cipher block, so decryption fails.
  PlayerPrefs::SetString(LocalCache::PREF_LOGIN_KEY, "QUJDREVG");
  LocalCache cache;
  EXPECT_EQ(cache.GetLoginInfo(), nullptr);
  EXPECT_TRUE(log().Contains(LogLevel::Info, "ZarnSDK.Cache.Read login error:"));

  // A text that leaked its token in the library's own message would show here.
  PlayerPrefs::SetString(LocalCache::PREF_LOGIN_KEY, Encrypter::AesStr(R"({"access_token":"TOKEN-456)"));
  // The same cache reads the entry again, because the failed first call left no login held.
  EXPECT_EQ(cache.GetLoginInfo(), nullptr);
  EXPECT_TRUE(log().Contains(LogLevel::Warning, "ZarnSDK.Cache.Read logininfo json error:"));

  // Each call reads the entry again until something parses; a parsed login is held even when invalid.
  PlayerPrefs::SetString(LocalCache::PREF_LOGIN_KEY, Encrypter::AesStr(R"({"account_type":-1})"));
  auto held = cache.GetLoginInfo();
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->IsValid());
  PlayerPrefs::SetString(LocalCache::PREF_LOGIN_KEY, Encrypter::AesStr(RecordJson::Write(*Login())));
  // The entry now has a valid login, but the invalid one already held is still returned; storage
  // is read only while none is held.
  EXPECT_EQ(cache.GetLoginInfo(), held);
  // The truncated JSON above contained the token, so the parse warning must not quote its input.
  EXPECT_EQ(log().All().find("TOKEN-456"), std::string::npos);
}

TEST_F(LocalCacheTest, VerboseLinesNeverCarryTheLoginSecrets) {
  // Has to come before the cache is built, so that the constructor runs in verbose mode too.
  Verbose();
  LocalCache cache;
  cache.Add("k", "v");
  cache.Remove("k");
  cache.ClearVars();
  cache.Save();
  cache.SetLoginInfo(Login(), true);
  cache.GetLoginInfo();
  Reopen();
  // A second cache also exercises the paths that read the stored variables and login back.
  LocalCache again;
  again.GetLoginInfo();
  again.ClearLoginInfo();
  for (const char* line : {"ZarnSDK.Cache.Add:k, v", "ZarnSDK.Cache.Remove:k", "ZarnSDK.Cache.ClearVars.", "ZarnSDK.Cache.Save:{\"keys\":[],\"values\":[]}",
                           "ZarnSDK.Cache.SetLoginInfo: IsValid = True", "ZarnSDK.Cache.GetLoginInfo: IsValid = True",
                           "ZarnSDK.Cache.ClearLoginInfo."})
    EXPECT_TRUE(log().Contains(LogLevel::Info, line)) << line;
  // Searched as a whole, so a secret in a line of any level would be found.
  std::string all = log().All();
  EXPECT_EQ(all.find("OPENID-123"), std::string::npos);
  EXPECT_EQ(all.find("TOKEN-456"), std::string::npos);
  EXPECT_EQ(all.find(Encrypter::ENCRYPT_KEY), std::string::npos);
}

}  // namespace
}  // namespace com::zarn::sdk
