// SPDX-License-Identifier: MIT
#include "SystemInfoSeam.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>


// Supplies tests with processor records and times they choose, and swaps them in for the kit's
// sources. The fakes copy their state in and out under a mutex, so a reader never sees a
// half-written record. A scoped object keeps both what it installed and what that replaced; its
// destructor puts the latter back and checks that its own was still in place. The overrides join a
// fake to such a scope.
system_info
make_system_info(int32 cpuCount, std::initializer_list<bigtime_t> activeTimes)
{
	system_info info;
	memset(&info, 0, sizeof(info));
	info.cpu_count = cpuCount;
	int32 slot = 0;
	for (bigtime_t time : activeTimes) {
		if (slot == B_MAX_CPU_COUNT)
			break;
		info.cpu_infos[slot++].active_time = time;
	}
	return info;
}


FakeProcessorTimes::FakeProcessorTimes(const system_info& info) :
	fInfo(info)
{
}


status_t
FakeProcessorTimes::GetSystemInfo(system_info* info)
{
	// Relaxed order is enough: the counter orders no other data, and fLock guards the record.
	fReads.fetch_add(1, std::memory_order_relaxed);
	std::lock_guard<std::mutex> guard(fLock);
	*info = fInfo;
	return B_OK;
}


void
FakeProcessorTimes::Set(const system_info& info)
{
	std::lock_guard<std::mutex> guard(fLock);
	fInfo = info;
}


FakeClock::FakeClock(bigtime_t time) :
	fTime(time)
{
}


bigtime_t
FakeClock::Now()
{
	fReads.fetch_add(1, std::memory_order_relaxed);
	std::lock_guard<std::mutex> guard(fLock);
	return fTime;
}


void
FakeClock::Set(bigtime_t time)
{
	std::lock_guard<std::mutex> guard(fLock);
	fTime = time;
}


void
FakeClock::Advance(bigtime_t delta)
{
	std::lock_guard<std::mutex> guard(fLock);
	fTime += delta;
}


// What a scoped installation that ends out of turn does: the one it would
// put back is not what the kit should read, so nothing sound is left to do.
static void
ended_out_of_turn(const char* what)
{
	fprintf(stderr, "%s ended while another installed after it was still in place\n", what);
	abort();
}


// fSource is declared before fPrevious and so is initialized first; the install call reads it.
ScopedProcessorTimeSource::ScopedProcessorTimeSource(std::shared_ptr<ProcessorTimeSource> source) :
	fSource(std::move(source)),
	fPrevious(install_processor_time_source(fSource))
{
}


ScopedProcessorTimeSource::~ScopedProcessorTimeSource()
{
	// Installing returns what was in place until now; anything but fSource means a later
	// installation is still alive.
	if (install_processor_time_source(fPrevious) != fSource)
		ended_out_of_turn("a processor-time source");
}


ScopedSystemClock::ScopedSystemClock(std::shared_ptr<SystemClock> clock) :
	fClock(std::move(clock)),
	fPrevious(install_system_clock(fClock))
{
}


ScopedSystemClock::~ScopedSystemClock()
{
	if (install_system_clock(fPrevious) != fClock)
		ended_out_of_turn("a system clock");
}


// fInstallation is declared after fFake, so it is built from a finished fake and is destroyed,
// restoring the old source, before fFake lets go.
ScopedSystemInfoOverride::ScopedSystemInfoOverride(const system_info& info) :
	fFake(std::make_shared<FakeProcessorTimes>(info)),
	fInstallation(fFake)
{
}


ScopedSystemTimeOverride::ScopedSystemTimeOverride(bigtime_t time) :
	fFake(std::make_shared<FakeClock>(time)),
	fInstallation(fFake)
{
}
