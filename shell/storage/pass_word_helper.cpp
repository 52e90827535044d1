/*
 * Turns texts into digests, MACs and ciphertexts and back on top of the base crypto wrappers. An
 * operation derives key bytes from the key text, runs the cipher on the raw bytes, then writes the
 * result as hex or Base64; the reverse operations undo those steps in opposite order and decode
 * the bytes leniently as UTF-8. The DES and Triple DES entry points catch what the inner helpers
 * throw and turn it into fixed texts. Two pieces of state live for the whole process: the RSA key
 * texts and the legacy DES provider.
 */
#include "shell/storage/pass_word_helper.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <mutex>
#include <stdexcept>

#include "base/base64.h"
#include "base/utf16.h"
#include "engine/log.h"
#include "shell/storage/custom_binary.h"

using base::crypto::CryptoError;
namespace crypto = base::crypto;

namespace {

struct RsaKeys {
  std::string publicKey = "pubKey";
  std::string privateKey = "priKey";
};
// Built on the first call and shared by every user of the RSA functions from then on.
RsaKeys& Keys() {
  static RsaKeys keys;
  return keys;
}

std::span<const uint8_t> Span(const std::string& s) { return crypto::AsBytes(s); }
// Decrypted bytes that are not valid UTF-8 come back with U+FFFD instead of causing an error.
std::string FromBytes(const std::vector<uint8_t>& b) {
  return DecodeUtf8Lenient(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// DES-CBC lives in OpenSSL's legacy provider: loaded once, with the default one, into a library
// context of our own.
struct Legacy {
  // Must stay the first field: members are destroyed in reverse order, so the cipher and both
  // providers are released before the context they belong to.
  crypto::LibCtx ctx;
  crypto::Provider legacy, deflt;
  crypto::CipherAlg desCbc;
  std::string error;
};
// Runs the load once, on first use. A failure is kept too: later calls get the stored error
// without another attempt or another log line.
const Legacy& TheLegacy() {
  static Legacy l = [] {
    Legacy x;
    x.ctx.reset(OSSL_LIB_CTX_new());
    if (x.ctx) x.legacy.reset(OSSL_PROVIDER_load(x.ctx.get(), "legacy"));
    // Loading one provider explicitly stops OpenSSL from adding the default by itself, hence this
    // second load. Each step needs the handle before it, so a null cipher at the end covers a
    // failure anywhere in the chain.
    if (x.legacy) x.deflt.reset(OSSL_PROVIDER_load(x.ctx.get(), "default"));
    if (x.deflt) x.desCbc.reset(EVP_CIPHER_fetch(x.ctx.get(), "DES-CBC", nullptr));
    if (!x.desCbc) {
      ERR_clear_error();
      x.error = "DES is not available (OpenSSL's legacy provider did not load)";
      engine::Log::Error("PassWordHelper: " + x.error);
    }
    return x;
  }();
  return l;
}

// The first 8 characters of the text, each outside ASCII as '?'.
crypto::Bytes DesKey(const std::string& text) {
  std::u16string u = base::ToUtf16(text);
  if (u.size() > 8) u.resize(8);
  crypto::Bytes out;
  for (char16_t c : u) out.push_back(c < 0x80 ? static_cast<uint8_t>(c) : '?');
  // Short texts are refused, not padded: "1234567" throws, while "12345678-and-more" has already
  // been cut to "12345678".
  if (out.size() != 8) throw CryptoError("a DES key or vector needs 8 characters");
  return out;
}

// Equal halves (parity bits ignored) make two-key Triple DES plain DES.
bool WeakTripleKey(const crypto::Bytes& key) {
  // Reads key[0] to key[15], so the key must hold at least 16 bytes. The mask drops the lowest bit
  // of each byte: 0x4D and 0x4C count as equal.
  for (size_t i = 0; i < 8; ++i)
    if ((key[i] & 0xFE) != (key[i + 8] & 0xFE)) return false;
  return true;
}

// For use in catch handlers: logs the operation and reason, then hands back the fixed text for the
// caller to return.
std::string Failed(const char* op, const std::exception& e, const char* text) {
  engine::Log::Warning(std::string("PassWordHelper.") + op + ": " + e.what());
  return text;
}

crypto::Pkey RsaKey(const std::string& xml, bool priv) {
  std::string error;
  crypto::Pkey key = crypto::RsaKeyFromXml(xml, priv, error);
  if (!key) throw CryptoError(std::string(priv ? "the private" : "the public") + " RSA key is not set or not readable: " + error);
  return key;
}

// Runs one RSA operation in either direction. Init has to precede the padding and digest settings,
// which apply to the operation it started.
crypto::Bytes Oaep(bool encrypt, EVP_PKEY* key, std::span<const uint8_t> in) {
  crypto::PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!ctx || (encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) != 1 || EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) != 1) {
    ERR_clear_error();
    throw CryptoError("RSA is unavailable");
  }
  const size_t k = static_cast<size_t>(EVP_PKEY_get_size(key));
  // OAEP with SHA-1 costs 2 * 20 + 2 = 42 bytes, so a 256-byte key carries 214. Testing k < 42
  // first keeps the unsigned subtraction from wrapping.
  if (encrypt && (k < 42 || in.size() > k - 42)) throw CryptoError("the text is too long for the RSA key (OAEP)");
  size_t outLen = 0;
  auto run = [&](unsigned char* out) {
    return encrypt ? EVP_PKEY_encrypt(ctx.get(), out, &outLen, in.data(), in.size()) : EVP_PKEY_decrypt(ctx.get(), out, &outLen, in.data(), in.size());
  };
  // With a null output OpenSSL only reports the size needed, in outLen; the second run writes the
  // data.
  if (run(nullptr) != 1) {
    ERR_clear_error();
    throw CryptoError(encrypt ? "RSA encryption failed" : "RSA decryption failed");
  }
  crypto::Bytes out(outLen);
  if (run(out.data()) != 1) {
    ERR_clear_error();
    throw CryptoError(encrypt ? "RSA encryption failed" : "RSA decryption failed");
  }
  // When decrypting, the first size is only an upper bound; the second run sets the real length.
  out.resize(outLen);
  return out;
}

}  // namespace

