#pragma once
// Old path, kept while open branches move over: include "platform/testing/plugin_test_support.h".
#include "platform/testing/plugin_test_support.h"

namespace com::zarn {
namespace testing = test_support;
}  // namespace com::zarn
