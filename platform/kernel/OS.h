// SPDX-License-Identifier: MIT
// The kernel's services the kits expose: processor counters, the clock and
// threads.
#ifndef _OS_H
#define _OS_H

#include <SupportDefs.h>

#define B_MAX_CPU_COUNT 8
#define B_OS_NAME_LENGTH 32

struct cpu_info {
	// Time this processor has spent busy since boot, in microseconds. It never
	// decreases from one get_system_info() call to the next.
	bigtime_t active_time;
};

struct system_info {
	// When the machine booted, in microseconds since the epoch (0 if unknown).
	bigtime_t boot_time;
	// Processors reported, at most B_MAX_CPU_COUNT. On a machine with more
	// online processors than that, each reported processor stands for one
	// contiguous group of the real ones (group sizes differ by at most one)
	// and its active_time is the group's mean busy time.
	int32 cpu_count;
	cpu_info cpu_infos[B_MAX_CPU_COUNT];
};

// Fills info from the kernel's processor counters (on our platform
// /proc/stat, where busy time is user + nice + system + irq + softirq).
// A call less than 500 microseconds after the previous read of the counters
// gets that read's record again; the counters are never older than that.
// Thread-safe.
status_t get_system_info(system_info* info);

// Microseconds on a monotonic clock that starts at boot.
bigtime_t system_time();

// The calling thread's id for NULL; otherwise the id of this process's
// thread with that name, or B_NAME_NOT_FOUND.
thread_id find_thread(const char* name);

// Sleeps the calling thread for at least the given microseconds (not at all
// for 0 or less); signals do not cut it short.
status_t snooze(bigtime_t microseconds);

#endif // _OS_H
