// SPDX-License-Identifier: MIT
// The kernel kit on this machine: get_system_info() from the real /proc/stat,
// system_time(), find_thread(), snooze(), and the seams that replace the
// processor counters and the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <OS.h>
#include <ProcStatTimeSource.h>
#include <SystemInfoSeam.h>
#include <TestWatchdog.h>

#include "Preconditions.h"

namespace {

// Processors /proc/stat names, counted here without the kit's parser.
int32
online_processors()
{
	std::ifstream in("/proc/stat");
	std::string line;
	int32 count = 0;
	while (std::getline(in, line)) {
		if (line.size() > 3 && line.compare(0, 3, "cpu") == 0 && isdigit(line[3]))
			count++;
	}
	return count;
}


bigtime_t
cpu_time_used()
{
	struct rusage usage;
	getrusage(RUSAGE_SELF, &usage);
	return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec
		+ usage.ru_stime.tv_usec;
}


TEST(SystemInfo, ReportsThisMachine)
{
	system_info info;
	ASSERT_EQ(get_system_info(&info), B_OK);
	const int32 online = online_processors();
	ASSERT_GT(online, 0);
	EXPECT_EQ(info.cpu_count, std::min<int32>(online, B_MAX_CPU_COUNT));
	EXPECT_GT(info.boot_time, 0);
	for (int32 i = 0; i < info.cpu_count; i++)
		EXPECT_GE(info.cpu_infos[i].active_time, 0);
	EXPECT_EQ(get_system_info(NULL), B_BAD_VALUE);
}


TEST(SystemInfo, BusyTimeRisesWhenWeWork)
{
	system_info before;
	ASSERT_EQ(get_system_info(&before), B_OK);
	bigtime_t totalBefore = 0;
	for (int32 i = 0; i < before.cpu_count; i++)
		totalBefore += before.cpu_infos[i].active_time;

	// Burn processor time until the kernel has counted a good many ticks of
	// ours; a processor's busy time, and so its group's mean, must rise.
	TestWatchdog watchdog("burning processor time", std::chrono::seconds(60));
	const bigtime_t start = cpu_time_used();
	volatile uint64 sink = 0;
	while (cpu_time_used() - start < 200000) {
		for (int i = 0; i < 100000; i++)
			sink = sink + static_cast<uint64>(i);
	}

	system_info after;
	ASSERT_EQ(get_system_info(&after), B_OK);
	ASSERT_EQ(after.cpu_count, before.cpu_count);
	bigtime_t totalAfter = 0;
	for (int32 i = 0; i < after.cpu_count; i++) {
		EXPECT_GE(after.cpu_infos[i].active_time, before.cpu_infos[i].active_time);
		totalAfter += after.cpu_infos[i].active_time;
	}
	EXPECT_GT(totalAfter, totalBefore);
}


TEST(SystemInfo, CountersNeverDecreaseAcrossThreads)
{
	TestWatchdog watchdog("concurrent get_system_info calls", std::chrono::seconds(60));
	std::atomic<bool> failed{false};
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&failed] {
			bigtime_t last[B_MAX_CPU_COUNT] = {};
			for (int call = 0; call < 300; call++) {
				system_info info;
				if (get_system_info(&info) != B_OK || info.cpu_count < 1
					|| info.cpu_count > B_MAX_CPU_COUNT) {
					failed = true;
					return;
				}
				for (int32 i = 0; i < info.cpu_count; i++) {
					if (info.cpu_infos[i].active_time < last[i])
						failed = true;
					last[i] = info.cpu_infos[i].active_time;
				}
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_FALSE(failed);
}


TEST(SystemTime, IsTheMonotonicClockInMicroseconds)
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	const bigtime_t reference = now.tv_sec * 1000000LL + now.tv_nsec / 1000;
	const bigtime_t first = system_time();
	// Far looser than any scheduler delay, far tighter than a unit mistake.
	EXPECT_GE(first, reference);
	EXPECT_LT(first - reference, 5000000);

	bigtime_t previous = first;
	for (int i = 0; i < 10000; i++) {
		const bigtime_t current = system_time();
		ASSERT_GE(current, previous);
		previous = current;
	}
}


TEST(Snooze, SleepsAtLeastAsLongAsAsked)
{
	TestWatchdog watchdog("snooze", std::chrono::seconds(30));
	EXPECT_EQ(snooze(0), B_OK);
	EXPECT_EQ(snooze(-5), B_OK);
	const bigtime_t start = system_time();
	EXPECT_EQ(snooze(20000), B_OK);
	EXPECT_GE(system_time() - start, 20000);
}


TEST(FindThread, FindsThreadsByName)
{
	EXPECT_EQ(find_thread(NULL), static_cast<thread_id>(syscall(SYS_gettid)));
	EXPECT_EQ(find_thread("no thread has this"), B_NAME_NOT_FOUND);

	TestWatchdog watchdog("named thread", std::chrono::seconds(30));
	std::atomic<thread_id> id{-1};
	std::atomic<bool> stop{false};
	std::thread named([&] {
		pthread_setname_np(pthread_self(), "zolvex-probe");
		id = find_thread(NULL);
		while (!stop)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	});
	while (id == -1)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	EXPECT_EQ(find_thread("zolvex-probe"), id.load());
	stop = true;
	named.join();
}


TEST(FindThread, AForkedChildHasItsOwnId)
{
	// The parent's id is known before the fork; the child must not answer it.
	const thread_id parent = find_thread(NULL);
	ASSERT_EQ(parent, static_cast<thread_id>(syscall(SYS_gettid)));
	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		const thread_id id = find_thread(NULL);
		_exit(id == static_cast<thread_id>(getpid()) && id != parent ? 0 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0) << "the child answered the parent's id";
	EXPECT_EQ(find_thread(NULL), parent);
}


TEST(SystemInfoSeam, ReportsTheFakeRecordAsGiven)
{
	system_info real;
	ASSERT_EQ(get_system_info(&real), B_OK);

	struct Case {
		const char* what;
		system_info info;
	} cases[] = {
		{"no processors", make_system_info(0, {})},
		{"one", make_system_info(1, {12345})},
		{"eight", make_system_info(8, {1, 2, 3, 4, 5, 6, 7, 8})},
		// More than the record holds: callers must cope.
		{"nine", make_system_info(9, {9, 8, 7, 6, 5, 4, 3, 2, 1})},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		ScopedSystemInfoOverride fake(c.info);
		system_info info;
		memset(&info, 0x5A, sizeof(info));
		ASSERT_EQ(get_system_info(&info), B_OK);
		EXPECT_EQ(memcmp(&info, &c.info, sizeof(info)), 0);
	}
	EXPECT_EQ(make_system_info(9, {9, 8, 7, 6, 5, 4, 3, 2, 1}).cpu_infos[7].active_time, 2);

	system_info after;
	ASSERT_EQ(get_system_info(&after), B_OK);
	EXPECT_EQ(after.cpu_count, real.cpu_count);
}


TEST(SystemInfoSeam, OverridesNestAndRestore)
{
	system_info info;
	{
		ScopedSystemInfoOverride outer(make_system_info(2, {10, 20}));
		{
			ScopedSystemInfoOverride inner(make_system_info(3, {1, 2, 3}));
			get_system_info(&info);
			EXPECT_EQ(info.cpu_count, 3);
			inner.Set(make_system_info(4, {}));
			get_system_info(&info);
			EXPECT_EQ(info.cpu_count, 4);
			// An override that is not the newest keeps its changes until it
			// is again.
			outer.Set(make_system_info(5, {50, 60}));
			get_system_info(&info);
			EXPECT_EQ(info.cpu_count, 4);
		}
		get_system_info(&info);
		EXPECT_EQ(info.cpu_count, 5);
		EXPECT_EQ(info.cpu_infos[1].active_time, 60);
	}
	ASSERT_EQ(get_system_info(&info), B_OK);
	EXPECT_EQ(info.cpu_count, std::min<int32>(online_processors(), B_MAX_CPU_COUNT));
}


TEST(SystemInfoSeam, FakeClock)
{
	const bigtime_t realBefore = system_time();
	{
		ScopedSystemTimeOverride clock(1000);
		EXPECT_EQ(system_time(), 1000);
		EXPECT_EQ(system_time(), 1000) << "a fake clock stands still";
		clock.Advance(250000);
		EXPECT_EQ(system_time(), 251000);
		{
			ScopedSystemTimeOverride inner(5);
			EXPECT_EQ(system_time(), 5);
			clock.Advance(1);
			EXPECT_EQ(system_time(), 5) << "only the newest clock is read";
		}
		EXPECT_EQ(system_time(), 251001);
		clock.Set(-7);
		EXPECT_EQ(system_time(), -7);
		EXPECT_EQ(clock.Reads(), 5);
	}
	EXPECT_GE(system_time(), realBefore);
	EXPECT_LT(system_time() - realBefore, 1000000000) << "the machine's clock is back";
}


// The kernel kit's own seam, without the fakes' scoped helpers: each
// installation hands back the one it replaced.
TEST(SystemInfoSeam, InstallingReturnsWhatWasInstalledBefore)
{
	auto first = std::make_shared<FakeProcessorTimes>(make_system_info(1, {}));
	auto second = std::make_shared<FakeProcessorTimes>(make_system_info(2, {}));
	EXPECT_EQ(install_processor_time_source(first), nullptr);
	EXPECT_EQ(install_processor_time_source(second), first);
	EXPECT_EQ(install_processor_time_source(nullptr), second);

	auto clock = std::make_shared<FakeClock>(3);
	EXPECT_EQ(install_system_clock(clock), nullptr);
	EXPECT_EQ(system_time(), 3);
	EXPECT_EQ(install_system_clock(nullptr), clock);
	EXPECT_EQ(clock.use_count(), 1) << "the kit keeps no share once it is taken out";
}


// The machine's source reads any file laid out as /proc/stat, through the
// same kept descriptor; installed, get_system_info() reports what it reads.
TEST(SystemInfoSeam, ProcStatSourceOnAFile)
{
	const std::string fixtures = std::string(ZOLVEX_SOURCE_DIR) + "/tests/kernel/fixtures/";
	{
		ScopedProcessorTimeSource source(
			std::make_shared<ProcStatTimeSource>((fixtures + "stat-8cpu.txt").c_str(), 100));
		system_info info;
		ASSERT_EQ(get_system_info(&info), B_OK);
		EXPECT_EQ(info.cpu_count, 8);
		EXPECT_EQ(info.cpu_infos[7].active_time, 8000 * 10000);
	}
	{
		ScopedProcessorTimeSource source(
			std::make_shared<ProcStatTimeSource>((fixtures + "no-such-file.txt").c_str(), 100));
		system_info info;
		memset(&info, 0x5A, sizeof(info));
		EXPECT_EQ(get_system_info(&info), B_ENTRY_NOT_FOUND);
		EXPECT_EQ(info.cpu_count, 0);
		EXPECT_EQ(info.cpu_infos[0].active_time, 0) << "a failed read leaves a zeroed record";
	}
}


// A file larger than the first read's buffer is still read whole, in one
// snapshot: the processors at its end count.
TEST(SystemInfoSeam, ProcStatSourceReadsALargeFileWhole)
{
	const std::string path = testing::TempDir() + "zolvex-large-stat.txt";
	{
		std::ofstream out(path);
		out << "cpu  1 1 1 1\n";
		// Processor i is busy i ticks; the lines run well past 16 KiB.
		for (int i = 0; i < 2048; i++)
			out << "cpu" << i << " " << i << " 0 0 12345678901234 0 0 0 0 0 0\n";
		out << "btime 7\n";
	}
	ScopedProcessorTimeSource source(std::make_shared<ProcStatTimeSource>(path.c_str(), 100));
	system_info info;
	ASSERT_EQ(get_system_info(&info), B_OK);
	EXPECT_EQ(info.cpu_count, B_MAX_CPU_COUNT);
	// Groups of 256: the last holds 1792 .. 2047, a mean of 1919.5 ticks.
	EXPECT_EQ(info.cpu_infos[7].active_time, 19195000);
	EXPECT_EQ(info.boot_time, 7000000);
	unlink(path.c_str());
}


// The two calls of one tick are microseconds apart: the second may be
// answered from the first's read, but never once the bound has passed (nor
// when the clock went back). The file changes between the two calls, so
// what the second reports tells whether it read.
TEST(SystemInfoSnapshot, ServedOnlyWithinTheBound)
{
	constexpr bigtime_t kBound = ProcStatTimeSource::kSnapshotLifetime;
	const std::string path = testing::TempDir() + "zolvex-snapshot-stat.txt";
	auto write_busy_ticks = [&](int ticks) {
		std::ofstream out(path, std::ios::trunc);
		out << "cpu  " << ticks << " 0 0 0\ncpu0 " << ticks << " 0 0 0 0 0 0 0 0 0\n";
	};
	struct Case {
		bigtime_t gap;
		bool reads;
	} cases[] = {
		{0, false},
		{1, false},
		{kBound - 1, false},
		{kBound, true},
		{kBound + 1, true},
		{250000, true},
		{-1, true},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << "calls " << c.gap << " us apart");
		write_busy_ticks(1);
		auto clock = std::make_shared<FakeClock>(1000000);
		ProcStatTimeSource source(path.c_str(), 100, clock);
		system_info info;
		ASSERT_EQ(source.GetSystemInfo(&info), B_OK);
		ASSERT_EQ(info.cpu_infos[0].active_time, 10000);

		write_busy_ticks(2);
		clock->Advance(c.gap);
		ASSERT_EQ(source.GetSystemInfo(&info), B_OK);
		EXPECT_EQ(info.cpu_infos[0].active_time, c.reads ? 20000 : 10000);
		EXPECT_EQ(info.cpu_count, 1);
	}
	unlink(path.c_str());
}


