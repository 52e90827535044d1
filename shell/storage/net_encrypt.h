#pragma once
// Wrappers over the cipher helpers, an RSA key-pair generator and a logging self-test.
#include <string>

class NetEncrypt {
 public:
  NetEncrypt() = delete;
  static constexpr int kDefaultKeyBits = 2048;

  static std::string Encrypt_UTF8(const std::string& text, const std::string& password);
  // The AES counterpart of Encrypt_UTF8, whatever its name says.
  static std::string DesDecrypt(const std::string& text, const std::string& password);
  // A new key pair in the XML key-value form (2,048 bits; the overload takes another size for a
  // peer that needs it).
  static void RSAGenerateKey(std::string& privateKey, std::string& publicKey);
  static void RSAGenerateKey(std::string& privateKey, std::string& publicKey, int bits);
  // Writes "加密前：test string" and "解密后：" + the AES round trip under the new public key.
  static void EncryptTest();
};
