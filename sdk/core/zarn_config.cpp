/*
 * Maps the configuration records to their JSON keys and finds the configuration the SDK runs with.
 * Each record type has one table, built on first use, which also drives ToString; a field marked
 * kSecretField is read like the others but left out of that text. Loading registers the record
 * type with the engine's data assets, reads the packaged asset and hands out a copy. Resolve puts
 * the scene's object before that copy and plain defaults after it, so its callers always get an
 * object.
 */
#include "sdk/core/zarn_config.h"

#include <exception>

#include "engine/assets/assets.h"
#include "engine/log.h"
#include "sdk/core/serialize_internal.h"

namespace com::zarn::sdk {

// The debug text prints these names, so a stored 2 shows as ShowCacheLogin. A number outside the
// enum gives null, which a caller must check before building a string from it.
const char* EnumName(NextOnRegisterFinish v) {
  switch (v) {
    case NextOnRegisterFinish::EnterGame: return "EnterGame";
    case NextOnRegisterFinish::ShowLogin: return "ShowLogin";
    case NextOnRegisterFinish::ShowCacheLogin: return "ShowCacheLogin";
  }
  return nullptr;
}

const FieldTable<ZarnConfig::AdjustConfig>& ZarnConfig::AdjustConfig::Fields() {
  static const FieldTable<AdjustConfig> t = [] {
    FieldTable<AdjustConfig> f("AdjustConfig");
    // The string is both the JSON key and the label in the debug text, so changing it stops
    // existing assets from filling the field. Registration order is print order.
    f.Field("AppToken", &AdjustConfig::AppToken)
        .Field("DeepLink", &AdjustConfig::DeepLink)
        .Field("SecretId", &AdjustConfig::SecretId, kSecretField)
        .Field("Info1", &AdjustConfig::Info1, kSecretField)
        .Field("Info2", &AdjustConfig::Info2, kSecretField)
        .Field("Info3", &AdjustConfig::Info3, kSecretField)
        .Field("Info4", &AdjustConfig::Info4, kSecretField);
    return f;
  }();
  return t;
}

const FieldTable<ZarnConfig::AppsFlyerConfig>& ZarnConfig::AppsFlyerConfig::Fields() {
  static const FieldTable<AppsFlyerConfig> t = [] {
    FieldTable<AppsFlyerConfig> f("AppsFlyerConfig");
    f.Field("dev_key", &AppsFlyerConfig::dev_key, kSecretField).Field("app_id", &AppsFlyerConfig::app_id);
    return f;
  }();
  return t;
}

const FieldTable<ZarnConfig::AdConfig>& ZarnConfig::AdConfig::Fields() {
  static const FieldTable<AdConfig> t = [] {
    FieldTable<AdConfig> f("AdConfig");
    f.Field("RewardUnitId", &AdConfig::RewardUnitId)
        .Field("InsertUnitId", &AdConfig::InsertUnitId)
        .Field("BannerUnitId", &AdConfig::BannerUnitId);
    return f;
  }();
  return t;
}

const FieldTable<ZarnConfig>& ZarnConfig::Fields() {
  static const FieldTable<ZarnConfig> t = [] {
    FieldTable<ZarnConfig> f("ZarnConfig");
    // The nested records print through their own tables, so their secret fields stay hidden here
    // too.
    f.Field("VerboseLog", &ZarnConfig::VerboseLog, kSecretField)
        .Field("AppId", &ZarnConfig::AppId)
        .Field("WebUrl", &ZarnConfig::WebUrl)
        .Field("Timeout", &ZarnConfig::Timeout)
        .Field("ThirdForceLogin", &ZarnConfig::ThirdForceLogin)
        .Field("GooleClientId", &ZarnConfig::GooleClientId, kSecretField)
        .Field("UseSystemIdentifier", &ZarnConfig::UseSystemIdentifier)
        .Field("NextOnRegistDone", &ZarnConfig::NextOnRegistDone)
        .Field("TracerReportUrl", &ZarnConfig::TracerReportUrl)
        .Field("AdjustAndroid", &ZarnConfig::AdjustAndroid)
        .Field("AdjustiOS", &ZarnConfig::AdjustiOS)
        .Field("AppsFlyerAndroid", &ZarnConfig::AppsFlyerAndroid)
        .Field("AppsFlyeriOS", &ZarnConfig::AppsFlyeriOS)
        .Field("MaxSdkKey", &ZarnConfig::MaxSdkKey, kSecretField)
        .Field("AdAndroid", &ZarnConfig::AdAndroid)
        .Field("AdiOS", &ZarnConfig::AdiOS)
        .Field("RequestSKAdNetwork", &ZarnConfig::RequestSKAdNetwork)
        .Field("PushIconName", &ZarnConfig::PushIconName)
        .Field("UseFirebasePush", &ZarnConfig::UseFirebasePush)
        .Field("UseJPush", &ZarnConfig::UseJPush)
        .Field("DelayMultilingual", &ZarnConfig::DelayMultilingual)
        .Field("LocationUrl", &ZarnConfig::LocationUrl);
    return f;
  }();
  return t;
}

void ZarnConfig::RegisterAssetType() {
  static const bool registered = [] {
    // The name must equal the "type" in the asset file; the reader gets only the "data" part.
    engine::DataAssetTypes::Register<ZarnConfig>(
        "ZarnConfig", [](const nlohmann::json& data) { return RecordJson::FromValue<ZarnConfig>(data); });
    return true;
  }();
  (void)registered;
}

// Registration comes first because the asset's record can only be built once its type is known.
std::shared_ptr<ZarnConfig> ZarnConfig::LoadPackaged() {
  RegisterAssetType();
  std::shared_ptr<ZarnConfig> record;
  // This text stands when the load gives no asset; the steps below replace it with a closer
  // reason.
  std::string problem = "missing";
  try {
    auto asset = engine::Resources::Load<engine::DataAsset>(Define::CONFIG_ASSET_NAME);
    if (auto a = asset.Get()) {
      record = a->record<ZarnConfig>();
      if (!record) problem = "not a ZarnConfig record (type \"" + a->type() + "\")";
    }
  } catch (const std::exception& e) {
    problem = std::string("unreadable: ") + e.what();
  }
  if (!record) {
    engine::Log::Error(std::string("ZarnSDK.GetConfig error: configuration \"") + Define::CONFIG_ASSET_NAME + "\" is " + problem);
    return nullptr;
  }
  // Callers may change what they get, as Initialize does with WebUrl; the copy keeps such changes
  // out of the asset.
  return std::make_shared<ZarnConfig>(*record);
}

// The scene's object is returned itself, not copied, so later changes to the result show in the
// scene's configuration.
std::shared_ptr<ZarnConfig> ZarnConfig::Resolve(const std::shared_ptr<ZarnConfig>& p_scene_config) {
  if (p_scene_config) return p_scene_config;
  if (auto packaged = LoadPackaged()) return packaged;
  return std::make_shared<ZarnConfig>();
}

}  // namespace com::zarn::sdk
