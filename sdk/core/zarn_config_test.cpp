/*
 * Checks how configuration records are read and printed, which source of configuration wins, and
 * how the runtime state follows init and account events. The configuration tests write a real
 * asset file into the engine's resources folder and load it through the public calls. The runtime
 * tests own their events and fire them by hand, so the order of init, login, logout and delete is
 * exact. Log lines are checked too, since the error line is the only sign of why loading gave
 * null.
 */
#include "sdk/core/zarn_config.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/assets/assets.h"
#include "engine/delegate.h"
#include "engine/testing/engine_test_support.h"
#include "sdk/core/runtime_info.h"
#include "sdk/core/sdk_context.h"

namespace com::zarn::sdk {
namespace {

using engine::LogLevel;

class ZarnConfigTest : public engine::test_support::EngineTest {
 protected:
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // test loads it. A second call replaces the earlier content.
  void WriteAsset(const std::string& body) {
    std::ofstream(engine().settings().resourcesPath / "ZarnSDK-Config.asset.json") << body;
  }
};

TEST(ZarnConfigRecordTest, DefaultsOfANewAsset) {
  ZarnConfig c;
  EXPECT_STREQ(ZarnConfig::Version, "2.6");
  EXPECT_FALSE(c.VerboseLog);
  EXPECT_EQ(c.Timeout, 20);
  EXPECT_TRUE(c.ThirdForceLogin);
  EXPECT_EQ(c.NextOnRegistDone, NextOnRegisterFinish::EnterGame);
  // Only the ending is checked; the value has no final slash, which Initialize adds later.
  EXPECT_TRUE(c.WebUrl.ends_with("/ums"));
  EXPECT_EQ(c.TracerReportUrl, Define::TRACE_DEFAULT_URL);
  EXPECT_TRUE(c.TracerReportUrl.ends_with("/api/client_log"));
  EXPECT_EQ(c.PushIconName, "zarnpush_default");
  EXPECT_TRUE(c.UseJPush);
  EXPECT_TRUE(c.DelayMultilingual);
  EXPECT_FALSE(c.AdAndroid.HasRewardAd());
  EXPECT_FALSE(c.AppsFlyerAndroid.isValid());
}

// Starts from five valid numbers and sets one at a time to 0, so a number missing from the check
// would show up.
TEST(ZarnConfigRecordTest, AdjustAppSecretNeedsAllFiveNumbers) {
  ZarnConfig::AdjustConfig a;
  a.SecretId = a.Info1 = a.Info2 = a.Info3 = a.Info4 = 7;
  EXPECT_TRUE(a.HasAppSecret());
  for (int64_t ZarnConfig::AdjustConfig::*field : {&ZarnConfig::AdjustConfig::SecretId, &ZarnConfig::AdjustConfig::Info1,
                                                   &ZarnConfig::AdjustConfig::Info2, &ZarnConfig::AdjustConfig::Info3,
                                                   &ZarnConfig::AdjustConfig::Info4}) {
    // A fresh copy each round keeps the other four at 7; zeroing the original would leave the
    // later rounds proving nothing.
    auto b = a;
    b.*field = 0;
    EXPECT_FALSE(b.HasAppSecret());
  }
}

// The input mixes good values with a null string and a text where an object belongs. Neither fails
// the parse: the null BannerUnitId reads as no banner ad, and the fields after AdiOS still arrive.
TEST(ZarnConfigRecordTest, MappingAndDebugTextWithoutSecrets) {
  auto c = RecordJson::Parse<ZarnConfig>(R"({
    "VerboseLog": true, "AppId": "app-1", "Timeout": 45, "GooleClientId": "GOOGLE-CLIENT",
    "NextOnRegistDone": 2, "MaxSdkKey": "MAX-KEY",
    "AdjustAndroid": {"AppToken": "tok", "SecretId": 11, "Info1": 22, "Info2": 33, "Info3": 44, "Info4": 55},
    "AppsFlyerAndroid": {"dev_key": "DEV-KEY", "app_id": "af"},
    "AdAndroid": {"RewardUnitId": "r1", "BannerUnitId": null},
    "AdiOS": "not an object", "UseJPush": false
  })");
  EXPECT_TRUE(c->VerboseLog);
  EXPECT_EQ(c->Timeout, 45);
  EXPECT_EQ(c->NextOnRegistDone, NextOnRegisterFinish::ShowCacheLogin);
  EXPECT_TRUE(c->AdjustAndroid.HasAppSecret());
  EXPECT_TRUE(c->AdAndroid.HasRewardAd());
  EXPECT_FALSE(c->AdAndroid.HasBannerAd());
  EXPECT_FALSE(c->UseJPush);
  EXPECT_TRUE(c->ThirdForceLogin);  // missing: the default

