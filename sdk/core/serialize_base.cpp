#include "sdk/core/serialize_base.h"

#include <fmt/format.h>

namespace com::zarn::sdk {

namespace debug_text {

void AppendDouble(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
  } else if (std::isinf(v)) {
    out += v > 0 ? "Infinity" : "-Infinity";
  } else {
    out += fmt::format("{}", v);
  }
}

}  // namespace debug_text

namespace json_field {

void ThrowOutOfRange(std::string_view field) {
  throw MappingError(fmt::format("value of \"{}\" is out of range", field));
}

}  // namespace json_field

nlohmann::json RecordJson::ParseText(std::string_view text) {
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    // The library's own message quotes the text near the error; ours gives the offset only.
    throw MappingError(fmt::format("JSON syntax error at byte {}", e.byte));
  }
}

std::string RecordJson::Dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace com::zarn::sdk
