/*
 * Checks the input rules with tables of texts and expected answers, and the device facts against a
 * fake plug-in behind a test Java bridge. Tests that read the log, the clock or the plug-in use
 * the fixture, which clears the process-wide state around them. Within a test the order of steps
 * matters: the log is cleared before lines are counted, and the cached device id is reset before
 * it is computed a second time.
 */
#include "sdk/core/client_helper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/testing/engine_test_support.h"
#include "platform/testing/plugin_test_support.h"
#include "sdk/core/encrypter.h"
#include "sdk/core/runtime_info.h"
#include "sdk/core/sdk_context.h"
#include "sdk/core/zarn_config.h"

namespace com::zarn::sdk {
namespace {

using engine::LogLevel;

// The SDK context and the cached device id outlive a single test, so both are cleared before and
// after each one; otherwise an id computed in one test would answer in the next.
class ClientHelperTest : public com::zarn::test_support::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    SdkContext::Reset();
    ClientHelper::ResetDeviceId();
  }
  void TearDown() override {
    ClientHelper::ResetDeviceId();
    SdkContext::Reset();
    PluginTest::TearDown();
  }
  std::shared_ptr<ZarnConfig> InstallConfig() {
    auto cfg = std::make_shared<ZarnConfig>();
    // The source holds a shared pointer to the same object it returns here, so a test can change
    // settings after installing them.
    SdkContext::SetConfigSource([cfg] { return cfg; });
    return cfg;
  }
  static std::shared_ptr<RegionInfo> Region(int32_t idd, std::string regex) {
    auto r = std::make_shared<RegionInfo>();
    r->idd = idd;
    r->regex = std::move(regex);
    return r;
  }
};

// ---------------------------------------------------------------------------------------------
// Input checks.

TEST(ClientHelperCheckTest, IsEmail) {
  struct Case {
    const char* text;
    bool ok;
  };
  // The rows with 9 and 10 letters sit on both sides of the {2,9} limit for the last label. The
  // final row shows that a line break inside the text is not taken as its end.
  const Case cases[] = {
      {"ab@cd.com", true},
      {"a.b-c_d@mail.example.org", true},
      {"  ab@cd.com \t", true},  // trimmed
      {"ab@cd.museum", true},
      {"ab@cd.abcdefghi", true},  // 9 letters
      {"ab@cd.abcdefghij", false},
      {"a@cd.com", false},  // the local part needs two characters
      {"ab@c.com", false},  // and so does each domain label
      {"ab@cd.c", false},
      {"ab@cd.c0m", false},
      {".b@cd.com", false},
      {"ab.@cd.com", false},
      {"ab@cd", false},
      {"ab@@cd.com", false},
      {"a b@cd.com", false},
      {"äb@cd.com", false},  // the first character is ASCII
      {"aäb@cd.com", true},  // inner word characters are Unicode
      {"a\xcc\x88" "b@cd.com", true},  // a combining mark counts as a word character
      {"", false},
      {"   ", false},
      {"ab@cd.com\nx", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ClientHelper::IsEmail(c.text), c.ok);
  }
}

TEST_F(ClientHelperTest, IsEmailStaysLinearOnAdversarialInput) {
  // Inputs that make the nested-repetition form backtrack exponentially.
  std::string no_at(5000, 'a');
  // The text has no "@" at all, so the pattern has to give up after reading the long run.
  no_at += '!';
  std::string dotted;
  for (int i = 0; i < 2500; ++i) dotted += "a.";
  // The local part now ends in a dot, which the pattern refuses directly before the "@".
  dotted += "@";
  // The digit in the last label makes the match fail only at the very end of a long domain.
  std::string long_domain = "ab@" + std::string(4990, 'c') + ".c0m";
  EXPECT_FALSE(ClientHelper::IsEmail(no_at));
  EXPECT_FALSE(ClientHelper::IsEmail(dotted));
  EXPECT_FALSE(ClientHelper::IsEmail(long_domain));
  // A long address that is valid still matches: the match limit is not in the way.
  std::string long_ok = std::string(2500, 'a') + "@" + std::string(2490, 'b') + ".com";
  EXPECT_TRUE(ClientHelper::IsEmail(long_ok));
  // Every answer came from the pattern, none from the match limit.
  EXPECT_EQ(log().Count(LogLevel::Warning), 0u) << log().All();
}

