// The core part's registrations: the configuration's data-asset type, registered as soon as the
// program starts, so assets load in any order. This object is always linked: the library's
// MODULE option names the anchor below as undefined.
#include "sdk/core/zarn_config.h"

namespace {
[[maybe_unused]] const bool kAssetTypeRegistered = (com::zarn::sdk::ZarnConfig::RegisterAssetType(), true);
}  // namespace

extern "C" void ovix_sdk_core_module() {}
