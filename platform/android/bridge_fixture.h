#pragma once
// Old path, kept while open branches move over: include "platform/testing/bridge_test_support.h".
#include "platform/testing/bridge_test_support.h"

namespace engine::android {
namespace testing = test_support;
}  // namespace engine::android
