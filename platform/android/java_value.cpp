/*
 * Describes bridge values in JNI terms and reads signature text. A value names its Java class and
 * descriptor, a signature is split into descriptors of the same form so the two can be compared as
 * strings, and JavaArgs then hands matched arguments to C++ code. Malformed signature text throws
 * std::invalid_argument, while a missing argument throws a Java exception.
 */
#include "platform/android/java_value.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace engine::android {

// The base class is built before the members, so the text for what() is put together while both
// strings are still whole; the moves come after. "java.io.IOException" with "cannot read x" gives
// "java.io.IOException: cannot read x", and an empty message gives the class name alone.
AndroidJavaException::AndroidJavaException(std::string javaClass, std::string message)
    : std::runtime_error(message.empty() ? javaClass : javaClass + ": " + message),
      java_class_(std::move(javaClass)),
      message_(std::move(message)) {}

void JavaObject::ThrowClassCast() const {
  throw AndroidJavaException("java.lang.ClassCastException", class_name_ + " cannot be cast to the requested class");
}

// A null pointer keeps the String class, so its descriptor is still "Ljava/lang/String;" and not
// that of java.lang.Object.
JavaValue::JavaValue(const char* v) {
  if (v)
    v_ = std::string(v);
  else
    v_ = JavaNull{kJavaStringClass};
}

JavaValue::JavaValue(std::optional<std::string> v) {
  if (v)
    v_ = std::move(*v);
  else
    v_ = JavaNull{kJavaStringClass};
}

std::string JavaValue::ReferenceClass() const {
  if (Is<std::string>()) return kJavaStringClass;
  if (Is<JavaLongArray>()) return "[J";
  if (Is<JavaObjectPtr>()) return As<JavaObjectPtr>()->className();
  if (Is<JavaNull>()) {
    const auto& n = As<JavaNull>();
    // An untyped null counts as java.lang.Object here, although ToString still prints it as plain
    // null.
    return n.className.empty() ? kJavaObjectClass : n.className;
  }
  return "";
}

std::string JavaValue::Descriptor() const {
  // The case numbers are positions in Storage, so reordering its alternatives means changing them
  // too. From index 6 on the values are references (text, long[], object, null) and get their
  // descriptor from their class name.
  switch (v_.index()) {
    case 0: return "V";
    case 1: return "Z";
    case 2: return "I";
    case 3: return "J";
    case 4: return "F";
    case 5: return "D";
    default: return JavaDescriptorOf(ReferenceClass());
  }
}

