// SPDX-License-Identifier: MIT
// Bounded waiting for tests: a condition polled until it holds or a time
// limit passes, so a hang fails the test instead of stalling the run.
#ifndef TESTS_WAIT_H
#define TESTS_WAIT_H

#include <chrono>
#include <functional>
#include <thread>

namespace test {

inline bool
WaitFor(const std::function<bool()>& condition,
	std::chrono::milliseconds limit = std::chrono::seconds(10))
{
	auto deadline = std::chrono::steady_clock::now() + limit;
	while (!condition()) {
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	return true;
}

} // namespace test

#endif // TESTS_WAIT_H
