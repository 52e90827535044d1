// The push part's registrations: local push in the SDK entry's links. This object is always
// linked: the library's MODULE option names the anchor below as undefined.
#include "sdk/push/local_push_manager.h"

namespace com::zarn::sdk {
namespace {
[[maybe_unused]] const bool kLocalPushLinked = LocalPushManager::Link();
}  // namespace
}  // namespace com::zarn::sdk

extern "C" void ovix_sdk_push_module() {}
