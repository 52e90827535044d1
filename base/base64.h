#pragma once
// Base64 with the standard alphabet and '=' padding. Decoding is strict: no white space, a
// length that is a multiple of 4, padding only at the end and zero unused bits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base::base64 {

std::string Encode(const uint8_t* data, size_t size);
inline std::string Encode(std::string_view bytes) { return Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
inline std::string Encode(const std::vector<uint8_t>& bytes) { return Encode(bytes.data(), bytes.size()); }

// Null for a text that is not canonical Base64.
std::optional<std::vector<uint8_t>> Decode(std::string_view text);

}  // namespace base::base64
