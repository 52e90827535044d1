#pragma once
// The streaming reader behind the records' JSON mapping and the field table members that use it.
// Only the files that define records' field tables include this header.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "sdk/core/serialize_base.h"

namespace com::zarn::sdk {

namespace json_field {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

[[noreturn]] void ThrowOutOfRange(std::string_view field);

// Streaming input: a JSON value arrives as events at a ValueSink; an object or array value
// opens a Container that receives its members or elements. A sink ignores what its target
// cannot take (the target keeps its default); a null container skips the whole value.
class Container;

class ValueSink {
 public:
  virtual ~ValueSink() = default;
  virtual void Null() {}
  virtual void Bool(bool) {}
  virtual void Integer(int64_t) {}
  virtual void Unsigned(uint64_t) {}
  virtual void Float(double) {}
  virtual void String(std::string&) {}
  virtual std::unique_ptr<Container> Object() { return nullptr; }
  virtual std::unique_ptr<Container> List() { return nullptr; }
};

class Container {
 public:
  virtual ~Container() = default;
  // The sink of an object member; null skips the member.
  virtual ValueSink* Key(const std::string&) { return nullptr; }
  // The sink of the next array element.
  virtual ValueSink* Next() { return nullptr; }
  virtual void End() {}
};

// Runs a JSON text into a sink whose value must be an object; MappingError otherwise.
void RunSax(std::string_view text, ValueSink& root);

// An integer field's range check, shared by both inputs. A float counts as the wrong type,
// unless it is a whole number the field cannot hold (an integer too long for 64 bits arrives
// as a float).
template <class I>
void ReadInteger(I& v, bool isUnsigned, uint64_t u, int64_t s, std::string_view field) {
  if (isUnsigned) {
    if (u > static_cast<uint64_t>(std::numeric_limits<I>::max())) ThrowOutOfRange(field);
    v = static_cast<I>(u);
  } else {
    if constexpr (std::is_signed_v<I>) {
      if (s < static_cast<int64_t>(std::numeric_limits<I>::min()) || s > static_cast<int64_t>(std::numeric_limits<I>::max()))
        ThrowOutOfRange(field);
    } else {
      if (s < 0) ThrowOutOfRange(field);
    }
    v = static_cast<I>(s);
  }
}
template <class I>
void CheckIntegerFloat(double d, std::string_view field) {
  if (!std::isfinite(d) || d != std::trunc(d)) return;
  const double hi = std::ldexp(1.0, std::numeric_limits<I>::digits);  // exclusive
  const double lo = std::is_signed_v<I> ? -hi : 0.0;
  if (d < lo || d >= hi) ThrowOutOfRange(field);
}

template <class T>
struct Traits;

// A sink writing one scalar; retargetable, so arrays reuse one.
template <class T>
class ScalarSink;

template <>
class ScalarSink<bool> : public ValueSink {
 public:
  ScalarSink(bool* out, std::string_view) : out_(out) {}
  void Retarget(bool* out) { out_ = out; }
  void Bool(bool v) override { *out_ = v; }

 private:
  bool* out_;
};

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
class ScalarSink<I> : public ValueSink {
 public:
  ScalarSink(I* out, std::string_view field) : out_(out), field_(field) {}
  void Retarget(I* out) { out_ = out; }
  void Integer(int64_t v) override { ReadInteger(*out_, false, 0, v, field_); }
  void Unsigned(uint64_t v) override { ReadInteger(*out_, true, v, 0, field_); }
  void Float(double d) override { CheckIntegerFloat<I>(d, field_); }

 private:
  I* out_;
  std::string_view field_;
};

template <class E>
  requires std::is_enum_v<E>
class ScalarSink<E> : public ValueSink {
 public:
  using U = std::underlying_type_t<E>;
  ScalarSink(E* out, std::string_view field) : out_(out), field_(field) {}
  void Retarget(E* out) { out_ = out; }
  void Integer(int64_t v) override { Set(false, 0, v); }
  void Unsigned(uint64_t v) override { Set(true, v, 0); }
  void Float(double d) override { CheckIntegerFloat<U>(d, field_); }

