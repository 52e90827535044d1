/*
 * Applies client details, server answers and account events to one shared state object. WatchInit
 * stores the account hook and leads to OnInit, at once or through the init event; OnInit runs that
 * hook, which can call SubscribeAccount so that later account events switch the login flag. The
 * object must be owned by a shared_ptr before it subscribes, since the handlers keep only weak
 * references.
 */
#include "sdk/core/runtime_info.h"

#include <stdexcept>

#include "engine/log.h"
#include "sdk/core/define.h"
#include "sdk/core/serialize_internal.h"

namespace com::zarn::sdk {

RuntimeInfo::RuntimeInfo() : region_infos_(std::make_shared<std::vector<std::shared_ptr<RegionInfo>>>()) {}

std::weak_ptr<RuntimeInfo> RuntimeInfo::SharedSelf() {
  auto weak = weak_from_this();
  // The weak pointer is expired when no shared_ptr owns the object. Handlers holding it would
  // silently do nothing, so this throws instead.
  if (weak.expired()) throw std::logic_error("RuntimeInfo must be owned by a shared_ptr before it subscribes");
  return weak;
}

void RuntimeInfo::SetClientInfo(std::string p_device_id, std::string p_language, std::string p_region_code) {
  device_id = std::move(p_device_id);
  language = std::move(p_language);
  region_code = std::move(p_region_code);
  // Reads the members, because the parameters have been moved from by now.
  engine::Log::Info(std::string(Define::TAG_RUNTIME) + ": language = " + language + ", region = " + region_code + ", id = zarn" + device_id);
}

void RuntimeInfo::SetRegionInfo(const std::shared_ptr<RegionArray>& p_region) {
  if (!p_region) return;
  if (p_region->language_list && !p_region->language_list->empty()) {
    translate_info_ = p_region->GetTranslateMap();
    // The flag follows the built map, not the list: a non-empty language list that yields an empty
    // map turns it off.
    has_translate_info_ = translate_info_->Count() > 0;
  }
  if (p_region->country_list && !p_region->country_list->empty()) region_infos_ = p_region->country_list;
}

void RuntimeInfo::SetLocaltion(std::shared_ptr<LocationInfo> p_location) { location_ = std::move(p_location); }

void RuntimeInfo::OnInit(bool /*succ*/) {
  if (user_subscribed_ || !subscribe_user_) return;
  // Set before the call, so an OnInit raised from inside the hook does not subscribe again. The
  // init result is ignored, so a failed init subscribes too.
  user_subscribed_ = true;
  subscribe_user_(*this);
}

void RuntimeInfo::OnLoginResult(const std::shared_ptr<ResultInfo>& p_info) {
  // A failed login leaves the flag as it was, so a player already logged in stays logged in.
  if (p_info && p_info->success) is_login_ = true;
}

void RuntimeInfo::OnLogoutResult() { is_login_ = false; }

void RuntimeInfo::OnDeleteResult(const std::shared_ptr<ResultInfo>& p_info) {
  if (p_info && p_info->success) is_login_ = false;
}

const FieldTable<RuntimeInfo>& RuntimeInfo::Fields() {
  static const FieldTable<RuntimeInfo> t = [] {
    FieldTable<RuntimeInfo> f("RuntimeInfo");
    f.Computed("UseGUI", [](const RuntimeInfo& r) { return r.use_gui_; })
        .Field("language", &RuntimeInfo::language, kMemoryOnlyField)
        .Field("region_code", &RuntimeInfo::region_code, kMemoryOnlyField)
        .Field("device_id", &RuntimeInfo::device_id, kMemoryOnlyField)
        .Computed("RegionInfos", [](const RuntimeInfo& r) { return r.region_infos_; })
        .Computed("TranslateInfo", [](const RuntimeInfo& r) { return r.translate_info_; })
        .Computed("HasTranslateInfo", [](const RuntimeInfo& r) { return r.has_translate_info_; })
        .Computed("IsLogin", [](const RuntimeInfo& r) { return r.is_login_; })
        .Computed("location", [](const RuntimeInfo& r) { return r.location_; });
    return f;
  }();
  return t;
}

std::string RuntimeInfo::ToString() const { return Fields().DebugText(*this); }

}  // namespace com::zarn::sdk
