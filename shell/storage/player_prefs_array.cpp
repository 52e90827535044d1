/*
 * Stores arrays in the plain preference store as one delimited text per key and reads them back.
 * Setters turn each element into text and go through SetJoined; number and bool getters go through
 * GetSplit, which cuts the text and parses every part, while string getters use the cut parts as
 * they are. The getters with a default check for the key first, so the default stands in only for
 * an absent key, not for a malformed entry.
 */
#include "shell/storage/player_prefs_array.h"

#include <stdexcept>

#include "base/bool_text.h"
#include "engine/prefs/player_prefs.h"
#include "shell/storage/prefs_text.h"

namespace {

// Returns one part more than there are separators, so the result is not empty even for an empty
// text. "1||2" gives "1", "" and "2", and a trailing separator gives a last empty part.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    if (at == std::string::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// Returns before touching the store when there are no items, so an earlier entry under the key
// survives. Items are joined unescaped: a string item must not contain the separator, or it reads
// back as several.
template <class T, class Text>
bool SetJoined(const std::string& key, const std::vector<T>& items, char sep, Text text) {
  if (items.empty()) return false;
  std::string joined;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) joined += sep;
    joined += text(items[i]);
  }
  return engine::PlayerPrefs::TrySetString(key, joined);
}

template <class T, class Parse>
std::vector<T> GetSplit(const std::string& key, Parse parse) {
  std::vector<T> out;
  // Tells an absent key, which gives an empty vector, from a stored empty text, which Split turns
  // into one empty part for the parser.
  if (!engine::PlayerPrefs::HasKey(key)) return out;
  for (const std::string& part : Split(engine::PlayerPrefs::GetString(key), '|')) {
    auto v = parse(part);
    // One bad part fails the whole read; the elements parsed so far are dropped.
    if (!v) throw std::invalid_argument("Input string was not in a correct format.");
    out.push_back(*v);
  }
  return out;
}

// Clamps negative sizes to 0; a plain cast of -1 to size_t would ask for an enormous vector.
size_t Size(int n) { return n > 0 ? static_cast<size_t>(n) : 0; }

}  // namespace

bool PlayerPrefsArray::SetIntArray(const std::string& key, const std::vector<int32_t>& a) {
  return SetJoined(key, a, '|', [](int32_t v) { return std::to_string(v); });
}
bool PlayerPrefsArray::SetFloatArray(const std::string& key, const std::vector<float>& a) {
  return SetJoined(key, a, '|', prefs_text::FloatText);
}
bool PlayerPrefsArray::SetBoolArray(const std::string& key, const std::vector<bool>& a) {
  return SetJoined(key, a, '|', [](bool v) { return std::string(base::BoolText(v)); });
}
bool PlayerPrefsArray::SetVector3(const std::string& key, engine::Vector3 v) { return SetFloatArray(key, {v.x, v.y, v.z}); }
bool PlayerPrefsArray::SetStringArray(const std::string& key, char separator, const std::vector<std::string>& a) {
  return SetJoined(key, a, separator, [](const std::string& s) { return s; });
}

std::vector<int32_t> PlayerPrefsArray::GetIntArray(const std::string& key) { return GetSplit<int32_t>(key, prefs_text::ParseInt); }
std::vector<float> PlayerPrefsArray::GetFloatArray(const std::string& key) { return GetSplit<float>(key, prefs_text::ParseFloat); }
std::vector<bool> PlayerPrefsArray::GetBoolArray(const std::string& key) { return GetSplit<bool>(key, prefs_text::ParseBool); }

std::vector<int32_t> PlayerPrefsArray::GetIntArray(const std::string& key, int32_t d, int n) {
  // The requested size counts only for an absent key; a stored array keeps its own length.
  return engine::PlayerPrefs::HasKey(key) ? GetIntArray(key) : std::vector<int32_t>(Size(n), d);
}
std::vector<float> PlayerPrefsArray::GetFloatArray(const std::string& key, float d, int n) {
  return engine::PlayerPrefs::HasKey(key) ? GetFloatArray(key) : std::vector<float>(Size(n), d);
}
std::vector<bool> PlayerPrefsArray::GetBoolArray(const std::string& key, bool d, int n) {
  return engine::PlayerPrefs::HasKey(key) ? GetBoolArray(key) : std::vector<bool>(Size(n), d);
}

engine::Vector3 PlayerPrefsArray::GetVector3(const std::string& key) {
  auto f = GetFloatArray(key);
  // Guards the indexing below. Floats after the third are ignored, but they must still parse,
  // since GetFloatArray converts them all first.
  if (f.size() < 3) return {};
  return {f[0], f[1], f[2]};
}

std::vector<std::string> PlayerPrefsArray::GetStringArray(const std::string& key, char separator) {
  if (!engine::PlayerPrefs::HasKey(key)) return {};
  return Split(engine::PlayerPrefs::GetString(key), separator);
}

std::vector<std::string> PlayerPrefsArray::GetStringArray(const std::string& key, char separator, const std::string& d, int n) {
  return engine::PlayerPrefs::HasKey(key) ? GetStringArray(key, separator) : std::vector<std::string>(Size(n), d);
}
