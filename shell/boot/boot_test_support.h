#pragma once
// Old path, kept while open branches move over: include "shell/testing/boot_test_support.h".
#include "shell/testing/boot_test_support.h"
