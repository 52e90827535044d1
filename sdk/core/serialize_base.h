#pragma once
// Records of the SDK: each record type lists its fields once in a FieldTable, which drives both
// its JSON mapping and its one-line debug text.
//
// Mapping rules: the text must be one JSON object; a key that is missing or null keeps the
// record's default, as does a value of the wrong type; keys the record lacks are ignored; an
// integer outside its field's range fails the whole mapping.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "sdk/core/dictionary.h"

namespace com::zarn::sdk {

// Arrays of records are shared objects: null and empty differ.
template <class T>
using Array = std::shared_ptr<std::vector<T>>;

template <class T, class... U>
Array<T> MakeArray(U&&... items) {
  auto out = std::make_shared<std::vector<T>>();
  out->reserve(sizeof...(items));
  (out->push_back(T(std::forward<U>(items))), ...);
  return out;
}

// A JSON text that cannot become the record. Its message never quotes the input.
class MappingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------------------------
// Debug text of values: booleans as True/False, numbers in decimal, null as nothing, records by
// their own ToString, arrays as [a, b], dictionaries as {k:v,k:v,}.
namespace debug_text {

template <class T>
concept HasToString = requires(const T& t) {
  { t.ToString() } -> std::convertible_to<std::string>;
};

inline void Append(std::string& out, bool v) { out += v ? "True" : "False"; }
inline void Append(std::string& out, const std::string& v) { out += v; }
inline void Append(std::string& out, std::string_view v) { out += v; }
inline void Append(std::string& out, const char* v) {
  if (v) out += v;
}
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
void Append(std::string& out, T v) {
  out += std::to_string(v);
}
void AppendDouble(std::string& out, double v);
template <std::floating_point T>
void Append(std::string& out, T v) {
  AppendDouble(out, static_cast<double>(v));
}
template <class E>
  requires std::is_enum_v<E>
void Append(std::string& out, E v);
template <HasToString R>
void Append(std::string& out, const R& r);
template <class T>
void Append(std::string& out, const std::shared_ptr<T>& p);
template <class T>
void Append(std::string& out, const std::vector<T>& v);
template <class K, class V>
void Append(std::string& out, const Dictionary<K, V>& d);

template <class E>
  requires std::is_enum_v<E>
void Append(std::string& out, E v) {
  const char* name = EnumName(v);  // found by argument-dependent lookup
  if (name && *name)
    out += name;
  else
    out += std::to_string(static_cast<long long>(v));
}
template <HasToString R>
void Append(std::string& out, const R& r) {
  out += r.ToString();
}
template <class T>
void Append(std::string& out, const std::shared_ptr<T>& p) {
  if (p) Append(out, *p);
}
template <class T>
void Append(std::string& out, const std::vector<T>& v) {
  out += '[';
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    Append(out, v[i]);
  }
  out += ']';
}
template <class K, class V>
void Append(std::string& out, const Dictionary<K, V>& d) {
  out += '{';
  for (const auto& [k, v] : d) {
    Append(out, k);
    out += ':';
    Append(out, v);
    out += ',';
  }
  out += '}';
}

template <class T>
std::string Of(const T& v) {
  std::string s;
  Append(s, v);
  return s;
}

}  // namespace debug_text

// ---------------------------------------------------------------------------------------------
// The field table.
enum FieldFlag : unsigned {
  kPlainField = 0,
  kSecretField = 1,      // never written into the debug text
  kMemoryOnlyField = 2,  // printed, never mapped
};

template <class T>
class FieldTable;

template <class R>
concept MappedRecord = requires {
  { R::Fields() } -> std::same_as<const FieldTable<R>&>;
};

namespace json_field {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

[[noreturn]] void ThrowOutOfRange(std::string_view field);

template <class T>
struct Traits;

template <>
struct Traits<bool> {
  static void Read(const Json& j, bool& v, std::string_view) {
    if (j.is_boolean()) v = j.get<bool>();
  }
  static OJson Write(bool v) { return v; }
};

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
struct Traits<I> {
  static void Read(const Json& j, I& v, std::string_view field) {
    if (j.is_number_unsigned()) {
      auto u = j.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<I>::max())) ThrowOutOfRange(field);
      v = static_cast<I>(u);
    } else if (j.is_number_integer()) {
      auto s = j.get<int64_t>();
      if constexpr (std::is_signed_v<I>) {
        if (s < static_cast<int64_t>(std::numeric_limits<I>::min()) || s > static_cast<int64_t>(std::numeric_limits<I>::max()))
          ThrowOutOfRange(field);
      } else {
        if (s < 0) ThrowOutOfRange(field);
      }
      v = static_cast<I>(s);
    }
  }
  static OJson Write(I v) { return v; }
};

