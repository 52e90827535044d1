#pragma once
// com.zarn.common.ClientHelper: the device id kept by the plug-in, the device's language and
// region, and the deep link that launched the app.
//
// The id lives in the plug-in's own small store, "zarn_common.json" in the engine's writable
// data folder (not the engine's preference store): the first GetUID keeps its candidate, every
// later one returns the kept id, across restarts, until the app data is cleared.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace engine::android {
class JavaRegistry;
}

namespace com::zarn::common {

class ClientHelper {
 public:
  static constexpr const char* kClassName = "com.zarn.common.ClientHelper";
  static constexpr const char* kStoreFileName = "zarn_common.json";

  // Java: GetUID(String) -> String. The kept id; the first time the candidate, kept. An empty
  // or null candidate is returned as "" and not kept. A store that cannot be read or written
  // throws java.io.IOException.
  std::string GetUID(const std::optional<std::string>& candidate);
  // Java: getLanguage() -> String, getRegionCode() -> String, GetDeepLink() -> String.
  std::string getLanguage() const;
  std::string getRegionCode() const;
  std::string GetDeepLink() const;

  // The device as the stand-in reports it: language "en", region "US", no deep link.
  void SetLanguage(std::string language);
  void SetRegionCode(std::string region);
  void SetDeepLink(std::string link);

  // The store's path for the current engine settings.
  static std::filesystem::path StorePath();

  static void Register(engine::android::JavaRegistry& registry, std::shared_ptr<ClientHelper> self);

 private:
  mutable std::mutex mutex_;
  std::string language_ = "en";
  std::string region_ = "US";
  std::string deep_link_;
};

}  // namespace com::zarn::common
