#pragma once
// One call for a host program: the SDK object, initialised against an account service.
#include <string>

#include "engine/object.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

// Creates the persistent "ZarnSDK" object (packaged configuration, or the defaults), sets the
// geolocation address and the app id when given, logs the init result when it arrives and
// initialises against `p_weburl` (the service's base address, e.g. "http://127.0.0.1:8080/ums"),
// with the log service at `p_report_url` when given. An SDK object that already lives is reused.
engine::Ref<ZarnSDK> StartZarnSDK(const std::string& p_weburl, const std::string& p_location_url = "", const std::string& p_app_id = "",
                                  const std::string& p_report_url = "");

}  // namespace com::zarn::sdk
