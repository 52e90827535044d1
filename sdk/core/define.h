#pragma once
// The SDK's fixed names: Android classes, event names, resource names and log origins.

namespace com::zarn::sdk {

struct Define {
  static constexpr const char* GOOGLE_LOGIN_CLASS_NAME = "com.zarn.common.GoogleLogin";
  static constexpr const char* CLIENT_HELPER_CLASS_NAME = "com.zarn.common.ClientHelper";
  static constexpr const char* PERMISSTION_CLASS_NAME = "com.zarn.common.PermisstionUtil";
  static constexpr const char* EVENT_GOOGLE_LOGIN = "Google Login";
  static constexpr const char* CONFIG_ASSET_NAME = "ZarnSDK-Config";
  static constexpr const char* TEACE_MARK = "(android)";
  static constexpr const char* TRACE_DEFAULT_URL = "https://log.zarn.example/api/client_log";
  // The geolocation endpoint asked for the player's country after initialisation.
  static constexpr const char* LOCATION_DEFAULT_URL = "https://geo.zarn.example/location";
  // Default base address of the account service.
  static constexpr const char* WEB_DEFAULT_URL = "https://account.zarn.example/ums";

  // Log origins: every SDK log line starts with one of these.
  static constexpr const char* TAG_SDK = "ZarnSDK";
  static constexpr const char* TAG_USER = "ZarnSDK.User";
  static constexpr const char* TAG_WEB_SERVER = "ZarnSDK.WebServer";
  static constexpr const char* TAG_CACHE = "ZarnSDK.Cache";
  static constexpr const char* TAG_TRACE = "ZarnSDK.Trace";
  static constexpr const char* TAG_AD = "ZarnSDK.Ad";
  static constexpr const char* TAG_AD_UNIT = "ZarnSDK.Ad.AdUnit";
  static constexpr const char* TAG_PUSH = "ZarnSDK.Push";
  static constexpr const char* TAG_GUI = "ZarnSDK.GUI";
  static constexpr const char* TAG_PLAY_GAME = "ZarnSDK.PlayGame";
  static constexpr const char* TAG_CLIENT_HELPER = "ZarnSDK.ClientHelper";
  static constexpr const char* TAG_RUNTIME = "ZarnSDK.Runtime";
};

}  // namespace com::zarn::sdk
