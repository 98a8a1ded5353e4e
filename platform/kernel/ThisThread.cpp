// SPDX-License-Identifier: MIT
#include "ThisThread.h"

#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>


namespace {

// Negative until this thread first asks; the kernel's ids are positive.
thread_local thread_id tThisThread = -1;


void
forget_this_thread_id()
{
	tThisThread = -1;
}

} // namespace


thread_id
this_thread_id()
{
	if (tThisThread < 0) {
		// Once per process is enough: children of fork() inherit the handler, and it resets only
		// the calling thread's copy.
		static std::once_flag watchForks;
		std::call_once(watchForks, [] { pthread_atfork(nullptr, nullptr, forget_this_thread_id); });
		tThisThread = static_cast<thread_id>(syscall(SYS_gettid));
	}
	return tThisThread;
}
