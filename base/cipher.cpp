/*
 * Wraps OpenSSL digests, HMAC, block ciphers and RSA keys. The OpenSSL objects made here are held
 * by owning pointers, so throws and early returns free them. The digest, HMAC and cipher functions
 * report failure through Fail, which throws CryptoError, while reading an RSA key returns null and
 * fills in an error text. The two RSA functions mirror each other: one turns Base64 elements into
 * named OpenSSL parameters, the other turns the parameters back into elements.
 */
#include "base/cipher.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>

#include <limits>
#include <pugixml.hpp>

#include "base/base64.h"

namespace base::crypto {
namespace {

[[noreturn]] void Fail(const char* what) {
  // Empties the thread's OpenSSL error queue, so that later calls do not find this failure's
  // entries.
  ERR_clear_error();
  throw CryptoError(what);
}

int IntSize(size_t n) {
  // OpenSSL takes int lengths here; stopping 64 short of the limit leaves room for the extra
  // output of padding.
  if (n > static_cast<size_t>(std::numeric_limits<int>::max() - 64)) Fail("input too long");
  return static_cast<int>(n);
}

std::optional<Bytes> DecodeXmlBase64(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  // The XML may wrap a value over several lines, but the strict decoder accepts no white space.
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += c;
  return base64::Decode(compact);
}

// Big-endian unsigned bytes without leading zeros (as the XML form writes them).
Bytes BnBytes(const BIGNUM* bn) {
  // 65537 gives the bytes 01 00 01; zero has no bytes and gives an empty vector.
  Bytes out(static_cast<size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, out.data());
  return out;
}

}  // namespace

Bytes Digest(const EVP_MD* md, std::span<const uint8_t> data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!md || EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) Fail("digest unavailable");
  return Bytes(out, out + len);
}

Bytes Hmac(const char* digest, std::span<const uint8_t> key, std::span<const uint8_t> data) {
  Mac mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  MacCtx ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0), OSSL_PARAM_construct_end()};
  // An empty span may hold a null pointer, which EVP_MAC_init takes as no key given; this byte
  // supplies a valid address while the length stays 0.
  static const uint8_t kNoKey = 0;
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t len = 0;
  if (!ctx || EVP_MAC_init(ctx.get(), key.empty() ? &kNoKey : key.data(), key.size(), params) != 1 ||
      EVP_MAC_update(ctx.get(), data.data(), data.size()) != 1 || EVP_MAC_final(ctx.get(), out, &len, sizeof out) != 1)
    Fail("HMAC unavailable");
  return Bytes(out, out + len);
}

std::string HexText(std::span<const uint8_t> bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  return out;
}

Bytes FormatByte(std::string_view text) {
  const std::string b = base64::Encode(text);
  // Ten bytes are the least that give 16 characters; nine give 12.
  if (b.size() < 16) Fail("key text too short");
  Bytes out(16);
  for (size_t i = 0; i < 16; ++i) {
    char c = b[i];
    // Digits, '+', '/' and '=' stay as they are, so "0123456789" ends up as "MDEYMZQ1NJC4OQ==".
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out[i] = static_cast<uint8_t>(c);
  }
  return out;
}

Bytes Cipher(const EVP_CIPHER* cipher, bool encrypt, std::span<const uint8_t> key, std::span<const uint8_t> iv,
             std::span<const uint8_t> in, bool padding) {
  if (!cipher) Fail("cipher unavailable");
  // OpenSSL gets only a pointer and reads the full key length from it, so a shorter span must be
  // stopped first.
  if (key.size() != static_cast<size_t>(EVP_CIPHER_get_key_length(cipher))) Fail("wrong key size");
  const int ivLength = EVP_CIPHER_get_iv_length(cipher);
  // For modes without a vector, such as ECB, whatever is passed as iv is ignored.
  if (ivLength > 0 && iv.size() != static_cast<size_t>(ivLength)) Fail("wrong initialisation vector size");
  const int inSize = IntSize(in.size());
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), ivLength > 0 ? iv.data() : nullptr, encrypt ? 1 : 0) != 1)
    Fail("cipher unavailable");
  EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
  // Room for the input, one more block and 16 spare bytes: 20 bytes under padded AES-CBC need 32
  // and get 52.
  Bytes out(in.size() + static_cast<size_t>(EVP_CIPHER_get_block_size(cipher)) + 16);
  int n1 = 0, n2 = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n1, in.data(), inSize) != 1) Fail("cipher failed");
  // Writes behind the first n1 bytes. When decrypting with padding, a bad last block is found only
  // here.
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1)
    Fail(encrypt ? "cipher failed (the input is not whole blocks)" : "not a valid cipher text (bad length or padding)");
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

