/*
 * Turns texts into MD5 digests, AES-128-CBC cipher texts and RSA-encrypted tokens, and reads the
 * AES texts back. The key texts sit in one process-wide settings object that is read again at each
 * cipher call, so a text encrypted under one configuration needs the same key texts to be
 * decrypted. AES failures reach the caller as EncrypterError, while RSA failures are logged and
 * come back as null.
 */
#include "sdk/core/encrypter.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <limits>
#include <memory>

#include "base/base64.h"
#include "base/cipher.h"
#include "base/crypto.h"
#include "base/utf16.h"
#include "engine/log.h"

namespace com::zarn::sdk {
namespace {

constexpr const char* kTag = "ZarnSDK.Encrypter";

// Built with the default key texts on first use, so AES works before Configure is called; RSA does
// not, because public_key starts empty.
Encrypter::Settings& CurrentSettings() {
  static Encrypter::Settings s;
  return s;
}

// In pure ASCII one byte is one UTF-16 code unit, so a caller may then count and cut bytes without
// converting.
bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

enum class Direction { Encrypt, Decrypt };

std::vector<uint8_t> Aes128Cbc(Direction dir, const uint8_t* in, size_t size) {
  const auto& settings = CurrentSettings();
  std::vector<uint8_t> key = Encrypter::FormatByte(settings.encrypt_key);
  std::vector<uint8_t> iv = Encrypter::FormatByte(settings.enorypt_key);
  // Keeps the length plus a block of padding within an int.
  if (size > static_cast<size_t>(std::numeric_limits<int>::max() - 32)) throw EncrypterError("text too long");
  try {
    return base::crypto::Aes128Cbc(dir == Direction::Encrypt, key, iv, std::span<const uint8_t>(in, size));
  } catch (const base::crypto::CryptoError& e) {
    throw EncrypterError(e.what());
  }
}

}  // namespace

void Encrypter::Configure(Settings settings) { CurrentSettings() = std::move(settings); }
const Encrypter::Settings& Encrypter::GetSettings() { return CurrentSettings(); }

std::string Encrypter::MD5_32(std::string_view s) {
  try {
    return base::crypto::HexText(base::crypto::Md5(s), false);
  } catch (const base::crypto::CryptoError& e) {
    throw EncrypterError(e.what());
  }
}

std::optional<std::string> Encrypter::Sert(std::string_view p) {
  if (IsAscii(p)) {
    if (p.size() < 6) return std::nullopt;
    std::string rotated;
    rotated.reserve(p.size());
    // "abcdefgh" becomes "ghabcdef"; with exactly six characters the first part is empty and the
    // text stays as it is.
    rotated.append(p.substr(6)).append(p.substr(0, 6));
    return MD5_32(rotated);
  }
  std::u16string u = base::ToUtf16(p);
  // Counted after the conversion: five umlauts are 10 bytes but 5 units, so they have no digest.
  if (u.size() < 6) return std::nullopt;
  std::u16string rotated = u.substr(6) + u.substr(0, 6);
  return MD5_32(base::FromUtf16(rotated));
}

std::optional<std::string> Encrypter::Clark(std::string_view p, int64_t p_time) {
  auto sert = Sert(p);
  if (!sert) return std::nullopt;
  std::string t = std::to_string(p_time);
  // 1700001234 gives "1234"; a time of four digits or fewer, such as 42, is used whole.
  if (t.size() > 4) t = t.substr(t.size() - 4);
  return MD5_32(t + *sert);
}

std::string Encrypter::Base64(std::string_view s) { return base::base64::Encode(s); }

std::vector<uint8_t> Encrypter::FormatByte(std::string_view s) {
  try {
    return base::crypto::FormatByte(s);
  } catch (const base::crypto::CryptoError& e) {
    throw EncrypterError(e.what());
  }
}

std::string Encrypter::AesStr(std::string_view s) {
  auto cipher = Aes128Cbc(Direction::Encrypt, reinterpret_cast<const uint8_t*>(s.data()), s.size());
  return base::base64::Encode(cipher);
}

std::string Encrypter::UnAesStr(std::string_view t) {
  auto bytes = base::base64::Decode(t);
  if (!bytes) throw EncrypterError("not a Base64 text");
  auto plain = Aes128Cbc(Direction::Decrypt, bytes->data(), bytes->size());
  std::string text(plain.begin(), plain.end());
  // Decoded as UTF-8: malformed bytes become U+FFFD.
  if (!IsAscii(text)) text = base::FromUtf16(base::ToUtf16(text));
  return text;
}

namespace {
std::optional<std::string> RsaError(const std::string& what) {
  // Empties OpenSSL's error queue for this thread, so that a later check does not find this
  // failure there.
  ERR_clear_error();
  engine::Log::Error(std::string(kTag) + ".RsaStr error: " + what);
  return std::nullopt;
}
}  // namespace

std::optional<std::string> Encrypter::RsaStr(std::string_view s) {
  const auto& settings = CurrentSettings();
  if (settings.public_key.empty()) return RsaError("no public key is set.");
  std::string error;
  auto key = base::crypto::RsaKeyFromXml(settings.public_key, false, error);
  if (!key) return RsaError(error + ".");
  base::crypto::PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  size_t out_len = 0;
  // The encrypt call with a null output only asks for the buffer size.
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &out_len, reinterpret_cast<const unsigned char*>(s.data()), s.size()) != 1)
    return RsaError("encryption unavailable.");
  // PKCS#1 v1.5 carries at most the key size less 11 bytes.
  size_t max_len = static_cast<size_t>(EVP_PKEY_get_size(key.get()));
  // The first test keeps the unsigned subtraction from wrapping. A 1024-bit key has 128 bytes and
  // so takes up to 117.
  if (max_len < 11 || s.size() > max_len - 11) return RsaError("text too long for the key.");
  std::vector<unsigned char> out(out_len);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &out_len, reinterpret_cast<const unsigned char*>(s.data()), s.size()) != 1)
    return RsaError("encryption failed.");
  // The second call sets out_len to the bytes really written, which may be fewer than the size
  // first reported.
  out.resize(out_len);
  return base::base64::Encode(out.data(), out.size());
}

}  // namespace com::zarn::sdk