  std::string text = c->ToString();
  EXPECT_TRUE(text.starts_with("[ZarnConfig:AppId=app-1, WebUrl=")) << text;
  EXPECT_NE(text.find("Timeout=45, ThirdForceLogin=True, UseSystemIdentifier=False, NextOnRegistDone=ShowCacheLogin, "), std::string::npos)
      << text;
  // The separator after DeepLink stays although the five secret fields behind it are skipped,
  // hence the ", ]" here. AdConfig has no secret fields and ends without one.
  EXPECT_NE(text.find("AdjustAndroid=[AdjustConfig:AppToken=tok, DeepLink=, ], "), std::string::npos) << text;
  EXPECT_NE(text.find("AdAndroid=[AdConfig:RewardUnitId=r1, InsertUnitId=, BannerUnitId=]"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("UseJPush=False, DelayMultilingual=True, LocationUrl=https://geo.zarn.example/location]")) << text;
  // "=11" and "=55" are the values of SecretId and Info4, so the search finds a leaked number
  // under whatever label it is printed.
  for (const char* secret : {"VerboseLog", "GOOGLE-CLIENT", "MAX-KEY", "DEV-KEY", "=11", "=55"}) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST_F(ZarnConfigTest, PackagedAssetIsReadAsACopy) {
  WriteAsset(R"({"type": "ZarnConfig", "data": {"AppId": "packaged", "Timeout": 30}})");
  auto a = ZarnConfig::LoadPackaged();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->AppId, "packaged");
  EXPECT_EQ(a->Timeout, 30);
  a->VerboseLog = true;
  auto b = ZarnConfig::LoadPackaged();
  // Compares pointers: two loads must give two objects.
  EXPECT_NE(a, b);
  EXPECT_FALSE(b->VerboseLog);  // the asset itself is untouched
}

TEST_F(ZarnConfigTest, SceneConfigurationWins) {
  WriteAsset(R"({"type": "ZarnConfig", "data": {"AppId": "packaged"}})");
  auto scene = std::make_shared<ZarnConfig>();
  scene->AppId = "scene";
  // Pointer equality again: the scene's own object comes back, not a copy with the same values.
  EXPECT_EQ(ZarnConfig::Resolve(scene), scene);
  EXPECT_EQ(ZarnConfig::Resolve(nullptr)->AppId, "packaged");
}

TEST_F(ZarnConfigTest, MissingOrBadAssetIsAnErrorAndDefaults) {
  // No asset has been written yet, so this takes the missing path and falls through to the
  // defaults.
  auto c = ZarnConfig::Resolve(nullptr);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Timeout, 20);
  EXPECT_TRUE(log().Contains(LogLevel::Error, "ZarnSDK.GetConfig error: configuration \"ZarnSDK-Config\" is missing"));

