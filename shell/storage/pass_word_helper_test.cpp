/*
 * Checks the cipher helpers against fixed known answers, round trips and the openssl command-line
 * program. The digest tests are plain, while tests that touch the log, the temporary directory or
 * the RSA keys run on a fixture that puts the placeholder keys back afterwards. Failure cases
 * follow each group's own convention: null, a fixed text or an exception. The RSA test needs an
 * openssl program that the shell can find.
 */
#include "shell/storage/pass_word_helper.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/base64.h"
#include "engine/testing/engine_test_support.h"
#include "shell/storage/net_encrypt.h"

namespace {

using engine::LogLevel;
using Bytes = std::vector<uint8_t>;

class CipherHelpersTest : public engine::test_support::EngineTest {
 protected:
  void TearDown() override {
    // The keys are process-wide, so a pair set by one test would otherwise reach the next, and the
    // check that placeholders are refused would depend on test order.
    PassWordHelper::SetRsaKeys("pubKey", "priKey");
    EngineTest::TearDown();
  }
};

// Known answers from the openssl program (dgst, dgst -hmac, enc).
TEST(PassWordHelperDigests, KnownAnswers) {
  EXPECT_EQ(PassWordHelper::Md532("abc"), "90DAD17FCFF9DC007EECF3757E79146E");
  EXPECT_EQ(PassWordHelper::Sha1("abc"), "A98DD75BD4EA27CA8DCDFD604F907E06161E6CFE");
  EXPECT_EQ(PassWordHelper::Sha256("abc"), "BA7684446E0BCB012D62784FB209533A2F64ABB3F60A81CB822C81F7BB11AE55");
  EXPECT_EQ(PassWordHelper::Sha512("abc"),
            "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F");
  const std::string data = "what do ya want for nothing?";
  EXPECT_EQ(PassWordHelper::HmacMd5(data, "Jefe"), "75F669A0CA2267C7440049D39BB504A8");
  EXPECT_EQ(PassWordHelper::HmacSha1(data, "Jefe"), "EF7E001BF0928132575415E244B2BC6C276D3627");
  EXPECT_EQ(PassWordHelper::HmacSha256(data, "Jefe"), "5BD50CB01311223D7263B9E7E41FE9708DFF2902E0E904655823C5682D5A9732");
  EXPECT_EQ(PassWordHelper::HmacSha384(data, "Jefe"),
            "AF45D2E376484031617F78D2B58A6B1B9C7EF464F5A01B47E42EC3736322445E8E2240CA5E69E2C78B3239ECFAB21649");
  EXPECT_EQ(PassWordHelper::HmacSha512(data, "Jefe"),
            "164B7A7BFCF819E2E395FBE73B56E0A387BD64222E831FD610270CD7EA2505549758BF75C05A994A6D034F65F8F0E6FDCAEAB1A34D4A6B4B636E070A38BCE737");
  EXPECT_EQ(PassWordHelper::Md532Salt("s", "x"), "A2D9F4A10CA5CF6DA48FF04F5C24BA1E");
  EXPECT_EQ(PassWordHelper::Md532Salt("s", ""), PassWordHelper::Md532("s"));
  EXPECT_EQ(PassWordHelper::Md532Salt("s", std::nullopt), PassWordHelper::Md532("s"));
  // The expected text spells out the brackets as UTF-8 bytes. The escape \x8E ends there only
  // because "x" is no hex digit; a salt such as "a" would need a split literal.
  EXPECT_EQ(PassWordHelper::Md532Salt(std::nullopt, "x"), PassWordHelper::Md532("\xE3\x80\x8Ex\xE3\x80\x8F"));
  // An empty salt falls back to the plain digest, which is null for a null source.
  EXPECT_EQ(PassWordHelper::Md532Salt(std::nullopt, ""), std::nullopt);
}

TEST(PassWordHelperDigests, NullAndEmptySourcesGiveNull) {
  for (const PassWordHelper::Text& source : {PassWordHelper::Text(), PassWordHelper::Text("")}) {
    EXPECT_EQ(PassWordHelper::Md532(source), std::nullopt);
    EXPECT_EQ(PassWordHelper::Sha1(source), std::nullopt);
    EXPECT_EQ(PassWordHelper::Sha256(source), std::nullopt);
    EXPECT_EQ(PassWordHelper::Sha512(source), std::nullopt);
    EXPECT_EQ(PassWordHelper::HmacSha256(source, "k"), std::nullopt);
    EXPECT_EQ(PassWordHelper::HmacMd5(source, "k"), std::nullopt);
  }
  // The source must be non-empty here, because an empty one returns null before the key is looked
  // at.
  EXPECT_THROW(PassWordHelper::HmacSha1("x", std::nullopt), std::invalid_argument);
  EXPECT_TRUE(PassWordHelper::HmacSha1("x", "").has_value()) << "an empty key is a key";
  EXPECT_TRUE(PassWordHelper::IsEmpty(std::nullopt));
  EXPECT_TRUE(PassWordHelper::IsEmpty(""));
  EXPECT_FALSE(PassWordHelper::IsEmpty(" "));
}

TEST_F(CipherHelpersTest, AesTextCipher) {
  // Ten characters are enough for a key text: their Base64 form has 16 characters.
  EXPECT_EQ(PassWordHelper::AesStr("hello world", "0123456789", "abcdefghij"), "KYplJ9OvZStRDJQnn5k6+v==");
  EXPECT_EQ(PassWordHelper::UnAesStr("KYplJ9OvZStRDJQnn5k6+v==", "0123456789", "abcdefghij"), "hello world");
  // Under the local cache's key texts it is the SDK encrypter's cipher.
  EXPECT_EQ(PassWordHelper::AesStr(R"({"keys":["a"],"values":["1"]})", "q7m20kjr8wp3ht6yb9nc4lgex", "h3t86pwq2ky7mc4rn1bj0Vxoa"),
            "Lukh5De+sA3Y7kRLh3iHumRYv+TC5xSCOajCHBvJLa8=");
  EXPECT_THROW(PassWordHelper::AesStr("x", "012345678", "abcdefghij"), base::crypto::CryptoError);  // Base64 of 12 characters
  // Key texts that differ only in letter case inside their first 16 Base64 characters.
  auto lower = base::base64::Decode("mdeymzq1njc4owfi");  // "0123456789ab" is MDEyMzQ1Njc4OWFi
  ASSERT_TRUE(lower);
  // These bytes encode to the lower-case text, so the two key texts can only agree if letter case
  // is dropped on the way to the key.
  const std::string other(lower->begin(), lower->end());
  EXPECT_EQ(PassWordHelper::AesStr("hello world", other, "abcdefghij"), PassWordHelper::AesStr("hello world", "0123456789ab", "abcdefghij"));
  // Their Base64 forms differ in the 16th character alone, j against i, which shows that the last
  // place still counts.
  EXPECT_NE(PassWordHelper::AesStr("hello world", "0123456789ac", "abcdefghij"), PassWordHelper::AesStr("hello world", "0123456789ab", "abcdefghij"));
  // Covers no data, a single byte, multi-byte characters and a text of many blocks that does not
  // end on a block boundary (1000 = 62 * 16 + 8).
  for (const std::string& text : {std::string(), std::string("x"), std::string("ünïcödé ✓ 😀"), std::string(1000, 'q')})
    EXPECT_EQ(PassWordHelper::UnAesStr(PassWordHelper::AesStr(text, "0123456789", "abcdefghij"), "0123456789", "abcdefghij"), text);
  EXPECT_THROW(PassWordHelper::UnAesStr("not base64", "0123456789", "abcdefghij"), base::crypto::CryptoError);
  // Valid Base64, but it decodes to 12 bytes, which is not a whole 16-byte block.
  EXPECT_THROW(PassWordHelper::UnAesStr("KYtmY7EbKMtBOBQs", "0123456789", "abcdefghij"), base::crypto::CryptoError);
}

TEST_F(CipherHelpersTest, AesByteCipher) {
  const Bytes payload = {'p', 'a', 'y', 'l', 'o', 'a', 'd'};
  const std::string longKey = "0123456789abcdefghijABCDEFGHIJ0123456789";
  // Seven bytes are padded to one 16-byte block, hence 32 hex digits.
  EXPECT_EQ(base::crypto::HexText(*PassWordHelper::AesByte(payload, "key", "iv"), false), "74a3b35e5f88fb1dc00e7801c373d697");
  EXPECT_EQ(base::crypto::HexText(*PassWordHelper::AesByte(payload, longKey, longKey), false), "65c4fee2b86bd2686622a590191f3c5a");
  // The 40-character text is cut to 32 bytes for the key and 16 for the vector.
  EXPECT_EQ(PassWordHelper::AesByte(payload, longKey, longKey), PassWordHelper::AesByte(payload, longKey.substr(0, 32), longKey.substr(0, 16)));
  // Cyrillic letters take two bytes each, so the padded texts exceed the wanted size and are cut:
  // the vector text is 6 letters and 10 spaces, 22 bytes for 16.
  EXPECT_EQ(PassWordHelper::UnAesByte(PassWordHelper::AesByte(payload, "ключ", "вектор"), "ключ", "вектор"), payload);
  EXPECT_EQ(PassWordHelper::AesByte(std::nullopt, "k", "v"), std::nullopt);
  EXPECT_EQ(PassWordHelper::UnAesByte(Bytes{1, 2, 3}, "k", "v"), std::nullopt) << "failures give null";
  // CBC has no integrity check, so a wrong key shows only through bad padding. Other inputs could
  // pass by chance; these fixed ones give a stable result.
  EXPECT_EQ(PassWordHelper::UnAesByte(*PassWordHelper::AesByte(payload, "key", "iv"), "other", "iv"), std::nullopt);
}

TEST_F(CipherHelpersTest, DesAndTripleDes) {
  // Eleven bytes pad to two 8-byte blocks, so 16 hex bytes come out.
  EXPECT_EQ(PassWordHelper::Des("hello world", "12345678", "abcdefgh"), "B7-2D-0D-C9-E9-43-3B-03-73-FB-9C-73-73-EE-E4-D1");
  EXPECT_EQ(PassWordHelper::UnDes("B7-2D-0D-C9-E9-43-3B-03-73-FB-9C-73-73-EE-E4-D1", "12345678", "abcdefgh"), "hello world");
  // Lower-case digits are accepted, and "d" and "3" stand for 0D and 03.
  EXPECT_EQ(PassWordHelper::UnDes("b7-2d-d-C9-E9-43-3B-3-73-FB-9C-73-73-EE-E4-D1", "12345678", "abcdefgh"), "hello world")
      << "each part is a hex number";
  EXPECT_EQ(PassWordHelper::Des("x", "1234567", "abcdefgh"), "转换出错！");
  EXPECT_EQ(PassWordHelper::Des("long key texts use their first 8", "12345678-and-more", "abcdefgh"),
            PassWordHelper::Des("long key texts use their first 8", "12345678", "abcdefgh"));
  // In order: an empty part, a part of three digits, no text, digits that are not hex, and good
  // hex whose two bytes do not fill a block.
  for (const char* bad : {"0A--FF", "ABC", "", "ZZ", "B7-2D"})
    EXPECT_EQ(PassWordHelper::UnDes(bad, "12345678", "abcdefgh"), "解密出错！") << bad;
  EXPECT_EQ(PassWordHelper::UnDes(PassWordHelper::Des("ünï", "12345678", "abcdefgh"), "12345678", "abcdefgh"), "ünï");

  EXPECT_EQ(PassWordHelper::Des3("hello world", "0123456789"), "04A7451C27D10F8BD617B49873EAAB75");
  EXPECT_EQ(PassWordHelper::UnDes3("04A7451C27D10F8BD617B49873EAAB75", "0123456789"), "hello world");
  EXPECT_EQ(PassWordHelper::UnDes3("04 FA B0 09 2D 02 50 03 A6 48 ED D8 1C B3 04 17", "0123456789"), "hello world");
  // Weak keys: halves equal ("abcdef" twice), or equal but for parity bits (M and L).
  for (const char* weak : {"abcdefabcdef", "abcdefabcdee"}) {
    // "abcdef" encodes to the eight characters YWJjZGVm, so doubling it gives two equal halves.
    // "abcdee" ends in l instead of m, and L and M differ only in the lowest bit.
    EXPECT_EQ(PassWordHelper::Des3("x", weak), "TripleDES加密出现错误") << weak;
    // The weak key is refused before the hex text is even parsed.
    EXPECT_EQ(PassWordHelper::UnDes3("040A47ADB574A8B7", weak), "TripleDES解密出现错误") << weak;
  }
  EXPECT_EQ(PassWordHelper::Des3("x", "short"), "TripleDES加密出现错误");
  // Five digits cannot be paired into bytes.
  EXPECT_EQ(PassWordHelper::UnDes3("04FAB", "0123456789"), "TripleDES解密出现错误");
  EXPECT_EQ(PassWordHelper::UnDes3("04A7451C27D10F8BD617B49873EAAB75", "9876543210"), "TripleDES解密出现错误");
  // Each failure says why in a warning, never with the key.
  EXPECT_TRUE(log().Contains(LogLevel::Warning, "PassWordHelper.Des3: a weak Triple DES key")) << log().All();
  // Searches the whole log, so it covers the warnings of both directions.
  EXPECT_EQ(log().All().find("abcdefabcdef"), std::string::npos);
}

TEST_F(CipherHelpersTest, Base64Texts) {
  // "Pä" is three bytes in UTF-8, 50 C3 A4, which fill one Base64 group without padding.
  EXPECT_EQ(PassWordHelper::Base64("Pä"), "UMOk");
  EXPECT_EQ(PassWordHelper::UnBase64("UMOk"), "Pä");
  EXPECT_THROW(PassWordHelper::UnBase64("UMO"), base::crypto::CryptoError);
}

// Returns what the command printed. A non-zero exit marks the test as failed but still hands back
// the output; if the pipe cannot be opened the result is empty.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << command;
  return out;
}

