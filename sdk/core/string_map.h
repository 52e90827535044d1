#pragma once
// The SDK's string-to-string map: ordered by first addition.
#include <string>

#include "base/dictionary.h"

namespace com::zarn::sdk {

using StringMap = base::Dictionary<std::string, std::string>;

}  // namespace com::zarn::sdk