TEST(ClientHelperCheckTest, IsPassword) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Lengths are in UTF-16 units: the row with five emoji has 1 + 5 * 2 + 6 = 17 and fails by one.
  // "Pass\nw0rd" is two lines of four characters, and neither is long enough alone.
  const Case cases[] = {
      {"Passw0rd", true},
      {"passw0rd", false},  // no upper case
      {"PASSW0RD", false},  // no lower case
      {"Password", false},  // no digit
      {"Pa0d", false},      // too short
      {"Passw0rdPassw0rd", true},    // 16
      {"Passw0rdPassw0rdX", false},  // 17
      {"  Passw0rd  ", true},        // trimmed
      {"Pass w0rd", true},
      {"Pässw0rd", true},             // 8 code units
      {"P\xf0\x9f\x98\x80" "ssw0rd", true},   // an emoji is two code units: 9
      {"P\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80" "a0bcde", false},  // 17 units
      {"Passw０rd", false},           // a full-width digit is no digit
      {"short\nPassw0rd", true},      // one line passes
      {"Pass\nw0rd", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ClientHelper::IsPassword(c.text), c.ok);
  }
}

TEST(ClientHelperCheckTest, IsMatchNum) {
  struct Case {
    const char* text;
    bool ok;
  };
  // "1.25e1" is 12.5 and fails, while "1e-400" is too small for a double and counts as zero.
  // "1.0000000000000001" passes because the nearest double is exactly 1. Grouping commas are
  // accepted between digits but not in front.
  const Case cases[] = {
      {"12", true},       {"12.5", false},    {"12.0", true},   {" -7 ", true},     {"+3", true},
      {"1,234,567", true}, {",5", false},     {"1e3", true},    {"1.5e1", true},    {"1.25e1", false},
      {"1e", false},      {"e3", false},      {".", false},     {".5", false},      {"5.", true},
      {"", false},        {"abc", false},     {"12a", false},   {"NaN", false},     {"1e400", false},
      {"1e-400", true},   {"0x10", false},    {"１２", false},  {"1.0000000000000001", true},
      {"138001380001234567890", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ClientHelper::IsMatchNum(c.text), c.ok);
  }
}

TEST_F(ClientHelperTest, IsPhoneNoPaths) {
  // Code 1 has an entry without a pattern and 44 has no entry; both end in the number rule. The
  // second entry for 86 would refuse the valid number if it were ever consulted.
  auto regions = MakeArray<std::shared_ptr<RegionInfo>>(Region(1, ""), Region(86, "^861[3-9]\\d{9}$"), Region(86, "never-used"));
  struct Case {
    const char* phone;
    bool ok;
    const char* line;  // expected info line, or null for none
  };
  // "86-1380" has four characters after the dash, one below the minimum. "86-12800138000" fails
  // because the digit after "861" must be 3 to 9.
  const Case cases[] = {
      {"", false, "ZarnSDK.ClientHelper.check phone: empty input."},
      {"86", false, "ZarnSDK.ClientHelper.check phone: too short."},
      {"86-1380", false, "ZarnSDK.ClientHelper.check phone: too short."},
      {"x-1234567", false, nullptr},
      {"0-1234567", false, "ZarnSDK.ClientHelper.check phone: invalid code."},
      {"1-5550123", true, "ZarnSDK.ClientHelper.check phone: not regex, iddid = 1."},
      {"1-555012x", false, "ZarnSDK.ClientHelper.check phone: not regex, iddid = 1."},
      {"44-7700900123", true, "ZarnSDK.ClientHelper.check phone: not regex, iddid = 44."},
      {"86-13800138000", true, nullptr},
      {"86-12800138000", false, nullptr},
      {"86-13800138000-99", true, nullptr},  // parts after the second are ignored
      {" +86 -13800138000", false, nullptr},  // the code parses, but the joined text is " +86 1..."
      {"+86-13800138000", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phone);
    // Cleared per row, so that the check for an empty log below speaks of this row alone.
    log().Clear();
    EXPECT_EQ(ClientHelper::IsPhoneNo(c.phone, regions), c.ok);
    if (c.line) {
      EXPECT_TRUE(log().Contains(LogLevel::Info, c.line)) << log().All();
    } else {
      // A null line means the check must log nothing: the answer came from the region pattern, or
      // the code was not a number.
      EXPECT_EQ(log().Entries().size(), 0u) << log().All();
    }
  }
}

