/*
 * Checks the digests, the AES and RSA ciphers and the Base64 codec against fixed answers, round
 * trips and malformed input. The fixed AES and digest answers pin the formats, so a change that
 * still round-trips but would make stored texts unreadable fails here. Tests that change the key
 * settings use the fixture, which puts the defaults back. The RSA tests generate their own key,
 * pass its public half in as XML and decrypt with the private half.
 */
#include "sdk/core/encrypter.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>

#include "engine/testing/engine_test_support.h"
#include "base/base64.h"
#include "base/crypto.h"

namespace com::zarn::sdk {
namespace {

class EncrypterTest : public engine::test_support::EngineTest {
 protected:
  // The settings are process-wide, so a key set by one test would otherwise stay in force for the
  // next.
  void TearDown() override {
    Encrypter::Configure({});
    EngineTest::TearDown();
  }
};

// The digests read no key settings, so these tests do without the fixture.
TEST(EncrypterDigestTest, KnownAnswers) {
  EXPECT_EQ(Encrypter::MD5_32(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Encrypter::Easy("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Encrypter::Sert("Passw0rd12"), "4408c37ff7fadb344310fc4fd88be4f3");
  EXPECT_EQ(Encrypter::Clark("Passw0rd12", 1700001234), "5ec45fe33344cbe8a439166243171417");
  // The rotation counts UTF-16 code units: "Pässw0" moves, not the first six bytes.
  EXPECT_EQ(Encrypter::Sert("Pässw0rd"), "24909f8aebedbec199753c92ef066015");
  EXPECT_EQ(Encrypter::Sert("Pässw0rd"), Encrypter::MD5_32("rdPässw0"));
  // The UTF-8 bytes 50 C3 A4 fill one Base64 group exactly, hence no padding.
  EXPECT_EQ(Encrypter::Base64("Pä"), "UMOk");
}

TEST(EncrypterDigestTest, ShortPasswordsHaveNoDigest) {
  EXPECT_EQ(Encrypter::Sert(""), std::nullopt);
  EXPECT_EQ(Encrypter::Sert("abcde"), std::nullopt);
  EXPECT_EQ(Encrypter::Sert("äöüäö"), std::nullopt);  // 10 bytes, 5 code units
  // Six is the shortest accepted length; moving all six characters to the end gives the same text
  // back.
  EXPECT_EQ(Encrypter::Sert("abcdef"), Encrypter::MD5_32("abcdef"));
  EXPECT_EQ(Encrypter::Clark("abc", 1700001234), std::nullopt);
}

TEST(EncrypterDigestTest, ClarkUsesTheLastFourDigitsOfTheTime) {
  EXPECT_EQ(Encrypter::Clark("Passw0rd12", 1700001234), Encrypter::Clark("Passw0rd12", 9990001234));
  EXPECT_NE(Encrypter::Clark("Passw0rd12", 1700001234), Encrypter::Clark("Passw0rd12", 1700001235));
  EXPECT_EQ(Encrypter::Clark("Passw0rd12", 1700001234), Encrypter::MD5_32("1234" + *Encrypter::Sert("Passw0rd12")));
  // A time with fewer than four digits is used whole, without zero padding.
  EXPECT_EQ(Encrypter::Clark("Passw0rd12", 42), Encrypter::MD5_32("42" + *Encrypter::Sert("Passw0rd12")));
}

TEST_F(EncrypterTest, AesKnownAnswerAndRoundTrip) {
  // The 29 bytes of JSON are padded to 32, two cipher blocks, which Base64 writes as 44
  // characters.
  EXPECT_EQ(Encrypter::AesStr(R"({"keys":["a"],"values":["1"]})"), "Lukh5De+sA3Y7kRLh3iHumRYv+TC5xSCOajCHBvJLa8=");
  EXPECT_EQ(Encrypter::UnAesStr("Lukh5De+sA3Y7kRLh3iHumRYv+TC5xSCOajCHBvJLa8="), R"({"keys":["a"],"values":["1"]})");
  // The edge cases are an empty text, which still yields a block of padding, and 16 bytes, which
  // fill a block and so need a whole further one.
  for (std::string text : {std::string(), std::string("x"), std::string(16, 'a'), std::string("ünïcödé ✓ 😀")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Encrypter::UnAesStr(Encrypter::AesStr(text)), text);
  }
  EXPECT_EQ(Encrypter::FormatByte(Encrypter::ENCRYPT_KEY).size(), 16u);
}

TEST_F(EncrypterTest, UnAesRefusesBadTexts) {
  std::string good = Encrypter::AesStr("hello world");
  std::string flipped = good;
  // The 11 bytes of text make one 16-byte block, or 24 Base64 characters ending in "==", so the
  // third from the end is the last one that carries data.
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';  // last block: padding breaks
  const std::string cases[] = {
      "",                          // no cipher text
      "not base64!",               // alphabet
      "Lukh5De+sA3Y7kRLh3iHumRY",  // Base64 of 18 bytes: not whole blocks
      "QUJD\nREVG",                // white space
      good.substr(0, good.size() - 1),
      flipped,
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c);
    EXPECT_THROW(Encrypter::UnAesStr(c), EncrypterError);
  }
}

TEST_F(EncrypterTest, KeyTextsAreSettings) {
  std::string with_default = Encrypter::AesStr("payload");
  // Only the key changes here; the initialisation vector is still built from its default text.
  Encrypter::Configure({.encrypt_key = "another-key-text-of-25ch", .enorypt_key = Encrypter::ENORYPT_KEY, .public_key = ""});
  EXPECT_NE(Encrypter::AesStr("payload"), with_default);
  EXPECT_THROW(Encrypter::UnAesStr(with_default), EncrypterError);
  // Four bytes give 8 Base64 characters, short of the 16 that FormatByte needs.
  Encrypter::Configure({.encrypt_key = "tiny", .enorypt_key = Encrypter::ENORYPT_KEY, .public_key = ""});
  try {
    Encrypter::AesStr("payload");
    ADD_FAILURE() << "a key text too short for 16 bytes must fail";
  } catch (const EncrypterError& e) {
    EXPECT_EQ(std::string(e.what()).find("tiny"), std::string::npos);  // never the key
  }
  // With the defaults back the first cipher text is readable again, because the key is rebuilt
  // from the settings at each call.
  Encrypter::Configure({});
  EXPECT_EQ(Encrypter::UnAesStr(with_default), "payload");
}

TEST(Base64Test, StrictCodec) {
  EXPECT_EQ(base::base64::Encode(std::string_view("")), "");
  EXPECT_EQ(base::base64::Encode(std::string_view("f")), "Zg==");
  EXPECT_EQ(base::base64::Encode(std::string_view("fo")), "Zm8=");
  EXPECT_EQ(base::base64::Encode(std::string_view("foobar")), "Zm9vYmFy");
  // Keeps a refused text (null) apart from one that decodes to nothing (an empty string).
  auto text = [](std::string_view s) {
    auto d = base::base64::Decode(s);
    return d ? std::optional<std::string>(std::string(d->begin(), d->end())) : std::nullopt;
  };
  EXPECT_EQ(text(""), "");
  EXPECT_EQ(text("Zg=="), "f");
  EXPECT_EQ(text("Zm8="), "fo");
  EXPECT_EQ(text("Zm9vYmFy"), "foobar");
  // Covers missing or misplaced padding, data after padding, white space and the URL alphabet.
  // "Zh==" and "Zm9=" have the right shape but set spare bits in their last character, which must
  // be zero.
  for (const char* bad : {"Zg", "Zg=", "Zh==", "Zm9=", "Zg==Zg==", "Z===", "=Zg=", "Zm 8", "Zm8\n", "Zm-_", "Zg=A"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(base::base64::Decode(bad), std::nullopt);
  }
}

// ---------------------------------------------------------------------------------------------
// RSA against a key made for the test.

std::string BnBase64(const EVP_PKEY* key, const char* name) {
  // Starting from null makes OpenSSL allocate the number, which the caller then has to free.
  BIGNUM* bn = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &bn), 1);
  std::vector<uint8_t> bytes(static_cast<size_t>(BN_num_bytes(bn)));
  // Writes the number big-endian without leading zero bytes, into a buffer sized by BN_num_bytes.
  BN_bn2bin(bn, bytes.data());
  BN_free(bn);
  return base::base64::Encode(bytes);
}

std::string Decrypt(EVP_PKEY* key, const std::string& b64) {
  auto cipher = base::base64::Decode(b64);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns a string.
  EXPECT_TRUE(cipher);
  base::crypto::PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  EXPECT_EQ(EVP_PKEY_decrypt_init(ctx.get()), 1);
  EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 1);
  // The first decrypt call reports only an upper bound for the plain text; the second sets the
  // true length, to which the string is then cut.
  size_t len = 0;
  EXPECT_EQ(EVP_PKEY_decrypt(ctx.get(), nullptr, &len, cipher->data(), cipher->size()), 1);
  std::string out(len, '\0');
  EXPECT_EQ(EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, cipher->data(), cipher->size()), 1);
  out.resize(len);
  return out;
}

TEST_F(EncrypterTest, RsaRoundTripWithAGeneratedKey) {
  base::crypto::Pkey key(EVP_RSA_gen(1024));
  ASSERT_TRUE(key);
  std::string modulus = BnBase64(key.get(), OSSL_PKEY_PARAM_RSA_N);
  // A 1024-bit modulus is 128 bytes, which make 43 groups of four characters.
  EXPECT_EQ(modulus.size(), 172u);
  std::string xml = "<RSAKeyValue><Modulus>" + modulus + "</Modulus><Exponent>" + BnBase64(key.get(), OSSL_PKEY_PARAM_RSA_E) +
                    "</Exponent></RSAKeyValue>";
  Encrypter::Configure({.encrypt_key = Encrypter::ENCRYPT_KEY, .enorypt_key = Encrypter::ENORYPT_KEY, .public_key = xml});

  auto a = Encrypter::RsaStr("game-center-token");
  auto b = Encrypter::RsaStr("game-center-token");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);  // fresh padding each call
  EXPECT_EQ(Decrypt(key.get(), *a), "game-center-token");
  EXPECT_EQ(Decrypt(key.get(), *b), "game-center-token");
  // The longest text that fits: 128 key bytes less the 11 taken by the padding.
  EXPECT_EQ(Decrypt(key.get(), *Encrypter::RsaStr(std::string(117, 'x'))), std::string(117, 'x'));

