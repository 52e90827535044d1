// The resources part's registrations: the sprite atlas data-asset type, registered before anything
// can load an atlas, and the scene object pools' template loader (bundle first, like every load). This object is always linked: the library's MODULE option names the anchor
// below as undefined.
#include "shell/resources/ovix_sprite_atlas.h"
#include "shell/resources/resource_manager.h"

namespace {
[[maybe_unused]] const bool kAtlasTypeRegistered = (Ovix::OvixSpriteAtlas::RegisterType(), true);
[[maybe_unused]] const bool kPoolLoaderInstalled = (ResourceManager::InstallPoolLoader(), true);
}  // namespace

extern "C" void ovix_shell_resources_module() {}
