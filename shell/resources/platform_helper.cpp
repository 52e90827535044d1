/*
 * Asks the engine for the two values known only at run time: the device identifier and a build
 * setting.
 */
#include "shell/resources/platform_helper.h"

#include "engine/engine.h"

std::string PlatformHelper::GetUUID() { return engine::SystemInfo::deviceUniqueIdentifier(); }

std::string PlatformHelper::IOS_APPID() {
  const auto& settings = engine::Engine::Get().settings().buildSettings;
  auto it = settings.find(kIosAppIdSetting);
  return it == settings.end() ? std::string() : it->second;
}