Pkey RsaKeyFromXml(std::string_view xml, bool needPrivate, std::string& error) {
  pugi::xml_document doc;
  // No DTD is read, no entity expanded.
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype)) {
    error = "the key is not XML";
    return nullptr;
  }
  // parse_doctype keeps the document type as a node; without that flag pugixml would skip it and
  // this check would never match.
  for (auto node : doc.children())
    if (node.type() == pugi::node_doctype) {
      error = "the key holds a document type";
      return nullptr;
    }
  auto root = doc.child("RSAKeyValue");
  struct Part {
    const char* element;
    const char* param;
    bool priv;
  } parts[] = {{"Modulus", OSSL_PKEY_PARAM_RSA_N, false},          {"Exponent", OSSL_PKEY_PARAM_RSA_E, false},
               {"D", OSSL_PKEY_PARAM_RSA_D, true},                 {"P", OSSL_PKEY_PARAM_RSA_FACTOR1, true},
               {"Q", OSSL_PKEY_PARAM_RSA_FACTOR2, true},           {"DP", OSSL_PKEY_PARAM_RSA_EXPONENT1, true},
               {"DQ", OSSL_PKEY_PARAM_RSA_EXPONENT2, true},        {"InverseQ", OSSL_PKEY_PARAM_RSA_COEFFICIENT1, true}};
  ParamBld bld(OSSL_PARAM_BLD_new());
  // The builder keeps pointers to these numbers until OSSL_PARAM_BLD_to_param copies them, so they
  // must all live until then.
  std::vector<Bignum> numbers;
  if (!root || !bld) {
    error = "the key has no RSAKeyValue";
    return nullptr;
  }
  for (const auto& part : parts) {
    // A public key needs only the first two parts, a private one all eight; a needed element that
    // is missing or empty ends the import.
    if (part.priv && !needPrivate) continue;
    auto bytes = DecodeXmlBase64(root.child_value(part.element));
    if (!bytes || bytes->empty()) {
      error = std::string("the key has no readable ") + part.element;
      return nullptr;
    }
    numbers.emplace_back(BN_bin2bn(bytes->data(), static_cast<int>(bytes->size()), nullptr));
    if (!numbers.back() || !OSSL_PARAM_BLD_push_BN(bld.get(), part.param, numbers.back().get())) {
      error = "the key was rejected";
      return nullptr;
    }
  }
  Params params(OSSL_PARAM_BLD_to_param(bld.get()));
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, needPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    ERR_clear_error();
    error = "the key was rejected";
    return nullptr;
  }
  return Pkey(raw);
}

std::string RsaKeyToXml(EVP_PKEY* key, bool includePrivate) {
  struct Part {
    const char* element;
    const char* param;
    bool priv;
  } parts[] = {{"Modulus", OSSL_PKEY_PARAM_RSA_N, false},          {"Exponent", OSSL_PKEY_PARAM_RSA_E, false},
               {"P", OSSL_PKEY_PARAM_RSA_FACTOR1, true},           {"Q", OSSL_PKEY_PARAM_RSA_FACTOR2, true},
               {"DP", OSSL_PKEY_PARAM_RSA_EXPONENT1, true},        {"DQ", OSSL_PKEY_PARAM_RSA_EXPONENT2, true},
               {"InverseQ", OSSL_PKEY_PARAM_RSA_COEFFICIENT1, true}, {"D", OSSL_PKEY_PARAM_RSA_D, true}};
  std::string xml = "<RSAKeyValue>";
  for (const auto& part : parts) {
    if (part.priv && !includePrivate) continue;
    // Left null so that OpenSSL allocates the number, which Bignum then frees.
    BIGNUM* raw = nullptr;
    // A key that lacks a requested part, such as a public one with includePrivate set, throws
    // instead of giving partial XML.
    if (EVP_PKEY_get_bn_param(key, part.param, &raw) != 1) Fail("the key has no such part");
    Bignum bn(raw);
    xml += std::string("<") + part.element + ">" + base64::Encode(BnBytes(bn.get())) + "</" + part.element + ">";
  }
  return xml + "</RSAKeyValue>";
}

}  // namespace base::crypto
