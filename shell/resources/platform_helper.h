#pragma once
// Fixed facts of this Android build.
#include <cstdint>
#include <string>

class PlatformHelper {
 public:
  PlatformHelper() = delete;

  // Notch and bottom-margin heights that this build does not report.
  static constexpr float FringeHeight = -55.0f;
  static constexpr float BottomHeight = 30.0f;
  // The build setting holding the application's identifier in the other platform's store.
  static constexpr const char* kIosAppIdSetting = "IOS_APPID";

  static uint16_t GetAppVersionCode() { return 2; }
  static std::string GetAppVersionName() { return "1.0.3"; }
  static int GetPlatformID() { return 1; }
  static bool IsFringe() { return false; }
  static float GetFringeHeight() { return 0; }
  static float GetBottomHeight() { return 0; }
  // The device's unique identifier as the engine reports it.
  static std::string GetUUID();
  static bool IsEditor() { return false; }
  static bool IsAndroid() { return true; }
  static bool IsIOS() { return false; }
  // Also the name of the manifest bundle.
  static std::string GetName() { return "Android"; }
  // From the build settings; empty when not set.
  static std::string IOS_APPID();
};
