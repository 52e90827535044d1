#pragma once
// The encrypted preference store: every key is stored as the lower-case hex MD5 of its UTF-8
// bytes, every value as the Base64 of its text under AES-256-CBC with zero padding.
//
// The key and vector are settings with the defaults below (stored entries depend on them);
// `Configure` takes others from the build settings "PrefsKey" (32 bytes) and "PrefsIV" (Base64 of
// 16 bytes). A fixed vector and no MAC: this hides values, it does not protect them.
#include <cstdint>
#include <string>

class PlayerPrefsEncrypt {
 public:
  PlayerPrefsEncrypt() = delete;

  static constexpr const char* kDefaultKey = "Yk3pQw8RtZ1mXv6NcB2sLh7GdJ4fUe9a";
  static constexpr const char* kDefaultIV = "kT7qN2xW+bL5cV0hR8sJ1g==";

  // Reads "PrefsKey" and "PrefsIV" from the build settings where present; a value of the wrong
  // size is refused with an error line (that never shows it) and the previous one stays. False
  // when anything was refused.
  static bool Configure();
  // Back to the defaults.
  static void ResetKeys();

  // Setters throw engine::PlayerPrefsException when the store refuses the write.
  static void SetInt(const std::string& key, int32_t val);
  static void SetUInt(const std::string& key, uint32_t val);
  static void SetLong(const std::string& key, int64_t val);
  static void SetULong(const std::string& key, uint64_t val);
  static void SetFloat(const std::string& key, float val);
  static void SetBool(const std::string& key, bool val);
  static void SetString(const std::string& key, const std::string& val);

  // The stored text, or `defaultValue` (not decrypted) when the stored text equals it, the key
  // absent included. Throws std::runtime_error for a stored value that is not Base64 of whole
  // blocks.
  static std::string GetString(const std::string& key, const std::string& defaultValue = "");
  // A text that does not parse gives the default.
  static int32_t GetInt(const std::string& key, int32_t defaultValue = 0);
  static uint32_t GetUInt(const std::string& key, uint32_t defaultValue = 0);
  static int64_t GetLong(const std::string& key, int64_t defaultValue = 0);
  static uint64_t GetULong(const std::string& key, uint64_t defaultValue = 0);
  static float GetFloat(const std::string& key, float defaultValue = 0);
  static bool GetBool(const std::string& key, bool defaultValue = false);

  static bool HasKey(const std::string& key);
  static void DeleteKey(const std::string& key);
  // Deletes every entry of the whole store, not only the encrypted ones.
  static void DeleteAll();
  static void Save();

 private:
  friend class PlayerPrefsEncryptProbe;
  static std::string GetHash(const std::string& key);
  static std::string Encrypt(const std::string& rawString);
  static std::string Decrypt(const std::string& encString);
};
