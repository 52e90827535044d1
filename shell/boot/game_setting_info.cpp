#include "shell/boot/game_setting_info.h"

#include <stdexcept>

#include "engine/assets/templates.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace {

template <class T>
void Read(const nlohmann::json& data, const char* name, T& out) {
  if (auto it = data.find(name); it != data.end() && !it->is_null()) out = it->get<T>();
}

GameSettingInfo::EPackType PackTypeOf(const nlohmann::json& data) {
  int32_t v = 0;
  // Whole numbers only: a conversion would wrap 2^32 + 1 to 1 (or leave 1e300 undefined).
  if (auto it = data.find("PackType"); it != data.end() && !it->is_null()) v = engine::ReadInteger<int32_t>(*it);
  if (v < 0 || v > 2) throw std::runtime_error("PackType " + std::to_string(v) + " is not a pack type");
  return static_cast<GameSettingInfo::EPackType>(v);
}

}  // namespace

GameSettingInfo::GameSettingInfo(const std::string& type, const nlohmann::json& data)
    : DataAsset(type, data, nullptr, typeid(GameSettingInfo)) {
  Read(data, "ZarnSDK_AppId", ZarnSDK_AppId);
  Read(data, "FileServerUrl", FileServerUrl);
  Read(data, "ZarnSDK_WebUrl", ZarnSDK_WebUrl);
  Read(data, "GooglePlayUrl", GooglePlayUrl);
  Read(data, "AppleShopUrl", AppleShopUrl);
  Read(data, "PrivacyPolicyUrl", PrivacyPolicyUrl);
  Read(data, "TermsOfConditionsUrl", TermsOfConditionsUrl);
  PackType = PackTypeOf(data);
  Read(data, "SearchUidUrl", SearchUidUrl);
  Read(data, "SocialUrl", SocialUrl);
}

GreltSetting::GreltSetting(const std::string& type, const nlohmann::json& data)
    : DataAsset(type, data, nullptr, typeid(GreltSetting)) {
  Read(data, "FileServerUrl", FileServerUrl);
  Read(data, "ZarnSDK_WebUrl", ZarnSDK_WebUrl);
  Read(data, "VerboseLog", VerboseLog);
  Read(data, "KeystorePath", KeystorePath);
  Read(data, "OutputFolder", OutputFolder);
  PackType = PackTypeOf(data);
  Read(data, "ScriptingDefineSymbols", ScriptingDefineSymbols);
}

void GameSettingInfo::RegisterTypes() {
  static const bool registered = [] {
    engine::DataAssetTypes::RegisterAsset<GameSettingInfo>(
        kTypeName, [](const std::string& t, const nlohmann::json& j) { return std::make_shared<GameSettingInfo>(t, j); });
    engine::DataAssetTypes::RegisterAsset<GreltSetting>(
        GreltSetting::kTypeName, [](const std::string& t, const nlohmann::json& j) { return std::make_shared<GreltSetting>(t, j); });
    return true;
  }();
  (void)registered;
}

engine::Ref<GameSettingInfo> GameSettingInfo::Ins() {
  if (ins_.alive()) return ins_;
  RegisterTypes();
  try {
    auto loaded = engine::Resources::Load<GameSettingInfo>(kResourceName).Get();
    if (!loaded) return {};
    auto copy = std::make_shared<GameSettingInfo>(*loaded);
    engine::Engine::Get().Keep(copy);
    ins_ = copy;
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("GameSettingInfo: the resource is unreadable: ") + e.what());
    return {};
  }
  return ins_;
}
