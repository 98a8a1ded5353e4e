// SPDX-License-Identifier: MIT
#include <OS.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "ProcStatTimeSource.h"
#include "ProcessorTimeSource.h"
#include "SystemClock.h"
#include "ThisThread.h"


namespace {

// The one implementation of T installed in the process, if any. Asking when
// none is installed costs one atomic load; otherwise the caller gets a share
// of the installed one, taken under the lock, so that uninstalling it never
// frees it under a call that is using it.
template <typename T> class Installed {
public:
	std::shared_ptr<T> Swap(std::shared_ptr<T> next)
	{
		std::lock_guard<std::mutex> guard(fLock);
		fAny.store(next != nullptr, std::memory_order_release);
		fCurrent.swap(next);
		return next;
	}

	// NULL when nothing is installed.
	std::shared_ptr<T> Current()
	{
		if (!fAny.load(std::memory_order_acquire))
			return nullptr;
		std::lock_guard<std::mutex> guard(fLock);
		return fCurrent;
	}

private:
	std::atomic<bool> fAny{false};
	std::mutex fLock;
	std::shared_ptr<T> fCurrent;
};


Installed<ProcessorTimeSource> sInstalledSource;
Installed<SystemClock> sInstalledClock;


// Never destroyed: a window's thread may still tick while the process exits.
ProcStatTimeSource&
machine_source()
{
	static ProcStatTimeSource* sSource = new ProcStatTimeSource();
	return *sSource;
}

} // namespace


std::shared_ptr<ProcessorTimeSource>
install_processor_time_source(std::shared_ptr<ProcessorTimeSource> source)
{
	return sInstalledSource.Swap(std::move(source));
}


std::shared_ptr<SystemClock>
install_system_clock(std::shared_ptr<SystemClock> clock)
{
	return sInstalledClock.Swap(std::move(clock));
}


status_t
get_system_info(system_info* info)
{
	if (info == nullptr)
		return B_BAD_VALUE;
	if (const std::shared_ptr<ProcessorTimeSource> source = sInstalledSource.Current())
		return source->GetSystemInfo(info);
	return machine_source().GetSystemInfo(info);
}


bigtime_t
system_time()
{
	if (const std::shared_ptr<SystemClock> clock = sInstalledClock.Current())
		return clock->Now();
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<bigtime_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}


thread_id
find_thread(const char* name)
{
	if (name == nullptr)
		return this_thread_id();

	// A thread's name is at most 15 bytes; longer ones are cut to that.
	char wanted[16];
	strncpy(wanted, name, sizeof(wanted) - 1);
	wanted[sizeof(wanted) - 1] = '\0';

	DIR* tasks = opendir("/proc/self/task");
	if (tasks == nullptr)
		return B_NAME_NOT_FOUND;
	thread_id found = B_NAME_NOT_FOUND;
	while (struct dirent* task = readdir(tasks)) {
		if (task->d_name[0] < '0' || task->d_name[0] > '9')
			continue;
		char commPath[300];
		snprintf(commPath, sizeof(commPath), "/proc/self/task/%s/comm", task->d_name);
		const int fd = open(commPath, O_RDONLY | O_CLOEXEC);
		if (fd < 0)
			continue;
		char comm[32];
		const ssize_t length = read(fd, comm, sizeof(comm) - 1);
		close(fd);
		if (length <= 0)
			continue;
		comm[length] = '\0';
		comm[strcspn(comm, "\n")] = '\0';
		if (strcmp(comm, wanted) == 0) {
			found = static_cast<thread_id>(atoi(task->d_name));
			break;
		}
	}
	closedir(tasks);
	return found;
}


status_t
snooze(bigtime_t microseconds)
{
	if (microseconds <= 0)
		return B_OK;
	struct timespec remaining;
	remaining.tv_sec = static_cast<time_t>(microseconds / 1000000);
	remaining.tv_nsec = static_cast<long>(microseconds % 1000000) * 1000;
	// A signal does not cut the sleep short: the rest is slept afterwards.
	while (nanosleep(&remaining, &remaining) != 0) {
		if (errno != EINTR)
			return b_status_from_errno(errno);
	}
	return B_OK;
}
