/*
 * Keeps preferences under hashed names with encrypted values, on top of the plain store. Typed
 * setters turn their value into text and meet in SetString, which hashes the key, encrypts the
 * text and stores it; typed getters run the same path backwards through GetString and a parser.
 * Encrypt and Decrypt share one process-wide key and vector, which Configure may replace and
 * ResetKeys restores. An entry reads back properly only under the pair it was written with, so
 * Configure belongs before the first access.
 */
#include "shell/storage/player_prefs_encrypt.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

#include "base/base64.h"
#include "base/bool_text.h"
#include "base/cipher.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/prefs/player_prefs.h"
#include "shell/storage/custom_binary.h"
#include "shell/storage/prefs_text.h"

namespace {

// The sizes are those of AES-256 in CBC mode: a 32-byte key and a vector of one 16-byte block.
struct Keys {
  std::array<uint8_t, 32> key;
  std::array<uint8_t, 16> iv;
};

// Copies without a bounds check, so the text must not exceed 32 bytes. Configure checks the length
// before calling.
std::array<uint8_t, 32> KeyOf(std::string_view text) {
  std::array<uint8_t, 32> out{};
  std::copy(text.begin(), text.end(), out.begin());
  return out;
}

std::optional<std::array<uint8_t, 16>> IvOf(std::string_view text) {
  auto bytes = base::base64::Decode(text);
  if (!bytes || bytes->size() != 16) return std::nullopt;
  std::array<uint8_t, 16> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

// Built from the defaults on first use. It returns a reference, so Configure and ResetKeys change
// the pair that later Encrypt and Decrypt calls see.
Keys& Current() {
  static Keys keys{KeyOf(PlayerPrefsEncrypt::kDefaultKey), *IvOf(PlayerPrefsEncrypt::kDefaultIV)};
  return keys;
}

}  // namespace

// The two settings are judged separately: a refused key does not stop a good vector from taking
// effect, and the reverse.
bool PlayerPrefsEncrypt::Configure() {
  const auto& settings = engine::Engine::Get().settings().buildSettings;
  bool ok = true;
  if (auto it = settings.find("PrefsKey"); it != settings.end()) {
    if (it->second.size() == 32) {
      Current().key = KeyOf(it->second);
    } else {
      engine::Log::Error("PlayerPrefsEncrypt: the setting PrefsKey is not 32 bytes; the key stays as it was");
      ok = false;
    }
  }
  if (auto it = settings.find("PrefsIV"); it != settings.end()) {
    if (auto iv = IvOf(it->second)) {
      Current().iv = *iv;
    } else {
      engine::Log::Error("PlayerPrefsEncrypt: the setting PrefsIV is not Base64 of 16 bytes; the vector stays as it was");
      ok = false;
    }
  }
  return ok;
}

void PlayerPrefsEncrypt::ResetKeys() { Current() = Keys{KeyOf(kDefaultKey), *IvOf(kDefaultIV)}; }

std::string PlayerPrefsEncrypt::GetHash(const std::string& key) { return base::crypto::HexText(base::crypto::Md5(key), false); }

std::string PlayerPrefsEncrypt::Encrypt(const std::string& rawString) {
  // An empty text is stored as an empty text, with no cipher block, and Decrypt maps it back.
  if (rawString.empty()) return {};
  // Zero padding: up to the next whole block, none when the text fills whole blocks.
  std::vector<uint8_t> plain(rawString.begin(), rawString.end());
  // Rounds up to whole 16-byte blocks: 2 bytes become 16, 16 stay 16 and 17 become 32.
  plain.resize((plain.size() + 15) / 16 * 16, 0);
  const Keys& k = Current();
  return base::base64::Encode(base::crypto::Cipher(EVP_aes_256_cbc(), true, k.key, k.iv, plain, false));
}

std::string PlayerPrefsEncrypt::Decrypt(const std::string& encString) {
  auto bytes = base::base64::Decode(encString);
  if (!bytes) throw std::runtime_error("PlayerPrefsEncrypt: the stored value is not Base64");
  // CBC without padding works on whole blocks only, so 18 decoded bytes are refused before the
  // cipher runs.
  if (bytes->size() % 16 != 0) throw std::runtime_error("PlayerPrefsEncrypt: the stored value is not whole cipher blocks");
  if (bytes->empty()) return {};
  const Keys& k = Current();
  auto plain = base::crypto::Cipher(EVP_aes_256_cbc(), false, k.key, k.iv, *bytes, false);
  // Padding zeros are still in the text here; the loop below strips them, and with them any zeros
  // that ended the original value.
  std::string text = DecodeUtf8Lenient(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

namespace {
// Turns the store's false result into an exception, because the setters return nothing.
void Store(const std::string& hashedKey, const std::string& cipherText) {
  if (!engine::PlayerPrefs::TrySetString(hashedKey, cipherText))
    throw engine::PlayerPrefsException("Could not store preference value");
}
}  // namespace

void PlayerPrefsEncrypt::SetString(const std::string& key, const std::string& val) { Store(GetHash(key), Encrypt(val)); }
void PlayerPrefsEncrypt::SetInt(const std::string& key, int32_t val) { SetString(key, std::to_string(val)); }
void PlayerPrefsEncrypt::SetUInt(const std::string& key, uint32_t val) { SetString(key, std::to_string(val)); }
void PlayerPrefsEncrypt::SetLong(const std::string& key, int64_t val) { SetString(key, std::to_string(val)); }
void PlayerPrefsEncrypt::SetULong(const std::string& key, uint64_t val) { SetString(key, std::to_string(val)); }
void PlayerPrefsEncrypt::SetFloat(const std::string& key, float val) { SetString(key, prefs_text::FloatText(val)); }
void PlayerPrefsEncrypt::SetBool(const std::string& key, bool val) { SetString(key, base::BoolText(val)); }

std::string PlayerPrefsEncrypt::GetString(const std::string& key, const std::string& defaultValue) {
  // The default doubles as the marker for an absent key. The comparison is with the stored cipher
  // text, not the decrypted value, and it must come before Decrypt, which would throw on most
  // plain defaults.
  std::string stored = engine::PlayerPrefs::GetString(GetHash(key), defaultValue);
  if (stored == defaultValue) return defaultValue;
  return Decrypt(stored);
}

namespace {
// The default travels as text, so for an absent key it is parsed back: 5 goes out as "5" and
// returns as 5. The typed default is the fallback for a stored text that does not parse.
template <class T, class Parse>
T GetTyped(const std::string& key, T defaultValue, const std::string& defaultText, Parse parse) {
  auto v = parse(PlayerPrefsEncrypt::GetString(key, defaultText));
  return v ? *v : defaultValue;
}
}  // namespace

// A number outside the type's range counts as unparsable: a stored "4000000000" gives the default
// here but reads fully through GetUInt.
int32_t PlayerPrefsEncrypt::GetInt(const std::string& key, int32_t d) { return GetTyped(key, d, std::to_string(d), prefs_text::ParseInt); }
uint32_t PlayerPrefsEncrypt::GetUInt(const std::string& key, uint32_t d) { return GetTyped(key, d, std::to_string(d), prefs_text::ParseUInt); }
int64_t PlayerPrefsEncrypt::GetLong(const std::string& key, int64_t d) { return GetTyped(key, d, std::to_string(d), prefs_text::ParseLong); }
uint64_t PlayerPrefsEncrypt::GetULong(const std::string& key, uint64_t d) { return GetTyped(key, d, std::to_string(d), prefs_text::ParseULong); }
float PlayerPrefsEncrypt::GetFloat(const std::string& key, float d) { return GetTyped(key, d, prefs_text::FloatText(d), prefs_text::ParseFloat); }
bool PlayerPrefsEncrypt::GetBool(const std::string& key, bool d) { return GetTyped(key, d, std::string(base::BoolText(d)), prefs_text::ParseBool); }

// Lookups must hash the name as SetString does, or they would miss the entry.
bool PlayerPrefsEncrypt::HasKey(const std::string& key) { return engine::PlayerPrefs::HasKey(GetHash(key)); }
void PlayerPrefsEncrypt::DeleteKey(const std::string& key) { engine::PlayerPrefs::DeleteKey(GetHash(key)); }
void PlayerPrefsEncrypt::DeleteAll() { engine::PlayerPrefs::DeleteAll(); }
void PlayerPrefsEncrypt::Save() { engine::PlayerPrefs::Save(); }
