#pragma once
// Digests, hex text, the short key from a text, block ciphers and RSA keys in the XML key-value
// form, on OpenSSL 3. Shared by the shell's cipher helpers and the SDK's encrypter. Nothing here
// logs; errors carry no key.
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto.h"

namespace base::crypto {

// A cipher or key operation that could not be done.
class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Bytes = std::vector<uint8_t>;
using LibCtx = Owned<OSSL_LIB_CTX, OSSL_LIB_CTX_free>;
using Provider = Owned<OSSL_PROVIDER, OSSL_PROVIDER_unload>;
using CipherAlg = Owned<EVP_CIPHER, EVP_CIPHER_free>;

inline std::span<const uint8_t> AsBytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The digest of `data` (md is e.g. EVP_md5()).
Bytes Digest(const EVP_MD* md, std::span<const uint8_t> data);
inline Bytes Md5(std::string_view text) { return Digest(EVP_md5(), AsBytes(text)); }
// HMAC with the named digest ("MD5", "SHA1", "SHA256", ...).
Bytes Hmac(const char* digest, std::span<const uint8_t> key, std::span<const uint8_t> data);

// Two hex digits per byte.
std::string HexText(std::span<const uint8_t> bytes, bool upper);

// The short key of a text: the first 16 characters of the Base64 of its UTF-8 bytes, upper-cased,
// as 16 bytes. Throws CryptoError for a text of fewer than 10 bytes (its Base64 is too short).
Bytes FormatByte(std::string_view text);

// One pass of a block cipher over `in`; `padding` is PKCS#7 (else the input must be whole
// blocks). Throws CryptoError (wrong key or vector size, bad length or padding).
Bytes Cipher(const EVP_CIPHER* cipher, bool encrypt, std::span<const uint8_t> key, std::span<const uint8_t> iv,
             std::span<const uint8_t> in, bool padding = true);
inline Bytes Aes128Cbc(bool encrypt, std::span<const uint8_t> key, std::span<const uint8_t> iv, std::span<const uint8_t> in) {
  return Cipher(EVP_aes_128_cbc(), encrypt, key, iv, in, true);
}

// An RSA key from its XML key-value form (RSAKeyValue with Modulus and Exponent, and for a
// private key P, Q, DP, DQ, InverseQ and D, each Base64, white space allowed). Null with `error`
// set when the text is not such a key.
Pkey RsaKeyFromXml(std::string_view xml, bool needPrivate, std::string& error);
// The XML key-value form of an RSA key, with the private parts when asked.
std::string RsaKeyToXml(EVP_PKEY* key, bool includePrivate);

}  // namespace base::crypto
