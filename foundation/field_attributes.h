#pragma once
// Markers that editing tools read on serialized fields; the running game never reads them.
#include <string>
#include <string_view>
#include <utility>

namespace Ovix {

// A display label for a field in the editor; it keeps neither argument.
class AliasName {
 public:
  constexpr explicit AliasName(std::string_view aliasName) { (void)aliasName; }
  constexpr AliasName(std::string_view aliasName, bool displayDefault) {
    (void)aliasName;
    (void)displayDefault;
  }
};

// Put on fields only: the editor shows a button for the field that calls `MethodName`.
class InspectorButtonAttribute {
 public:
  explicit InspectorButtonAttribute(std::string MethodName) : MethodName(std::move(MethodName)) {}

  std::string MethodName;
};

}  // namespace Ovix
