/*
 * Builds the two settings assets from JSON and keeps one runtime copy of the game's settings. The
 * constructors fill their fields by name through Read, where an absent or null value leaves the
 * member's default and a value of the wrong type throws. The asset types must be registered before
 * a load can make them, so Ins does that first, then copies the loaded asset and gives the copy to
 * the engine. An exception during the load ends as an error line and a null result.
 */
#include "shell/boot/game_setting_info.h"

#include <stdexcept>
#include <type_traits>

#include "engine/assets/templates.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace {

template <class T>
void Read(const nlohmann::json& data, const char* name, T& out) {
  auto it = data.find(name);
  if (it == data.end() || it->is_null()) return;
  // Integers take whole numbers in range only: a plain conversion would wrap 2^32 + 1 to 1 (and
  // leave 1e300 undefined).
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) out = engine::ReadInteger<T>(*it);
  else out = it->get<T>();
}

GameSettingInfo::EPackType PackTypeOf(const nlohmann::json& data) {
  int32_t v = 0;
  Read(data, "PackType", v);
  // An absent or null value leaves v at 0, OfficialShop. The cast below would take any number, so
  // this range has to grow with the enum.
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
  // The static local runs the registration once, however often and from whichever thread this is
  // called.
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
    // Copied so that destroying the kept settings leaves the loaded asset alone.
    auto copy = std::make_shared<GameSettingInfo>(*loaded);
    engine::Engine::Get().Keep(copy);
    ins_ = copy;
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("GameSettingInfo: the resource is unreadable: ") + e.what());
    return {};
  }
  return ins_;
}
