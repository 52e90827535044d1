#pragma once
// Digests, the symmetric cipher of the local cache and the device id, and the public-key
// encryption of a login token. All texts are UTF-8; lengths count UTF-16 code units.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace com::zarn::sdk {

// A cipher operation that could not be done (bad input or bad key setting). The message never
// carries a key.
class EncrypterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Encrypter {
 public:
  // Default key texts of the cache cipher: stored caches and device ids depend on them.
  static constexpr const char* ENCRYPT_KEY = "q7m20kjr8wp3ht6yb9nc4lgex";
  static constexpr const char* ENORYPT_KEY = "h3t86pwq2ky7mc4rn1bj0Vxoa";

  struct Settings {
    std::string encrypt_key = ENCRYPT_KEY;  // the cipher key is built from it
    std::string enorypt_key = ENORYPT_KEY;  // the initialisation vector is built from it
    // The account service's RSA public key in the XML key-value form; no default.
    std::string public_key;
  };
  static void Configure(Settings settings);
  static const Settings& GetSettings();

  // MD5 of the bytes as 32 lower-case hex digits.
  static std::string MD5_32(std::string_view s);
  static std::string Easy(std::string_view s) { return MD5_32(s); }
  // The password digest: MD5_32 of the text with its first 6 characters moved to its end.
  // Null for a text of fewer than 6 characters, which has no digest.
  static std::optional<std::string> Sert(std::string_view p);
  // The digest bound to a time: MD5_32 of the last 4 digits of the time followed by Sert(p).
  static std::optional<std::string> Clark(std::string_view p, int64_t p_time);
  static std::string Base64(std::string_view s);
  // The first 16 characters of Base64(s), upper-cased, as 16 bytes; throws EncrypterError when
  // the text is too short to give them.
  static std::vector<uint8_t> FormatByte(std::string_view s);
  // AES-128-CBC with PKCS#7 padding under the configured key texts, as Base64.
  static std::string AesStr(std::string_view s);
  // The inverse; throws EncrypterError for a text that is not Base64 or not a valid cipher text.
  static std::string UnAesStr(std::string_view t);
  // RSA (PKCS#1 v1.5) under the configured public key, as Base64; null after an error line when
  // no key is set, the key is unreadable or the text is too long for it.
  static std::optional<std::string> RsaStr(std::string_view s);
};

}  // namespace com::zarn::sdk
