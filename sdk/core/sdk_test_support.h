#pragma once
// Old path, kept while open branches move over: include "sdk/testing/sdk_test_support.h".
#include "sdk/testing/sdk_test_support.h"

namespace com::zarn::sdk {
namespace testing = test_support;
}  // namespace com::zarn::sdk
