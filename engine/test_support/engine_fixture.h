#pragma once
// Old path, kept while open branches move over: include "engine/testing/engine_test_support.h".
#include "engine/testing/engine_test_support.h"

namespace engine {
namespace testing = test_support;
}  // namespace engine
