/*
 * Converts JSON rows into big-endian records and refuses values that do not fit their column.
 * WriteTable checks the column declarations, writes the record count and passes each row to one
 * Writer, which appends to the same byte vector. Row reserves space for a length, lets Cell and
 * Scalar add the fields in column order, then fills the length in. Names and kinds are not stored,
 * so a reader must already know the columns. The Writer tracks its current row and column so that
 * Fail can name the place in the exception that ends the conversion.
 */
#include "tools/table_writer/table_writer.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "shell/tables/local_bean.h"

namespace table_writer {
namespace {

// The largest signed 16-bit value, so a reader that treats the count as signed never sees a
// negative one.
constexpr int64_t kMaxItems = 32767;
// 32765 text bytes plus 2 make 32767, again the signed 16-bit limit.
constexpr size_t kMaxStringBytes = 32765;  // its 2-byte length counts itself
constexpr size_t kMaxRecordBytes = 32767;
constexpr int64_t kMinMs = -62'135'596'800'000;  // 0001-01-01 00:00:00
constexpr int64_t kMaxMs = 253'402'300'799'999;  // 9999-12-31 23:59:59.999

enum class Kind { Short, Bool, Int, Long, Date, Float, Double, String };

// For "int[]" the kind is Int and `array` is true.
struct Column {
  std::string name;
  Kind kind;
  bool array;
};

std::optional<Kind> KindOf(const std::string& s) {
  static const std::pair<const char*, Kind> kinds[] = {{"short", Kind::Short}, {"bool", Kind::Bool},   {"int", Kind::Int},
                                                       {"long", Kind::Long},   {"date", Kind::Date},   {"float", Kind::Float},
                                                       {"double", Kind::Double}, {"string", Kind::String}};
  for (auto& [n, k] : kinds)
    if (s == n) return k;
  return std::nullopt;
}

// Days from 1970-01-01 to a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, which puts the leap day last and
  // keeps the other months' offsets fixed.
  y -= m <= 2;
  // C++ division rounds toward zero, so negative years are shifted first: year -1 belongs to era
  // -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March. For 1 April, (153 * 1 + 2) / 5 = 31, plus 1 - 1, gives
  // 31.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-02, 4 * 146097 + 135081 - 719468 = 1.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

struct Out {
  std::vector<uint8_t>& b;
  // Appends the low n bytes of v, highest first: be(258, 4) gives 0, 0, 1, 2. Higher bits are
  // dropped, so callers check the range before calling.
  void be(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
};

// Holds references to the table name and the output vector, so both must outlive it.
class Writer {
 public:
  Writer(const std::string& table, std::vector<uint8_t>& out) : table_(table), out_{out} {}

  void Row(size_t row, const std::vector<Column>& columns, const nlohmann::json& cells) {
    row_ = row;
    column_ = nullptr;
    if (!cells.is_array()) Fail("a row is an array of cells");
    if (cells.size() != columns.size()) Fail(fmt::format("{} cells for {} columns", cells.size(), columns.size()));
    const size_t start = out_.b.size();
    // Placeholder for the length, which is known only after the cells are written. Its place is
    // kept as an index because appending can reallocate the vector.
    out_.be(0, 2);
    for (size_t i = 0; i < columns.size(); ++i) {
      column_ = &columns[i];
      Cell(columns[i], cells[i]);
    }
    // The length concerns the whole record, so Fail must not name the last column.
    column_ = nullptr;
    // The record length leaves out its own 2 bytes, unlike a string's length.
    const size_t bytes = out_.b.size() - start - 2;
    if (bytes > kMaxRecordBytes) Fail(fmt::format("the record takes {} bytes, more than {}", bytes, kMaxRecordBytes));
    out_.b[start] = static_cast<uint8_t>(bytes >> 8);
    out_.b[start + 1] = static_cast<uint8_t>(bytes);
  }

  // Being noreturn, it can end functions such as Integer and Number that otherwise return a value.
  [[noreturn]] void Fail(const std::string& why) const {
    std::string where = fmt::format("table {}, row {}", table_, row_);
    if (column_) where += ", column " + column_->name;
    throw TableWriteError(where + ": " + why);
  }

 private:
  void Cell(const Column& c, const nlohmann::json& v) {
    if (!c.array) return Scalar(c.kind, v);
    if (!v.is_array()) Fail("an array cell is a JSON array");
    if (static_cast<int64_t>(v.size()) > kMaxItems) Fail(fmt::format("{} items, more than {}", v.size(), kMaxItems));
    // An empty array is just the count 0. Items follow without separators, each written as a
    // single cell of that kind would be.
    out_.be(v.size(), 2);
    for (const auto& item : v) Scalar(c.kind, item);
  }

  int64_t Integer(const nlohmann::json& v, int64_t min, int64_t max) {
    // Unsigned values above INT64_MAX are refused before the conversion, which would wrap
    // 18446744073709551615 to -1. Numbers with a fraction part, even 1.0, are not integers here.
    if (v.is_number_integer() && !(v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))) {
      const int64_t i = v.get<int64_t>();
      if (i >= min && i <= max) return i;
    }
    Fail(fmt::format("{} is not an integer from {} to {}", v.dump(), min, max));
  }