TEST_F(ClientHelperTest, IsPhoneNoUsesTheRuntimeRegionsAndSearches) {
  auto runtime = SdkContext::Runtime();
  auto answer = std::make_shared<RegionArray>();
  answer->country_list = MakeArray<std::shared_ptr<RegionInfo>>(Region(7, "9\\d{9}"));  // no anchors: a search
  runtime->SetRegionInfo(answer);
  // The joined text "7x9123456789" holds a 9 followed by nine digits, which is enough for a search
  // even with the "x" before it. The next number contains no 9 at all.
  EXPECT_TRUE(ClientHelper::IsPhoneNo("7-x9123456789"));
  EXPECT_FALSE(ClientHelper::IsPhoneNo("7-812345678"));
}

TEST_F(ClientHelperTest, BadAndCatastrophicRegionPatterns) {
  // The first pattern has an unclosed group and does not compile. The second compiles, but its
  // nested repetition can split a run of digits in a huge number of ways.
  auto regions = MakeArray<std::shared_ptr<RegionInfo>>(Region(5, "^(\\d+"), Region(6, "^(\\d+)+$"));
  // A pattern that does not compile counts as none: one warning for the list, then the number rule.
  EXPECT_TRUE(ClientHelper::IsPhoneNo("5-1234567", regions));
  // The second call finds the failed compilation in the cache, which is why the warning count
  // stays at one.
  EXPECT_TRUE(ClientHelper::IsPhoneNo("5-7654321", regions));
  EXPECT_EQ(log().Count(LogLevel::Warning), 1u);
  EXPECT_TRUE(log().Contains(LogLevel::Warning, "ZarnSDK.ClientHelper.check phone: bad regex, iddid = 5"));
  EXPECT_TRUE(log().Contains(LogLevel::Info, "not regex, iddid = 5."));
  // A pattern that backtracks without end stops at the match limit.
  EXPECT_TRUE(ClientHelper::IsPhoneNo("6-12345678", regions));
  // The final "x" rules out a match, so the engine goes on trying splits of the 5000 digits until
  // the limit stops it; that result counts as a refusal.
  EXPECT_FALSE(ClientHelper::IsPhoneNo("6-" + std::string(5000, '1') + "x", regions));
  // A new list compiles again.
  auto other = MakeArray<std::shared_ptr<RegionInfo>>(Region(5, "^(\\d+"));
  log().Clear();
  // The regex text is the same as before, but the list is another object, so the cache is emptied
  // and the warning appears again.
  ClientHelper::IsPhoneNo("5-1234567", other);
  EXPECT_EQ(log().Count(LogLevel::Warning), 1u);
}

TEST(ClientHelperCheckTest, CheckValid) {
  EXPECT_EQ(ClientHelper::CheckValid("", "d"), "d");
  EXPECT_EQ(ClientHelper::CheckValid("v", "d"), "v");
}

// ---------------------------------------------------------------------------------------------
// Device facts, through the plug-in on the Java bridge.

using engine::android::JavaInvocation;
using engine::android::JavaValue;
// Scripts, call records and unregistering go by this name, so it must equal the class name the
// helper calls.
constexpr const char* kHelperClass = "com.zarn.common.ClientHelper";

