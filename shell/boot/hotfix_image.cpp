/*
 * Restores stored module files and checks their signatures, and also holds the signing side that
 * produces them. Seal signs the image, appends the signature and a fixed mark, and scrambles the
 * result; a reader restores the bytes first, and Verify then finds the trailer from the end and
 * checks the image in front of it. Keys travel as hex for the public half and PEM for the private
 * one. Bad input comes back as nullopt, while a failed key operation in SigningKey throws.
 */
#include "shell/boot/hotfix_image.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/crypto.h"

namespace {

std::string OpenSslError(const char* what) {
  std::string text = what;
  // Reports the oldest queued error, which is usually the cause of the others. The rest are
  // dropped below so that a later failure does not pick them up.
  if (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  ERR_clear_error();
  return text;
}

using base::crypto::Bio;
using base::crypto::MdCtx;

// Takes ownership of k, so callers must not free it themselves.
std::shared_ptr<evp_pkey_st> Own(EVP_PKEY* k) { return base::crypto::ShareKey(base::crypto::Pkey(k)); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// to[i] = ~from[i] for len bytes, a word at a time; from and to may be the same place.
void Complement(const uint8_t* from, uint8_t* to, size_t len) {
  size_t i = 0;
  // For 19 bytes this loop covers 0 to 15 in two words and the loop below does 16 to 18.
  for (; i + sizeof(uint64_t) <= len; i += sizeof(uint64_t)) {
    uint64_t w;
    // memcpy allows any alignment. Each word is read in full before it is written, so working in
    // place is fine, but ranges that overlap only in part are not.
    std::memcpy(&w, from + i, sizeof w);
    w = ~w;
    std::memcpy(to + i, &w, sizeof w);
  }
  for (; i < len; ++i) to[i] = static_cast<uint8_t>(~from[i]);
}

}  // namespace

void HotfixImage::Restore(std::span<uint8_t> bytes) {
  const size_t n = bytes.size();
  // Data no longer than the two margins has no inner range and stays as it is. Otherwise a second
  // run would undo the first, since a complement is its own inverse.
  if (n <= 2 * kScrambleMargin) return;
  uint8_t* p = bytes.data() + kScrambleMargin;
  Complement(p, p, n - 2 * kScrambleMargin);
}

// Restores [begin, end) to the same offsets in out, so a file can be done in pieces. The margins
// are counted from the ends of the whole file, so both spans must cover all of it. With a margin
// of 4 and 20 bytes, the range [2, 18) copies 2 and 3, complements 4 to 15 and copies 16 and 17.
void HotfixImage::RestoreRange(std::span<const uint8_t> stored, std::span<uint8_t> out, size_t begin, size_t end) {
  const size_t n = std::min(stored.size(), out.size());
  end = std::min(end, n);
  if (begin >= end) return;
  // The margins are copied as they are; the inner range [M, n - M) is complemented.
  const size_t innerBegin = n > 2 * kScrambleMargin ? kScrambleMargin : n;
  // For short data both bounds are n, so the first copy takes the whole range and the other two
  // steps find nothing to do.
  const size_t innerEnd = n > 2 * kScrambleMargin ? n - kScrambleMargin : n;
  auto copy = [&](size_t from, size_t to) {
    // from can lie beyond to when the range misses a margin, and the unsigned difference would
    // then wrap to a huge length.
    if (from < to) std::memcpy(out.data() + from, stored.data() + from, to - from);
  };
  copy(begin, std::min(end, innerBegin));
  const size_t lo = std::max(begin, innerBegin), hi = std::min(end, innerEnd);
  if (lo < hi) Complement(stored.data() + lo, out.data() + lo, hi - lo);
  copy(std::max(begin, innerEnd), end);
}

std::optional<size_t> HotfixImage::SignedImageSize(std::span<const uint8_t> restored) {
  // Checked first, because the subtractions below would wrap on shorter data.
  if (restored.size() < kTrailerSize) return std::nullopt;
  auto mark = restored.subspan(restored.size() - kTrailerMark.size());
  if (std::memcmp(mark.data(), kTrailerMark.data(), kTrailerMark.size()) != 0) return std::nullopt;
  return restored.size() - kTrailerSize;
}

std::optional<size_t> HotfixImage::Verify(std::span<const uint8_t> restored, const PublicKey& key, std::string* reason) {
  auto fail = [&](std::string why) -> std::optional<size_t> {
    if (reason) *reason = std::move(why);
    return std::nullopt;
  };
  const auto size = SignedImageSize(restored);
  if (!size) return fail("the image carries no signature");
  const size_t imageSize = *size;
  auto signature = SignatureOf(restored, imageSize);

  auto pkey = Own(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  if (!pkey) return fail(OpenSslError("the public key is not usable"));
  MdCtx ctx(EVP_MD_CTX_new());
  // No digest is named because Ed25519 does its own hashing and takes the message in one call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return fail(OpenSslError("cannot start the signature check"));
  // The signature covers the image alone, without the trailer. A mismatch gives 0 and other
  // failures can be negative, so 1 is the one result that counts as a match.
  int ok = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), restored.data(), imageSize);
  ERR_clear_error();
  if (ok != 1) return fail("the signature does not match the image");
  return imageSize;
}

std::optional<HotfixImage::PublicKey> HotfixImage::ParsePublicKey(std::string_view hex) {
  // Two digits for each byte and nothing else: a prefix, a space or a line end makes the key
  // invalid.
  if (hex.size() != 2 * kPublicKeySize) return std::nullopt;
  PublicKey key{};
  for (size_t i = 0; i < kPublicKeySize; ++i) {
    int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The high digit comes first, as ToHex writes it: "3f" gives 3 * 16 + 15 = 63.
    key[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return key;
}

std::string HotfixImage::ToHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

SigningKey SigningKey::Generate() {
  EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!k) throw std::runtime_error(OpenSslError("cannot make an Ed25519 key"));
  return SigningKey(Own(k));
}

std::optional<SigningKey> SigningKey::FromPem(const std::string& pem, std::string* reason) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  EVP_PKEY* k = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  if (!k) {
    if (reason) *reason = OpenSslError("not a PEM private key");
    return std::nullopt;
  }
  // Owned before the type check, so that a key of another type is freed on the early return. k
  // stays valid as long as key does.
  auto key = Own(k);
  if (EVP_PKEY_get_id(k) != EVP_PKEY_ED25519) {
    if (reason) *reason = "not an Ed25519 key";
    return std::nullopt;
  }
  return SigningKey(key);
}

std::string SigningKey::ToPem() const {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    throw std::runtime_error(OpenSslError("cannot write the key"));
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  // data points into the BIO's own buffer, so the text is copied out before the BIO is freed.
  return std::string(data, static_cast<size_t>(len));
}

HotfixImage::PublicKey SigningKey::PublicKey() const {
  HotfixImage::PublicKey out{};
  size_t len = out.size();
  // len goes in as the room in out and comes back as the bytes written, so a key of another length
  // is caught here.
  if (EVP_PKEY_get_raw_public_key(key_.get(), out.data(), &len) != 1 || len != out.size())
    throw std::runtime_error(OpenSslError("cannot read the public key"));
  return out;
}

HotfixImage::Signature SigningKey::Sign(std::span<const uint8_t> message) const {
  HotfixImage::Signature sig{};
  size_t len = sig.size();
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) != 1 || len != sig.size())
    throw std::runtime_error(OpenSslError("cannot sign"));
  return sig;
}

std::vector<uint8_t> SigningKey::Seal(std::span<const uint8_t> image) const {
  // Signs the plain image, before the trailer is added and before scrambling, because Verify works
  // on restored bytes.
  auto sig = Sign(image);
  std::vector<uint8_t> out;
  out.reserve(image.size() + HotfixImage::kTrailerSize);
  out.insert(out.end(), image.begin(), image.end());
  out.insert(out.end(), sig.begin(), sig.end());
  out.insert(out.end(), HotfixImage::kTrailerMark.begin(), HotfixImage::kTrailerMark.end());
  // Runs over the trailer too, so the margins are those of the finished file and not of the image.
  HotfixImage::Scramble(out);
  return out;
}
