#pragma once
// Readable type names: the C++ form ("com::zarn::sdk::MaxAdHelper") and the runtime's form, with
// namespaces joined by '.' ("Ovix.Util.Timer").
#include <string>
#include <typeinfo>

namespace base {

// The demangled C++ name ("com::zarn::sdk::MaxAdHelper"); the raw name if it does not demangle.
std::string TypeName(const std::type_info& type);
// The namespace-qualified name in the runtime's form ("Ovix.Util.Timer").
std::string FullTypeName(const std::type_info& type);
// The name without its namespaces ("Timer").
std::string SimpleTypeName(const std::type_info& type);

template <class T>
std::string FullTypeName() {
  return FullTypeName(typeid(T));
}
template <class T>
std::string SimpleTypeName() {
  return SimpleTypeName(typeid(T));
}

}  // namespace base
