// The bridges' registrations: the attribution and social backends and the games-service login
// module as SDK modules. They register from static initialisers, so this object must always be
// linked: the folder's MODULE rule names the anchor below as undefined on every link.
#include "sdk/bridges/adjust_helper.h"
#include "sdk/bridges/facebook_helper.h"
#include "sdk/bridges/play_game_helper.h"
#include "sdk/core/sdk_modules.h"

namespace com::zarn::sdk {

ZARN_SDK_MODULE(AdjustHelper, 20);
ZARN_SDK_MODULE(FacebookHelper, 30);
ZARN_SDK_MODULE(PlayGameHelper, 60);

}  // namespace com::zarn::sdk

extern "C" void ovix_sdk_bridges_module() {}
