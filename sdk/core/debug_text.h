/*
 * Builds debug text through a set of Append overloads that all write to the end of one string.
 * Containers and pointers call Append again for what they hold, so nested values need no code of
 * their own, and Of wraps this for a single value.
 */
#pragma once
// Debug text of values: booleans as True/False, numbers in decimal, null as nothing, records by
// their own ToString, arrays as [a, b], dictionaries as {k:v,k:v,}.
#include <concepts>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/bool_text.h"
#include "base/dictionary.h"

namespace com::zarn::sdk {

namespace debug_text {

template <class T>
concept HasToString = requires(const T& t) {
  { t.ToString() } -> std::convertible_to<std::string>;
};

inline void Append(std::string& out, bool v) { out += base::BoolText(v); }
inline void Append(std::string& out, const std::string& v) { out += v; }
inline void Append(std::string& out, std::string_view v) { out += v; }
// Without this overload a C string would pick the bool one, because pointer to bool is a standard
// conversion and beats building a string.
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
// Declared ahead of the definitions so that the container templates can find every overload for
// their elements; argument-dependent lookup does not search debug_text for standard types.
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
void Append(std::string& out, const base::Dictionary<K, V>& d);

template <class E>
  requires std::is_enum_v<E>
void Append(std::string& out, E v) {
  const char* name = EnumName(v);  // found by argument-dependent lookup
  // A value without a name is printed as its number, so a BusyReason of 16 gives "16".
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
  // A null element adds no text but keeps its place in a list: a record "a" followed by null gives
  // "[a, ]".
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
void Append(std::string& out, const base::Dictionary<K, V>& d) {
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

}  // namespace com::zarn::sdk