const std::string& PassWordHelper::PublicRsaKey() { return Keys().publicKey; }
const std::string& PassWordHelper::PrivateRsaKey() { return Keys().privateKey; }
// Both keys are replaced together. References handed out earlier by the getters point at the same
// strings and show the new text.
void PassWordHelper::SetRsaKeys(std::string publicKey, std::string privateKey) {
  Keys() = RsaKeys{std::move(publicKey), std::move(privateKey)};
}

PassWordHelper::Text PassWordHelper::HashAlgorithmBase(const EVP_MD* hash, const Text& source) {
  if (IsEmpty(source)) return std::nullopt;
  return Bytes2Str(crypto::Digest(hash, Span(*source)), true, "");
}

// Without a separator the bytes are converted in one go; otherwise one at a time, the separator
// before all but the first: B7 2D with "-" gives "B7-2D".
std::string PassWordHelper::Bytes2Str(const Bytes& bytes, bool upper, std::string_view separator) {
  if (separator.empty()) return crypto::HexText(bytes, upper);
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += separator;
    out += crypto::HexText(std::span<const uint8_t>(&bytes[i], 1), upper);
  }
  return out;
}

// Drops spaces before pairing digits, so "04 FA" and "04FA" both give 0x04 0xFA. Either letter
// case works; other characters throw, and an empty text gives no bytes.
PassWordHelper::Bytes PassWordHelper::Str2Bytes(const std::string& source) {
  std::string hex;
  for (char c : source)
    if (c != ' ') hex += c;
  if (hex.size() % 2) throw CryptoError("an odd number of hex digits");
  Bytes out;
  out.reserve(hex.size() / 2);
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw CryptoError("not a hex digit");
  };
  for (size_t i = 0; i < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(digit(hex[i]) << 4 | digit(hex[i + 1])));
  return out;
}

PassWordHelper::Bytes PassWordHelper::FormatByte(const std::string& strVal) { return crypto::FormatByte(strVal); }

