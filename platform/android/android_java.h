#pragma once
// The Java bridge: handles on Java classes and objects, and typed calls through them.
//
//   AndroidJavaClass helper("com.zarn.common.ClientHelper");
//   std::string lang = helper.CallStatic<std::string>("getLanguage");
//   AndroidJavaObject list("java.util.ArrayList");
//   list.Call<bool>("add", AndroidJavaObject("com.zarn.push.PushAction"));
//   push.CallStatic("SetNotification", id, delay, ..., JavaNull{"java.util.ArrayList"});
//   AndroidJavaObject activity = AndroidJavaClass(Player::kClassName).GetStatic<AndroidJavaObject>("currentActivity");
//
// Arguments map to Java types by their C++ type: bool -> boolean, 32-bit integers -> int,
// 64-bit integers -> long, float, double, texts -> String, std::optional<std::string> -> String
// or a null String, std::vector<int64_t> -> long[], a handle -> its object (a class handle
// passes its java.lang.Class), JavaNull{"x.y.Z"} -> a null of that class, nullptr -> an
// untyped null. Results: void, bool, int32_t, int64_t, float, double, std::string (a null
// String reads ""), std::optional<std::string>, std::vector<int64_t> and AndroidJavaObject.
// A call whose argument types (or primitive result type) match no member throws
// java.lang.NoSuchMethodError, a reference result that is not of the requested kind
// java.lang.ClassCastException, a missing class
// java.lang.ClassNotFoundException; every Java exception arrives as AndroidJavaException.
//
// Handles release their Java reference when they go (or on Dispose), also while an exception
// unwinds; JavaRegistry::LiveHandles counts the open ones.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/android/java_core.h"
#include "platform/android/java_registry.h"
#include "platform/android/java_value.h"

namespace engine::android {

class AndroidJavaObject;

namespace detail {

// One counted reference to a Java-side object.
class JavaHandle {
 public:
  JavaHandle() = default;
  explicit JavaHandle(JavaObjectPtr obj);
  JavaHandle(JavaHandle&& other) noexcept;
  JavaHandle& operator=(JavaHandle&& other) noexcept;
  JavaHandle(const JavaHandle&) = delete;
  JavaHandle& operator=(const JavaHandle&) = delete;
  ~JavaHandle() { Dispose(); }

  // Releases the reference now; later calls through the handle throw.
  void Dispose() noexcept;
  bool IsNull() const { return obj_ == nullptr; }
  // The Java-side object (null for a null or disposed handle).
  const JavaObjectPtr& javaObject() const { return obj_; }

 protected:
  // The object, or engine::NullReferenceError for a null or disposed handle.
  const JavaObjectPtr& Require() const;

 private:
  JavaObjectPtr obj_;
  uint64_t generation_ = 0;
};

template <class T>
using Bare = std::remove_cvref_t<T>;

template <class T>
JavaValue ToJava(T&& v) {
  using D = Bare<T>;
  if constexpr (std::is_base_of_v<JavaHandle, D>) {
    if (v.IsNull()) return JavaValue(nullptr);
    return JavaValue(v.javaObject());
  } else if constexpr (std::is_same_v<D, bool>) {
    return JavaValue(static_cast<bool>(v));
  } else if constexpr (std::is_integral_v<D>) {
    static_assert(std::is_signed_v<D> && !std::is_same_v<D, char> && (sizeof(D) == 4 || sizeof(D) == 8),
                  "Java takes int (32-bit signed) or long (64-bit signed) integers");
    return JavaValue(v);
  } else if constexpr (std::is_same_v<D, float> || std::is_same_v<D, double>) {
    return JavaValue(v);
  } else if constexpr (std::is_same_v<D, JavaLongArray> || std::is_same_v<D, JavaNull> || std::is_same_v<D, JavaValue> ||
                       std::is_same_v<D, std::optional<std::string>> || std::is_same_v<D, std::nullptr_t>) {
    return JavaValue(std::forward<T>(v));
  } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
    return JavaValue(static_cast<const char*>(v));  // a null pointer is a null String
  } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
    return JavaValue(std::string(std::string_view(v)));
  } else {
    static_assert(sizeof(D) == 0, "no Java type for this argument");
  }
}

template <class... Args>
std::vector<JavaValue> ToJavaArgs(Args&&... args) {
  std::vector<JavaValue> out;
  out.reserve(sizeof...(Args));
  (out.push_back(ToJava(std::forward<Args>(args))), ...);
  return out;
}

