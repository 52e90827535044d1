#pragma once
// Gzip (RFC 1952) of byte arrays on zlib: one member written, every member read (as gzip -d).
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

// Corrupt or truncated data, a bad check value, or output beyond the cap.
class GZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class GZipHelper {
 public:
  GZipHelper() = delete;
  // The largest output of the plain `Depress`: the runtime's largest byte array.
  static constexpr size_t kMaxOutput = 0x7FFFFFFF;

  // One gzip member (deflate, default level), the stream finished.
  static std::vector<uint8_t> Press(const std::vector<uint8_t>& binary);
  // The bytes of every member; no input gives no bytes. Throws GZipError.
  static std::vector<uint8_t> Depress(const std::vector<uint8_t>& press) { return Depress(press, kMaxOutput); }
  static std::vector<uint8_t> Depress(const std::vector<uint8_t>& press, size_t maxOutput);
};
