/*
 * Builds readable type names in stages: TypeName demangles, FullTypeName replaces each "::" with a
 * dot, and SimpleTypeName cuts the result at its last outer dot.
 */
#include "base/type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace base {

std::string TypeName(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a buffer from malloc, hence std::free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return (status == 0 && demangled) ? std::string(demangled.get()) : std::string(type.name());
}

std::string FullTypeName(const std::type_info& type) {
  std::string name = TypeName(type);
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') {
      out += '.';
      // Skips the second colon of the pair.
      ++i;
    } else {
      out += name[i];
    }
  }
  return out;
}

std::string SimpleTypeName(const std::type_info& type) {
  std::string full = FullTypeName(type);
  // The last '.' outside template arguments and parentheses ("(anonymous namespace)").
  int depth = 0;
  size_t cut = std::string::npos;
  // In "A.B<C.D>" the dot between C and D has depth 1, so the cut stays after "A" and gives
  // "B<C.D>".
  for (size_t i = 0; i < full.size(); ++i) {
    char c = full[i];
    if (c == '<' || c == '(') ++depth;
    else if (c == '>' || c == ')') --depth;
    else if (c == '.' && depth == 0) cut = i;
  }
  return cut == std::string::npos ? full : full.substr(cut + 1);
}

}  // namespace base
