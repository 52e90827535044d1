/*
 * Turns numbers into text that does not depend on the locale, and stores a float so that it prints
 * as its own short decimal.
 */
#include "sdk/trace/trace_value.h"

#include "base/bool_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace com::zarn::sdk {

TraceValue::TraceValue(float v) {
  // NaN and infinity skip the text round trip and are widened directly.
  if (!std::isfinite(v)) {
    value_ = static_cast<double>(v);
    return;
  }
  char buf[32];
  auto shortest = std::to_chars(buf, buf + sizeof buf, v);
  // Widening 0.1f directly gives 0.10000000149011612; reading back its shortest text "0.1" gives
  // the double 0.1.
  double d = 0;
  auto back = std::from_chars(buf, shortest.ptr, d);
  value_ = back.ec == std::errc() ? d : static_cast<double>(v);
}

std::string_view TraceValue::Text(std::array<char, 32>& scratch) const {
  char* const first = scratch.data();
  char* const last = scratch.data() + scratch.size();
  switch (value_.index()) {
    case 0: return {};
    case 1: return base::BoolText(std::get<bool>(value_));
    case 2: return {first, static_cast<size_t>(std::to_chars(first, last, std::get<int64_t>(value_)).ptr - first)};
    case 3: return {first, static_cast<size_t>(std::to_chars(first, last, std::get<double>(value_)).ptr - first)};
    default: return std::get<std::string>(value_);
  }
}

}  // namespace com::zarn::sdk