// Pads by characters but cuts by bytes. For n = 32, a text of four Cyrillic letters gets 28
// spaces, is 36 bytes as UTF-8, and loses the last four.
PassWordHelper::Bytes PassWordHelper::PaddedKey(const std::string& text, size_t n) {
  std::u16string u = base::ToUtf16(text);
  if (u.size() < n) u.append(n - u.size(), u' ');
  std::string bytes = base::FromUtf16(u);
  bytes.resize(n);  // at least n characters are at least n bytes
  return Bytes(bytes.begin(), bytes.end());
}

PassWordHelper::Text PassWordHelper::Md532(const Text& source) { return HashAlgorithmBase(EVP_md5(), source); }
// Hashes the source followed by the salt in 『』 brackets: "s" with "x" hashes "s『x』". With a salt
// present even a null source gives a digest.
PassWordHelper::Text PassWordHelper::Md532Salt(const Text& source, const Text& salt) {
  if (IsEmpty(salt)) return Md532(source);
  // A null source joins as the empty text.
  return Md532(source.value_or("") + "\xE3\x80\x8E" + *salt + "\xE3\x80\x8F");
}
PassWordHelper::Text PassWordHelper::Sha1(const Text& source) { return HashAlgorithmBase(EVP_sha1(), source); }
PassWordHelper::Text PassWordHelper::Sha256(const Text& source) { return HashAlgorithmBase(EVP_sha256(), source); }
PassWordHelper::Text PassWordHelper::Sha512(const Text& source) { return HashAlgorithmBase(EVP_sha512(), source); }

namespace {
PassWordHelper::Text HmacOf(const char* digest, const PassWordHelper::Text& source, const PassWordHelper::Text& key) {
  // Checked before the key, so an empty source gives null even when the key is null too.
  if (PassWordHelper::IsEmpty(source)) return std::nullopt;
  if (!key) throw std::invalid_argument("the HMAC key is null");
  return crypto::HexText(crypto::Hmac(digest, crypto::AsBytes(*key), crypto::AsBytes(*source)), true);
}
}  // namespace

PassWordHelper::Text PassWordHelper::HmacSha1(const Text& s, const Text& k) { return HmacOf("SHA1", s, k); }
PassWordHelper::Text PassWordHelper::HmacSha256(const Text& s, const Text& k) { return HmacOf("SHA256", s, k); }
PassWordHelper::Text PassWordHelper::HmacSha384(const Text& s, const Text& k) { return HmacOf("SHA384", s, k); }
PassWordHelper::Text PassWordHelper::HmacSha512(const Text& s, const Text& k) { return HmacOf("SHA512", s, k); }
PassWordHelper::Text PassWordHelper::HmacMd5(const Text& s, const Text& k) { return HmacOf("MD5", s, k); }

std::string PassWordHelper::AesStr(const std::string& source, const std::string& keyVal, const std::string& ivVal) {
  return base::base64::Encode(crypto::Aes128Cbc(true, FormatByte(keyVal), FormatByte(ivVal), Span(source)));
}

std::string PassWordHelper::UnAesStr(const std::string& source, const std::string& keyVal, const std::string& ivVal) {
  auto bytes = base::base64::Decode(source);
  if (!bytes) throw CryptoError("not a Base64 text");
  return FromBytes(crypto::Aes128Cbc(false, FormatByte(keyVal), FormatByte(ivVal), *bytes));
}

