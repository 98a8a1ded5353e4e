// SPDX-License-Identifier: MIT
// A copy of built files that an unprivileged user can read and run: a fresh
// folder under /tmp (0755), removed with everything in it when the copy goes.
// Tests that run programs as another user (WaylandDesktop runs its desktop
// as "nobody" when the test runs as root) need it because the build may sit
// under a home folder only its owner can enter.
//
// AddProgram() keeps the build's layout: the program goes to bin/ and each
// shared library it loads from outside the system's folders to lib/, where
// its $ORIGIN/../lib run path finds them. Add() copies any file or folder
// (an add-ons folder, a data file) to a path of its own.
//
// Used from one thread; every call is bounded (ldd reads the program's
// libraries without running it).
#ifndef TESTS_REACHABLE_COPY_H
#define TESTS_REACHABLE_COPY_H

#include <memory>
#include <string>

namespace test {

class ReachableCopy {
public:
	// NULL, with the reason in *error, when no folder could be made.
	static std::unique_ptr<ReachableCopy> Make(std::string* error);
	~ReachableCopy();

	ReachableCopy(const ReachableCopy&) = delete;
	ReachableCopy& operator=(const ReachableCopy&) = delete;

	const std::string& Path() const { return fPath; }

	// The copy's path of the program; empty, with the reason in *error, when
	// it or one of its libraries could not be copied.
	std::string AddProgram(const std::string& program, std::string* error);
	// Copies a file or a folder (with all it holds) to relative, a path
	// inside the copy whose folders are made as needed. Files that may run
	// stay runnable; everything is readable by all. The copy's path, or
	// empty with the reason in *error.
	std::string Add(const std::string& source, const std::string& relative, std::string* error);

private:
	ReachableCopy() = default;

	std::string fPath;
};

} // namespace test

#endif // TESTS_REACHABLE_COPY_H