 private:
  void Set(bool isUnsigned, uint64_t u, int64_t s) {
    U raw = static_cast<U>(*out_);
    ReadInteger(raw, isUnsigned, u, s, field_);
    *out_ = static_cast<E>(raw);
  }
  E* out_;
  std::string_view field_;
};

template <>
class ScalarSink<std::string> : public ValueSink {
 public:
  ScalarSink(std::string* out, std::string_view) : out_(out) {}
  void Retarget(std::string* out) { out_ = out; }
  // Copied: the parser's buffer keeps its capacity for the next token.
  void String(std::string& v) override { *out_ = v; }

 private:
  std::string* out_;
};

template <class T>
concept ScalarValue = std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string>;

// The sink for any mapped value type.
template <class T>
std::unique_ptr<ValueSink> MakeSinkFor(T& v, std::string_view field) {
  if constexpr (ScalarValue<T>)
    return std::make_unique<ScalarSink<T>>(&v, field);
  else
    return Traits<T>::MakeSink(v, field);
}

// Element types whose sink an array reuses for every element.
template <class E>
struct ReusableSink {
  using type = void;
};
template <ScalarValue E>
struct ReusableSink<E> {
  using type = ScalarSink<E>;
};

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
    if (j.is_number_unsigned())
      ReadInteger(v, true, j.get<uint64_t>(), 0, field);
    else if (j.is_number_integer())
      ReadInteger(v, false, 0, j.get<int64_t>(), field);
    else if (j.is_number_float())
      CheckIntegerFloat<I>(j.get<double>(), field);
  }
  static OJson Write(I v) { return v; }
};

template <class E>
  requires std::is_enum_v<E>
struct Traits<E> {
  using U = std::underlying_type_t<E>;
  static void Read(const Json& j, E& v, std::string_view field) {
    if (!j.is_number()) return;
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

// The container that fills one record from its members.
template <class R>
class RecordContainer : public Container {
 public:
  explicit RecordContainer(R& record) : record_(record) {}
  ValueSink* Key(const std::string& key) override;
  void End() override;

 private:
  R& record_;
  std::unique_ptr<ValueSink> current_;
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

  class Sink : public ValueSink {
   public:
    Sink(std::shared_ptr<R>* out, std::string_view) : out_(out) {}
    void Retarget(std::shared_ptr<R>* out) { out_ = out; }
    std::unique_ptr<Container> Object() override {
      auto r = std::make_shared<R>();
      *out_ = r;
      return std::make_unique<RecordContainer<R>>(*r);
    }

   private:
    std::shared_ptr<R>* out_;
  };
  static std::unique_ptr<ValueSink> MakeSink(std::shared_ptr<R>& v, std::string_view field) { return std::make_unique<Sink>(&v, field); }
};

template <MappedRecord R>
struct ReusableSink<std::shared_ptr<R>> {
  using type = typename Traits<std::shared_ptr<R>>::Sink;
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

  // Members go into a fresh record that replaces the target at the end.
  class Filler : public RecordContainer<R> {
   public:
    explicit Filler(R* out) : RecordContainer<R>(fresh_), out_(out) {}
    void End() override {
      RecordContainer<R>::End();
      *out_ = std::move(fresh_);
    }

   private:
    R fresh_{};
    R* out_;
  };
  class Sink : public ValueSink {
   public:
    explicit Sink(R* out) : out_(out) {}
    std::unique_ptr<Container> Object() override { return std::make_unique<Filler>(out_); }

   private:
    R* out_;
  };
  static std::unique_ptr<ValueSink> MakeSink(R& v, std::string_view) { return std::make_unique<Sink>(&v); }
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

  class Elements : public Container {
   public:
    Elements(std::vector<E>& out, std::string_view field) : out_(out), field_(field) {}
    ValueSink* Next() override {
      out_.emplace_back();
      if constexpr (!std::is_void_v<Reused>) {
        if (sink_)
          sink_->Retarget(&out_.back());
        else
          sink_.emplace(&out_.back(), field_);
        return &*sink_;
      } else {
        element_ = MakeSinkFor(out_.back(), field_);
        return element_.get();
      }
    }

   private:
    using Reused = typename ReusableSink<E>::type;
    std::vector<E>& out_;
    std::string_view field_;
    std::optional<std::conditional_t<std::is_void_v<Reused>, char, Reused>> sink_;
    std::unique_ptr<ValueSink> element_;
  };
  class Sink : public ValueSink {
   public:
    Sink(Array<E>* out, std::string_view field) : out_(out), field_(field) {}
    std::unique_ptr<Container> List() override {
      auto v = std::make_shared<std::vector<E>>();
      *out_ = v;
      return std::make_unique<Elements>(*v, field_);
    }

   private:
    Array<E>* out_;
    std::string_view field_;
  };
  static std::unique_ptr<ValueSink> MakeSink(Array<E>& v, std::string_view field) { return std::make_unique<Sink>(&v, field); }
};

}  // namespace json_field

namespace json_field {

template <class R>
ValueSink* RecordContainer<R>::Key(const std::string& key) {
  const auto* e = R::Fields().Find(key);
  if (!e || !e->sink) return nullptr;
  current_ = e->sink(record_);
  return current_.get();
}

template <class R>
void RecordContainer<R>::End() {
  R::Fields().RunAfterRead(record_);
}

// The root of a streaming read: the text's object fills `record`.
template <class R>
class RootSink : public ValueSink {
 public:
  explicit RootSink(R& record) : record_(record) {}
  std::unique_ptr<Container> Object() override { return std::make_unique<RecordContainer<R>>(record_); }

