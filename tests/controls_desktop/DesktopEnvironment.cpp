// SPDX-License-Identifier: MIT
// Starts the test program's place before any test runs.
#include "DesktopFixture.h"

namespace {

::testing::Environment* const sEnvironment = ::testing::AddGlobalTestEnvironment(
	new desktop::Environment);

}
