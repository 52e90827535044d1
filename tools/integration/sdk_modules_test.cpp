// Every SDK module the build compiles is registered in a program that links the SDK: the
// linker may not drop a module's registration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/core/sdk_modules.h"

namespace com::zarn::sdk {
namespace {

TEST(SdkModulesTest, TheBuildsModulesAreAllPresentInOrder) {
  // One line per module folder of the SDK; keep in step with the ZARN_SDK_MODULE registrations.
  const std::vector<std::string> expected = {"ZarnTraceHelper", "AdjustHelper", "FirebaseHelper", "FacebookHelper", "MaxAdHelper",
                                             "PlayGameHelper"};
  EXPECT_EQ(ModuleRegistry::Names(), expected);
}

}  // namespace
}  // namespace com::zarn::sdk
