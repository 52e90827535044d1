#pragma once
// Arrays and 3-vectors in the plain preference store: one delimited text per key, "|" between
// numbers and bools, a caller's separator (line feed by default) between strings.
#include <string>
#include <vector>

#include "engine/math.h"

class PlayerPrefsArray {
 public:
  PlayerPrefsArray() = delete;

  // False for an empty array (nothing stored) or when the store refuses the write.
  static bool SetIntArray(const std::string& key, const std::vector<int32_t>& intArray);
  static bool SetFloatArray(const std::string& key, const std::vector<float>& floatArray);
  static bool SetBoolArray(const std::string& key, const std::vector<bool>& boolArray);
  static bool SetVector3(const std::string& key, engine::Vector3 vector);
  static bool SetStringArray(const std::string& key, char separator, const std::vector<std::string>& stringArray);
  static bool SetStringArray(const std::string& key, const std::vector<std::string>& stringArray) {
    return SetStringArray(key, '\n', stringArray);
  }

  // Empty when absent; an element that does not convert (an empty part among them) throws
  // std::invalid_argument.
  static std::vector<int32_t> GetIntArray(const std::string& key);
  static std::vector<float> GetFloatArray(const std::string& key);
  static std::vector<bool> GetBoolArray(const std::string& key);
  // The stored array when the key exists, else `defaultSize` copies of `defaultValue`.
  static std::vector<int32_t> GetIntArray(const std::string& key, int32_t defaultValue, int defaultSize);
  static std::vector<float> GetFloatArray(const std::string& key, float defaultValue, int defaultSize);
  static std::vector<bool> GetBoolArray(const std::string& key, bool defaultValue, int defaultSize);
  // The zero vector when fewer than 3 floats are stored.
  static engine::Vector3 GetVector3(const std::string& key);

  static std::vector<std::string> GetStringArray(const std::string& key, char separator);
  static std::vector<std::string> GetStringArray(const std::string& key) { return GetStringArray(key, '\n'); }
  static std::vector<std::string> GetStringArray(const std::string& key, char separator, const std::string& defaultValue,
                                                 int defaultSize);
  static std::vector<std::string> GetStringArray(const std::string& key, const std::string& defaultValue, int defaultSize) {
    return GetStringArray(key, '\n', defaultValue, defaultSize);
  }
};