TEST_F(ClientHelperTest, DeviceIdWithoutSdkIsTheSystemIdentifier) {
  EXPECT_EQ(ClientHelper::GetDeviceId(), engine::SystemInfo::deviceUniqueIdentifier());
  auto cfg = InstallConfig();
  cfg->UseSystemIdentifier = true;
  // Without this reset the second read would return the cached id and the changed setting would go
  // untested.
  ClientHelper::ResetDeviceId();
  EXPECT_EQ(ClientHelper::GetDeviceId(), engine::SystemInfo::deviceUniqueIdentifier());
  // Covers both halves of the test: neither a missing configuration nor the system identifier
  // setting asks the plug-in.
  EXPECT_TRUE(java().CallsTo(kHelperClass, "GetUID").empty());
}

TEST_F(ClientHelperTest, DeviceIdKeptByThePlugin) {
  InstallConfig();
  std::string id = ClientHelper::GetDeviceId();
  // The clock counts in ticks, 10,000 to a millisecond, so this gives the Unix time in
  // milliseconds that the helper appends to the system identifier.
  int64_t ms = (clock_->utc_ticks - engine::Clock::kUnixEpochTicks) / 10'000;
  EXPECT_EQ(id, engine::SystemInfo::deviceUniqueIdentifier() + std::to_string(ms));
  EXPECT_EQ(ClientHelper::GetDeviceId(), id);
  // The id was read twice but the plug-in was called once; the second read came from the cache.
  EXPECT_EQ(java().CallsTo(kHelperClass, "GetUID").size(), 1u);  // once per process
  // The plug-in keeps the encrypted candidate.
  EXPECT_EQ(Encrypter::UnAesStr(plugin().clientHelper->GetUID("another")), id);

  // The next process start, an hour later: the kept id comes back.
  clock_->Advance(3600);
  // The moved clock would produce a different candidate, so an equal id can come only from the
  // text the plug-in kept.
  ClientHelper::ResetDeviceId();
  EXPECT_EQ(ClientHelper::GetDeviceId(), id);
  ExpectNoLiveHandles();
}

