#pragma once
// Values that cross the Java bridge: typed arguments and results, the Java-side objects behind
// the handles, and the Java exception as it surfaces in C++.
//
// Types follow the JNI descriptors: boolean "Z", int "I", long "J", float "F", double "D",
// String "Ljava/lang/String;", long[] "[J", any other object "L<class>;", void "V". Class names
// are written the Java way ("java.util.ArrayList"; arrays as "[J" or "[Ljava.lang.String;").
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace engine::android {

inline constexpr const char* kJavaObjectClass = "java.lang.Object";
inline constexpr const char* kJavaStringClass = "java.lang.String";

// A Java exception thrown across the bridge.
class AndroidJavaException : public std::runtime_error {
 public:
  AndroidJavaException(std::string javaClass, std::string message);
  // The Java exception class ("java.lang.NoSuchMethodError").
  const std::string& javaClassName() const { return java_class_; }
  const std::string& javaMessage() const { return message_; }

 private:
  std::string java_class_;
  std::string message_;
};

// A Java-side object. Stand-in classes derive from it to carry their state.
class JavaObject {
 public:
  explicit JavaObject(std::string className) : class_name_(std::move(className)) {}
  virtual ~JavaObject() = default;
  JavaObject(const JavaObject&) = delete;
  JavaObject& operator=(const JavaObject&) = delete;

  const std::string& className() const { return class_name_; }

  // The object as a stand-in type; throws java.lang.ClassCastException when it is not one.
  template <class T>
  T& As() {
    if (auto* t = dynamic_cast<T*>(this)) return *t;
    ThrowClassCast();
  }

 private:
  [[noreturn]] void ThrowClassCast() const;
  std::string class_name_;
};

using JavaObjectPtr = std::shared_ptr<JavaObject>;

// A java.lang.String made as an object (new String(text), or a text passed where an object goes).
class JavaString : public JavaObject {
 public:
  explicit JavaString(std::string text) : JavaObject(kJavaStringClass), text_(std::move(text)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

using JavaLongArray = std::vector<int64_t>;

// A typed null: the class says which overload it stands for. An empty class is java.lang.Object.
struct JavaNull {
  std::string className;
  bool operator==(const JavaNull&) const = default;
};

// One typed value: an argument, a result, or void.
class JavaValue {
 public:
  using Storage = std::variant<std::monostate, bool, int32_t, int64_t, float, double, std::string, JavaLongArray, JavaObjectPtr, JavaNull>;

  JavaValue() = default;  // void
  JavaValue(bool v) : v_(v) {}
  // Java int for 32-bit integers, Java long for 64-bit ones.
  template <class T>
    requires(std::signed_integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>)
  JavaValue(T v) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8, "Java takes int (32-bit) or long (64-bit) integers");
    if constexpr (sizeof(T) == 4)
      v_ = static_cast<int32_t>(v);
    else
      v_ = static_cast<int64_t>(v);
  }
  JavaValue(float v) : v_(v) {}
  JavaValue(double v) : v_(v) {}
  JavaValue(std::string v) : v_(std::move(v)) {}
  JavaValue(const char* v);  // null pointer: a null String
  JavaValue(std::string_view v) : v_(std::string(v)) {}
  JavaValue(std::optional<std::string> v);  // nullopt: a null String
  JavaValue(JavaLongArray v) : v_(std::move(v)) {}
  JavaValue(JavaNull v) : v_(std::move(v)) {}
  JavaValue(std::nullptr_t) : v_(JavaNull{}) {}
  // A Java-side object; a null pointer is an untyped null.
  template <class T>
    requires std::derived_from<T, JavaObject>
  JavaValue(std::shared_ptr<T> obj) {
    if (obj)
      v_ = JavaObjectPtr(std::move(obj));
    else
      v_ = JavaNull{};
  }

  const Storage& storage() const { return v_; }
  bool IsVoid() const { return std::holds_alternative<std::monostate>(v_); }
  bool IsNull() const { return std::holds_alternative<JavaNull>(v_); }
  template <class T>
  bool Is() const {
    return std::holds_alternative<T>(v_);
  }
  // The value as T; throws std::bad_variant_access when it holds something else.
  template <class T>
  const T& As() const {
    return std::get<T>(v_);
  }
  // The Java class of a reference value ("java.lang.String", "[J", the object's class or the
  // null's class); "" for primitives and void.
  std::string ReferenceClass() const;
  // The JNI descriptor of the value's type ("Z", "Ljava/lang/String;", "V" for void).
  std::string Descriptor() const;
  // Readable form for test messages: true, 42, 42L, 1.5f, 1.5, "text", long[]{1, 2},
  // <java.util.ArrayList>, (java.lang.String)null, null.
  std::string ToString() const;

  bool operator==(const JavaValue& other) const { return v_ == other.v_; }

 private:
  Storage v_;
};

// The JNI descriptor of a class name: "java.lang.String" -> "Ljava/lang/String;",
// "[Ljava.lang.String;" -> "[Ljava/lang/String;", "[J" stays.
std::string JavaDescriptorOf(std::string_view className);
// The class name of a reference descriptor (the inverse of JavaDescriptorOf); "" for primitives.
std::string JavaClassOfDescriptor(std::string_view descriptor);

// A parsed method signature "(ZLjava/lang/String;)V".
struct JavaSignature {
  std::vector<std::string> params;  // descriptors
  std::string result;               // descriptor
  // Throws std::invalid_argument for a malformed signature.
  static JavaSignature Parse(std::string_view text);
  std::string ToString() const;
};

// The arguments of one call, already matched against the method's signature.
class JavaArgs {
 public:
  explicit JavaArgs(const std::vector<JavaValue>& values) : values_(values) {}
  size_t size() const { return values_.size(); }
  const JavaValue& operator[](size_t i) const { return values_.at(i); }
  const std::vector<JavaValue>& values() const { return values_; }

  bool Bool(size_t i) const { return At(i).As<bool>(); }
  int32_t Int(size_t i) const { return At(i).As<int32_t>(); }
  int64_t Long(size_t i) const { return At(i).As<int64_t>(); }
  float Float(size_t i) const { return At(i).As<float>(); }
  double Double(size_t i) const { return At(i).As<double>(); }
  // A String argument (a text or a java.lang.String object); "" for null.
  std::string String(size_t i) const { return OptString(i).value_or(std::string()); }
  // A String argument; nullopt for null.
  std::optional<std::string> OptString(size_t i) const;
  // A long[] argument; empty for null.
  JavaLongArray LongArray(size_t i) const;
  // An object argument; null for a null. A text comes as a java.lang.String object.
  JavaObjectPtr Object(size_t i) const;

 private:
  const JavaValue& At(size_t i) const;
  const std::vector<JavaValue>& values_;
};

}  // namespace engine::android
