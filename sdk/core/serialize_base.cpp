/*
 * Fills records from JSON text while it is being parsed, and holds the document-based parse, the
 * JSON output and the number formatting beside it. RunSax hands the parser a driver that keeps a
 * stack of open containers; each value asks the innermost one for its sink, then either writes a
 * scalar there or opens a further container. Fields are written as events arrive, so a failure
 * late in the text leaves the record partly filled, and RecordJson::Parse drops it as the
 * exception passes.
 */
#include "sdk/core/serialize_internal.h"

#include <fmt/format.h>

namespace com::zarn::sdk {

namespace debug_text {

// Non-finite values are spelled out here because fmt would print them as "nan" and "inf".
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

// The message names the field but leaves the value out, as MappingError promises. For an array
// element the name is that of the array.
void ThrowOutOfRange(std::string_view field) {
  throw MappingError(fmt::format("value of \"{}\" is out of range", field));
}

namespace {

// Drives sinks from the parser's events. Values nobody takes are skipped by depth.
class SaxDriver {
 public:
  using Json = nlohmann::json;
  explicit SaxDriver(ValueSink& root) : root_(root) {}

  bool null() { return Scalar([](ValueSink& s) { s.Null(); }); }
  bool boolean(bool v) { return Scalar([v](ValueSink& s) { s.Bool(v); }); }
  bool number_integer(Json::number_integer_t v) { return Scalar([v](ValueSink& s) { s.Integer(v); }); }
  bool number_unsigned(Json::number_unsigned_t v) { return Scalar([v](ValueSink& s) { s.Unsigned(v); }); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return Scalar([v](ValueSink& s) { s.Float(v); }); }
  bool string(Json::string_t& v) { return Scalar([&v](ValueSink& s) { s.String(v); }); }
  bool binary(Json::binary_t&) { return Scalar([](ValueSink&) {}); }

  bool start_object(std::size_t) { return Open(true); }
  bool key(Json::string_t& k) {
    // Keys inside a skipped value must not reach the container on top of the stack, which belongs
    // to an outer level.
    if (skip_ == 0) pending_ = stack_.back()->Key(k);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(false); }
  bool end_array() { return Close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    error_ = fmt::format("JSON syntax error at byte {}", position);
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // The sink of the value that starts now, or null when nobody takes it.
  ValueSink* Target() {
    if (stack_.empty()) {
      if (root_used_) return nullptr;
      root_used_ = true;
      return &root_;
    }
    // Next() appends an element before the value is looked at, so a null or unusable element still
    // takes up its position with a default.
    if (array_.back()) return stack_.back()->Next();
    ValueSink* s = pending_;
    pending_ = nullptr;
    return s;
  }

  template <class F>
  bool Scalar(F&& f) {
    if (skip_ > 0) return true;
    if (stack_.empty()) return NotAnObject();
    if (ValueSink* s = Target()) f(*s);
    return true;
  }

  bool Open(bool object) {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    if (stack_.empty() && !object) return NotAnObject();
    ValueSink* s = Target();
    std::unique_ptr<Container> c = s ? (object ? s->Object() : s->List()) : nullptr;
    if (!c) {
      // Counts the open levels of the ignored value. For an unknown key holding {"a":[1]} it goes
      // 1, 2, then back to 1 and 0, after which events count again.
      skip_ = 1;
      return true;
    }
    stack_.push_back(std::move(c));
    array_.push_back(!object);
    return true;
  }

  bool Close() {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    // End() comes before the pop, which destroys the container; it runs the read hooks, inner
    // records before outer ones.
    stack_.back()->End();
    stack_.pop_back();
    array_.pop_back();
    return true;
  }

  bool NotAnObject() {
    error_ = "JSON value is not an object";
    return false;
  }

  ValueSink& root_;
  bool root_used_ = false;
  std::vector<std::unique_ptr<Container>> stack_;
  std::vector<bool> array_;
  ValueSink* pending_ = nullptr;
  size_t skip_ = 0;
  std::string error_;
};

}  // namespace

void RunSax(std::string_view text, ValueSink& root) {
  SaxDriver driver(root);
  // The final true makes the parse strict: anything but whitespace after the root object is an
  // error.
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &driver, nlohmann::json::input_format_t::json, true);
  if (!ok || !driver.error().empty()) throw MappingError(driver.error().empty() ? "JSON syntax error" : driver.error());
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