  // Too long for a 1024-bit key with PKCS#1 v1.5 padding.
  EXPECT_EQ(Encrypter::RsaStr(std::string(118, 'x')), std::nullopt);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Error, "ZarnSDK.Encrypter.RsaStr error: text too long"));
  // The failure line must not quote the configured key.
  EXPECT_EQ(log().All().find(modulus), std::string::npos);
}

TEST_F(EncrypterTest, RsaWithoutAUsableKeyFails) {
  EXPECT_EQ(Encrypter::RsaStr("token"), std::nullopt);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Error, "ZarnSDK.Encrypter.RsaStr error: no public key is set."));
  for (const char* xml : {"not xml <", "<RSAKeyValue><Modulus>@@</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>",
                          "<RSAKeyValue><Exponent>AQAB</Exponent></RSAKeyValue>"}) {
    SCOPED_TRACE(xml);
    // Cleared for each case, so that the count below covers one call alone.
    log().Clear();
    Encrypter::Configure({.encrypt_key = Encrypter::ENCRYPT_KEY, .enorypt_key = Encrypter::ENORYPT_KEY, .public_key = xml});
    EXPECT_EQ(Encrypter::RsaStr("token"), std::nullopt);
    // Each unusable key gives exactly one error line, whether the XML is malformed, the modulus is
    // not Base64 or the modulus is absent.
    EXPECT_EQ(log().Count(engine::LogLevel::Error), 1u);
  }
}

}  // namespace
}  // namespace com::zarn::sdk
