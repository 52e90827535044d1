#pragma once
// Records of the SDK: each record type lists its fields once in a FieldTable, which drives both
// its JSON mapping and its one-line debug text.
//
// Mapping rules: the text must be one JSON object; a key that is missing or null keeps the
// record's default, as does a value of the wrong type; keys the record lacks are ignored; an
// integer outside its field's range fails the whole mapping.
//
// This header holds the public types. The streaming reader behind them (namespace json_field)
// lives in sdk/core/serialize_internal.h, which only the files that define records' field
// tables include; the dictionary and list wrappers are in sdk/core/serialization.h.
#include <concepts>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sdk/core/debug_text.h"
#include "sdk/core/string_map.h"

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
class ValueSink;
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
    std::function<std::unique_ptr<json_field::ValueSink>(T&)> sink;  // streaming read; empty like `read`
  };

  // Built in the files that define records' tables, which include sdk/core/serialize_internal.h.
  explicit FieldTable(std::string typeName);

  // A plain data member.
  template <class M>
  FieldTable& Field(std::string name, M T::*member, unsigned flags = kPlainField);

  // A value reached through an accessor: printed, never mapped.
  template <class Getter>
  FieldTable& Computed(std::string name, Getter get, unsigned flags = kMemoryOnlyField) {
    Entry e;
    e.name = std::move(name);
    e.flags = flags | kMemoryOnlyField;
    e.print = [get](const T& r, std::string& out) { debug_text::Append(out, get(r)); };
    Index(e.name);
    entries_.push_back(std::move(e));
    return *this;
  }

  // A field with its own read, write and print.
  FieldTable& Custom(Entry e) {
    Index(e.name);
    entries_.push_back(std::move(e));
    return *this;
  }

  // The fields of a base record, after this record's own.
  template <class B>
    requires std::is_base_of_v<B, T>
  FieldTable& Inherit(const FieldTable<B>& base);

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

  // The entry named `name` (the last one when a name repeats), or null.
  const Entry* Find(const std::string& name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &entries_[it->second];
  }
  void RunAfterRead(T& record) const {
    for (const auto& h : after_read_) h(record);
  }
  // Reads the record straight from a JSON text (RecordJson::Parse).
  void ReadText(T& record, std::string_view text) const { read_text_(record, text); }

  const std::string& type_name() const { return type_name_; }
  const std::vector<Entry>& entries() const { return entries_; }
  const std::vector<std::function<void(T&)>>& after_read() const { return after_read_; }

 private:
  void Index(const std::string& name) { index_[name] = entries_.size(); }

  std::string type_name_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> index_;
  std::vector<std::function<void(T&)>> after_read_;
  std::function<void(T&, std::string_view)> read_text_;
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
  // Reads the record straight from the text, without building a JSON document.
  template <MappedRecord T>
  static std::shared_ptr<T> Parse(std::string_view text) {
    auto r = std::make_shared<T>();
    T::Fields().ReadText(*r, text);
    return r;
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
