#pragma once
// The persistent key-value preference store: string, int and float entries in one SQLite file
// under the writable data folder. Writes are batched and committed on Save, on pause and quit,
// and at the end of any frame that changed something, so a crash loses at most that frame.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace engine {

// A write the store refused (an entry over its limit, or the store over its quota).
class PlayerPrefsException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PlayerPrefs {
 public:
  static void SetString(const std::string& key, const std::string& value);
  static std::string GetString(const std::string& key, const std::string& defaultValue = "");
  static void SetInt(const std::string& key, int32_t value);
  static int32_t GetInt(const std::string& key, int32_t defaultValue = 0);
  static void SetFloat(const std::string& key, float value);
  static float GetFloat(const std::string& key, float defaultValue = 0.0f);
  // The setters above log a refused write; these report it as false instead (nothing stored).
  // A write is refused when the entry is over the store's limit, or when it would take the store
  // over `AppSettings::prefsQuotaBytes` (keys plus values: string bytes, 4 for numbers).
  static bool TrySetString(const std::string& key, const std::string& value);
  static bool TrySetInt(const std::string& key, int32_t value);
  static bool TrySetFloat(const std::string& key, float value);
  static bool HasKey(const std::string& key);
  static void DeleteKey(const std::string& key);
  static void DeleteAll();
  // Commits pending writes now.
  static void Save();
  // Closes the store (committing first); the next call reopens it. Tests use it to reopen.
  static void Close();

  // The store's file name in the engine's writable data folder, and its full path for the
  // current engine settings.
  static constexpr const char* kFileName = "playerprefs.db";
  static std::filesystem::path FilePath();
};

}  // namespace engine
