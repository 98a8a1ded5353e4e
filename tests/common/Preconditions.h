// SPDX-License-Identifier: MIT
// What a suite needs of the machine (user extended attributes, an X server,
// a font). On a developer's machine a test whose need is not met skips and
// says why; under CI ($CI set) it fails, so a missing package or a file
// system without user attributes never turns into a green run that tested
// nothing.
#ifndef TESTS_COMMON_PRECONDITIONS_H
#define TESTS_COMMON_PRECONDITIONS_H

#include <gtest/gtest.h>

#include <cstdlib>

namespace test {

inline bool
RunningUnderCI()
{
	const char* ci = std::getenv("CI");
	return ci != nullptr && ci[0] != '\0';
}

} // namespace test

// Use where GTEST_SKIP() could be used (a test body or SetUp()); reason is
// anything that can be streamed into a test's message.
#define ZOLVEX_REQUIRE(condition, reason)                                                          \
	do {                                                                                           \
		if (!(condition)) {                                                                        \
			if (::test::RunningUnderCI())                                                          \
				GTEST_FAIL() << "needed under CI: " << reason;                                     \
			else                                                                                   \
				GTEST_SKIP() << reason;                                                            \
		}                                                                                          \
	} while (0)

#endif // TESTS_COMMON_PRECONDITIONS_H
