// SPDX-License-Identifier: MIT
// What the storage tests share: a scratch directory of their own on a file
// system that keeps user extended attributes, which every one of them needs
// (without one they skip on a developer's machine and fail under CI), and its
// resolved path, to compare with the paths the kit resolves.
//
// A fixture built on it calls ScratchTest::SetUp() first and goes on only
// when Ready().
#ifndef TESTS_STORAGE_SCRATCH_TEST_H
#define TESTS_STORAGE_SCRATCH_TEST_H

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include <ScratchDirectory.h>

#include "Preconditions.h"

class ScratchTest : public testing::Test {
protected:
	void SetUp() override
	{
		ZOLVEX_REQUIRE(fScratch.InitCheck() == B_OK, fScratch.Problem());
		char real[PATH_MAX];
		ASSERT_NE(realpath(fScratch.Path().c_str(), real), nullptr);
		fRoot = real;
	}

	static bool Ready() { return !IsSkipped() && !HasFatalFailure(); }

	ScratchDirectory fScratch{ZOLVEX_BINARY_DIR};
	std::string fRoot; // fScratch.Path(), resolved
};

#endif // TESTS_STORAGE_SCRATCH_TEST_H
