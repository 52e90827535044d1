#pragma once
// Old path, kept while open branches move over: include "tools/testing/service_test_support.h".
#include "tools/testing/service_test_support.h"

namespace account_service {
namespace testing = test_support;
}  // namespace account_service
