#pragma once
// The order of the region list: by display name, with the collation of a language (ICU), so
// "Åland Islands" sits among the A's in English and after "Z" in Swedish.
#include <memory>
#include <string>
#include <vector>

#include "sdk/core/records.h"

namespace com::zarn::sdk {

// Sorts in place by `name` with the collation of `language` (a code such as "en", "sv", "zh-CN"
// or "zh_CN"; an unknown or empty one uses the root collation). Equal names keep their order;
// null entries go last.
void SortRegionsByName(std::vector<std::shared_ptr<RegionInfo>>& regions, const std::string& language);

}  // namespace com::zarn::sdk
