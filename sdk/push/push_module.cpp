// The push part's registrations: the cloud-messaging module, local push and the push
// registration id in the SDK entry's links. This object is always linked: the library's MODULE
// option names the anchor below as undefined.
#include "sdk/core/sdk_modules.h"
#include "sdk/push/firebase_helper.h"
#include "sdk/push/local_push_manager.h"
#include "sdk/push/remote_push_manager.h"

namespace com::zarn::sdk {

ZARN_SDK_MODULE(FirebaseHelper, 20);

namespace {
[[maybe_unused]] const bool kLocalPushLinked = LocalPushManager::Link();
[[maybe_unused]] const bool kRemotePushLinked = RemotePushManager::Link();
}  // namespace
}  // namespace com::zarn::sdk

extern "C" void ovix_sdk_push_module() {}
