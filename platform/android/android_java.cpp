/*
 * Keeps the count of open Java references and turns call results into C++ values. A handle on a
 * non-null object gets a generation number from the registry and gives it back once, when disposed
 * or overwritten; a move hands that duty on. The converters turn a null into an empty result and
 * throw ClassCastException for a kind they cannot hold.
 */
#include "platform/android/android_java.h"

#include "engine/object.h"

namespace engine::android {
namespace detail {

JavaHandle::JavaHandle(JavaObjectPtr obj) : obj_(std::move(obj)) {
  if (obj_) generation_ = JavaRegistry::Get().AcquireHandle();
}

JavaHandle::JavaHandle(JavaHandle&& other) noexcept : obj_(std::move(other.obj_)), generation_(other.generation_) {
  // The source must end up null, or both handles would release the same count.
  other.obj_.reset();
  other.generation_ = 0;
}

JavaHandle& JavaHandle::operator=(JavaHandle&& other) noexcept {
  if (this != &other) {
    // Releases the reference held so far, whose count would otherwise stay open.
    Dispose();
    obj_ = std::move(other.obj_);
    generation_ = other.generation_;
    other.obj_.reset();
    other.generation_ = 0;
  }
  return *this;
}

void JavaHandle::Dispose() noexcept {
  // Makes repeated disposal, and disposal of null or moved-from handles, a no-op.
  if (!obj_) return;
  obj_.reset();
  JavaRegistry::Get().ReleaseHandle(generation_);
  generation_ = 0;
}

const JavaObjectPtr& JavaHandle::Require() const {
  if (!obj_) throw NullReferenceError();
  return obj_;
}

std::optional<std::string> StringResult(const JavaValue& v) {
  if (v.IsNull()) return std::nullopt;
  if (v.Is<std::string>()) return v.As<std::string>();
  if (v.Is<JavaObjectPtr>()) return v.As<JavaObjectPtr>()->As<JavaString>().text();
  throw AndroidJavaException("java.lang.ClassCastException", v.Descriptor() + " cannot be cast to java.lang.String");
}

JavaLongArray LongArrayResult(const JavaValue& v) {
  if (v.IsNull()) return {};
  if (v.Is<JavaLongArray>()) return v.As<JavaLongArray>();
  throw AndroidJavaException("java.lang.ClassCastException", v.Descriptor() + " cannot be cast to long[]");
}

AndroidJavaObject ObjectResult(const JavaValue& v) {
  if (v.IsNull()) return {};
  // A text travels as a plain string, so it needs a JavaString object before a handle can hold it.
  if (v.Is<std::string>()) return AndroidJavaObject::Wrap(std::make_shared<JavaString>(v.As<std::string>()));
  if (v.Is<JavaObjectPtr>()) return AndroidJavaObject::Wrap(v.As<JavaObjectPtr>());
  // A long[] handed out as an object: the stand-ins have no array object for it.
  throw AndroidJavaException("java.lang.ClassCastException", v.Descriptor() + " cannot be held as an object here");
}

}  // namespace detail

AndroidJavaObject AndroidJavaObject::Wrap(JavaObjectPtr obj) { return AndroidJavaObject(std::move(obj)); }

AndroidJavaClass::AndroidJavaClass(std::string_view className)
    : JavaHandle(JavaRegistry::Get().FindClass(std::string(className))), class_name_(className) {}

}  // namespace engine::android