namespace {

// Escapes quotes, backslashes and line breaks so that a printed text stays on one line and its end
// is clear: a"b becomes "a\"b".
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string JavaValue::ToString() const {
  struct Visitor {
    std::string operator()(std::monostate) const { return "void"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(int32_t i) const { return std::to_string(i); }
    std::string operator()(int64_t i) const { return std::to_string(i) + "L"; }
    std::string operator()(float f) const { return fmt::format("{}f", f); }
    std::string operator()(double d) const { return fmt::format("{}", d); }
    std::string operator()(const std::string& s) const { return Quote(s); }
    // Doubled braces print one literal brace, and the inner pair takes the joined numbers: 1 and 2
    // give long[]{1, 2}.
    std::string operator()(const JavaLongArray& a) const { return fmt::format("long[]{{{}}}", fmt::join(a, ", ")); }
    std::string operator()(const JavaObjectPtr& o) const {
      // A String object prints differently from a plain text, so a test message shows which of the
      // two was passed.
      if (auto* s = dynamic_cast<const JavaString*>(o.get())) return "new String(" + Quote(s->text()) + ")";
      return "<" + o->className() + ">";
    }
    std::string operator()(const JavaNull& n) const { return n.className.empty() ? "null" : "(" + n.className + ")null"; }
  };
  return std::visit(Visitor{}, v_);
}

std::string JavaDescriptorOf(std::string_view className) {
  std::string out;
  if (className.empty()) return out;
  // An array name already carries its own "L" and ";", so only its dots change; a plain class name
  // is wrapped in them.
  if (className.front() != '[') out += 'L';
  for (char c : className) out += c == '.' ? '/' : c;
  if (className.front() != '[') out += ';';
  return out;
}

std::string JavaClassOfDescriptor(std::string_view descriptor) {
  if (descriptor.empty()) return "";
  // An array keeps its brackets and its "L...;" in the class name, so "[J" comes back as it is.
  if (descriptor.front() == '[') {
    std::string out;
    for (char c : descriptor) out += c == '/' ? '.' : c;
    return out;
  }
  // Primitives fail the first check. The length check rejects "L;", which names no class.
  if (descriptor.front() != 'L' || descriptor.size() < 3 || descriptor.back() != ';') return "";
  std::string out;
  for (char c : descriptor.substr(1, descriptor.size() - 2)) out += c == '/' ? '.' : c;
  return out;
}

namespace {

// Reads one field descriptor at `pos`; throws on a malformed one.
std::string ReadDescriptor(std::string_view text, size_t& pos, bool allowVoid) {
  // Remembers where the brackets begin, so that the returned text includes them. It also tells a
  // bare "V" from "[V", which is malformed because pos has moved on by then.
  size_t start = pos;
  while (pos < text.size() && text[pos] == '[') ++pos;
  if (pos >= text.size()) throw std::invalid_argument(fmt::format("malformed Java signature \"{}\"", text));
  char c = text[pos];
  if (c == 'L') {
    size_t end = text.find(';', pos);
    // Rejects a class without its ";" and the empty name "L;".
    if (end == std::string_view::npos || end == pos + 1) throw std::invalid_argument(fmt::format("malformed Java signature \"{}\"", text));
    pos = end + 1;
  } else if (std::string_view("ZBCSIJFD").find(c) != std::string_view::npos || (c == 'V' && allowVoid && pos == start)) {
    ++pos;
  } else {
    throw std::invalid_argument(fmt::format("malformed Java signature \"{}\"", text));
  }
  return std::string(text.substr(start, pos - start));
}

}  // namespace

// For "(ZLjava/lang/String;)V" the loop reads "Z" at 1, then the String descriptor from 2 up to
// and including its ";", and stops at ")". What follows must be exactly one result descriptor.
JavaSignature JavaSignature::Parse(std::string_view text) {
  JavaSignature sig;
  if (text.empty() || text.front() != '(') throw std::invalid_argument(fmt::format("malformed Java signature \"{}\"", text));
  size_t pos = 1;
  while (pos < text.size() && text[pos] != ')') sig.params.push_back(ReadDescriptor(text, pos, false));
  // The loop also ends when the text runs out, which means that the ")" was never found.
  if (pos >= text.size()) throw std::invalid_argument(fmt::format("malformed Java signature \"{}\"", text));
  ++pos;
  sig.result = ReadDescriptor(text, pos, true);
  // Leftover text after the result, as in "()VV", makes the whole signature malformed.
  if (pos != text.size()) throw std::invalid_argument(fmt::format("malformed Java signature \"{}\"", text));
  return sig;
}

std::string JavaSignature::ToString() const {
  std::string out = "(";
  for (const auto& p : params) out += p;
  return out + ")" + result;
}

const JavaValue& JavaArgs::At(size_t i) const {
  // The index in the message counts from zero, so reading a third argument out of two says
  // "argument 2 of 2".
  if (i >= values_.size())
    throw AndroidJavaException("java.lang.ArrayIndexOutOfBoundsException", fmt::format("argument {} of {}", i, values_.size()));
  return values_[i];
}

std::optional<std::string> JavaArgs::OptString(size_t i) const {
  const auto& v = At(i);
  if (v.Is<std::string>()) return v.As<std::string>();
  // An object that is not a JavaString throws ClassCastException from its own As.
  if (v.Is<JavaObjectPtr>()) return v.As<JavaObjectPtr>()->As<JavaString>().text();
  if (v.IsNull()) return std::nullopt;
  throw AndroidJavaException("java.lang.ClassCastException", v.Descriptor() + " is not a String");
}

JavaLongArray JavaArgs::LongArray(size_t i) const {
  const auto& v = At(i);
  // A null and an empty array both come back empty; a caller that must tell them apart has to look
  // at the value itself.
  if (v.IsNull()) return {};
  return v.As<JavaLongArray>();
}

JavaObjectPtr JavaArgs::Object(size_t i) const {
  const auto& v = At(i);
  if (v.IsNull()) return nullptr;
  if (v.Is<JavaObjectPtr>()) return v.As<JavaObjectPtr>();
  // The text is wrapped in a new object on each call, so two reads of the same argument give equal
  // texts but different objects.
  if (v.Is<std::string>()) return std::make_shared<JavaString>(v.As<std::string>());
  throw AndroidJavaException("java.lang.ClassCastException", v.Descriptor() + " is not an object");
}

}  // namespace engine::android
