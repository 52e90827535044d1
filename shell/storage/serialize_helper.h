#pragma once
// Text conversion and object serialization for the game logic's records.
//
// Records derive from `SerializableObject` and are declared once in a closed registry: a numeric
// id, a name and their fields in order (`SerializeHelper::Register<T>(id, name).Field(...)`).
// The binary form (our own) keeps object identity: a child shared by two fields comes back as one
// object; a cycle is refused. Reading takes types from the registry by id, never by a name in
// the data, checks every count against the bytes left, nests at most 64 objects deep and refuses
// trailing bytes. The XML form uses the same field table; no DTD or entity is expanded.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <variant>
#include <vector>

class SerializableObject {
 public:
  virtual ~SerializableObject() = default;
};

// Data that is not a serialized object of the registry (or a cycle, or an unregistered type).
class SerializeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A serialized object that is not of the type asked for.
class SerializeTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Encoding { UTF8, ASCII, Unicode };

namespace serialize_detail {
using ObjPtr = std::shared_ptr<SerializableObject>;
using Value = std::variant<bool, int32_t, int64_t, float, double, std::string, ObjPtr, std::vector<ObjPtr>>;
enum class Kind { Bool, Int32, Int64, Float, Double, String, Object, ObjectList };

struct FieldInfo {
  std::string name;
  Kind kind = Kind::Bool;
  std::type_index child = typeid(void);  // declared record type of Object and ObjectList fields
  std::function<Value(const SerializableObject&)> get;
  // False when a child is not of the declared type.
  std::function<bool(SerializableObject&, Value)> set;
};

struct TypeInfo {
  uint32_t id = 0;
  std::string name;
  std::type_index type = typeid(void);
  std::function<ObjPtr()> make;
  std::vector<FieldInfo> fields;
};

TypeInfo& Add(uint32_t id, std::string name, std::type_index type, std::function<ObjPtr()> make);
const TypeInfo* ById(uint32_t id);
const TypeInfo* ByType(std::type_index type);

template <class M>
constexpr Kind KindOf() {
  if constexpr (std::is_same_v<M, bool>) return Kind::Bool;
  else if constexpr (std::is_same_v<M, int32_t>) return Kind::Int32;
  else if constexpr (std::is_same_v<M, int64_t>) return Kind::Int64;
  else if constexpr (std::is_same_v<M, float>) return Kind::Float;
  else if constexpr (std::is_same_v<M, double>) return Kind::Double;
  else if constexpr (std::is_same_v<M, std::string>) return Kind::String;
  else static_assert(!sizeof(M*), "unsupported field type");
}
}  // namespace serialize_detail

template <class T>
class RecordType {
 public:
  explicit RecordType(serialize_detail::TypeInfo& info) : info_(info) {}

  template <class M>
  RecordType& Field(std::string name, M T::*member) {
    using namespace serialize_detail;
    FieldInfo f;
    f.name = std::move(name);
    if constexpr (requires { typename M::element_type; }) {
      using U = typename M::element_type;
      static_assert(std::is_base_of_v<SerializableObject, U>);
      f.kind = Kind::Object;
      f.child = typeid(U);
      f.get = [member](const SerializableObject& o) -> Value { return ObjPtr(static_cast<const T&>(o).*member); };
      f.set = [member](SerializableObject& o, Value v) {
        ObjPtr p = std::get<ObjPtr>(std::move(v));
        auto typed = std::dynamic_pointer_cast<U>(p);
        if (p && !typed) return false;
        static_cast<T&>(o).*member = std::move(typed);
        return true;
      };
    } else if constexpr (requires { typename M::value_type::element_type; }) {
      using U = typename M::value_type::element_type;
      static_assert(std::is_base_of_v<SerializableObject, U>);
      f.kind = Kind::ObjectList;
      f.child = typeid(U);
      f.get = [member](const SerializableObject& o) -> Value {
        std::vector<ObjPtr> list;
        for (const auto& p : static_cast<const T&>(o).*member) list.push_back(p);
        return list;
      };
      f.set = [member](SerializableObject& o, Value v) {
        M list;
        for (auto& p : std::get<std::vector<ObjPtr>>(v)) {
          auto typed = std::dynamic_pointer_cast<U>(p);
          if (p && !typed) return false;
          list.push_back(std::move(typed));
        }
        static_cast<T&>(o).*member = std::move(list);
        return true;
      };
    } else {
      f.kind = KindOf<M>();
      f.get = [member](const SerializableObject& o) -> Value { return static_cast<const T&>(o).*member; };
      f.set = [member](SerializableObject& o, Value v) {
        static_cast<T&>(o).*member = std::get<M>(std::move(v));
        return true;
      };
    }
    info_.fields.push_back(std::move(f));
    return *this;
  }

 private:
  serialize_detail::TypeInfo& info_;
};

class SerializeHelper {
 public:
  SerializeHelper() = delete;
  static constexpr int kMaxDepth = 64;

  // Declares a record type; an id or a type declared twice throws std::logic_error.
  template <class T>
  static RecordType<T> Register(uint32_t id, std::string name) {
    static_assert(std::is_base_of_v<SerializableObject, T>);
    return RecordType<T>(serialize_detail::Add(id, std::move(name), typeid(T), [] { return std::make_shared<T>(); }));
  }

  static std::string ConvertToString(const std::vector<uint8_t>& data) { return ConvertToString(data, Encoding::UTF8); }
  static std::string ConvertToString(const std::vector<uint8_t>& data, Encoding encoding);
  static std::vector<uint8_t> ConvertToByte(std::string_view str) { return ConvertToByte(str, Encoding::UTF8); }
  static std::vector<uint8_t> ConvertToByte(std::string_view str, Encoding encoding);

  static std::vector<uint8_t> SerializeToBinary(const std::shared_ptr<SerializableObject>& obj);
  static std::shared_ptr<SerializableObject> DeserializeWithBinary(const std::vector<uint8_t>& data);
  // Builds only a T: any other root type is a SerializeTypeError before anything is built.
  template <class T>
  static std::shared_ptr<T> DeserializeWithBinary(const std::vector<uint8_t>& data) {
    return std::static_pointer_cast<T>(ReadBinary(data, typeid(T)));
  }

  // The object under its type's element name; throws std::invalid_argument for null.
  static std::vector<uint8_t> SerializeToXml(const std::shared_ptr<SerializableObject>& obj);
  // A nil root gives null; a root element of another type is a SerializeTypeError.
  template <class T>
  static std::shared_ptr<T> DeserializeWithXml(const std::vector<uint8_t>& data) {
    return std::static_pointer_cast<T>(ReadXml(data, typeid(T)));
  }

 private:
  static std::shared_ptr<SerializableObject> ReadBinary(const std::vector<uint8_t>& data, std::type_index want);
  static std::shared_ptr<SerializableObject> ReadXml(const std::vector<uint8_t>& data, std::type_index want);
};
