// The ad part's registrations: the mediation-backed ad service as an SDK module. It registers
// from a static initialiser, so this object must always be linked: the folder's MODULE rule
// names the anchor below as undefined on every link.
#include "sdk/ads/max_ad_helper.h"
#include "sdk/core/sdk_modules.h"

namespace com::zarn::sdk {

ZARN_SDK_MODULE(MaxAdHelper, 40);

}  // namespace com::zarn::sdk

extern "C" void ovix_sdk_ads_module() {}
