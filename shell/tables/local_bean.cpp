/*
 * Decodes the fields of binary table records from a byte span and turns some text fields into
 * numbers and vectors. readFromBytes saves the thread's reading state in a ReadingScope, then
 * ReadRecord points `raws` and `position` at the record and runs its ReadImpl. The readers share
 * that one cursor, so fields must be read in exactly the order they are stored. Reading past the
 * end throws TableError, while text that is not valid UTF-8 is logged and comes back empty, with
 * the cursor already on the next field.
 */
#include "shell/tables/local_bean.h"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/log.h"

namespace TableTool {
namespace {

constexpr int64_t kTicksPerDay = 864'000'000'000;
// Times kTicksPerDay this is 621,355,968,000,000,000, the t19700101 that readDate adds, so the two
// must agree.
constexpr int64_t kDaysTo1970 = 719'162;  // days from 0001-01-01 to 1970-01-01

struct Civil {
  int year, month, day;
};

// Days since 1970-01-01 to a proleptic Gregorian date.
Civil CivilFromDays(int64_t z) {
  // Counts from 0000-03-01 instead, which puts the leap day at the end of the counted year. Day 0
  // becomes 719468: era 4, day 135080 of the era, year 369, day 306 of that year, month index 10,
  // giving 1970-01-01.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The last term matters on the final day of an era: 146096 - 100 + 4 - 1 = 145999 gives year
  // 399, while 146000 / 365 would already give 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

Civil CivilOf(int64_t ticks) { return CivilFromDays(ticks / kTicksPerDay - kDaysTo1970); }

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal integer with optional white space and sign, as the runtime's integer parse.
bool ParseInt(std::string_view s, int32_t& out) {
  s = TrimSpace(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Stopping just above 2^31 keeps `v * 10` from overflowing on long runs of digits, yet lets
    // 2147483648 through so that its negative, the int32 minimum, still parses. The range check
    // below rejects the positive one.
    if (v > int64_t{1} << 31) return false;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(v);
  return true;
}

float ParseFloat(std::string_view text) {
  std::string_view s = TrimSpace(text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  float v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (s.empty() || end != s.data() + s.size() || (ec != std::errc() && ec != std::errc::result_out_of_range))
    throw TableError("Input string was not in a correct format: \"" + std::string(text) + "\"");
  return v;
}

// Gives one part more than there are separators, so an empty text yields one empty part. The parts
// are views into `s` and last only as long as its bytes.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// True when no byte has its top bit set (words read overlapping at the ends, no loop for short
// texts).
bool PlainAscii(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  if (n >= 8) {
    uint64_t bits = 0, w;
    for (size_t i = 0; i + 8 <= n; i += 8) bits |= (std::memcpy(&w, p + i, 8), w);
    std::memcpy(&w, p + n - 8, 8);
    return ((bits | w) & 0x8080808080808080ull) == 0;
  }
  if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    return ((a | b) & 0x80808080u) == 0;
  }
  unsigned bits = 0;
  for (size_t i = 0; i < n; ++i) bits |= static_cast<unsigned char>(p[i]);
  return bits < 0x80;
}

#if defined(__SSE2__)
// The `n` (at most 15) bytes at `p`, the rest of 16 zero; `p` must have 16 readable bytes.
__m128i ShortBytes(const char* p, size_t n) {
  // Sixteen 0xFF bytes, then sixteen zeros. Loading from offset 16 - n gives n bytes to keep and
  // zeros after them: for n = 3 the load starts at 13 and finds three 0xFF.
  alignas(16) static constexpr char kKeep[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep + 16 - n)));
}

// A text short enough to live inside the string object, written with one 16-byte store: the
// caller's move of the string then reads the bytes straight back from that store instead of
// waiting for the two overlapping stores of a plain copy to reach the cache.
std::string ShortText(__m128i bytes, size_t n) {
  // Length 15 plus the terminator makes 16 writable bytes, so the store stays inside the string.
  // Byte 15 of `bytes` must be zero, which holds for n up to 15.
  std::string s(15, '\0');
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s.data()), bytes);  // byte 15 stays the terminator
  s.erase(n);
  return s;
}
#endif

}  // namespace

