#pragma once
// The persistent key-value preference store: string, int and float entries in one SQLite file
// under the writable data folder. Writes are batched and committed on Save, on pause and quit,
// and at the end of any frame that changed something, so a crash loses at most that frame.
#include <cstdint>
#include <filesystem>
#include <string>

namespace engine {

class PlayerPrefs {
 public:
  static void SetString(const std::string& key, const std::string& value);
  static std::string GetString(const std::string& key, const std::string& defaultValue = "");
  static void SetInt(const std::string& key, int32_t value);
  static int32_t GetInt(const std::string& key, int32_t defaultValue = 0);
  static void SetFloat(const std::string& key, float value);
  static float GetFloat(const std::string& key, float defaultValue = 0.0f);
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
