#pragma once
// A bool as the runtime writes it: "True" or "False".

namespace base {

constexpr const char* BoolText(bool value) { return value ? "True" : "False"; }

}  // namespace base
