#pragma once
// Event parameters: an insertion-ordered dictionary of values that are null, a boolean, a 64-bit
// integer, a double or a string.
//
//   auto params = std::make_shared<TraceParams>(TraceParams{{"level", 3}, {"hero", "mage"}, {"win", true}});
//   ZarnSDK::Tracer()->LogEvent("level_up", params);
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "sdk/core/string_map.h"

namespace com::zarn::sdk {

class TraceValue {
 public:
  using Storage = std::variant<std::monostate, bool, int64_t, double, std::string>;

  TraceValue() = default;
  TraceValue(std::nullptr_t) {}
  TraceValue(bool v) : value_(v) {}
  // Any integer that fits in 64 signed bits; a larger unsigned value throws std::out_of_range.
  template <std::integral T>
    requires(!std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  TraceValue(T v) : value_(ToInt64(v)) {}
  TraceValue(double v) : value_(v) {}
  // Kept as the double nearest the float's shortest decimal text (0.1f stays "0.1").
  TraceValue(float v);
  // A null pointer is a null value.
  TraceValue(const char* v) {
    if (v) value_ = std::string(v);
  }
  TraceValue(char* v) : TraceValue(static_cast<const char*>(v)) {}
  // Any other pointer would silently become a boolean.
  template <class T>
  TraceValue(T*) = delete;
  TraceValue(std::string v) : value_(std::move(v)) {}
  TraceValue(std::string_view v) : value_(std::string(v)) {}

  bool IsNull() const { return std::holds_alternative<std::monostate>(value_); }
  const Storage& value() const { return value_; }

  // The value's text in a query: "" for null, "True"/"False", decimal integers, and for doubles
  // the shortest text that reads back the same value, with "." as the decimal point. The view
  // points into the value or into `scratch`.
  std::string_view Text(std::array<char, 32>& scratch) const;
  void AppendText(std::string& out) const {
    std::array<char, 32> scratch;
    out += Text(scratch);
  }
  std::string ToString() const {
    std::string s;
    AppendText(s);
    return s;
  }

  bool operator==(const TraceValue& o) const { return value_ == o.value_; }

 private:
  template <class T>
  static int64_t ToInt64(T v) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
      if (v > static_cast<T>(std::numeric_limits<int64_t>::max())) throw std::out_of_range("TraceValue: integer out of range");
    }
    return static_cast<int64_t>(v);
  }

  Storage value_;
};

using TraceParams = base::Dictionary<std::string, TraceValue>;
using TraceParamsPtr = std::shared_ptr<TraceParams>;

}  // namespace com::zarn::sdk
