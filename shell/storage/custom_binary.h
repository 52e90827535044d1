#pragma once
// Little-endian binary writing and reading over an in-memory stream, the toolkit's message
// format: fixed-width two's-complement integers, IEEE 754 floats, one byte per bool. The
// standard writer's strings carry a 7-bit encoded length; the custom writer's a 2-byte one.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>


// Reading past the end of the data.
class EndOfStreamError : public std::runtime_error {
 public:
  EndOfStreamError() : std::runtime_error("Unable to read beyond the end of the stream.") {}
};

// A growable in-memory byte stream with a position.
class MemoryStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {}

  void Write(const uint8_t* bytes, size_t n);
  // Up to `n` bytes from the position; the count read.
  size_t Read(uint8_t* out, size_t n);
  size_t Length() const { return data_.size(); }
  size_t Position() const { return position_; }
  void Position(size_t p) { position_ = p; }
  // Cuts or extends the data (the position is kept within it).
  void SetLength(size_t n);
  const std::vector<uint8_t>& GetBuffer() const { return data_; }
  std::vector<uint8_t> ToArray() const { return data_; }

 private:
  std::vector<uint8_t> data_;
  size_t position_ = 0;
};

class BinaryWriter {
 public:
  explicit BinaryWriter(MemoryStream& stream) : stream_(stream) {}
  virtual ~BinaryWriter() = default;

  void Write(bool v) { WriteByte(v ? 1 : 0); }
  void Write(uint8_t v) { WriteByte(v); }
  void Write(int8_t v) { WriteByte(static_cast<uint8_t>(v)); }
  void Write(int16_t v) { Le(static_cast<uint16_t>(v), 2); }
  void Write(uint16_t v) { Le(v, 2); }
  void Write(int32_t v) { Le(static_cast<uint32_t>(v), 4); }
  void Write(uint32_t v) { Le(v, 4); }
  void Write(int64_t v) { Le(static_cast<uint64_t>(v), 8); }
  void Write(uint64_t v) { Le(v, 8); }
  void Write(float v);
  void Write(double v);
  void Write(std::span<const uint8_t> bytes) { stream_.Write(bytes.data(), bytes.size()); }
  // The string: a length prefix and the UTF-8 bytes.
  virtual void Write(std::string_view value);
  void Write(const char* value) { Write(std::string_view(value)); }
  void Write(const std::string& value) { Write(std::string_view(value)); }

  MemoryStream& BaseStream() { return stream_; }

 protected:
  void WriteByte(uint8_t b) { stream_.Write(&b, 1); }
  void Le(uint64_t v, int n);
  MemoryStream& stream_;
};

class BinaryReader {
 public:
  explicit BinaryReader(MemoryStream& stream) : stream_(stream) {}
  virtual ~BinaryReader() = default;

  bool ReadBoolean() { return ReadByte() != 0; }
  uint8_t ReadByte();
  int8_t ReadSByte() { return static_cast<int8_t>(ReadByte()); }
  int16_t ReadInt16() { return static_cast<int16_t>(Le(2)); }
  uint16_t ReadUInt16() { return static_cast<uint16_t>(Le(2)); }
  int32_t ReadInt32() { return static_cast<int32_t>(Le(4)); }
  uint32_t ReadUInt32() { return static_cast<uint32_t>(Le(4)); }
  int64_t ReadInt64() { return static_cast<int64_t>(Le(8)); }
  uint64_t ReadUInt64() { return Le(8); }
  float ReadSingle();
  double ReadDouble();
  // Up to `count` bytes (fewer at the end of the data).
  std::vector<uint8_t> ReadBytes(size_t count);
  virtual std::string ReadString();

  MemoryStream& BaseStream() { return stream_; }

 protected:
  // Exactly `n` bytes, or EndOfStreamError (nothing consumed).
  void Exact(uint8_t* out, size_t n);
  uint64_t Le(int n);
  MemoryStream& stream_;
};

// Strings as a 2-byte little-endian byte count and the UTF-8 bytes.
class CustomBinaryWriter : public BinaryWriter {
 public:
  using BinaryWriter::BinaryWriter;
  using BinaryWriter::Write;
  // Throws std::length_error, writing nothing, for a text of more than 65,535 bytes.
  void Write(std::string_view value) override;
};

class CustomBinaryReader : public BinaryReader {
 public:
  using BinaryReader::BinaryReader;
  // The stated length must lie within the data (EndOfStreamError otherwise); malformed UTF-8
  // becomes U+FFFD.
  std::string ReadString() override;
};

// One shared scratch writer for building messages (main thread, one message at a time).
class ProtocolBuffer {
 public:
  ProtocolBuffer() = delete;
  static constexpr uint32_t Zero = 0;
  // The shared writer, its stream cut to length 0 first.
  static CustomBinaryWriter& Writer();
  // The same writer as it is (what was written stays).
  static CustomBinaryWriter& MemoryWriter();
  static MemoryStream& CacheStream();
};

// UTF-8 with malformed bytes replaced by U+FFFD.
std::string DecodeUtf8Lenient(std::string_view bytes);