  // Drops the error line from the first half, so the count below can only come from the bad
  // number.
  log().Clear();
  // 99999999999 is above the int32_t limit of 2147483647, so reading must fail as a whole rather
  // than store a wrapped Timeout.
  WriteAsset(R"({"type": "ZarnConfig", "data": {"Timeout": 99999999999}})");
  EXPECT_EQ(ZarnConfig::LoadPackaged(), nullptr);
  EXPECT_GE(log().Count(LogLevel::Error), 1u);
}

// ---------------------------------------------------------------------------------------------
// Runtime state.

class RuntimeInfoTest : public engine::test_support::EngineTest {
 protected:
  // Must be owned by a shared_ptr: WatchInit throws std::logic_error for an object that is not, as
  // the last test shows.
  std::shared_ptr<RuntimeInfo> runtime_ = std::make_shared<RuntimeInfo>();
  // Stand-ins for the SDK's init event and the account client's events.
  engine::Event<void(bool)> on_inited_;
  engine::Event<void(std::shared_ptr<ResultInfo>)> on_login_;
  engine::Event<void()> on_logout_;
  engine::Event<void(std::shared_ptr<ResultInfo>)> on_delete_;
  // The account subscriptions are made inside the callback, so they exist only once init has
  // ended, or at once when `inited` is true.
  void Watch(bool inited) {
    runtime_->WatchInit(inited, on_inited_, [this](RuntimeInfo& r) { r.SubscribeAccount(on_login_, on_logout_, on_delete_); });
  }
  static std::shared_ptr<ResultInfo> Result(bool ok) { return std::make_shared<ResultInfo>(ok, ok ? 200 : 401, ""); }
};

TEST_F(RuntimeInfoTest, StartValuesAndClientInfo) {
  ASSERT_TRUE(runtime_->RegionInfos());
  EXPECT_TRUE(runtime_->RegionInfos()->empty());
  EXPECT_EQ(runtime_->TranslateInfo(), nullptr);
  EXPECT_FALSE(runtime_->IsLogin());
  runtime_->SetClientInfo("dev1", "en", "US");
  EXPECT_EQ(runtime_->device_id, "dev1");
  EXPECT_TRUE(log().Contains(LogLevel::Info, "ZarnSDK.Runtime: language = en, region = US, id = zarndev1"));
  EXPECT_EQ(runtime_->ToString(),
            "[RuntimeInfo:UseGUI=False, language=en, region_code=US, device_id=dev1, RegionInfos=[], TranslateInfo=, "
            "HasTranslateInfo=False, IsLogin=False, location=]");
}

TEST_F(RuntimeInfoTest, RegionInfoReplacesEachPartOnlyWhenGiven) {
  runtime_->SetRegionInfo(nullptr);
  // language_list is flat, with keys and values in turn: "k","v" is one translation.
  auto first = RecordJson::Parse<RegionArray>(R"({"country_list":[{"idd":1,"name":"US"}],"language_list":["k","v"]})");
  runtime_->SetRegionInfo(first);
  EXPECT_EQ(runtime_->RegionInfos(), first->country_list);  // the array itself
  EXPECT_TRUE(runtime_->HasTranslateInfo());
  auto translations = runtime_->TranslateInfo();

  auto second = RecordJson::Parse<RegionArray>(R"({"country_list":[{"idd":44,"name":"UK"}],"language_list":[]})");
  runtime_->SetRegionInfo(second);
  EXPECT_EQ(runtime_->RegionInfos(), second->country_list);
  EXPECT_EQ(runtime_->TranslateInfo(), translations);  // an empty list keeps the old translations

  // With no country_list the regions from the second answer stay, while the new pair "a","1"
  // replaces the whole translation object.
  auto third = RecordJson::Parse<RegionArray>(R"({"language_list":["a","1"]})");
  runtime_->SetRegionInfo(third);
  EXPECT_EQ(runtime_->RegionInfos(), second->country_list);
  EXPECT_NE(runtime_->TranslateInfo(), translations);
  EXPECT_EQ(*runtime_->TranslateInfo()->Find("a"), "1");
}

TEST_F(RuntimeInfoTest, LoginStateFollowsResultsOnlyAfterInit) {
  Watch(false);
  on_login_.Invoke(Result(true));  // before the SDK has inited: not subscribed yet
  EXPECT_FALSE(runtime_->IsLogin());
  // Even a failed init subscribes, because logging in does not depend on the init answer's
  // success.
  on_inited_.Invoke(false);
  on_inited_.Invoke(true);  // a second init end does not subscribe twice
  EXPECT_EQ(on_login_.Count(), 1u);

  on_login_.Invoke(Result(false));
  EXPECT_FALSE(runtime_->IsLogin());
  on_login_.Invoke(Result(true));
  EXPECT_TRUE(runtime_->IsLogin());
  // A refused deletion leaves the account in place, so the login state must not change.
  on_delete_.Invoke(Result(false));
  EXPECT_TRUE(runtime_->IsLogin());
  on_delete_.Invoke(Result(true));
  EXPECT_FALSE(runtime_->IsLogin());
  on_login_.Invoke(Result(true));
  on_logout_.Invoke();
  EXPECT_FALSE(runtime_->IsLogin());
}

TEST_F(RuntimeInfoTest, AlreadyInitedSubscribesAtOnceAndDeadObjectsAreSkipped) {
  Watch(true);
  EXPECT_TRUE(on_inited_.empty());
  on_login_.Invoke(Result(true));
  EXPECT_TRUE(runtime_->IsLogin());
  // Drops the last owner while the handlers are still in the events, so the next call reaches a
  // handler whose object is gone.
  runtime_.reset();
  on_logout_.Invoke();  // the handler finds nothing and does nothing
  RuntimeInfo unowned;
  EXPECT_THROW(unowned.WatchInit(false, on_inited_, {}), std::logic_error);
}

}  // namespace
}  // namespace com::zarn::sdk