  void Scalar(Kind kind, const nlohmann::json& v) {
    switch (kind) {
      case Kind::Short:
        // The cast to unsigned keeps the two's complement bits, so -2 becomes FF FE.
        return out_.be(static_cast<uint16_t>(Integer(v, INT16_MIN, INT16_MAX)), 2);
      case Kind::Bool:
        if (!v.is_boolean()) Fail(v.dump() + " is not true or false");
        return out_.be(v.get<bool>() ? 1 : 0, 2);
      case Kind::Int:
        return out_.be(static_cast<uint32_t>(Integer(v, INT32_MIN, INT32_MAX)), 4);
      case Kind::Long:
        return out_.be(static_cast<uint64_t>(Integer(v, INT64_MIN, INT64_MAX)), 8);
      case Kind::Date:
        return out_.be(static_cast<uint64_t>(Date(v)), 8);
      case Kind::Float: {
        const double d = Number(v);
        // A finite value beyond the float range, such as 1e39, is refused, while NaN and the
        // infinities pass because a float can hold them. Rounding to float precision is accepted.
        if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) Fail(v.dump() + " does not fit a float");
        return out_.be(std::bit_cast<uint32_t>(static_cast<float>(d)), 4);
      }
      case Kind::Double:
        return out_.be(std::bit_cast<uint64_t>(Number(v)), 8);
      case Kind::String: {
        if (!v.is_string()) Fail(v.dump() + " is not a string");
        const auto& s = v.get_ref<const std::string&>();
        std::string error;
        if (!TableTool::ValidUtf8(s, error)) Fail("the text is not UTF-8: " + error);
        if (s.size() > kMaxStringBytes) Fail(fmt::format("a text of {} bytes, more than {}", s.size(), kMaxStringBytes));
        // The length includes its own 2 bytes: "a" is written as 0, 3, 'a', and an empty text as
        // 0, 2.
        out_.be(s.size() + 2, 2);
        out_.b.insert(out_.b.end(), s.begin(), s.end());
        return;
      }
    }
  }

  // JSON has no literals for NaN and the infinities, so these three exact spellings stand in for
  // them. Integers are accepted too.
  double Number(const nlohmann::json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
      const auto& s = v.get_ref<const std::string&>();
      if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
      if (s == "Infinity") return std::numeric_limits<double>::infinity();
      if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
    }
    Fail(v.dump() + " is not a number");
  }

  int64_t Date(const nlohmann::json& v) {
    if (v.is_number_integer()) return Integer(v, kMinMs, kMaxMs);
    if (!v.is_string()) Fail(v.dump() + " is not a date");
    const auto& s = v.get_ref<const std::string&>();
    // Exactly "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-dd HH:mm:ss.fff".
    bool ok = s.size() == 19 || s.size() == 23;
    for (size_t i = 0; ok && i < s.size(); ++i) {
      // Picks the character expected at each position, with '0' meaning any digit. "2024-3-01
      // 08:30:00" fails on its length of 18 already.
      const char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : i == 19 ? '.' : '0';
      ok = want == '0' ? (s[i] >= '0' && s[i] <= '9') : s[i] == want;
    }
    // Does not check for digits itself, so it may run only once `ok` holds.
    auto num = [&](size_t at, size_t n) {
      int v = 0;
      for (size_t i = 0; i < n; ++i) v = v * 10 + (s[at + i] - '0');
      return v;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    if (ok) {
      y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), sec = num(17, 2);
      if (s.size() == 23) ms = num(20, 3);
    }
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The order matters: `ok` and the month are tested before days[mo - 1] is read, which keeps
    // the index within the table.
    if (!ok || y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > days[mo - 1] + (mo == 2 && Leap(y) ? 1 : 0) || h > 23 ||
        mi > 59 || sec > 59 || h < 0 || mi < 0 || sec < 0 || ms < 0)
      Fail(v.dump() + " is not a date of years 1 to 9999 (yyyy-MM-dd HH:mm:ss)");
    // "1970-01-02 00:00:01.500" is day 1, so 1 * 24 * 60 * 60,000 + 1,000 + 500 = 86,401,500. The
    // day count is 64-bit, so the products are too.
    return ((DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 24 + h) * 60 + mi) * 60'000 + sec * 1000 + ms;
  }

  const std::string& table_;
  Out out_;
  size_t row_ = 0;
  const Column* column_ = nullptr;
};

}  // namespace

// Returns the complete file or throws; no partial result reaches the caller.
std::vector<uint8_t> WriteTable(const std::string& name, const nlohmann::json& table) {
  auto fail = [&](const std::string& why) { throw TableWriteError("table " + name + ": " + why); };
  if (!table.is_object() || !table.contains("columns") || !table["columns"].is_array() || !table.contains("rows") ||
      !table["rows"].is_array())
    fail("needs \"columns\" and \"rows\" arrays");
  std::vector<Column> columns;
  for (const auto& c : table["columns"]) {
    if (!c.is_object() || !c.contains("name") || !c["name"].is_string() || !c.contains("kind") || !c["kind"].is_string())
      fail("a column needs a \"name\" and a \"kind\"");
    std::string kind = c["kind"].get<std::string>();
    // A bare "[]" is not treated as an array and fails as an unknown kind.
    const bool array = kind.size() > 2 && kind.ends_with("[]");
    if (array) kind.resize(kind.size() - 2);
    auto k = KindOf(kind);
    // Dates have no array form. The message takes the kind from the JSON again because `kind` has
    // lost its suffix.
    if (!k || (array && *k == Kind::Date)) fail("column " + c["name"].get<std::string>() + ": unknown kind " + c["kind"].get<std::string>());
    columns.push_back({c["name"].get<std::string>(), *k, array});
  }
  const auto& rows = table["rows"];
  if (rows.size() > static_cast<size_t>(INT32_MAX)) fail("too many rows");
  std::vector<uint8_t> bytes;
  // This temporary Out appends to the same vector as the writer, so the count must be written
  // before the first row.
  Out{bytes}.be(rows.size(), 4);
  Writer writer(name, bytes);
  // Rows are numbered from 1 in messages.
  for (size_t i = 0; i < rows.size(); ++i) writer.Row(i + 1, columns, rows[i]);
  return bytes;
}

}  // namespace table_writer
