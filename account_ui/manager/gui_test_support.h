#pragma once
// Old path, kept while open branches move over: include "account_ui/testing/gui_test_support.h".
#include "account_ui/testing/gui_test_support.h"

namespace com::zarn::sdk {
namespace testing = test_support;
}  // namespace com::zarn::sdk
