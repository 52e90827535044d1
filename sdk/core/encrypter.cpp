#include "sdk/core/encrypter.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <limits>
#include <memory>
#include <pugixml.hpp>

#include "base/base64.h"
#include "base/crypto.h"
#include "base/utf16.h"
#include "engine/log.h"

namespace com::zarn::sdk {
namespace {

constexpr const char* kTag = "ZarnSDK.Encrypter";

Encrypter::Settings& CurrentSettings() {
  static Encrypter::Settings s;
  return s;
}


bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string Hex(const unsigned char* d, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[d[i] >> 4];
    out[2 * i + 1] = kDigits[d[i] & 15];
  }
  return out;
}

// A failure reason; the thread's OpenSSL error queue is left empty.
[[noreturn]] void Fail(const char* what) {
  ERR_clear_error();
  throw EncrypterError(what);
}

enum class Direction { Encrypt, Decrypt };

std::vector<uint8_t> Aes128Cbc(Direction dir, const uint8_t* in, size_t size) {
  const auto& settings = CurrentSettings();
  std::vector<uint8_t> key = Encrypter::FormatByte(settings.encrypt_key);
  std::vector<uint8_t> iv = Encrypter::FormatByte(settings.enorypt_key);
  if (size > static_cast<size_t>(std::numeric_limits<int>::max() - 32)) throw EncrypterError("text too long");
  base::crypto::CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) Fail("cipher unavailable");
  bool enc = dir == Direction::Encrypt;
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), enc ? 1 : 0) != 1) Fail("cipher unavailable");
  std::vector<uint8_t> out(size + 32);
  int n1 = 0, n2 = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n1, in, static_cast<int>(size)) != 1) Fail("cipher failed");
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) Fail(enc ? "cipher failed" : "not a valid cipher text (bad length or padding)");
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

// Base64 inside the XML form may be wrapped; white space is not part of it.
std::optional<std::vector<uint8_t>> DecodeXmlBase64(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += c;
  return base::base64::Decode(compact);
}

base::crypto::Pkey PublicKeyFromXml(const std::string& xml, std::string& error) {
  pugi::xml_document doc;
  if (!doc.load_string(xml.c_str())) {
    error = "public key is not XML";
    return nullptr;
  }
  auto root = doc.child("RSAKeyValue");
  auto mod = DecodeXmlBase64(root.child_value("Modulus"));
  auto exp = DecodeXmlBase64(root.child_value("Exponent"));
  if (!root || !mod || !exp || mod->empty() || exp->empty()) {
    error = "public key has no readable Modulus and Exponent";
    return nullptr;
  }
  base::crypto::Bignum n(BN_bin2bn(mod->data(), static_cast<int>(mod->size()), nullptr));
  base::crypto::Bignum e(BN_bin2bn(exp->data(), static_cast<int>(exp->size()), nullptr));
  base::crypto::ParamBld bld(OSSL_PARAM_BLD_new());
  if (!n || !e || !bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get())) {
    error = "public key rejected";
    return nullptr;
  }
  base::crypto::Params params(OSSL_PARAM_BLD_to_param(bld.get()));
  base::crypto::PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    error = "public key rejected";
    return nullptr;
  }
  return base::crypto::Pkey(raw);
}

}  // namespace

void Encrypter::Configure(Settings settings) { CurrentSettings() = std::move(settings); }
const Encrypter::Settings& Encrypter::GetSettings() { return CurrentSettings(); }

std::string Encrypter::MD5_32(std::string_view s) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(s.data(), s.size(), md, &len, EVP_md5(), nullptr) != 1) Fail("MD5 unavailable");
  return Hex(md, len);
}

std::optional<std::string> Encrypter::Sert(std::string_view p) {
  if (IsAscii(p)) {
    if (p.size() < 6) return std::nullopt;
    std::string rotated;
    rotated.reserve(p.size());
    rotated.append(p.substr(6)).append(p.substr(0, 6));
    return MD5_32(rotated);
  }
  std::u16string u = base::ToUtf16(p);
  if (u.size() < 6) return std::nullopt;
  std::u16string rotated = u.substr(6) + u.substr(0, 6);
  return MD5_32(base::FromUtf16(rotated));
}

std::optional<std::string> Encrypter::Clark(std::string_view p, int64_t p_time) {
  auto sert = Sert(p);
  if (!sert) return std::nullopt;
  std::string t = std::to_string(p_time);
  if (t.size() > 4) t = t.substr(t.size() - 4);
  return MD5_32(t + *sert);
}

std::string Encrypter::Base64(std::string_view s) { return base::base64::Encode(s); }

std::vector<uint8_t> Encrypter::FormatByte(std::string_view s) {
  std::string b = Base64(s);
  if (b.size() < 16) throw EncrypterError("key text too short");
  std::vector<uint8_t> out(16);
  for (size_t i = 0; i < 16; ++i) {
    char c = b[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out[i] = static_cast<uint8_t>(c);
  }
  return out;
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
  ERR_clear_error();
  engine::Log::Error(std::string(kTag) + ".RsaStr error: " + what);
  return std::nullopt;
}
}  // namespace

std::optional<std::string> Encrypter::RsaStr(std::string_view s) {
  const auto& settings = CurrentSettings();
  if (settings.public_key.empty()) return RsaError("no public key is set.");
  std::string error;
  auto key = PublicKeyFromXml(settings.public_key, error);
  if (!key) return RsaError(error + ".");
  base::crypto::PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  size_t out_len = 0;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &out_len, reinterpret_cast<const unsigned char*>(s.data()), s.size()) != 1)
    return RsaError("encryption unavailable.");
  // PKCS#1 v1.5 carries at most the key size less 11 bytes.
  size_t max_len = static_cast<size_t>(EVP_PKEY_get_size(key.get()));
  if (max_len < 11 || s.size() > max_len - 11) return RsaError("text too long for the key.");
  std::vector<unsigned char> out(out_len);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &out_len, reinterpret_cast<const unsigned char*>(s.data()), s.size()) != 1)
    return RsaError("encryption failed.");
  out.resize(out_len);
  return base::base64::Encode(out.data(), out.size());
}

}  // namespace com::zarn::sdk
