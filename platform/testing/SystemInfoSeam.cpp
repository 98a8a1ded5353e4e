#include "SystemInfoSeam.h"

#include <atomic>
#include <cstring>
#include <mutex>


namespace {

struct FakeKernel {
	std::mutex lock;
	bool hasInfo = false;
	system_info info{};
	bool hasTime = false;
	bigtime_t time = 0;
};

std::atomic<bool> sInfoFaked{false};
std::atomic<bool> sTimeFaked{false};


FakeKernel&
fakes()
{
	static FakeKernel sFakes;
	return sFakes;
}


// Both under the lock; they return what was in force before.
bool
swap_info(bool has, const system_info& info, system_info* previous)
{
	FakeKernel& kernel = fakes();
	std::lock_guard<std::mutex> guard(kernel.lock);
	const bool had = kernel.hasInfo;
	if (previous != nullptr)
		*previous = kernel.info;
	kernel.hasInfo = has;
	if (has)
		kernel.info = info;
	sInfoFaked.store(has, std::memory_order_release);
	return had;
}


bool
swap_time(bool has, bigtime_t time, bigtime_t* previous)
{
	FakeKernel& kernel = fakes();
	std::lock_guard<std::mutex> guard(kernel.lock);
	const bool had = kernel.hasTime;
	if (previous != nullptr)
		*previous = kernel.time;
	kernel.hasTime = has;
	if (has)
		kernel.time = time;
	sTimeFaked.store(has, std::memory_order_release);
	return had;
}

} // namespace


void
set_fake_system_info(const system_info& info)
{
	swap_info(true, info, nullptr);
}


void
clear_fake_system_info()
{
	swap_info(false, system_info{}, nullptr);
}


void
set_fake_system_time(bigtime_t time)
{
	swap_time(true, time, nullptr);
}


void
advance_fake_system_time(bigtime_t delta)
{
	FakeKernel& kernel = fakes();
	std::lock_guard<std::mutex> guard(kernel.lock);
	if (kernel.hasTime)
		kernel.time += delta;
}


void
clear_fake_system_time()
{
	swap_time(false, 0, nullptr);
}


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


ScopedSystemInfoOverride::ScopedSystemInfoOverride(const system_info& info)
{
	fHadPrevious = swap_info(true, info, &fPrevious);
}


ScopedSystemInfoOverride::~ScopedSystemInfoOverride()
{
	swap_info(fHadPrevious, fPrevious, nullptr);
}


void
ScopedSystemInfoOverride::Set(const system_info& info)
{
	set_fake_system_info(info);
}


ScopedSystemTimeOverride::ScopedSystemTimeOverride(bigtime_t time)
{
	fHadPrevious = swap_time(true, time, &fPrevious);
}


ScopedSystemTimeOverride::~ScopedSystemTimeOverride()
{
	swap_time(fHadPrevious, fPrevious, nullptr);
}


void
ScopedSystemTimeOverride::Set(bigtime_t time)
{
	set_fake_system_time(time);
}


void
ScopedSystemTimeOverride::Advance(bigtime_t delta)
{
	advance_fake_system_time(delta);
}


bool
read_fake_system_info(system_info* info)
{
	if (!sInfoFaked.load(std::memory_order_acquire))
		return false;
	FakeKernel& kernel = fakes();
	std::lock_guard<std::mutex> guard(kernel.lock);
	if (!kernel.hasInfo)
		return false;
	*info = kernel.info;
	return true;
}


bool
read_fake_system_time(bigtime_t* time)
{
	if (!sTimeFaked.load(std::memory_order_acquire))
		return false;
	FakeKernel& kernel = fakes();
	std::lock_guard<std::mutex> guard(kernel.lock);
	if (!kernel.hasTime)
		return false;
	*time = kernel.time;
	return true;
}
