// Test seam: substitutes what get_system_info() and system_time() report, so
// that code built on them can be driven with exact numbers.
//
// A fake record is reported as given, whatever its cpu_count (0, or more than
// B_MAX_CPU_COUNT, to see that callers cope). The fake clock affects only
// system_time(); the kits' own timers keep the real clock. Any thread may set
// or read the fakes: one mutex guards them, and when none is set the kernel
// kit pays one atomic load.
#ifndef _SYSTEM_INFO_SEAM_H
#define _SYSTEM_INFO_SEAM_H

#include <initializer_list>

#include <OS.h>

void set_fake_system_info(const system_info& info);
void clear_fake_system_info();

void set_fake_system_time(bigtime_t time);
// Moves the fake clock on (it must be set).
void advance_fake_system_time(bigtime_t delta);
void clear_fake_system_time();

// A record with the given cpu_count and, in order, the first B_MAX_CPU_COUNT
// of the active times; the rest are 0.
system_info make_system_info(int32 cpuCount, std::initializer_list<bigtime_t> activeTimes);

// Sets a fake record for its lifetime, then puts back whatever was in force
// before it (an earlier fake, or the real counters).
class ScopedSystemInfoOverride {
public:
	explicit ScopedSystemInfoOverride(const system_info& info);
	~ScopedSystemInfoOverride();

	ScopedSystemInfoOverride(const ScopedSystemInfoOverride&) = delete;
	ScopedSystemInfoOverride& operator=(const ScopedSystemInfoOverride&) = delete;

	void Set(const system_info& info);

private:
	bool fHadPrevious;
	system_info fPrevious;
};

// Sets a fake clock for its lifetime, then puts back what was in force before.
class ScopedSystemTimeOverride {
public:
	explicit ScopedSystemTimeOverride(bigtime_t time);
	~ScopedSystemTimeOverride();

	ScopedSystemTimeOverride(const ScopedSystemTimeOverride&) = delete;
	ScopedSystemTimeOverride& operator=(const ScopedSystemTimeOverride&) = delete;

	void Set(bigtime_t time);
	void Advance(bigtime_t delta);

private:
	bool fHadPrevious;
	bigtime_t fPrevious;
};

// Called by the kernel kit: true, with the fake filled in, while one is set.
bool read_fake_system_info(system_info* info);
bool read_fake_system_time(bigtime_t* time);

#endif // _SYSTEM_INFO_SEAM_H
