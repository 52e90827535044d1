/*
 * Provides a growable byte stream and the readers and writers that put little-endian numbers and
 * length-prefixed strings on it. Strings have two formats, a 7-bit encoded length or a fixed
 * 2-byte one, so text must be read by the counterpart of its writer. Both readers pass the bytes
 * through a lenient UTF-8 decoder that replaces malformed parts instead of throwing.
 * ProtocolBuffer shares one static stream and writer, and asking for the writer empties the
 * stream, so earlier output must be taken first.
 */
#include "shell/storage/custom_binary.h"

#include <algorithm>
#include <bit>
#include <cstring>


void MemoryStream::Write(const uint8_t* bytes, size_t n) {
  if (n == 0) return;
  // Overwrites in place and grows only past the end; if the position lies beyond the end, the gap
  // is filled with zeros.
  if (position_ + n > data_.size()) data_.resize(position_ + n);
  std::memcpy(data_.data() + position_, bytes, n);
  position_ += n;
}

// May return less than asked, and 0 at or past the end; callers that need all bytes use Exact.
size_t MemoryStream::Read(uint8_t* out, size_t n) {
  const size_t left = position_ < data_.size() ? data_.size() - position_ : 0;
  const size_t take = std::min(n, left);
  if (take) std::memcpy(out, data_.data() + position_, take);
  position_ += take;
  return take;
}

void MemoryStream::SetLength(size_t n) {
  data_.resize(n);
  position_ = std::min(position_, n);
}

void BinaryWriter::Le(uint64_t v, int n) {
  uint8_t b[8];
  // Lowest byte first whatever the host's byte order: 0x1234 with n = 2 gives 34 12.
  for (int i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  stream_.Write(b, static_cast<size_t>(n));
}

void BinaryWriter::Write(float v) { Le(std::bit_cast<uint32_t>(v), 4); }
void BinaryWriter::Write(double v) { Le(std::bit_cast<uint64_t>(v), 8); }

void BinaryWriter::Write(std::string_view value) {
  uint64_t n = value.size();
  // Seven bits per byte, low group first, high bit set while more follow: 300 becomes AC 02. An
  // empty string still writes one zero byte.
  do {
    uint8_t b = n & 0x7F;
    n >>= 7;
    if (n) b |= 0x80;
    WriteByte(b);
  } while (n);
  stream_.Write(reinterpret_cast<const uint8_t*>(value.data()), value.size());
}

void BinaryReader::Exact(uint8_t* out, size_t n) {
  const size_t start = stream_.Position();
  // Checked before reading, so a failure consumes nothing. The first comparison keeps the unsigned
  // subtraction from wrapping.
  if (stream_.Length() < start || stream_.Length() - start < n) throw EndOfStreamError();
  stream_.Read(out, n);
}

uint8_t BinaryReader::ReadByte() {
  uint8_t b = 0;
  Exact(&b, 1);
  return b;
}

uint64_t BinaryReader::Le(int n) {
  uint8_t b[8];
  Exact(b, static_cast<size_t>(n));
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[i];
  return v;
}

float BinaryReader::ReadSingle() { return std::bit_cast<float>(static_cast<uint32_t>(Le(4))); }
double BinaryReader::ReadDouble() { return std::bit_cast<double>(Le(8)); }

std::vector<uint8_t> BinaryReader::ReadBytes(size_t count) {
  const size_t left = stream_.Length() > stream_.Position() ? stream_.Length() - stream_.Position() : 0;
  std::vector<uint8_t> out(std::min(count, left));
  stream_.Read(out.data(), out.size());
  return out;
}

std::string BinaryReader::ReadString() {
  uint64_t n = 0;
  for (int shift = 0;; shift += 7) {
    // Five length bytes at most, at shifts 0 to 28.
    if (shift > 28) throw std::runtime_error("Too many bytes in what should have been a 7-bit encoded integer.");
    const uint8_t b = ReadByte();
    n |= uint64_t{b & 0x7Fu} << shift;
    if (!(b & 0x80)) break;
  }
  if (n > 0x7FFFFFFF) throw std::runtime_error("Invalid string length.");
  std::string bytes(static_cast<size_t>(n), '\0');
  Exact(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  return DecodeUtf8Lenient(bytes);
}

void CustomBinaryWriter::Write(std::string_view value) {
  if (value.size() > 0xFFFF) throw std::length_error("a string of more than 65535 UTF-8 bytes does not fit its 2-byte length");
  Le(value.size(), 2);
  stream_.Write(reinterpret_cast<const uint8_t*>(value.data()), value.size());
}

std::string CustomBinaryReader::ReadString() {
  const size_t start = stream_.Position();
  const uint16_t n = ReadUInt16();
  std::string bytes(n, '\0');
  try {
    Exact(reinterpret_cast<uint8_t*>(bytes.data()), n);
  } catch (...) {
    // Goes back to before the length, so a string cut short leaves the position as it was.
    stream_.Position(start);
    throw;
  }
  return DecodeUtf8Lenient(bytes);
}

MemoryStream& ProtocolBuffer::CacheStream() {
  static MemoryStream stream;
  return stream;
}

CustomBinaryWriter& ProtocolBuffer::MemoryWriter() {
  static CustomBinaryWriter writer(CacheStream());
  return writer;
}

// Returns the same writer each time, over an emptied stream.
CustomBinaryWriter& ProtocolBuffer::Writer() {
  CacheStream().SetLength(0);
  CacheStream().Position(0);
  return MemoryWriter();
}

std::string DecodeUtf8Lenient(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  // Fast path: ASCII.
  size_t i = 0;
  while (i < n && p[i] < 0x80) ++i;
  if (i == n) return std::string(bytes);
  std::string out(bytes.substr(0, i));
  out.reserve(n + 8);
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // C0, C1, F5 and above, and stray continuation bytes get length 0.
    const size_t len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    uint32_t cp = len == 2 ? b & 0x1Fu : len == 3 ? b & 0x0Fu : b & 0x07u;
    size_t j = 1;
    bool ok = len != 0;
    for (; ok && j < len; ++j) {
      if (i + j >= n || (p[i + j] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = cp << 6 | (p[i + j] & 0x3Fu);
    }
    // Rejects overlong forms, surrogates and values above 10FFFF.
    if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    if (ok) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Skips the bytes accepted so far under one U+FFFD: E2 82 41 gives U+FFFD, then "A".
      i += std::max<size_t>(j, 1);
    }
  }
  return out;
}

