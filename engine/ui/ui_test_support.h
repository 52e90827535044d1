#pragma once
// Old path, kept while open branches move over: include "engine/testing/ui_test_support.h".
#include "engine/testing/ui_test_support.h"

namespace engine::ui {
namespace testing = test_support;
}  // namespace engine::ui
