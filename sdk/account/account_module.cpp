// The account part's registrations: the user manager in the SDK entry's links. This object is
// always linked: the library's MODULE option names the anchor below as undefined.
#include "sdk/account/user_manager.h"

namespace com::zarn::sdk {
namespace {
[[maybe_unused]] const bool kUserLinked = UserManager::Link();
}  // namespace
}  // namespace com::zarn::sdk

extern "C" void ovix_sdk_account_module() {}
