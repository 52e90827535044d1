#pragma once
// Readable type names in the runtime's form: namespaces joined with '.' ("Ovix.Util.Timer").
#include <string>
#include <typeinfo>

namespace Ovix {

// The namespace-qualified name ("Ovix.Util.Timer").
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

}  // namespace Ovix