TEST_F(CipherHelpersTest, RsaOaepInteroperatesWithTheOpensslProgram) {
  // Has to run before SetRsaKeys below, while the placeholders are still in place.
  EXPECT_THROW(PassWordHelper::Rsa("x"), base::crypto::CryptoError) << "placeholders are not keys";
  EXPECT_THROW(PassWordHelper::UnRsa("eA=="), base::crypto::CryptoError);

  std::string priv, pub;
  NetEncrypt::RSAGenerateKey(priv, pub);
  EXPECT_NE(priv.find("<InverseQ>"), std::string::npos);
  EXPECT_EQ(pub.find("<D>"), std::string::npos);
  // Takes the public key first, the reverse of RSAGenerateKey. Both are strings, so a swap would
  // compile.
  PassWordHelper::SetRsaKeys(pub, priv);
  std::string error;
  auto key = base::crypto::RsaKeyFromXml(priv, true, error);
  ASSERT_TRUE(key) << error;
  EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);
  const auto dir = temp_->path();
  {
    // The inner scope closes the file, so the whole PEM text is on disk before the program reads
    // it.
    base::crypto::Bio bio(BIO_new_file((dir / "key.pem").c_str(), "w"));
    ASSERT_TRUE(bio && PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1);
  }
  // These options must match the padding and both SHA-1 digests set in Oaep, or neither side can
  // read the other.
  const std::string opts = " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1 -pkeyopt rsa_mgf1_md:sha1 ";
  // Ours to theirs.
  auto cipher = base::base64::Decode(PassWordHelper::Rsa("héllo"));
  ASSERT_TRUE(cipher);
  // The temporary stream closes at the end of the statement, before the command opens the file.
  std::ofstream((dir / "c.bin").string(), std::ios::binary).write(reinterpret_cast<const char*>(cipher->data()), static_cast<std::streamsize>(cipher->size()));
  EXPECT_EQ(RunCommand("openssl pkeyutl -decrypt -inkey " + (dir / "key.pem").string() + opts + "-in " + (dir / "c.bin").string()), "héllo");
  // Theirs to ours.
  std::ofstream((dir / "p.txt").string()) << "from openssl";
  const std::string theirs = RunCommand("openssl pkeyutl -encrypt -inkey " + (dir / "key.pem").string() + opts + "-in " + (dir / "p.txt").string());
  EXPECT_EQ(PassWordHelper::UnRsa(base::base64::Encode(theirs)), "from openssl");
  // OAEP with SHA-1 carries k - 42 bytes.
  EXPECT_NO_THROW(PassWordHelper::Rsa(std::string(256 - 42, 'a')));
  // A 2048-bit key is 256 bytes long: 214 bytes of text fit, 215 do not.
  EXPECT_THROW(PassWordHelper::Rsa(std::string(256 - 41, 'a')), base::crypto::CryptoError);
  // A 40-character slice stands for the whole private key, as any logged copy would contain it.
  EXPECT_EQ(log().All().find(priv.substr(20, 40)), std::string::npos);
}

TEST_F(CipherHelpersTest, NetEncryptWrappersAndSelfTest) {
  EXPECT_EQ(NetEncrypt::Encrypt_UTF8("hello world", "0123456789"), PassWordHelper::AesStr("hello world", "0123456789", "0123456789"));
  EXPECT_EQ(NetEncrypt::DesDecrypt(NetEncrypt::Encrypt_UTF8("hi", "0123456789"), "0123456789"), "hi");
  std::string priv, pub;
  NetEncrypt::RSAGenerateKey(priv, pub, 1024);
  std::string error;
  // The public form alone is enough to tell the key size.
  EXPECT_EQ(EVP_PKEY_get_bits(base::crypto::RsaKeyFromXml(pub, false, error).get()), 1024);
  NetEncrypt::EncryptTest();
  auto lines = log().Entries();
  // Stops the test here if the count is off, since the next lines index the entries. Exactly two
  // also means the wrapper calls above logged nothing.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "加密前：test string");
  EXPECT_EQ(lines[1].text, "解密后：test string");
}

}  // namespace