// A read that failed leaves nothing to be served: the next call reads again.
TEST(SystemInfoSnapshot, AFailedReadIsNotServed)
{
	const std::string path = testing::TempDir() + "zolvex-snapshot-failing.txt";
	{
		std::ofstream out(path, std::ios::trunc);
		out << "no processors here\n";
	}
	auto clock = std::make_shared<FakeClock>(0);
	ProcStatTimeSource source(path.c_str(), 100, clock);
	system_info info;
	EXPECT_EQ(source.GetSystemInfo(&info), B_BAD_DATA);
	{
		std::ofstream out(path, std::ios::trunc);
		out << "cpu0 3 0 0 0\n";
	}
	ASSERT_EQ(source.GetSystemInfo(&info), B_OK);
	EXPECT_EQ(info.cpu_infos[0].active_time, 30000);
	unlink(path.c_str());
}


// Read calls this thread has made, as the kernel counts them.
int64
read_calls_of_this_thread()
{
	std::ifstream in("/proc/thread-self/io");
	std::string key;
	int64 value = -1;
	while (in >> key >> value) {
		if (key == "syscr:")
			return value;
	}
	return -1;
}


// On the machine's counters and clock: calls further apart than the bound
// each read the kernel's file.
TEST(SystemInfoSnapshot, CallsFurtherApartThanTheBoundBothReadTheKernel)
{
	ZOLVEX_REQUIRE(read_calls_of_this_thread() >= 0, "no /proc/thread-self/io to count reads");
	// What counting costs: the count's own read.
	const int64 start = read_calls_of_this_thread();
	const int64 counting = read_calls_of_this_thread() - start;

	const auto apart = std::chrono::microseconds(2 * ProcStatTimeSource::kSnapshotLifetime)
		+ std::chrono::milliseconds(1);
	system_info info;
	for (int call = 0; call < 2; call++) {
		SCOPED_TRACE(testing::Message() << "call " << call);
		std::this_thread::sleep_for(apart);
		const int64 before = read_calls_of_this_thread();
		ASSERT_EQ(get_system_info(&info), B_OK);
		const int64 reads = read_calls_of_this_thread() - before - counting;
		EXPECT_GE(reads, 1) << "answered from an older read";
	}
}


