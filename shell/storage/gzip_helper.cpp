/*
 * Packs and unpacks byte arrays through zlib streams. Small guard structs start a stream on
 * construction and end it on destruction, so a throw in mid-loop still frees zlib's state. Both
 * directions loop the same way: offer a slice of input and free output, then advance by what zlib
 * actually used, growing the output when it is full.
 */
#include "shell/storage/gzip_helper.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <string>

namespace {

// 15 window bits (32 KiB); adding 16 makes zlib write and expect the gzip wrapper.
constexpr int kGzipWindow = 15 + 16;
// zlib counts in uInt, so larger buffers go through in slices of at most this size.
constexpr uInt kMaxChunk = std::numeric_limits<uInt>::max();

struct Deflater {
  z_stream z{};
  Deflater() {
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw GZipError("gzip: cannot start the compressor");
  }
  ~Deflater() { deflateEnd(&z); }
};

struct Inflater {
  z_stream z{};
  Inflater() {
    if (inflateInit2(&z, kGzipWindow) != Z_OK) throw GZipError("gzip: cannot start the decompressor");
  }
  ~Inflater() { inflateEnd(&z); }
};

}  // namespace

std::vector<uint8_t> GZipHelper::Press(const std::vector<uint8_t>& binary) {
  Deflater d;
  std::vector<uint8_t> out(deflateBound(&d.z, static_cast<uLong>(binary.size())) + 32);
  d.z.next_in = const_cast<Bytef*>(binary.data());
  size_t inLeft = binary.size();
  size_t written = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const uInt in = static_cast<uInt>(std::min<size_t>(inLeft, kMaxChunk));
    d.z.avail_in = in;
    if (written == out.size()) out.resize(out.size() * 2);
    const uInt room = static_cast<uInt>(std::min<size_t>(out.size() - written, kMaxChunk));
    d.z.next_out = out.data() + written;
    d.z.avail_out = room;
    // Finishing is asked for only once the slice covers all remaining input. Empty input finishes
    // at once and gives a valid empty member.
    rc = deflate(&d.z, inLeft == in ? Z_FINISH : Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw GZipError("gzip: compression failed");
    inLeft -= in - d.z.avail_in;
    written += room - d.z.avail_out;
  }
  out.resize(written);
  return out;
}

std::vector<uint8_t> GZipHelper::Depress(const std::vector<uint8_t>& press, size_t maxOutput) {
  std::vector<uint8_t> out;
  if (press.empty()) return out;
  Inflater f;
  size_t pos = 0, written = 0;
  // The first guess is four times the input, at least 4096, within the cap: 2000 bytes in reserve
  // 8000.
  out.resize(std::min(maxOutput, std::max<size_t>(press.size() * 4, 4096)));
  f.z.next_in = const_cast<Bytef*>(press.data());
  for (;;) {
    if (written == out.size()) {
      if (out.size() >= maxOutput) throw GZipError("gzip: the data unpacks to more than " + std::to_string(maxOutput) + " bytes");
      out.resize(std::min(maxOutput, out.size() * 2));
    }
    const uInt in = static_cast<uInt>(std::min<size_t>(press.size() - pos, kMaxChunk));
    const uInt room = static_cast<uInt>(std::min<size_t>(out.size() - written, kMaxChunk));
    f.z.next_in = const_cast<Bytef*>(press.data() + pos);
    f.z.avail_in = in;
    f.z.next_out = out.data() + written;
    f.z.avail_out = room;
    const int rc = inflate(&f.z, Z_NO_FLUSH);
    pos += in - f.z.avail_in;
    written += room - f.z.avail_out;
    if (rc == Z_STREAM_END) {
      if (pos == press.size()) break;
      // Another member follows.
      if (inflateReset(&f.z) != Z_OK) throw GZipError("gzip: cannot read the next member");
      continue;
    }
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT)
      throw GZipError(std::string("gzip: corrupt data (") + (f.z.msg ? f.z.msg : "invalid stream") + ")");
    if (rc == Z_MEM_ERROR) throw GZipError("gzip: out of memory");
    if (rc == Z_BUF_ERROR || rc == Z_OK) {
      // Input used up with output room left means zlib wants more data; a full output may only
      // need growing.
      if (pos == press.size() && f.z.avail_out != 0) throw GZipError("gzip: the data ends inside a member");
      continue;
    }
    throw GZipError("gzip: decompression failed");
  }
  out.resize(written);
  return out;
}