TEST_F(ClientHelperTest, DeviceIdFallbacks) {
  InstallConfig();
  // Computed once for all rows, because the clock is not moved during this test.
  std::string plain =
      engine::SystemInfo::deviceUniqueIdentifier() + std::to_string((clock_->utc_ticks - engine::Clock::kUnixEpochTicks) / 10'000);
  auto answer = [](std::optional<std::string> v) { return [v](const JavaInvocation&) { return JavaValue(v); }; };
  struct Case {
    const char* name;
    std::function<void(engine::android::JavaRegistry&)> script;
    bool warns;
  };
  // A failed, null or empty answer falls back to the candidate, which decrypts to the plain text
  // without a warning. A text that does not decrypt leads to the same id but is reported.
  const Case cases[] = {
      {"throws", [](auto& j) { j.ScriptThrow(kHelperClass, "GetUID", "java.lang.SecurityException", "denied"); }, false},
      {"null answer", [&](auto& j) { j.Script(kHelperClass, "GetUID", answer(std::nullopt)); }, false},
      {"empty answer", [&](auto& j) { j.Script(kHelperClass, "GetUID", answer("")); }, false},
      {"undecryptable", [&](auto& j) { j.Script(kHelperClass, "GetUID", answer("bm90IGEgY2lwaGVy")); }, true},
      {"not base64", [&](auto& j) { j.Script(kHelperClass, "GetUID", answer("%%%")); }, true},
      {"no plug-in (last: it stays unregistered)", [](auto& j) { j.Unregister(kHelperClass); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log().Clear();
    ClientHelper::ResetDeviceId();
    c.script(java());
    EXPECT_EQ(ClientHelper::GetDeviceId(), plain);
    EXPECT_EQ(log().Count(LogLevel::Warning), c.warns ? 1u : 0u) << log().All();
    // Removes this row's script, so that it cannot answer for a later row.
    java().ClearScript(kHelperClass, "GetUID");
  }
}

TEST_F(ClientHelperTest, LanguageAndRegion) {
  plugin().clientHelper->SetLanguage("zh");
  EXPECT_EQ(ClientHelper::GetLanguage(), "zh");
  // Two spaces are not empty, so the default is not applied, and trimming then leaves nothing. The
  // single "x" shows that short codes are not padded.
  for (const char* answer : {"zh_CN", "us", " de ", "", "x", "  "}) {
    SCOPED_TRACE(answer);
    plugin().clientHelper->SetRegionCode(answer);
    std::string expected = std::string(answer) == "zh_CN" ? "CN"
                           : std::string(answer) == "us"  ? "US"
                           : std::string(answer) == " de " ? "DE"
                           : std::string(answer) == ""     ? "CN"
                           : std::string(answer) == "x"    ? "X"
                                                           : "";
    EXPECT_EQ(ClientHelper::GetRegionCode(), expected);
  }
  // A null answer is treated like an empty one and gets the default region.
  java().Script(kHelperClass, "getRegionCode", [](const JavaInvocation&) { return JavaValue(std::optional<std::string>()); });
  EXPECT_EQ(ClientHelper::GetRegionCode(), "CN");
  // From here the calls fail outright, so each getter shows its own fallback. This comes last
  // because the scripted answers above need the class.
  java().Unregister(kHelperClass);
  EXPECT_EQ(ClientHelper::GetLanguage(), "en");
  EXPECT_EQ(ClientHelper::GetRegionCode(), "CN");
  ExpectNoLiveHandles();
}

TEST_F(ClientHelperTest, ArrayFromCSIsAJavaStringArray) {
  {
    // The inner block releases the array and its elements before the handle check at the end of
    // the test.
    auto arr = ClientHelper::GetArrayFromCS({"a", "", "ü"});
    engine::android::AndroidJavaClass array("java.lang.reflect.Array");
    ASSERT_EQ(array.CallStatic<int32_t>("getLength", arr), 3);
    for (int32_t i = 0; i < 3; ++i) {
      auto el = array.CallStatic<engine::android::AndroidJavaObject>("get", arr, i);
      EXPECT_EQ(el.className(), "java.lang.String");
      EXPECT_EQ(el.Call<std::string>("toString"), (std::vector<std::string>{"a", "", "ü"})[static_cast<size_t>(i)]);
    }
    // An empty list gives a real Java array of length 0, not a null object.
    EXPECT_EQ(array.CallStatic<int32_t>("getLength", ClientHelper::GetArrayFromCS({})), 0);
  }
  ExpectNoLiveHandles();
}

TEST_F(ClientHelperTest, SafeDeleteFile) {
  // The helper writes its lines only with verbose logging on, and the checks below read them to
  // tell which path was taken.
  InstallConfig()->VerboseLog = true;
  auto dir = temp_->path() / "del";
  std::filesystem::create_directories(dir / "sub");
  auto file = dir / "avatar.png";
  std::ofstream(file) << "x";
  // Leaves the file read-only, so the deletion below has to go through the step that adds the
  // write permission.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read, std::filesystem::perm_options::replace);

  ClientHelper::SafeDeleteFile("");
  EXPECT_TRUE(log().Contains("ZarnSDK.SafeDeleteFile return: is empty."));
  ClientHelper::SafeDeleteFile((dir / "missing").string());
  EXPECT_TRUE(log().Contains("ZarnSDK.SafeDeleteFile return: not exists, " + (dir / "missing").string()));
  ClientHelper::SafeDeleteFile((dir / "sub").string());  // a folder is no file
  EXPECT_TRUE(std::filesystem::exists(dir / "sub"));
  ClientHelper::SafeDeleteFile(file.string());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(log().Contains("ZarnSDK.SafeDeleteFile finish:" + file.string()));
}

}  // namespace
}  // namespace com::zarn::sdk
