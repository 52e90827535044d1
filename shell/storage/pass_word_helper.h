#pragma once
// Digests, HMACs, symmetric and RSA ciphers and Base64 with fixed conventions for turning texts
// into keys and bytes into text. Texts are UTF-8; "characters" are UTF-16 code units.
//
// Digests and HMACs give null for a null or empty source. The DES and Triple DES operations never
// throw: any failure returns their fixed failure text (after a warning line that names the
// reason, never the key). AesByte and UnAesByte give null on failure. The rest throw.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cipher.h"


class PassWordHelper {
 public:
  PassWordHelper() = delete;
  using Text = std::optional<std::string>;
  using Bytes = std::vector<uint8_t>;

  static constexpr const char* kDesEncryptFailed = "转换出错！";
  static constexpr const char* kDesDecryptFailed = "解密出错！";
  static constexpr const char* kDes3EncryptFailed = "TripleDES加密出现错误";
  static constexpr const char* kDes3DecryptFailed = "TripleDES解密出现错误";

  // The RSA keys in the XML key-value form; run-time settings, never logged. Until real keys are
  // set they hold the placeholders "pubKey" and "priKey", and Rsa and UnRsa throw.
  static const std::string& PublicRsaKey();
  static const std::string& PrivateRsaKey();
  static void SetRsaKeys(std::string publicKey, std::string privateKey);

  static Text Md532(const Text& source);
  static Text Md532Salt(const Text& source, const Text& salt);
  static Text Sha1(const Text& source);
  static Text Sha256(const Text& source);
  static Text Sha512(const Text& source);
  // A null key throws std::invalid_argument.
  static Text HmacSha1(const Text& source, const Text& keyVal);
  static Text HmacSha256(const Text& source, const Text& keyVal);
  static Text HmacSha384(const Text& source, const Text& keyVal);
  static Text HmacSha512(const Text& source, const Text& keyVal);
  static Text HmacMd5(const Text& source, const Text& keyVal);

  static std::string AesStr(const std::string& source, const std::string& keyVal, const std::string& ivVal);
  static std::string UnAesStr(const std::string& source, const std::string& keyVal, const std::string& ivVal);
  static std::optional<Bytes> AesByte(const std::optional<Bytes>& data, const std::string& keyVal, const std::string& ivVal);
  static std::optional<Bytes> UnAesByte(const std::optional<Bytes>& data, const std::string& keyVal, const std::string& ivVal);
  static std::string Des(const std::string& source, const std::string& keyVal, const std::string& ivVal);
  static std::string UnDes(const std::string& source, const std::string& keyVal, const std::string& ivVal);
  static std::string Des3(const std::string& source, const std::string& keyVal);
  static std::string UnDes3(const std::string& source, const std::string& keyVal);
  // RSA with OAEP padding (SHA-1).
  static std::string Rsa(const std::string& source);
  static std::string UnRsa(const std::string& source);

  static std::string Base64(const std::string& source);
  static std::string UnBase64(const std::string& source);
  static bool IsEmpty(const Text& value) { return !value || value->empty(); }

 private:
  friend class PassWordHelperProbe;
  static Text HashAlgorithmBase(const EVP_MD* hash, const Text& source);
  static std::string Bytes2Str(const Bytes& bytes, bool upper, std::string_view separator);
  static Bytes Str2Bytes(const std::string& source);
  static Bytes FormatByte(const std::string& strVal);
  static Bytes PaddedKey(const std::string& text, size_t n);
};
