#pragma once
// The SDK-wide objects that the records, the cache and the checks reach: the clocks, the
// runtime state and the live SDK's configuration. The SDK entry installs its configuration
// source when it wakes; until then there is no configuration and verbose logging is off.
//
// Use this only below zarn_sdk.h (the parts that zarn_sdk.h itself includes). Everything above
// it uses ZarnSDK::Time/Runtime/Config/IsVerboseLog, which forward here, so both doors read one
// state; ZarnSDK::Config gives a default configuration where this one gives null.
#include <functional>
#include <memory>

namespace com::zarn::sdk {

class TimeHelper;
class RuntimeInfo;
class ZarnConfig;

class SdkContext {
 public:
  // Created on first access and kept for the process.
  static std::shared_ptr<TimeHelper> Time();
  static std::shared_ptr<RuntimeInfo> Runtime();

  // The live SDK's configuration, or null while no SDK object exists.
  static void SetConfigSource(std::function<std::shared_ptr<ZarnConfig>()> source);
  static std::shared_ptr<ZarnConfig> Config();
  // The SDK object exists and its configuration has VerboseLog on.
  static bool IsVerboseLog();

  // Drops every object and the configuration source (a fresh process, for tests).
  static void Reset();
};

}  // namespace com::zarn::sdk
