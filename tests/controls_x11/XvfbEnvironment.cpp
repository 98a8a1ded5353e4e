// SPDX-License-Identifier: MIT
// Starts the test program's X server before any test runs.
#include "XvfbFixture.h"

namespace {

::testing::Environment* const sEnvironment = ::testing::AddGlobalTestEnvironment(
	new xvfb::Environment);

}