template <class E>
  requires std::is_enum_v<E>
struct Traits<E> {
  using U = std::underlying_type_t<E>;
  static void Read(const Json& j, E& v, std::string_view field) {
    if (!j.is_number_integer()) return;
    U raw = static_cast<U>(v);
    Traits<U>::Read(j, raw, field);
    v = static_cast<E>(raw);
  }
  static OJson Write(E v) { return static_cast<U>(v); }
};

template <>
struct Traits<std::string> {
  static void Read(const Json& j, std::string& v, std::string_view) {
    if (j.is_string()) v = j.get_ref<const std::string&>();
  }
  static OJson Write(const std::string& v) { return v; }
};

template <MappedRecord R>
struct Traits<std::shared_ptr<R>> {
  static void Read(const Json& j, std::shared_ptr<R>& v, std::string_view) {
    if (!j.is_object()) return;
    auto r = std::make_shared<R>();
    R::Fields().Read(*r, j);
    v = std::move(r);
  }
  static OJson Write(const std::shared_ptr<R>& v) { return v ? R::Fields().Write(*v) : OJson(nullptr); }
};

// A record held by value (never null).
template <MappedRecord R>
struct Traits<R> {
  static void Read(const Json& j, R& v, std::string_view) {
    if (!j.is_object()) return;
    R r;
    R::Fields().Read(r, j);
    v = std::move(r);
  }
  static OJson Write(const R& v) { return R::Fields().Write(v); }
};

// Elements that are null or of the wrong type take the element's default, so positions hold.
template <class E>
struct Traits<Array<E>> {
  static void Read(const Json& j, Array<E>& v, std::string_view field) {
    if (!j.is_array()) return;
    auto out = std::make_shared<std::vector<E>>();
    out->reserve(j.size());
    for (const auto& el : j) {
      E e{};
      if (!el.is_null()) Traits<E>::Read(el, e, field);
      out->push_back(std::move(e));
    }
    v = std::move(out);
  }
  static OJson Write(const Array<E>& v) {
    if (!v) return OJson(nullptr);
    OJson arr = OJson::array();
    for (const auto& e : *v) arr.push_back(Traits<E>::Write(e));
    return arr;
  }
};

}  // namespace json_field

template <class T>
class FieldTable {
 public:
  using Json = nlohmann::json;
  using OJson = nlohmann::ordered_json;
  struct Entry {
    std::string name;
    unsigned flags = kPlainField;
    std::function<void(T&, const Json&)> read;  // empty for memory-only fields
    std::function<void(const T&, OJson&)> write;
    std::function<void(const T&, std::string&)> print;
  };

  explicit FieldTable(std::string typeName) : type_name_(std::move(typeName)) {}

  // A plain data member.
  template <class M>
  FieldTable& Field(std::string name, M T::*member, unsigned flags = kPlainField) {
    Entry e;
    e.name = std::move(name);
    e.flags = flags;
    if (!(flags & kMemoryOnlyField)) {
      std::string key = e.name;
      e.read = [member, key](T& r, const Json& j) { json_field::Traits<M>::Read(j, r.*member, key); };
      e.write = [member, key](const T& r, OJson& obj) { obj[key] = json_field::Traits<M>::Write(r.*member); };
    }
    e.print = [member](const T& r, std::string& out) { debug_text::Append(out, r.*member); };
    entries_.push_back(std::move(e));
    return *this;
  }

  // A value reached through an accessor: printed, never mapped.
  template <class Getter>
  FieldTable& Computed(std::string name, Getter get, unsigned flags = kMemoryOnlyField) {
    Entry e;
    e.name = std::move(name);
    e.flags = flags | kMemoryOnlyField;
    e.print = [get](const T& r, std::string& out) { debug_text::Append(out, get(r)); };
    entries_.push_back(std::move(e));
    return *this;
  }

  // A field with its own read, write and print.
  FieldTable& Custom(Entry e) {
    entries_.push_back(std::move(e));
    return *this;
  }

