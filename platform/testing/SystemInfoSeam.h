// SPDX-License-Identifier: MIT
// Fake processor counters and a fake clock, installed in place of the
// machine's through the kernel kit's private seams (ProcessorTimeSource.h,
// SystemClock.h), so that code built on get_system_info() and system_time()
// can be driven with exact numbers.
//
// A fake record is reported as given, whatever its cpu_count (0, or more than
// B_MAX_CPU_COUNT, to see that callers cope). The fake clock affects only
// system_time(); the kits' own timers keep the real clock.
//
// Threads: the fakes lock their own state, so any thread may set them while
// others read them. The scoped installations nest: each puts back what was
// installed before it, so they must end in the reverse order they began (as
// objects on one thread's stack do); one that ends out of turn aborts the
// test program rather than leave the wrong source in place.
#ifndef _SYSTEM_INFO_SEAM_H
#define _SYSTEM_INFO_SEAM_H

#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>

#include <OS.h>
#include <ProcessorTimeSource.h>
#include <SystemClock.h>

// A record with the given cpu_count and, in order, the first B_MAX_CPU_COUNT
// of the active times; the rest are 0.
system_info make_system_info(int32 cpuCount, std::initializer_list<bigtime_t> activeTimes);

// Reports one record, as last set.
class FakeProcessorTimes final : public ProcessorTimeSource {
public:
	explicit FakeProcessorTimes(const system_info& info);

	status_t GetSystemInfo(system_info* info) override;

	void Set(const system_info& info);
	// How many times the record was read.
	int64 Reads() const { return fReads.load(std::memory_order_relaxed); }

private:
	std::mutex fLock;
	system_info fInfo;
	std::atomic<int64> fReads{0};
};

// A clock that stands still until it is set or moved on.
class FakeClock final : public SystemClock {
public:
	explicit FakeClock(bigtime_t time);

	bigtime_t Now() override;

	void Set(bigtime_t time);
	void Advance(bigtime_t delta);
	// How many times the clock was read.
	int64 Reads() const { return fReads.load(std::memory_order_relaxed); }

private:
	std::mutex fLock;
	bigtime_t fTime;
	std::atomic<int64> fReads{0};
};

// Installs any source for its lifetime, then puts back the one before.
class ScopedProcessorTimeSource {
public:
	explicit ScopedProcessorTimeSource(std::shared_ptr<ProcessorTimeSource> source);
	~ScopedProcessorTimeSource();

	ScopedProcessorTimeSource(const ScopedProcessorTimeSource&) = delete;
	ScopedProcessorTimeSource& operator=(const ScopedProcessorTimeSource&) = delete;

private:
	std::shared_ptr<ProcessorTimeSource> fSource;
	std::shared_ptr<ProcessorTimeSource> fPrevious;
};

// Installs any clock for its lifetime, then puts back the one before.
class ScopedSystemClock {
public:
	explicit ScopedSystemClock(std::shared_ptr<SystemClock> clock);
	~ScopedSystemClock();

	ScopedSystemClock(const ScopedSystemClock&) = delete;
	ScopedSystemClock& operator=(const ScopedSystemClock&) = delete;

private:
	std::shared_ptr<SystemClock> fClock;
	std::shared_ptr<SystemClock> fPrevious;
};

// A fake record installed for the override's lifetime.
class ScopedSystemInfoOverride {
public:
	explicit ScopedSystemInfoOverride(const system_info& info);

	// Changes this override's record (seen at once while it is the one
	// installed).
	void Set(const system_info& info) { fFake->Set(info); }
	int64 Reads() const { return fFake->Reads(); }

private:
	std::shared_ptr<FakeProcessorTimes> fFake;
	ScopedProcessorTimeSource fInstallation;
};

// A fake clock installed for the override's lifetime.
class ScopedSystemTimeOverride {
public:
	explicit ScopedSystemTimeOverride(bigtime_t time);

	void Set(bigtime_t time) { fFake->Set(time); }
	void Advance(bigtime_t delta) { fFake->Advance(delta); }
	int64 Reads() const { return fFake->Reads(); }

private:
	std::shared_ptr<FakeClock> fFake;
	ScopedSystemClock fInstallation;
};

#endif // _SYSTEM_INFO_SEAM_H
