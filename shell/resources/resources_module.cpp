// The resources part's registrations: the sprite atlas data-asset type, registered before anything
// can load an atlas. This object is always linked: the library's MODULE option names the anchor
// below as undefined.
#include "shell/resources/ovix_sprite_atlas.h"

namespace {
[[maybe_unused]] const bool kAtlasTypeRegistered = (Ovix::OvixSpriteAtlas::RegisterType(), true);
}  // namespace

extern "C" void ovix_shell_resources_module() {}