  // The fields of a base record, after this record's own.
  template <class B>
    requires std::is_base_of_v<B, T>
  FieldTable& Inherit(const FieldTable<B>& base) {
    for (const auto& be : base.entries()) {
      Entry e;
      e.name = be.name;
      e.flags = be.flags;
      if (be.read) e.read = [f = be.read](T& r, const Json& j) { f(static_cast<B&>(r), j); };
      if (be.write) e.write = [f = be.write](const T& r, OJson& o) { f(static_cast<const B&>(r), o); };
      e.print = [f = be.print](const T& r, std::string& out) { f(static_cast<const B&>(r), out); };
      entries_.push_back(std::move(e));
    }
    for (const auto& h : base.after_read()) after_read_.push_back([h](T& r) { h(static_cast<B&>(r)); });
    return *this;
  }

  // Runs after every read of this record.
  FieldTable& AfterRead(std::function<void(T&)> hook) {
    after_read_.push_back(std::move(hook));
    return *this;
  }

  // Reads the keys of a JSON object into the record.
  void Read(T& record, const Json& object) const {
    for (const auto& e : entries_) {
      if (!e.read) continue;
      auto it = object.find(e.name);
      if (it == object.end() || it->is_null()) continue;
      e.read(record, *it);
    }
    for (const auto& h : after_read_) h(record);
  }

  OJson Write(const T& record) const {
    OJson obj = OJson::object();
    for (const auto& e : entries_)
      if (e.write) e.write(record, obj);
    return obj;
  }

  // "[Type:a=1, b=2]"; a secret field writes nothing, so a hidden last field leaves ", ".
  std::string DebugText(const T& record) const {
    std::string out;
    out.reserve(64);
    out += '[';
    out += type_name_;
    out += ':';
    for (size_t i = 0; i < entries_.size(); ++i) {
      const auto& e = entries_[i];
      if (e.flags & kSecretField) continue;
      out += e.name;
      out += '=';
      e.print(record, out);
      if (i + 1 < entries_.size()) out += ", ";
    }
    out += ']';
    return out;
  }

  const std::string& type_name() const { return type_name_; }
  const std::vector<Entry>& entries() const { return entries_; }
  const std::vector<std::function<void(T&)>>& after_read() const { return after_read_; }

 private:
  std::string type_name_;
  std::vector<Entry> entries_;
  std::vector<std::function<void(T&)>> after_read_;
};

// ---------------------------------------------------------------------------------------------
class SerializeBase {
 public:
  virtual ~SerializeBase() = default;
  // The one-line debug text.
  virtual std::string ToString() const = 0;

  // Prints any value through the debug text (used to log arrays and dictionaries).
  class PrintData;
  template <class T>
  static std::string GetPrint(const T& p_data);
};

class SerializeBase::PrintData : public SerializeBase {
 public:
  PrintData() = default;
  template <class T>
  explicit PrintData(const T& value) : data(debug_text::Of(value)) {}
  // The value's own text.
  std::string data;
  std::string ToString() const override { return "[PrintData:data=" + data + "]"; }
};

template <class T>
std::string SerializeBase::GetPrint(const T& p_data) {
  return PrintData(p_data).ToString();
}

// ---------------------------------------------------------------------------------------------
// JSON text <-> records.
class RecordJson {
 public:
  // Parses a JSON text; MappingError on a syntax error (the message gives the byte offset only).
  static nlohmann::json ParseText(std::string_view text);
  // Compact JSON; invalid UTF-8 in strings is replaced, never thrown.
  static std::string Dump(const nlohmann::ordered_json& j);

  template <MappedRecord T>
  static std::shared_ptr<T> FromValue(const nlohmann::json& j) {
    if (!j.is_object()) throw MappingError("JSON value is not an object");
    auto r = std::make_shared<T>();
    T::Fields().Read(*r, j);
    return r;
  }
  template <MappedRecord T>
  static std::shared_ptr<T> Parse(std::string_view text) {
    return FromValue<T>(ParseText(text));
  }
  // Null and the reason on failure.
  template <MappedRecord T>
  static std::shared_ptr<T> TryParse(std::string_view text, std::string& error) {
    try {
      return Parse<T>(text);
    } catch (const MappingError& e) {
      error = e.what();
    } catch (const nlohmann::json::exception& e) {
      error = std::string("JSON error ") + std::to_string(e.id);
    }
    return nullptr;
  }
  template <MappedRecord T>
  static nlohmann::ordered_json ToValue(const T& record) {
    return T::Fields().Write(record);
  }
  template <MappedRecord T>
  static std::string Write(const T& record) {
    return Dump(T::Fields().Write(record));
  }
};

}  // namespace com::zarn::sdk