template <class R>
constexpr bool kIsJavaResult = std::is_void_v<R> || std::is_same_v<R, bool> || std::is_same_v<R, int32_t> || std::is_same_v<R, int64_t> ||
                               std::is_same_v<R, float> || std::is_same_v<R, double> || std::is_same_v<R, std::string> ||
                               std::is_same_v<R, std::optional<std::string>> || std::is_same_v<R, JavaLongArray> ||
                               std::is_same_v<R, AndroidJavaObject>;

template <class R>
std::string ResultDescriptor() {
  static_assert(kIsJavaResult<R>, "no Java type for this result");
  if constexpr (std::is_void_v<R>) return "V";
  else if constexpr (std::is_same_v<R, bool>) return "Z";
  else if constexpr (std::is_same_v<R, int32_t>) return "I";
  else if constexpr (std::is_same_v<R, int64_t>) return "J";
  else if constexpr (std::is_same_v<R, float>) return "F";
  else if constexpr (std::is_same_v<R, double>) return "D";
  else if constexpr (std::is_same_v<R, std::string> || std::is_same_v<R, std::optional<std::string>>) return "Ljava/lang/String;";
  else if constexpr (std::is_same_v<R, JavaLongArray>) return "[J";
  else return "Ljava/lang/Object;";
}

std::optional<std::string> StringResult(const JavaValue& v);
JavaLongArray LongArrayResult(const JavaValue& v);
AndroidJavaObject ObjectResult(const JavaValue& v);

// The call's result as R (defined below, once AndroidJavaObject is complete).
template <class R>
R FromJava(JavaValue v);

}  // namespace detail

// A handle on a Java object.
class AndroidJavaObject : public detail::JavaHandle {
 public:
  // A null handle.
  AndroidJavaObject() = default;
  // `new className(ctorArgs...)`.
  template <class... Args>
  explicit AndroidJavaObject(std::string_view className, Args&&... ctorArgs)
      : JavaHandle(JavaRegistry::Get().Construct(std::string(className), detail::ToJavaArgs(std::forward<Args>(ctorArgs)...))) {}
  // Takes a new reference on an object the Java side handed out.
  static AndroidJavaObject Wrap(JavaObjectPtr obj);

  // The object's class name; "" for a null handle.
  std::string className() const { return IsNull() ? std::string() : javaObject()->className(); }

  // An instance call.
  template <class R = void, class... Args>
  R Call(std::string_view method, Args&&... args) const {
    return detail::FromJava<R>(JavaRegistry::Get().CallInstance(Require(), std::string(method), detail::ResultDescriptor<R>(),
                                                                detail::ToJavaArgs(std::forward<Args>(args)...)));
  }

 private:
  explicit AndroidJavaObject(JavaObjectPtr obj) : JavaHandle(std::move(obj)) {}
};

namespace detail {
template <class R>
R FromJava(JavaValue v) {
  if constexpr (std::is_void_v<R>) {
    (void)v;
  } else if constexpr (std::is_same_v<R, std::string>) {
    return StringResult(v).value_or(std::string());
  } else if constexpr (std::is_same_v<R, std::optional<std::string>>) {
    return StringResult(v);
  } else if constexpr (std::is_same_v<R, JavaLongArray>) {
    return LongArrayResult(v);
  } else if constexpr (std::is_same_v<R, AndroidJavaObject>) {
    return ObjectResult(v);
  } else {
    return v.As<R>();
  }
}
}  // namespace detail

// A handle on a Java class, for static calls and fields.
class AndroidJavaClass : public detail::JavaHandle {
 public:
  // Finds the class; java.lang.ClassNotFoundException when there is none.
  explicit AndroidJavaClass(std::string_view className);

  const std::string& className() const { return class_name_; }

  template <class R = void, class... Args>
  R CallStatic(std::string_view method, Args&&... args) const {
    Require();
    return detail::FromJava<R>(
        JavaRegistry::Get().CallStatic(class_name_, std::string(method), detail::ResultDescriptor<R>(), detail::ToJavaArgs(std::forward<Args>(args)...)));
  }

  template <class R>
  R GetStatic(std::string_view field) const {
    static_assert(!std::is_void_v<R>, "a field has a type");
    Require();
    return detail::FromJava<R>(JavaRegistry::Get().GetStatic(class_name_, std::string(field), detail::ResultDescriptor<R>()));
  }

 private:
  std::string class_name_;
};

}  // namespace engine::android
