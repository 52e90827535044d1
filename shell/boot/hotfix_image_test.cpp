/*
 * Checks that scrambling undoes itself, whole or in pieces, and that altered, unsigned or foreign
 * assets are refused. The size-driven tests compare each byte with its stored value. The signature
 * tests share a fixture with a new key and a 5000-byte image: they seal, restore and then verify,
 * because the signature and trailer mark are read from restored bytes.
 */
#include "shell/boot/hotfix_image.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace {

constexpr size_t M = HotfixImage::kScrambleMargin;

// Values run 7, 8, ... and wrap after 255, so index 249 holds 0.
std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t{7});
  return v;
}

class RestoreTest : public ::testing::TestWithParam<size_t> {};

TEST_P(RestoreTest, ComplementsExactlyTheInnerRangeAndUndoesItself) {
  const size_t n = GetParam();
  const auto stored = Counting(n);
  auto bytes = stored;
  HotfixImage::Restore(bytes);
  // A byte never equals its own complement, so this counts exactly the complemented bytes: 13 for
  // n = 141.
  size_t changed = 0;
  for (size_t i = 0; i < n; ++i) {
    // Written as a sum because n - M would wrap for a size below M.
    bool inner = i >= M && i + M < n;
    EXPECT_EQ(bytes[i], inner ? static_cast<uint8_t>(~stored[i]) : stored[i]) << "index " << i << " of " << n;
    changed += bytes[i] != stored[i];
  }
  EXPECT_EQ(changed, n > 2 * M ? n - 2 * M : 0);
  // Restored in two pieces, split anywhere: in and around each margin, in the middle, at the ends.
  for (size_t split : {size_t{0}, size_t{1}, M - 1, M, M + 1, n / 2, n - std::min(n, M + 1), n - std::min(n, M), n - std::min(n, M - 1),
                       n - std::min<size_t>(n, 1), n, n + 5}) {
    // The fill exposes a byte that neither piece wrote, unless the expected value happens to be
    // 0x5a.
    std::vector<uint8_t> pieces(n, 0x5a);
    // The tail goes first to show that the order of the pieces does not matter. With split = n + 5
    // this range begins past its end and must write nothing; the next call then restores the
    // whole.
    HotfixImage::RestoreRange(stored, pieces, split, n + 3);  // an end past the size is cut
    HotfixImage::RestoreRange(stored, pieces, 0, split);
    EXPECT_EQ(pieces, bytes) << "split at " << split << " of " << n;
  }
  HotfixImage::Restore(bytes);
  EXPECT_EQ(bytes, stored) << "restoring twice gives back the stored bytes";
}

// 128 bytes are all margin, 129 leave one byte to complement and 130 leave two.
INSTANTIATE_TEST_SUITE_P(Sizes, RestoreTest, ::testing::Values(0, 2 * M, 2 * M + 1, 2 * M + 2, 2 * M + 13, 100000),
                         [](const auto& info) { return "n" + std::to_string(info.param); });

TEST(RestoreTest, OneByteOverTwiceTheMarginInvertsOnlyTheMiddle) {
  auto bytes = Counting(2 * M + 1);
  const auto stored = bytes;
  HotfixImage::Restore(bytes);
  // Index 64 of 129: the stored byte is 7 + 64 = 0x47 and becomes 0xb8.
  EXPECT_EQ(bytes[M], static_cast<uint8_t>(~stored[M]));
  // With the middle byte put back, the full comparison proves that no other byte moved.
  bytes[M] = stored[M];
  EXPECT_EQ(bytes, stored);
}

// ---- signatures ----

struct Tamper {
  std::string name;
  std::function<void(std::vector<uint8_t>&)> apply;  // on the restored asset
  // Compared as exact text, so a missing signature is told apart from a wrong one.
  std::string reason;
};

class SealTest : public ::testing::Test {
 protected:
  SigningKey key = SigningKey::Generate();
  std::vector<uint8_t> image = Counting(5000);
  // Takes a copy, so the caller's sealed bytes stay scrambled.
  std::vector<uint8_t> Restored(std::vector<uint8_t> sealed) {
    HotfixImage::Restore(sealed);
    return sealed;
  }
};

TEST_F(SealTest, SealedImageIsScrambledAndVerifiesBackToTheImage) {
  auto sealed = key.Seal(image);
  ASSERT_EQ(sealed.size(), image.size() + HotfixImage::kTrailerSize);
  // The asset has 5072 bytes, so indices 64 to 5007 are complemented: most of the image and the
  // first 8 bytes of the signature.
  EXPECT_NE(std::vector<uint8_t>(sealed.begin(), sealed.begin() + 5000), image) << "stored scrambled";
  auto restored = Restored(sealed);
  std::string reason;
  auto size = HotfixImage::Verify(restored, key.PublicKey(), &reason);
  ASSERT_TRUE(size) << reason;
  EXPECT_EQ(*size, image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), restored.begin()));
}

TEST_F(SealTest, TamperedUnsignedOrForeignImagesAreRefusedWithTheReason) {
  auto other = SigningKey::Generate();
  // These edit plain, restored bytes. The inserted byte shifts the trailer without breaking it, so
  // a 5001-byte image is found and fails on its signature. Cutting back to 5000 bytes removes
  // signature and mark together.
  const std::vector<Tamper> cases = {
      {"flipped image byte", [](auto& b) { b[100] ^= 1; }, "the signature does not match the image"},
      {"flipped signature byte", [&](auto& b) { b[image.size() + 3] ^= 1; }, "the signature does not match the image"},
      {"appended byte", [](auto& b) { b.insert(b.begin() + 10, 0); }, "the signature does not match the image"},
      {"no trailer", [&](auto& b) { b.resize(image.size()); }, "the image carries no signature"},
      {"shorter than a trailer", [](auto& b) { b.resize(10); }, "the image carries no signature"},
      {"empty", [](auto& b) { b.clear(); }, "the image carries no signature"},
      {"signed by another key", [&](auto& b) { b = Restored(other.Seal(image)); }, "the signature does not match the image"},
  };
  for (const auto& c : cases) {
    auto restored = Restored(key.Seal(image));
    c.apply(restored);
    std::string reason;
    EXPECT_FALSE(HotfixImage::Verify(restored, key.PublicKey(), &reason)) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
}

TEST_F(SealTest, KeysRoundTripThroughPemAndHex) {
  auto again = SigningKey::FromPem(key.ToPem());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->PublicKey(), key.PublicKey());
  auto hex = HotfixImage::ToHex(key.PublicKey());
  EXPECT_EQ(HotfixImage::ParsePublicKey(hex), key.PublicKey());

  // Besides the empty text: 63 digits, 65 digits, and the right length with two characters that
  // are not hex.
  for (std::string bad : {std::string(), hex.substr(1), hex + "0", "zz" + hex.substr(2)})
    EXPECT_FALSE(HotfixImage::ParsePublicKey(bad)) << bad;

  std::string reason;
  EXPECT_FALSE(SigningKey::FromPem("not a key", &reason));
  EXPECT_FALSE(reason.empty());
  // A valid private key of another kind gets through PEM parsing, so the refusal must come from
  // the check of the key type.
  EVP_PKEY* ec = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  ASSERT_TRUE(ec);
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, ec, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  // `data` points into the BIO's own buffer, so the text is copied before the BIO is freed.
  std::string ecPem(data, static_cast<size_t>(len));
  BIO_free(bio);
  EVP_PKEY_free(ec);
  EXPECT_FALSE(SigningKey::FromPem(ecPem, &reason));
  EXPECT_EQ(reason, "not an Ed25519 key");
}

}  // namespace
