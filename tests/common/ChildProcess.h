// SPDX-License-Identifier: MIT
// Starting, waiting for and ending the programs a test runs, every wait
// bounded. Each child leads a process group of its own, so ending it ends
// whatever it started too (a compositor's Xwayland, a bus's activated
// services) unless they left the group.
#ifndef TESTS_CHILD_PROCESS_H
#define TESTS_CHILD_PROCESS_H

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test {

struct ChildSpawn {
	std::vector<std::string> argv;        // argv[0] is looked up in $PATH
	std::vector<std::string> environment; // "NAME=value" entries, all of them
	// Standard output and error are appended to this file (or go to
	// /dev/null when it is empty) unless outputFd is given.
	std::string logPath;
	int inputFd = -1;  // becomes standard input; /dev/null when < 0
	int outputFd = -1; // becomes standard output (error still goes to the log)
	int extraFd = -1;  // becomes descriptor extraFdNumber in the child
	int extraFdNumber = 3;
};

// The child's process id (also its process group), or -1 when it could not
// be started.
pid_t spawn_child(const ChildSpawn& spawn);

// Waits up to timeout for the child to end; true, with its wait status in
// *status, when it did (or was reaped already). What it left running in its
// process group is killed before it is reaped.
bool reap_child(pid_t pid, std::chrono::milliseconds timeout, int* status);

// Sends signal to the child's process group, waits up to grace for the
// child, then kills the group; the child is reaped and *pid set to -1.
// Answers the child's wait status (-1 when there was no child).
int stop_child(pid_t* pid, int signal, std::chrono::milliseconds grace);

// Runs the child to its end and answers its exit code; -1 when it could not
// start, was killed, or ran past timeout (it is then killed). What it wrote
// to standard output goes to *output when that is not NULL.
int run_child(ChildSpawn spawn, std::chrono::milliseconds timeout, std::string* output = nullptr);

// This process's environment, as "NAME=value" entries.
std::vector<std::string> current_environment();

// The last characters of a log file, for an error message.
std::string log_tail(const std::string& path, size_t characters = 2000);

} // namespace test

#endif // TESTS_CHILD_PROCESS_H
