#pragma once
// The game's runtime settings (the packaged data asset "GameSettingInfo") and the packaging
// tool's settings. Every address and id is a value of the asset, set per build.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/assets/assets.h"
#include "engine/object.h"

class GameSettingInfo : public engine::DataAsset {
 public:
  enum class EPackType : int32_t { OfficialShop = 0, OnlineTest = 1, InternalTest = 2 };

  static constexpr const char* kTypeName = "GameSettingInfo";
  static constexpr const char* kResourceName = "GameSettingInfo";

  GameSettingInfo(const std::string& type, const nlohmann::json& data);

  std::string ZarnSDK_AppId;
  std::string FileServerUrl;
  std::string ZarnSDK_WebUrl;
  std::string GooglePlayUrl;
  std::string AppleShopUrl;
  std::string PrivacyPolicyUrl;
  std::string TermsOfConditionsUrl;
  EPackType PackType = EPackType::OfficialShop;
  std::string SearchUidUrl;
  std::string SocialUrl;

  // The kept copy of the packaged asset, loaded again once destroyed; null when the resource is
  // missing (or unreadable, after an error line).
  static engine::Ref<GameSettingInfo> Ins();
  std::string GetShopUrl() const { return GooglePlayUrl; }

  // Registers both settings types (Ins does it for its own).
  static void RegisterTypes();

 private:
  static inline engine::Ref<GameSettingInfo> ins_;
};

// The packaging tool's settings; the client never reads them.
class GreltSetting : public engine::DataAsset {
 public:
  static constexpr const char* kTypeName = "GreltSetting";
  GreltSetting(const std::string& type, const nlohmann::json& data);

  std::string FileServerUrl;
  std::string ZarnSDK_WebUrl;
  bool VerboseLog = false;
  std::string KeystorePath;   // used by the packaging tool only
  std::string OutputFolder;   // used by the packaging tool only
  GameSettingInfo::EPackType PackType = GameSettingInfo::EPackType::OfficialShop;
  std::vector<std::string> ScriptingDefineSymbols;
};