 private:
  R& record_;
};

}  // namespace json_field

template <class T>
FieldTable<T>::FieldTable(std::string typeName)
    : type_name_(std::move(typeName)), read_text_([](T& record, std::string_view text) {
        json_field::RootSink<T> root(record);
        json_field::RunSax(text, root);
      }) {}

template <class T>
template <class M>
FieldTable<T>& FieldTable<T>::Field(std::string name, M T::*member, unsigned flags) {
  Entry e;
  e.name = std::move(name);
  e.flags = flags;
  if (!(flags & kMemoryOnlyField)) {
    std::string key = e.name;
    e.read = [member, key](T& r, const Json& j) { json_field::Traits<M>::Read(j, r.*member, key); };
    e.write = [member, key](const T& r, OJson& obj) { obj[key] = json_field::Traits<M>::Write(r.*member); };
    e.sink = [member, key](T& r) { return json_field::MakeSinkFor(r.*member, key); };
  }
  e.print = [member](const T& r, std::string& out) { debug_text::Append(out, r.*member); };
  Index(e.name);
  entries_.push_back(std::move(e));
  return *this;
}

template <class T>
template <class B>
requires std::is_base_of_v<B, T>
FieldTable<T>& FieldTable<T>::Inherit(const FieldTable<B>& base) {
  for (const auto& be : base.entries()) {
    Entry e;
    e.name = be.name;
    e.flags = be.flags;
    if (be.read) e.read = [f = be.read](T& r, const Json& j) { f(static_cast<B&>(r), j); };
    if (be.write) e.write = [f = be.write](const T& r, OJson& o) { f(static_cast<const B&>(r), o); };
    e.print = [f = be.print](const T& r, std::string& out) { f(static_cast<const B&>(r), out); };
    if (be.sink) e.sink = [f = be.sink](T& r) { return f(static_cast<B&>(r)); };
    Index(e.name);
    entries_.push_back(std::move(e));
  }
  for (const auto& h : base.after_read()) after_read_.push_back([h](T& r) { h(static_cast<B&>(r)); });
  return *this;
}

}  // namespace com::zarn::sdk