// Not interchangeable with AesStr: this uses AES-256 with space-padded key texts, where AesStr
// uses AES-128 with FormatByte keys. Failures give null without a log line.
std::optional<PassWordHelper::Bytes> PassWordHelper::AesByte(const std::optional<Bytes>& data, const std::string& keyVal,
                                                             const std::string& ivVal) {
  if (!data) return std::nullopt;
  try {
    return crypto::Cipher(EVP_aes_256_cbc(), true, PaddedKey(keyVal, 32), PaddedKey(ivVal, 16), *data);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<PassWordHelper::Bytes> PassWordHelper::UnAesByte(const std::optional<Bytes>& data, const std::string& keyVal,
                                                               const std::string& ivVal) {
  if (!data) return std::nullopt;
  try {
    return crypto::Cipher(EVP_aes_256_cbc(), false, PaddedKey(keyVal, 32), PaddedKey(ivVal, 16), *data);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string PassWordHelper::Des(const std::string& source, const std::string& keyVal, const std::string& ivVal) {
  try {
    const Legacy& l = TheLegacy();
    // Thrown inside the try, so a missing provider also ends as the fixed failure text.
    if (!l.desCbc) throw CryptoError(l.error);
    return Bytes2Str(crypto::Cipher(l.desCbc.get(), true, DesKey(keyVal), DesKey(ivVal), Span(source)), true, "-");
  } catch (const std::exception& e) {
    return Failed("Des", e, kDesEncryptFailed);
  }
}

std::string PassWordHelper::UnDes(const std::string& source, const std::string& keyVal, const std::string& ivVal) {
  try {
    const Legacy& l = TheLegacy();
    if (!l.desCbc) throw CryptoError(l.error);
    Bytes bytes;
    size_t start = 0;
    for (;;) {
      const size_t at = source.find('-', start);
      // Cuts the part up to the next dash, or to the end for the last one. An empty source still
      // yields one empty part, which the next check refuses.
      const std::string part = source.substr(start, at == std::string::npos ? std::string::npos : at - start);
      if (part.empty() || part.size() > 2) throw CryptoError("not a hex byte: \"" + part + "\"");
      // Str2Bytes needs an even count, so a lone digit gets a leading zero: "d" becomes "0d".
      bytes.push_back(Str2Bytes(part.size() == 1 ? "0" + part : part)[0]);
      if (at == std::string::npos) break;
      start = at + 1;
    }
    return FromBytes(crypto::Cipher(l.desCbc.get(), false, DesKey(keyVal), DesKey(ivVal), bytes));
  } catch (const std::exception& e) {
    return Failed("UnDes", e, kDesDecryptFailed);
  }
}

std::string PassWordHelper::Des3(const std::string& source, const std::string& keyVal) {
  try {
    Bytes key = FormatByte(keyVal);
    if (WeakTripleKey(key)) throw CryptoError("a weak Triple DES key (its halves are equal)");
    // ECB takes no vector, hence the empty argument.
    return Bytes2Str(crypto::Cipher(EVP_des_ede_ecb(), true, key, {}, Span(source)), true, "");
  } catch (const std::exception& e) {
    return Failed("Des3", e, kDes3EncryptFailed);
  }
}

std::string PassWordHelper::UnDes3(const std::string& source, const std::string& keyVal) {
  try {
    Bytes key = FormatByte(keyVal);
    if (WeakTripleKey(key)) throw CryptoError("a weak Triple DES key (its halves are equal)");
    return FromBytes(crypto::Cipher(EVP_des_ede_ecb(), false, key, {}, Str2Bytes(source)));
  } catch (const std::exception& e) {
    return Failed("UnDes3", e, kDes3DecryptFailed);
  }
}

// The key XML is parsed on each call, so new keys from SetRsaKeys apply from the next call on.
std::string PassWordHelper::Rsa(const std::string& source) {
  crypto::Pkey key = RsaKey(PublicRsaKey(), false);
  return base::base64::Encode(Oaep(true, key.get(), Span(source)));
}

std::string PassWordHelper::UnRsa(const std::string& source) {
  // Read before the Base64 text, so an unusable key is the error reported when both are bad.
  crypto::Pkey key = RsaKey(PrivateRsaKey(), true);
  auto bytes = base::base64::Decode(source);
  if (!bytes) throw CryptoError("not a Base64 text");
  return FromBytes(Oaep(false, key.get(), *bytes));
}

std::string PassWordHelper::Base64(const std::string& source) { return base::base64::Encode(source); }

std::string PassWordHelper::UnBase64(const std::string& source) {
  auto bytes = base::base64::Decode(source);
  if (!bytes) throw CryptoError("not a Base64 text");
  // Suits encoded texts only: bytes that are not UTF-8 are replaced and cannot be recovered from
  // the result.
  return FromBytes(*bytes);
}
