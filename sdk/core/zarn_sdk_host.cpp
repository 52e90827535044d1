/*
 * Brings the SDK up in a single call: it takes the live component or creates one, writes the
 * overrides into it, hooks two logging handlers and initialises last.
 */
#include "sdk/core/zarn_sdk_host.h"

#include <fmt/format.h>

#include "base/bool_text.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "sdk/core/runtime_info.h"
#include "sdk/core/zarn_config.h"

namespace com::zarn::sdk {

engine::Ref<ZarnSDK> StartZarnSDK(const std::string& p_weburl, const std::string& p_location_url, const std::string& p_app_id,
                                  const std::string& p_report_url) {
  auto sdk = ZarnSDK::Instance();
  if (!sdk.alive()) {
    auto obj = engine::SceneObject::Create(ZarnSDK::TAG);
    sdk = obj->AddComponent<ZarnSDK>();
  }
  if (!p_location_url.empty()) sdk->_location_url = p_location_url;
  if (!p_app_id.empty()) sdk->GetConfig()->AppId = p_app_id;
  // Subscribed before Initialize because OnInited can fire inside that call, as it does when the
  // service address is empty.
  ZarnSDK::OnInited += [](bool succ) {
    auto regions = ZarnSDK::Runtime()->RegionInfos();
    // The region list can be null here and is then logged as 0.
    engine::Log::Info(fmt::format("{0}.Host: init result succ = {1}, regions = {2}, region = {3}", ZarnSDK::TAG, base::BoolText(succ),
                                  regions ? regions->size() : 0, ZarnSDK::Runtime()->region_code));
  };
  ZarnSDK::OnServerDataInited += [] { engine::Log::Info(std::string(ZarnSDK::TAG) + ".Host: server data applied."); };
  ZarnSDK::Initialize(p_weburl, p_report_url);
  return sdk;
}

}  // namespace com::zarn::sdk
