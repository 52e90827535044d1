/*
 * Forwards text encryption to the AES text helpers, with one password as both key and vector text,
 * and generates RSA pairs through OpenSSL as XML.
 */
#include "shell/storage/net_encrypt.h"

#include <openssl/err.h>
#include <openssl/rsa.h>

#include "base/cipher.h"
#include "engine/log.h"
#include "shell/storage/pass_word_helper.h"

std::string NetEncrypt::Encrypt_UTF8(const std::string& text, const std::string& password) {
  return PassWordHelper::AesStr(text, password, password);
}

std::string NetEncrypt::DesDecrypt(const std::string& text, const std::string& password) {
  return PassWordHelper::UnAesStr(text, password, password);
}

void NetEncrypt::RSAGenerateKey(std::string& privateKey, std::string& publicKey) { RSAGenerateKey(privateKey, publicKey, kDefaultKeyBits); }

// A failed generation throws before either string is assigned, so the caller's old values stay.
void NetEncrypt::RSAGenerateKey(std::string& privateKey, std::string& publicKey, int bits) {
  base::crypto::PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1 ||
      EVP_PKEY_generate(ctx.get(), &raw) != 1) {
    ERR_clear_error();
    throw base::crypto::CryptoError("RSA key generation failed");
  }
  // Takes over the raw key, so it is freed even if an XML conversion throws.
  base::crypto::Pkey key(raw);
  privateKey = base::crypto::RsaKeyToXml(key.get(), true);
  publicKey = base::crypto::RsaKeyToXml(key.get(), false);
}

void NetEncrypt::EncryptTest() {
  std::string privateKey, publicKey;
  RSAGenerateKey(privateKey, publicKey);
  const std::string text = "test string";
  engine::Log::Info("加密前：" + text);
  // The public key's XML serves merely as a long password here; no RSA operation takes place.
  engine::Log::Info("解密后：" + PassWordHelper::UnAesStr(PassWordHelper::AesStr(text, publicKey, publicKey), publicKey, publicKey));
}
