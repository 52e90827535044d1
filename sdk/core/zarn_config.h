#pragma once
// The SDK's configuration: the packaged data asset "ZarnSDK-Config" (record type "ZarnConfig"),
// unless the scene provides one.
#include <cstdint>
#include <memory>
#include <string>

#include "sdk/core/define.h"
#include "sdk/core/serialize_base.h"

namespace com::zarn::sdk {

// What the interface does after a successful registration.
enum class NextOnRegisterFinish : int32_t { EnterGame = 0, ShowLogin = 1, ShowCacheLogin = 2 };
const char* EnumName(NextOnRegisterFinish v);

class ZarnConfig {
 public:
  static constexpr const char* Version = "2.6";

  class AdjustConfig {
   public:
    std::string AppToken;
    std::string DeepLink;
    // The attribution service's app-secret numbers (never printed).
    int64_t SecretId = 0;
    int64_t Info1 = 0;
    int64_t Info2 = 0;
    int64_t Info3 = 0;
    int64_t Info4 = 0;
    // All five app-secret numbers are greater than 0.
    bool HasAppSecret() const { return SecretId > 0 && Info1 > 0 && Info2 > 0 && Info3 > 0 && Info4 > 0; }

    static const FieldTable<AdjustConfig>& Fields();
    std::string ToString() const { return Fields().DebugText(*this); }
  };

  class AppsFlyerConfig {
   public:
    std::string dev_key;  // never printed
    std::string app_id;
    bool isValid() const { return !dev_key.empty(); }

    static const FieldTable<AppsFlyerConfig>& Fields();
    std::string ToString() const { return Fields().DebugText(*this); }
  };

  class AdConfig {
   public:
    std::string RewardUnitId;
    std::string InsertUnitId;
    std::string BannerUnitId;
    bool HasRewardAd() const { return !RewardUnitId.empty(); }
    bool HasInsertAd() const { return !InsertUnitId.empty(); }
    bool HasBannerAd() const { return !BannerUnitId.empty(); }

    static const FieldTable<AdConfig>& Fields();
    std::string ToString() const { return Fields().DebugText(*this); }
  };

  bool VerboseLog = false;  // never printed
  std::string AppId;
  std::string WebUrl = Define::WEB_DEFAULT_URL;
  int32_t Timeout = 20;
  bool ThirdForceLogin = true;
  std::string GooleClientId;  // never printed
  bool UseSystemIdentifier = false;
  NextOnRegisterFinish NextOnRegistDone = NextOnRegisterFinish::EnterGame;
  std::string TracerReportUrl = Define::TRACE_DEFAULT_URL;
  AdjustConfig AdjustAndroid;
  AdjustConfig AdjustiOS;
  AppsFlyerConfig AppsFlyerAndroid;
  AppsFlyerConfig AppsFlyeriOS;
  std::string MaxSdkKey;  // never printed
  AdConfig AdAndroid;
  AdConfig AdiOS;
  bool RequestSKAdNetwork = false;
  std::string PushIconName = "zarnpush_default";
  bool UseFirebasePush = false;
  bool UseJPush = true;
  bool DelayMultilingual = true;
  std::string LocationUrl = Define::LOCATION_DEFAULT_URL;

  static const FieldTable<ZarnConfig>& Fields();
  // "[ZarnConfig:AppId=..., ...]" without the secret fields.
  std::string ToString() const { return Fields().DebugText(*this); }

  // Registers the data-asset record type "ZarnConfig" (idempotent).
  static void RegisterAssetType();
  // A fresh copy of the packaged configuration, or null (with an error line) when it is
  // missing or unreadable.
  static std::shared_ptr<ZarnConfig> LoadPackaged();
  // The scene's configuration when there is one, else the packaged one, else the defaults
  // (after the error line).
  static std::shared_ptr<ZarnConfig> Resolve(const std::shared_ptr<ZarnConfig>& p_scene_config);
};

}  // namespace com::zarn::sdk
