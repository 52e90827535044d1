#pragma once
// Records of the binary data tables under "ExcelData/": a big-endian record count, then records
// that each start with a 16-bit length (kept, never used to skip) followed by the fields their
// `ReadImpl` reads in order.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/math.h"

namespace TableTool {

// A record or table read that cannot go on (past the end, a bad count, a bad date).
class TableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A date-time as 100-nanosecond ticks since 0001-01-01 00:00:00, no time zone.
struct DateTime {
  static constexpr int64_t MinTicks = 0;
  static constexpr int64_t MaxTicks = 3'155'378'975'999'999'999;  // 9999-12-31 23:59:59.9999999

  int64_t Ticks = 0;

  int Year() const;
  int Month() const;
  int Day() const;
  int Hour() const;
  int Minute() const;
  int Second() const;
  int Millisecond() const;
  // "yyyy-MM-dd HH:mm:ss".
  std::string ToString() const;
  bool operator==(const DateTime&) const = default;
};

// Checks the bytes are well-formed UTF-8 (no overlong forms, surrogates, code points above
// U+10FFFF or cut sequences); on failure `error` describes the first bad bytes.
bool ValidUtf8(std::string_view bytes, std::string& error);

class LocalBean {
 public:
  static constexpr int64_t t19700101 = 621'355'968'000'000'000;
  static constexpr int time_factor = 10000;
  static constexpr const char* encoding = "utf-8";

  LocalBean() = default;
  virtual ~LocalBean() = default;

  // Reads one record at `startPos`: the position after it, or -1 when `ReadImpl` rejected it.
  // Errors (reading past the end among them) are logged and thrown on.
  int readFromBytes(std::span<const uint8_t> raws, int startPos);
  int getLength() const { return messageLength; }

 protected:
  // Reads the record's fields; false rejects the record.
  virtual bool ReadImpl() = 0;

  // Copies the next `buffLength` bytes into `datas` (nothing for 0 or less).
  void readBytes(std::span<uint8_t> datas, int buffLength);
  int16_t readShort() {
    Take(datas_short);
    return static_cast<int16_t>(static_cast<uint16_t>(datas_short[0] << 8 | datas_short[1]));
  }
  bool readBool() { return readShort() == 1; }
  int32_t readInt() {
    Take(datas_int);
    datas_int_i = static_cast<int32_t>(BigEndian32(datas_int));
    return datas_int_i;
  }
  int64_t readLong() {
    Take(datas_long);
    uint64_t u;
    std::memcpy(&u, datas_long.data(), 8);
    if constexpr (std::endian::native == std::endian::little) u = __builtin_bswap64(u);
    return static_cast<int64_t>(u);
  }
  DateTime readDate();
  float readFloat() {
    Take(datas_float);
    const uint32_t u = BigEndian32(datas_float);
    datas_float_i = static_cast<int32_t>(u);
    std::memcpy(&datas_float_f, &u, 4);
    return datas_float_f;
  }
  double readDouble() {
    const uint64_t u = static_cast<uint64_t>(readLong());
    double d;
    std::memcpy(&d, &u, 8);
    return d;
  }
  std::string readLocalString() { return _readLocalString(); }
  std::string readCommonString() { return _readLocalString(); }
  std::string _readLocalString();
  std::vector<int16_t> readArrayshort();
  std::vector<int32_t> readArrayint();
  std::vector<int64_t> readArraylong();
  std::vector<float> readArrayfloat();
  std::vector<double> readArraydouble();
  std::vector<bool> readArraybool();
  std::vector<std::string> readArraystring();
  // An array of strings, each split at `p_split_char` and read as decimal integers (0 for a
  // part that does not parse).
  std::vector<std::vector<int32_t>> readArrayStringToArrayInt2(char p_split_char);
  // Items split at `p_split_char_2`, parts at `p_split_char_1`; an item of three parts is a
  // vector (a part that is not a number throws), any other item the zero vector.
  static std::vector<engine::Vector3> toVector3Arr(std::string_view p_str, char p_split_char_1, char p_split_char_2);
  std::string toCommonString(const std::string& key) { return key; }

  int16_t messageLength = 0;

