// SPDX-License-Identifier: MIT
// Ending a display connection's thread: both backends close their queue,
// wake the thread and wait for it the same way, a bounded wait at exit
// included.
#ifndef _BACKEND_THREAD_STOP_H
#define _BACKEND_THREAD_STOP_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Closes the queue (stopping, under queueLock), calls wake() and ends the
// thread: joined, or detached when called from the thread itself. With
// bounded, waits at most timeoutMs for threadDone (set under queueLock as
// the thread returns) and returns false, the thread detached, when it does
// not come: a server that stopped answering holds the thread, and it and
// the display are left to the process's end.
template <typename Wake>
bool
stop_backend_thread(std::thread& thread, std::mutex& queueLock,
	std::condition_variable& queueChanged, bool& stopping, const bool& threadDone, bool bounded,
	int timeoutMs, Wake wake)
{
	{
		std::lock_guard<std::mutex> lock(queueLock);
		stopping = true;
	}
	// From here on no thread is started, so thread holds still.
	wake();
	if (!thread.joinable())
		return true;
	if (std::this_thread::get_id() == thread.get_id()) {
		thread.detach();
	} else if (bounded) {
		std::unique_lock<std::mutex> lock(queueLock);
		if (!queueChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
				[&] { return threadDone; })) {
			lock.unlock();
			thread.detach();
			return false;
		}
		lock.unlock();
		thread.join();
	} else {
		thread.join();
	}
	return true;
}

#endif // _BACKEND_THREAD_STOP_H
