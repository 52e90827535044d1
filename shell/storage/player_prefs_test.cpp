/*
 * Tests the array store, the encrypted store and the manager against the engine's preference
 * store. Many cases write through one layer and look through another: the probe shows the raw
 * cipher text behind an encrypted entry, and direct PlayerPrefs calls plant malformed or foreign
 * entries. The fixture restores the default keys after each test, because the key and vector
 * outlive a single test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/prefs/player_prefs.h"
#include "engine/testing/engine_test_support.h"
#include "foundation/composite_format.h"
#include "shell/storage/player_prefs_array.h"
#include "shell/storage/player_prefs_encrypt.h"
#include "shell/storage/player_prefs_mgr.h"

// Reaches the private GetHash through the friend declaration in PlayerPrefsEncrypt. Stored
// bypasses decryption, and its marker text keeps an absent entry apart from a stored empty one.
class PlayerPrefsEncryptProbe {
 public:
  static std::string Hash(const std::string& k) { return PlayerPrefsEncrypt::GetHash(k); }
  static std::string Stored(const std::string& k) { return engine::PlayerPrefs::GetString(Hash(k), "<absent>"); }
};

namespace {

using engine::LogLevel;
using engine::PlayerPrefs;
using Probe = PlayerPrefsEncryptProbe;

class PrefsStoresTest : public engine::test_support::EngineTest {
 protected:
  void TearDown() override {
    // The pair is a process-wide static, so a key set by one test would otherwise change the
    // cipher texts the next one expects.
    PlayerPrefsEncrypt::ResetKeys();
    EngineTest::TearDown();
  }
};

// Cipher texts from `openssl enc -aes-256-cbc -nopad` of the zero-padded texts under the default
// key and vector.
TEST_F(PrefsStoresTest, StoredFormsMatchTheKnownAnswers) {
  // An empty name is hashed like any other and gives a usable store key.
  EXPECT_EQ(Probe::Hash(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Probe::Hash("gametime"), "22bf94fefd3d8d49ea3aa1482f3de822");
  struct Case {
    std::string text, stored;
  } cases[] = {
      {"True", "f/6Gg2XstKXWdH6YZsJ7ig=="},
      {"0123456789abcdef", "mOpl1ZLpB0yKaHPH7Hg/aQ=="},  // one block, no extra one
      {"h\xC3\xA9llo w\xC3\xB6rld", "tClDn9lTj4+7Bsogd9YGLw=="},
      {"42", "DAT6FG0gDR47Jw4mQcO+mQ=="},
      {"", ""},
  };
  for (const auto& c : cases) {
    PlayerPrefsEncrypt::SetString("k", c.text);
    EXPECT_EQ(Probe::Stored("k"), c.stored) << c.text;
    // The default "x" equals none of the stored texts, so each read really goes through Decrypt,
    // the empty text included.
    EXPECT_EQ(PlayerPrefsEncrypt::GetString("k", "x"), c.text);
  }
  // A bool is stored as the text "True", so under the same key and vector it must give the first
  // row's cipher text. The int 42 below matches its row in the same way.
  PlayerPrefsEncrypt::SetBool("b", true);
  EXPECT_EQ(Probe::Stored("b"), "f/6Gg2XstKXWdH6YZsJ7ig==");
  EXPECT_TRUE(PlayerPrefsEncrypt::GetBool("b", false));
  PlayerPrefsEncrypt::SetInt("i", 42);
  EXPECT_EQ(Probe::Stored("i"), "DAT6FG0gDR47Jw4mQcO+mQ==");
}

TEST_F(PrefsStoresTest, GettersDefaultsAndParsing) {
  // An absent key, or a stored text equal to the default, is not decrypted.
  EXPECT_EQ(PlayerPrefsEncrypt::GetString("absent", "d"), "d");
  // Written past the encryption but under the hashed name, so the encrypted getter finds a text it
  // did not produce.
  PlayerPrefs::SetString(Probe::Hash("raw"), "not*base64");
  EXPECT_EQ(PlayerPrefsEncrypt::GetString("raw", "not*base64"), "not*base64");
  // The same entry with another default now reaches Decrypt, which rejects it.
  EXPECT_THROW(PlayerPrefsEncrypt::GetString("raw", "x"), std::runtime_error);
  PlayerPrefs::SetString(Probe::Hash("raw"), "QUJDREVGR0hJSktMTU5PUFFS");  // 18 bytes: not whole blocks
  EXPECT_THROW(PlayerPrefsEncrypt::GetString("raw", "x"), std::runtime_error);

  PlayerPrefsEncrypt::SetString("s", "abc");
  // "abc" decrypts well but is no number, so the parse fails and the default comes back instead of
  // an exception.
  EXPECT_EQ(PlayerPrefsEncrypt::GetInt("s", 5), 5);
  EXPECT_FALSE(PlayerPrefsEncrypt::GetBool("s", false));
  EXPECT_EQ(PlayerPrefsEncrypt::GetInt("absent", -3), -3);
  // Trailing NULs of a value do not come back.
  PlayerPrefsEncrypt::SetString("nul", std::string("ab\0\0", 4));
  EXPECT_EQ(PlayerPrefsEncrypt::GetString("nul"), "ab");

  // 4000000000 fits 32 unsigned bits but exceeds the int32 maximum of 2147483647, so the two
  // getters must differ on one entry.
  PlayerPrefsEncrypt::SetUInt("u", 4000000000u);
  EXPECT_EQ(PlayerPrefsEncrypt::GetUInt("u", 1), 4000000000u);
  EXPECT_EQ(PlayerPrefsEncrypt::GetInt("u", 1), 1) << "out of int range";
  PlayerPrefsEncrypt::SetLong("l", INT64_MIN);
  EXPECT_EQ(PlayerPrefsEncrypt::GetLong("l", 0), INT64_MIN);
  PlayerPrefsEncrypt::SetULong("ul", UINT64_MAX);
  EXPECT_EQ(PlayerPrefsEncrypt::GetULong("ul", 0), UINT64_MAX);
  // The entry holds a negative number, which the unsigned parser refuses, so the default 9
  // returns.
  EXPECT_EQ(PlayerPrefsEncrypt::GetUInt("l", 9), 9u);
  PlayerPrefsEncrypt::SetBool("f", false);
  // The default is the opposite of the stored value, so false can only come from the store.
  EXPECT_FALSE(PlayerPrefsEncrypt::GetBool("f", true));
  EXPECT_EQ(PlayerPrefsEncrypt::GetString("f"), "False");

  EXPECT_TRUE(PlayerPrefsEncrypt::HasKey("f"));
  PlayerPrefsEncrypt::DeleteKey("f");
  EXPECT_FALSE(PlayerPrefsEncrypt::HasKey("f"));
  // An entry under an unhashed name, to show how far DeleteAll reaches.
  PlayerPrefs::SetInt("plain", 1);
  PlayerPrefsEncrypt::DeleteAll();
  EXPECT_FALSE(PlayerPrefs::HasKey("plain")) << "DeleteAll empties the whole store";
}

TEST_F(PrefsStoresTest, FloatTextsAreTheRuntimes) {
  const float inf = std::numeric_limits<float>::infinity();
  // Covers a plain fraction, an exponent form, negative zero, the non-finite values, a neighbour
  // of 1 and both ends of the float range.
  for (float f : {0.1f, 1e8f, -0.0f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1.00000012f, 3.4028235e38f, 1e-45f}) {
    PlayerPrefsEncrypt::SetFloat("f", f);
    const std::string text = Ovix::Boxed(f).ToString();
    EXPECT_EQ(PlayerPrefsEncrypt::GetString("f"), text);
    // 7 is not among the inputs, so a text that failed to parse would show up as 7.
    const float back = PlayerPrefsEncrypt::GetFloat("f", 7);
    if (std::isnan(f)) {
      // NaN is unequal to itself, so an equality check could not pass.
      EXPECT_TRUE(std::isnan(back)) << text;
    } else {
      // Seven significant digits: what the text holds comes back.
      const std::string c = text == "Infinity" || text == "\xE2\x88\x9E" ? "inf" : text == "-Infinity" || text == "-\xE2\x88\x9E" ? "-inf" : text;
      // strtof reads the same text independently. Comparing with its result rather than with f
      // allows for the digits the text has dropped.
      EXPECT_EQ(back, std::strtof(c.c_str(), nullptr)) << text;
    }
  }
  // Fixed spellings, so a change in the formatting shows even if both sides above changed
  // together. Negative zero loses its sign, and 1.00000012 rounds to "1" at seven digits.
  struct Text {
    float f;
    const char* text;
  } texts[] = {{0.1f, "0.1"}, {1e8f, "1E+08"}, {-0.0f, "0"}, {std::numeric_limits<float>::quiet_NaN(), "NaN"},
               {inf, "Infinity"}, {-inf, "-Infinity"}, {1.00000012f, "1"}};
  for (const auto& t : texts) {
    PlayerPrefsEncrypt::SetFloat("t", t.f);
    EXPECT_EQ(PlayerPrefsEncrypt::GetString("t"), t.text);
  }
  PlayerPrefsEncrypt::SetFloat("f", 1.00000012f);
  EXPECT_EQ(PlayerPrefsEncrypt::GetFloat("f", 0), 1.0f);
  PlayerPrefs::SetString(Probe::Hash("g"), "");
  // 1e39 is above the largest float, about 3.4e38; it parses to infinity and does not fall back to
  // the default 0.
  PlayerPrefsEncrypt::SetString("g", "1e39");
  EXPECT_EQ(PlayerPrefsEncrypt::GetFloat("g", 0), inf) << "beyond the float range";
}

TEST_F(PrefsStoresTest, KeysAreDataNeverSql) {
  const std::string key = "'); DROP TABLE prefs;--";
  PlayerPrefsEncrypt::SetString(key, "v");
  // The array store uses the name as it is while the encrypted store hashes it, so both entries
  // live side by side under one caller's key.
  ASSERT_TRUE(PlayerPrefsArray::SetIntArray(key, {1, 2}));
  PlayerPrefs::Save();
  // Closing after the save makes the reads below work from what was saved, with the quotes and
  // semicolons in the name intact.
  PlayerPrefs::Close();
  EXPECT_EQ(PlayerPrefsEncrypt::GetString(key), "v");
  EXPECT_EQ(PlayerPrefsArray::GetIntArray(key), (std::vector<int32_t>{1, 2}));
}

TEST_F(PrefsStoresTest, RefusedWrites) {
  // A small quota makes the store refuse: "1" fits, while 80 characters, or 40 floats joined to
  // 159, do not.
  engine().mutable_settings().prefsQuotaBytes = 64;
  EXPECT_TRUE(PlayerPrefsArray::SetIntArray("a", {1}));
  EXPECT_FALSE(PlayerPrefsArray::SetStringArray("s", {std::string(80, 'x')}));
  EXPECT_FALSE(PlayerPrefsArray::SetFloatArray("f", std::vector<float>(40, 1.5f)));
  EXPECT_FALSE(PlayerPrefs::HasKey("s"));
  // 40 characters pad to 48 bytes and grow to 64 in Base64. SetString has no result to return, so
  // the refusal arrives as an exception.
  EXPECT_THROW(PlayerPrefsEncrypt::SetString("e", std::string(40, 'x')), engine::PlayerPrefsException);
  EXPECT_FALSE(PlayerPrefsEncrypt::HasKey("e"));
}

TEST_F(PrefsStoresTest, ArrayStore) {
  EXPECT_TRUE(PlayerPrefsArray::SetIntArray("i", {1, -2, 3}));
  EXPECT_EQ(PlayerPrefs::GetString("i"), "1|-2|3");
  // False here means nothing to store, not a refused write.
  EXPECT_FALSE(PlayerPrefsArray::SetIntArray("i", {}));
  EXPECT_EQ(PlayerPrefs::GetString("i"), "1|-2|3") << "an empty array leaves the entry";
  EXPECT_EQ(PlayerPrefsArray::GetIntArray("i"), (std::vector<int32_t>{1, -2, 3}));

  EXPECT_TRUE(PlayerPrefsArray::SetBoolArray("b", {true, false}));
  EXPECT_EQ(PlayerPrefs::GetString("b"), "True|False");
  EXPECT_EQ(PlayerPrefsArray::GetBoolArray("b"), (std::vector<bool>{true, false}));
  EXPECT_TRUE(PlayerPrefsArray::SetVector3("v", {0.5f, -1, 1e8f}));
  EXPECT_EQ(PlayerPrefs::GetString("v"), "0.5|-1|1E+08");
  EXPECT_EQ(PlayerPrefsArray::GetVector3("v"), engine::Vector3(0.5f, -1, 1e8f));
  // Two floats are too few for a vector, so the zero vector returns; with four, below, the last is
  // dropped.
  PlayerPrefs::SetString("v2", "1|2");
  EXPECT_EQ(PlayerPrefsArray::GetVector3("v2"), engine::Vector3());
  PlayerPrefs::SetString("v4", "1|2|3|4");
  EXPECT_EQ(PlayerPrefsArray::GetVector3("v4"), engine::Vector3(1, 2, 3));

  // The doubled line feed encloses an empty part, which string arrays keep; the number and bool
  // getters would throw on it.
  PlayerPrefs::SetString("s", "a\n\nb");
  EXPECT_EQ(PlayerPrefsArray::GetStringArray("s"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(PlayerPrefsArray::SetStringArray("c", ',', {"x", "y"}));
  EXPECT_EQ(PlayerPrefs::GetString("c"), "x,y");
  EXPECT_EQ(PlayerPrefsArray::GetStringArray("c", ','), (std::vector<std::string>{"x", "y"}));

  // Absent keys.
  EXPECT_TRUE(PlayerPrefsArray::GetIntArray("none").empty());
  EXPECT_EQ(PlayerPrefsArray::GetIntArray("none", 7, 2), (std::vector<int32_t>{7, 7}));
  EXPECT_EQ(PlayerPrefsArray::GetFloatArray("none", 0.5f, 1), std::vector<float>{0.5f});
  EXPECT_EQ(PlayerPrefsArray::GetBoolArray("none", true, 3), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(PlayerPrefsArray::GetStringArray("none", "d", 2), (std::vector<std::string>{"d", "d"}));
  EXPECT_EQ(PlayerPrefsArray::GetIntArray("i", 7, 2).size(), 3u) << "the stored array wins";

  // Parts that do not convert fail.
  for (const char* bad : {"1||2", "1|x", "", "1.5"}) {
    // In turn: an empty middle part, a letter, a text that splits into one empty part, and a
    // fraction where an integer is expected.
    PlayerPrefs::SetString("bad", bad);
    EXPECT_THROW(PlayerPrefsArray::GetIntArray("bad"), std::invalid_argument) << bad;
  }
  // The trailing separator adds an empty second part, which is no bool.
  PlayerPrefs::SetString("bad", "True|");
  EXPECT_THROW(PlayerPrefsArray::GetBoolArray("bad"), std::invalid_argument);
  PlayerPrefs::SetString("bad", "1|z");
  EXPECT_THROW(PlayerPrefsArray::GetFloatArray("bad"), std::invalid_argument);
}

TEST_F(PrefsStoresTest, KeySettingsAreCheckedAndNeverLogged) {
  // The comma operator stores first and then reads the cipher text made under the default pair, as
  // the reference for the comparisons below.
  const std::string before = (PlayerPrefsEncrypt::SetString("k", "v"), Probe::Stored("k"));
  // Both values have the wrong length: 12 bytes for the key and 5 decoded bytes for the vector.
  engine().mutable_settings().buildSettings["PrefsKey"] = "short-secret";
  engine().mutable_settings().buildSettings["PrefsIV"] = "c2hvcnQ=";
  EXPECT_FALSE(PlayerPrefsEncrypt::Configure());
  // Two error lines show that the vector is still checked after the key was refused.
  EXPECT_EQ(log().Count(LogLevel::Error), 2u);
  EXPECT_EQ(log().All().find("short-secret"), std::string::npos);
  EXPECT_EQ(log().All().find("c2hvcnQ="), std::string::npos);
  PlayerPrefsEncrypt::SetString("k", "v");
  EXPECT_EQ(Probe::Stored("k"), before) << "refused settings leave the defaults";

  engine().mutable_settings().buildSettings["PrefsKey"] = std::string(32, 'K');
  // 24 Base64 characters with two padding signs decode to the required 16 bytes.
  engine().mutable_settings().buildSettings["PrefsIV"] = "AAAAAAAAAAAAAAAAAAAAAA==";
  EXPECT_TRUE(PlayerPrefsEncrypt::Configure());
  PlayerPrefsEncrypt::SetString("k", "v");
  // The same text under another pair gives another cipher text, and the read below shows that
  // decryption uses the new pair too.
  EXPECT_NE(Probe::Stored("k"), before);
  EXPECT_EQ(PlayerPrefsEncrypt::GetString("k"), "v");
}

TEST_F(PrefsStoresTest, ManagerWritesOnlyOnFlush) {
  // Must be stored before Instance() builds the manager, because each entry reads its value only
  // in its constructor. An earlier use of the manager in the same process would break this test.
  PlayerPrefsEncrypt::SetInt("PlayerPrefsMgr_gametime", 7);
  auto& mgr = PlayerPrefsMgr::Instance();
  mgr.Init();
  EXPECT_EQ(mgr.gametime.name(), "PlayerPrefsMgr_gametime");
  EXPECT_EQ(mgr.apptime.name(), "PlayerPrefsMgr_apptime");
  EXPECT_EQ(mgr.gametime.value(), 7);
  EXPECT_EQ(mgr.apptime.value(), 0);
  mgr.gametime.value(8);
  // The store still holds 7, since the setter changed only the copy in memory; flush below brings
  // it to 8.
  EXPECT_EQ(PlayerPrefsEncrypt::GetInt("PlayerPrefsMgr_gametime", 0), 7);
  mgr.gametime.flush();
  EXPECT_EQ(PlayerPrefsEncrypt::GetInt("PlayerPrefsMgr_gametime", 0), 8);
}

}  // namespace