  // The reading state is kept once per thread, not in every record: only the record being read
  // uses it. Each record starts from a fresh state (as a new record would), and a record read
  // inside another's `ReadImpl` gives the outer one its state back when it is done. It lives in
  // the host program's static thread storage (game modules reach the host's), so that a use is
  // one access and not a look-up call.
  // Read cursor into `raws`.
  static inline thread_local int position [[gnu::tls_model("initial-exec")]] = 0;
  // Declared for the record classes; never used.
  static inline thread_local std::istream* file [[gnu::tls_model("initial-exec")]] = nullptr;
  // The table being read; only valid while a record is read.
  static inline thread_local std::span<const uint8_t> raws [[gnu::tls_model("initial-exec")]];
  // Scratch buffers of the scalar readers.
  static inline thread_local std::array<uint8_t, 2> datas_short [[gnu::tls_model("initial-exec")]]{};
  static inline thread_local std::array<uint8_t, 4> datas_int [[gnu::tls_model("initial-exec")]]{};
  static inline thread_local std::array<uint8_t, 8> datas_long [[gnu::tls_model("initial-exec")]]{};
  static inline thread_local std::array<uint8_t, 4> datas_float [[gnu::tls_model("initial-exec")]]{};
  // Last raw values of the int and float readers, last float read.
  static inline thread_local int datas_int_i [[gnu::tls_model("initial-exec")]] = 0;
  static inline thread_local int datas_float_i [[gnu::tls_model("initial-exec")]] = 0;
  static inline thread_local float datas_float_f [[gnu::tls_model("initial-exec")]] = 0;
  // Element counts of the last string, bool and float arrays read.
  static inline thread_local int16_t count_arraystring [[gnu::tls_model("initial-exec")]] = 0;
  static inline thread_local int16_t count_arraybool [[gnu::tls_model("initial-exec")]] = 0;
  static inline thread_local int16_t count_arrayfloat [[gnu::tls_model("initial-exec")]] = 0;

 private:
  // Fills a scratch buffer from the next bytes (readBytes without its size checks when the bytes
  // are there).
  template <size_t N>
  static void Take(std::array<uint8_t, N>& datas) {
    // position < 2^31, so the sum cannot wrap.
    if (position >= 0 && static_cast<size_t>(position) + N <= raws.size()) {
      std::memcpy(datas.data(), raws.data() + position, N);
      position += static_cast<int>(N);
    } else {
      Overrun(N);
    }
  }
  static uint32_t BigEndian32(const std::array<uint8_t, 4>& b) {
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  }
  template <class, class>
  friend class LocalModel;

  // The thread's reading state, put back when this goes (a table load or a record read inside
  // another record's `ReadImpl`).
  class ReadingScope {
   public:
    ReadingScope();
    ~ReadingScope();
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;

   private:
    int position_;
    std::istream* file_;
    std::span<const uint8_t> raws_;
    std::array<uint8_t, 2> short_;
    std::array<uint8_t, 4> int_;
    std::array<uint8_t, 8> long_;
    std::array<uint8_t, 4> float_;
    int int_i_, float_i_;
    float float_f_;
    int16_t strings_, bools_, floats_;
  };
  // `readFromBytes` inside a `ReadingScope`, for a record of type R exactly (its `ReadImpl` is
  // called directly where R lets it be, so that it can be inlined).
  template <class R = LocalBean>
  int ReadRecord(std::span<const uint8_t> data, int startPos) {
    raws = data;
    position = startPos;
    file = nullptr;
    datas_short = {};
    datas_int = {};
    datas_long = {};
    datas_float = {};
    datas_int_i = datas_float_i = 0;
    datas_float_f = 0;
    count_arraystring = count_arraybool = count_arrayfloat = 0;
    try {
      messageLength = readShort();
      bool kept;
      if constexpr (!std::is_abstract_v<R> && requires(R& r) { r.R::ReadImpl(); }) kept = static_cast<R&>(*this).R::ReadImpl();
      else kept = ReadImpl();
      if (!kept) return -1;
      return position;
    } catch (const std::exception& e) {
      LogReadError(e.what());
      throw;
    }
  }
  // The record's error line.
  void LogReadError(const char* what) const;

  [[noreturn]] static void Overrun(size_t n);
  // The string reader after its length: the checks, the UTF-8 check and any length.
  std::string ReadText(int16_t length);
  int16_t ReadCount();
  // Bytes left after `position`.
  static size_t Left() {
    return position >= 0 && static_cast<size_t>(position) <= raws.size() ? raws.size() - static_cast<size_t>(position) : 0;
  }
  // Elements of `width` bytes that the bytes left can hold at most, to bound a reservation.
  static size_t Fit(int16_t count, size_t width) { return std::min(static_cast<size_t>(count), Left() / width); }
};

}  // namespace TableTool
