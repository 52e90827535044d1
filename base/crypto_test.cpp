/*
 * Checks the owning pointers against real OpenSSL objects. One test makes an Ed25519 key, shares
 * it, drops the first owner, then signs with the second and verifies through a public key passed
 * as PEM. The other covers a null key and a plain number.
 */
#include "base/crypto.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <array>
#include <string>

namespace base::crypto {
namespace {

TEST(CryptoTest, OwnedObjectsWorkAndSharedKeysOutliveTheirFirstOwner) {
  Pkey made(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  ASSERT_TRUE(made);
  std::shared_ptr<EVP_PKEY> first = ShareKey(std::move(made));
  EXPECT_FALSE(made);
  std::shared_ptr<EVP_PKEY> second = first;
  // The key has to survive this, since the second owner signs with it below.
  first.reset();

  const std::string message = "signed text";
  std::array<unsigned char, 64> sig{};
  size_t len = sig.size();
  MdCtx sign(EVP_MD_CTX_new());
  ASSERT_TRUE(sign);
  // No digest is named because Ed25519 does its own hashing as part of the signature scheme.
  ASSERT_EQ(EVP_DigestSignInit(sign.get(), nullptr, nullptr, nullptr, second.get()), 1);
  ASSERT_EQ(EVP_DigestSign(sign.get(), sig.data(), &len, reinterpret_cast<const unsigned char*>(message.data()), message.size()), 1);

  // The public half through a memory BIO, read back as its own key.
  Bio bio(BIO_new(BIO_s_mem()));
  ASSERT_TRUE(bio);
  ASSERT_EQ(PEM_write_bio_PUBKEY(bio.get(), second.get()), 1);
  Pkey pub(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(pub);
  MdCtx verify(EVP_MD_CTX_new());
  ASSERT_EQ(EVP_DigestVerifyInit(verify.get(), nullptr, nullptr, nullptr, pub.get()), 1);
  EXPECT_EQ(EVP_DigestVerify(verify.get(), sig.data(), len, reinterpret_cast<const unsigned char*>(message.data()), message.size()), 1);
  // One flipped bit must make verification fail; a new context keeps this check apart from the
  // first.
  sig[0] ^= 1;
  MdCtx again(EVP_MD_CTX_new());
  ASSERT_EQ(EVP_DigestVerifyInit(again.get(), nullptr, nullptr, nullptr, pub.get()), 1);
  EXPECT_NE(EVP_DigestVerify(again.get(), sig.data(), len, reinterpret_cast<const unsigned char*>(message.data()), message.size()), 1);
}

TEST(CryptoTest, NullStaysNull) {
  EXPECT_FALSE(ShareKey(Pkey()));
  Bignum n(BN_new());
  ASSERT_TRUE(n);
  ASSERT_EQ(BN_set_word(n.get(), 65537), 1);
  // 65537 is 2^16 + 1, so it takes 17 bits.
  EXPECT_EQ(BN_num_bits(n.get()), 17);
}

}  // namespace
}  // namespace base::crypto