int DateTime::Year() const { return CivilOf(Ticks).year; }
int DateTime::Month() const { return CivilOf(Ticks).month; }
int DateTime::Day() const { return CivilOf(Ticks).day; }
// The remainder by the next larger unit, divided by the unit itself: 54,000,000,000 ticks past
// midnight are hour 1 and, with 18,000,000,000 left over, minute 30.
int DateTime::Hour() const { return static_cast<int>(Ticks % kTicksPerDay / 36'000'000'000); }
int DateTime::Minute() const { return static_cast<int>(Ticks % 36'000'000'000 / 600'000'000); }
int DateTime::Second() const { return static_cast<int>(Ticks % 600'000'000 / 10'000'000); }
int DateTime::Millisecond() const { return static_cast<int>(Ticks % 10'000'000 / 10'000); }

std::string DateTime::ToString() const {
  Civil c = CivilOf(Ticks);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, Hour(), Minute(), Second());
}

bool ValidUtf8(std::string_view bytes, std::string& error) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // Plain ASCII eight bytes at a time.
    if (uint64_t w; i + 8 <= n && (std::memcpy(&w, p + i, 8), (w & 0x8080808080808080ull) == 0)) {
      i += 8;
      continue;
    }
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0, min = 0;
    // Lead bytes outside these three ranges leave `len` at 0 and fail below: stray continuation
    // bytes, C0 and C1 (overlong forms only) and F5 upwards (past U+10FFFF).
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, cp = b & 0x07, min = 0x10000;
    }
    size_t j = 1;
    // Stops at the first byte that is not a continuation, so `j` counts the bytes that belong
    // together and the message shows just those. A text ending in E2 82 reports [E2][82].
    for (; len && j < len && i + j < n && (p[i + j] & 0xC0) == 0x80; ++j) cp = (cp << 6) | (p[i + j] & 0x3F);
    // `min` catches overlong forms: E0 80 80 decodes to 0, below the 0x800 where three-byte forms
    // begin.
    if (len == 0 || j < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      std::string shown;
      for (size_t k = 0; k < std::max<size_t>(j, 1) && i + k < n; ++k) shown += fmt::format("[{:02X}]", p[i + k]);
      error = fmt::format("Unable to translate bytes {} at index {} from specified code page to Unicode.", shown, i);
      return false;
    }
    i += len;
  }
  return true;
}

void LocalBean::Overrun(size_t n) {
  throw TableError(fmt::format("reading {} bytes at {} runs past the end of {} bytes", n, position, raws.size()));
}

LocalBean::ReadingScope::ReadingScope()
    : position_(position),
      file_(file),
      raws_(raws),
      short_(datas_short),
      int_(datas_int),
      long_(datas_long),
      float_(datas_float),
      int_i_(datas_int_i),
      float_i_(datas_float_i),
      float_f_(datas_float_f),
      strings_(count_arraystring),
      bools_(count_arraybool),
      floats_(count_arrayfloat) {}

// Also runs when a read throws, so an outer record gets its cursor back even if the inner one
// failed.
LocalBean::ReadingScope::~ReadingScope() {
  position = position_;
  file = file_;
  raws = raws_;
  datas_short = short_;
  datas_int = int_;
  datas_long = long_;
  datas_float = float_;
  datas_int_i = int_i_;
  datas_float_i = float_i_;
  datas_float_f = float_f_;
  count_arraystring = strings_;
  count_arraybool = bools_;
  count_arrayfloat = floats_;
}

int LocalBean::readFromBytes(std::span<const uint8_t> data, int startPos) {
  // The returned position is computed before `outer` is destroyed, so it belongs to this record
  // although the shared cursor goes back afterwards.
  ReadingScope outer;
  return ReadRecord(data, startPos);
}

void LocalBean::LogReadError(const char* what) const {
  engine::Log::Error(fmt::format("readFromBytes:{}-{}-{}", messageLength, position, what));
}

void LocalBean::readBytes(std::span<uint8_t> datas, int buffLength) {
  if (buffLength <= 0) return;
  const auto len = static_cast<size_t>(buffLength);
  if (len > datas.size()) throw TableError(fmt::format("{} bytes do not fit a buffer of {}", len, datas.size()));
  if (position < 0 || len > Left()) Overrun(len);
  std::memcpy(datas.data(), raws.data() + position, len);
  position += buffLength;
}

DateTime LocalBean::readDate() {
  const int64_t v = readLong();
  int64_t scaled = 0, ticks = 0;
  // `v` counts milliseconds from 1970: 86,400,000 becomes 864,000,000,000 ticks and so 1970-01-02.
  // The arithmetic is checked because an extreme value would overflow int64, which is undefined
  // for signed integers.
  if (__builtin_mul_overflow(v, int64_t{time_factor}, &scaled) || __builtin_add_overflow(t19700101, scaled, &ticks) ||
      ticks < DateTime::MinTicks || ticks > DateTime::MaxTicks)
    throw TableError(fmt::format("date {} ms lies outside years 1 to 9999", v));
  return DateTime{ticks};
}

std::string LocalBean::_readLocalString() {
  // The stored length counts its own 2 bytes, so 5 means 3 bytes of text and 2 means an empty
  // string.
  const int16_t length = readShort();
#if defined(__SSE2__)
  // A short plain-ASCII text with 16 bytes to read at once (position >= 2 after readShort).
  if (const auto n = static_cast<size_t>(length) - 2; length >= 2 && n <= 15 && static_cast<size_t>(position) + 16 <= raws.size()) {
    const __m128i bytes = ShortBytes(reinterpret_cast<const char*>(raws.data() + position), n);
    // When a byte has its top bit set, nothing of the text has been consumed yet, so ReadText
    // starts again at the same place.
    if (_mm_movemask_epi8(bytes) == 0) {
      position += static_cast<int>(n);
      return ShortText(bytes, n);
    }
  }
#endif
  return ReadText(length);
}

std::string LocalBean::ReadText(int16_t length) {
  if (length < 2) throw TableError(fmt::format("string length {} is below its own 2 bytes", length));
  const auto n = static_cast<size_t>(length - 2);
  if (n > Left()) throw TableError(fmt::format("a string of {} bytes at {} runs past the end of {} bytes", n, position, raws.size()));
  std::string_view bytes(reinterpret_cast<const char*>(raws.data() + position), n);
  position += static_cast<int>(n);
  if (!PlainAscii(bytes)) {
    if (std::string error; !ValidUtf8(bytes, error)) {
      engine::Log::Error("get string ecode error " + error);
      return {};
    }
  }
  return std::string(bytes);
}

int16_t LocalBean::ReadCount() {
  const int16_t count = readShort();
  if (count < 0) throw TableError(fmt::format("negative element count {}", count));
  return count;
}

// `count` drives the loop and `reserve` only sizes the first allocation. Callers pass Fit, so a
// count of 1000 with 20 bytes left at 4 bytes each reserves 5, and the read that runs out throws.
template <class T, class Read>
static std::vector<T> ReadArray(int16_t count, size_t reserve, Read read) {
  std::vector<T> out;
  out.reserve(reserve);
  for (int16_t i = 0; i < count; ++i) out.push_back(read());
  return out;
}

std::vector<int16_t> LocalBean::readArrayshort() {
  const int16_t n = ReadCount();
  return ReadArray<int16_t>(n, Fit(n, 2), [this] { return readShort(); });
}
std::vector<int32_t> LocalBean::readArrayint() {
  const int16_t n = ReadCount();
  return ReadArray<int32_t>(n, Fit(n, 4), [this] { return readInt(); });
}
std::vector<int64_t> LocalBean::readArraylong() {
  const int16_t n = ReadCount();
  return ReadArray<int64_t>(n, Fit(n, 8), [this] { return readLong(); });
}
std::vector<float> LocalBean::readArrayfloat() {
  const int16_t n = ReadCount();
  count_arrayfloat = n;
  return ReadArray<float>(n, Fit(n, 4), [this] { return readFloat(); });
}
std::vector<double> LocalBean::readArraydouble() {
  const int16_t n = ReadCount();
  return ReadArray<double>(n, Fit(n, 8), [this] { return readDouble(); });
}
std::vector<bool> LocalBean::readArraybool() {
  const int16_t n = ReadCount();
  count_arraybool = n;
  return ReadArray<bool>(n, Fit(n, 2), [this] { return readBool(); });
}
std::vector<std::string> LocalBean::readArraystring() {
  const int16_t n = ReadCount();
  count_arraystring = n;
  return ReadArray<std::string>(n, Fit(n, 2), [this] { return _readLocalString(); });
}

std::vector<std::vector<int32_t>> LocalBean::readArrayStringToArrayInt2(char p_split_char) {
  std::vector<std::vector<int32_t>> out;
  for (const std::string& s : readArraystring()) {
    std::vector<int32_t> ints;
    for (std::string_view part : Split(s, p_split_char)) {
      int32_t v = 0;
      // A part that does not parse still takes its place: "1|x|3" split at '|' gives 1, 0, 3, and
      // an empty string gives a single 0.
      ints.push_back(ParseInt(part, v) ? v : 0);
    }
    out.push_back(std::move(ints));
  }
  return out;
}

std::vector<engine::Vector3> LocalBean::toVector3Arr(std::string_view p_str, char p_split_char_1, char p_split_char_2) {
  std::vector<engine::Vector3> out;
  // Without this, Split would return one empty part and the result would hold one zero vector.
  if (p_str.empty()) return out;
  for (std::string_view item : Split(p_str, p_split_char_2)) {
    auto parts = Split(item, p_split_char_1);
    // With ',' and ';' as separators, "1,2,3;4,5" gives (1, 2, 3) and then a zero vector.
    if (parts.size() == 3) {
      out.emplace_back(ParseFloat(parts[0]), ParseFloat(parts[1]), ParseFloat(parts[2]));
    } else {
      out.emplace_back();
    }
  }
  return out;
}

}  // namespace TableTool
