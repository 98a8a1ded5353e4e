// SPDX-License-Identifier: MIT
// Test support: ends the test program with a message when a step that must
// finish has not done so in time, so that a hang fails instead of stalling
// the suite. Armed by construction, disarmed by destruction; its own thread
// waits meanwhile.
#ifndef _TEST_WATCHDOG_H
#define _TEST_WATCHDOG_H

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class TestWatchdog {
public:
	TestWatchdog(const char* what, std::chrono::milliseconds limit) :
		fWhat(what),
		fThread([this, limit] { _Watch(limit); })
	{
	}

	~TestWatchdog()
	{
		{
			std::lock_guard<std::mutex> guard(fLock);
			fDone = true;
		}
		fCondition.notify_all();
		fThread.join();
	}

	TestWatchdog(const TestWatchdog&) = delete;
	TestWatchdog& operator=(const TestWatchdog&) = delete;

private:
	void _Watch(std::chrono::milliseconds limit)
	{
		std::unique_lock<std::mutex> lock(fLock);
		if (!fCondition.wait_for(lock, limit, [this] { return fDone; })) {
			fprintf(stderr, "watchdog: %s did not finish within %lld ms\n", fWhat.c_str(),
				static_cast<long long>(limit.count()));
			abort();
		}
	}

	std::string fWhat;
	std::mutex fLock;
	std::condition_variable fCondition;
	bool fDone = false;
	std::thread fThread;
};

#endif // _TEST_WATCHDOG_H
