#pragma once
// The stored form of the game-logic module.
//
// Asset = Scramble(image || signature || "OVXSIG01"): the built shared library, then the 64-byte
// Ed25519 signature of the image, then the 8-byte trailer mark; every byte at index i with
// M <= i < n - M of the whole is then complemented (M = kScrambleMargin, the first and last M
// bytes stay as they are). Complementing is its own inverse, so `Restore` undoes it, and the
// loader then splits the signature off and checks it against the public key from the build
// settings before the image goes anywhere near the loader.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct evp_pkey_st;

class HotfixImage {
 public:
  // Bytes at each end that the scramble leaves alone; shared by the build tool and the loader.
  static constexpr size_t kScrambleMargin = 64;
  static constexpr size_t kSignatureSize = 64;
  static constexpr size_t kPublicKeySize = 32;
  static constexpr std::string_view kTrailerMark = "OVXSIG01";
  static constexpr size_t kTrailerSize = kSignatureSize + 8;
  // The build setting holding the public key as 64 hex digits.
  static constexpr const char* kPublicKeySetting = "HotfixPublicKey";

  using PublicKey = std::array<uint8_t, kPublicKeySize>;
  using Signature = std::array<uint8_t, kSignatureSize>;

  HotfixImage() = delete;

  // Complements bytes [M, n - M) in place; nothing changes when n <= 2 M.
  static void Restore(std::span<uint8_t> bytes);
  static void Scramble(std::span<uint8_t> bytes) { Restore(bytes); }

  // Bytes [begin, end) of the restored asset into the same places of `out` (the size of
  // `stored`): pieces may be restored apart, e.g. on several threads.
  static void RestoreRange(std::span<const uint8_t> stored, std::span<uint8_t> out, size_t begin, size_t end);

  // The size of the image a restored asset holds by its trailer, before any check; nullopt
  // when it carries no signature.
  static std::optional<size_t> SignedImageSize(std::span<const uint8_t> restored);
  // The signature a restored asset carries (its image size from SignedImageSize).
  static std::span<const uint8_t> SignatureOf(std::span<const uint8_t> restored, size_t imageSize) {
    return restored.subspan(imageSize, kSignatureSize);
  }

  // Checks a restored asset: the size of the image it holds, or nullopt with the reason.
  static std::optional<size_t> Verify(std::span<const uint8_t> restored, const PublicKey& key, std::string* reason);

  // 64 hex digits to a key; nullopt when malformed.
  static std::optional<PublicKey> ParsePublicKey(std::string_view hex);
  static std::string ToHex(std::span<const uint8_t> bytes);
};

// An Ed25519 private key.
class SigningKey {
 public:
  static SigningKey Generate();
  // PKCS#8 PEM text; nullopt (and the reason) when it is not an Ed25519 private key.
  static std::optional<SigningKey> FromPem(const std::string& pem, std::string* reason = nullptr);
  std::string ToPem() const;

  HotfixImage::PublicKey PublicKey() const;
  HotfixImage::Signature Sign(std::span<const uint8_t> message) const;
  // The stored asset for an image: signed, marked and scrambled.
  std::vector<uint8_t> Seal(std::span<const uint8_t> image) const;

 private:
  explicit SigningKey(std::shared_ptr<evp_pkey_st> key) : key_(std::move(key)) {}
  std::shared_ptr<evp_pkey_st> key_;
};
