#pragma once
// Device facts (id, language, region) through the publisher's plug-in, and the input checks that
// the account client and the account interface apply to addresses, passwords and phone numbers.
#include <string>
#include <string_view>
#include <vector>

#include "platform/android/android_java.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

class ClientHelper {
 public:
  static constexpr const char* TAG = "ZarnSDK.ClientHelper";
  // The address rule, with the runtime's \w (letters, marks, decimal digits, connectors).
  // Accepts what ^([0-9a-zA-Z]([-.\w]*[0-9a-zA-Z])+@...) accepts, without its exponential
  // backtracking.
  static constexpr const char* EMAIL_PATTERN =
      R"(^([0-9a-zA-Z][-.\p{L}\p{Mn}\p{Nd}\p{Pc}]*[0-9a-zA-Z]@([0-9a-zA-Z][-\p{L}\p{Mn}\p{Nd}\p{Pc}]*[0-9a-zA-Z]\.)+[a-zA-Z]{2,9})$)";

  // Forgets the device id computed so far (a fresh process).
  static void ResetDeviceId();

  // The device id, computed once per process (the plug-in keeps it across restarts).
  static std::string GetDeviceId();
  // The device language code; "en" when the plug-in call fails.
  static std::string GetLanguage();
  // The device's two-letter region, upper-cased; "CN" when the plug-in has none.
  static std::string GetRegionCode();

  static bool IsEmail(std::string_view s);
  // 8 to 16 characters with an ASCII digit, lower-case and upper-case letter (per line).
  static bool IsPassword(std::string_view s);
  // "<dialling code>-<number>", checked against the region's pattern when it has one.
  static bool IsPhoneNo(std::string_view p_phone);
  // The same against an explicit region list.
  static bool IsPhoneNo(std::string_view p_phone, const RegionList& p_regions);
  // A number without a fractional part.
  static bool IsMatchNum(std::string_view s);
  static std::string CheckValid(const std::string& p_var, const std::string& p_default) { return p_var.empty() ? p_default : p_var; }

  // A Java String[] with the same texts, for passing lists to Java calls.
  static engine::android::AndroidJavaObject GetArrayFromCS(const std::vector<std::string>& p_values);

  // Deletes a file; never fails (detail lines with verbose logging on).
  static void SafeDeleteFile(const std::string& p_file_path);
  static bool GetSKAdNetworkEnabled() { return true; }
  static void PopRequestSKAdNetwork() {}
};

}  // namespace com::zarn::sdk