// One thread changes the fake while others read it: every read is one whole
// record that was set, never a mix of two.
TEST(SystemInfoSeam, ThreadsSeeWholeRecords)
{
	TestWatchdog watchdog("fake records across threads", std::chrono::seconds(60));
	ScopedSystemInfoOverride fake(make_system_info(8, {0, 0, 0, 0, 0, 0, 0, 0}));
	std::atomic<bool> stop{false};
	std::atomic<bool> torn{false};
	std::vector<std::thread> readers;
	for (int t = 0; t < 3; t++) {
		readers.emplace_back([&] {
			while (!stop) {
				system_info info;
				get_system_info(&info);
				for (int32 i = 1; i < B_MAX_CPU_COUNT; i++) {
					if (info.cpu_infos[i].active_time != info.cpu_infos[0].active_time
						|| info.cpu_count != 8)
						torn = true;
				}
			}
		});
	}
	for (bigtime_t generation = 1; generation <= 20000; generation++) {
		const bigtime_t g = generation;
		fake.Set(make_system_info(8, {g, g, g, g, g, g, g, g}));
	}
	stop = true;
	for (std::thread& reader : readers)
		reader.join();
	EXPECT_FALSE(torn);
}


// Overrides begin and end while other threads read: each read reports the
// machine's counters or one of the fakes, whole, and a fake whose override
// has ended is never read after it was freed (the sanitizers would say).
TEST(SystemInfoSeam, OverridesComeAndGoWhileOtherThreadsRead)
{
	TestWatchdog watchdog("overrides coming and going", std::chrono::seconds(60));
	const int32 machine = std::min<int32>(online_processors(), B_MAX_CPU_COUNT);
	std::atomic<bool> stop{false};
	std::atomic<bool> wrong{false};
	std::atomic<long> fakeReads{0};
	std::vector<std::thread> readers;
	for (int t = 0; t < 3; t++) {
		readers.emplace_back([&] {
			while (!stop) {
				system_info info;
				const status_t status = get_system_info(&info);
				const bigtime_t now = system_time();
				if (status != B_OK)
					wrong = true;
				else if (info.cpu_count == 77) {
					fakeReads++;
					if (info.cpu_infos[3].active_time != 1234)
						wrong = true;
				} else if (info.cpu_count != machine)
					wrong = true;
				if (now == 42)
					fakeReads++;
				else if (now < 1000)
					wrong = true;
			}
		});
	}
	for (int round = 0; round < 2000; round++) {
		ScopedSystemInfoOverride info(make_system_info(77, {0, 0, 0, 1234}));
		ScopedSystemTimeOverride clock(42);
		if (round % 100 == 0)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	stop = true;
	for (std::thread& reader : readers)
		reader.join();
	EXPECT_FALSE(wrong);
	EXPECT_GT(fakeReads.load(), 0) << "the readers never met a fake";
}

} // namespace
