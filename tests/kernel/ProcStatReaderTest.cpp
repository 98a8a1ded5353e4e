// SPDX-License-Identifier: MIT
// /proc/stat parsing: which fields are busy, how many processors are
// reported, how groups are formed, and how counters stay continuous.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <ProcStatReader.h>

namespace {

// The fixtures were written for the usual 100 ticks per second, so one tick
// is 10000 microseconds.
const long kTicksPerSecond = 100;
const bigtime_t kTick = 10000;


std::string
fixture(const char* name)
{
	const std::string path = std::string(ZOLVEX_SOURCE_DIR) + "/tests/kernel/fixtures/" + name;
	std::ifstream in(path, std::ios::binary);
	EXPECT_TRUE(in.good()) << "missing fixture " << path;
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}


std::vector<bigtime_t>
active_times(const system_info& info)
{
	std::vector<bigtime_t> times;
	for (int32 i = 0; i < info.cpu_count && i < B_MAX_CPU_COUNT; i++)
		times.push_back(info.cpu_infos[i].active_time);
	return times;
}


// /proc/stat text for processors given as (id, busy ticks), all of it user
// time, beside some idle, iowait and steal time.
std::string
stat_text(const std::vector<std::pair<int, uint64>>& processors)
{
	std::ostringstream text;
	text << "cpu  1 2 3 4 5 6 7 8 0 0\n";
	for (const auto& [id, busy] : processors)
		text << "cpu" << id << " " << busy << " 0 0 90000 500 0 0 300 0 0\n";
	text << "intr 1 2 3\nctxt 4\nbtime 5\n";
	return text.str();
}


TEST(ProcStatReader, Fixtures)
{
	struct Case {
		const char* file;
		int32 reported;
		std::vector<bigtime_t> expected;
	} cases[] = {
		// Fields are powers of two: user 1, nice 2, system 4, idle 8, iowait
		// 16, irq 32, softirq 64, steal 128, guest 256, guest_nice 512. Busy is
		// 1 + 2 + 4 + 32 + 64 = 103 ticks; the second processor has 1000 times
		// as much.
		{"stat-2cpu.txt", 2, {103 * kTick, 103000 * kTick}},
		// One to one: processor i is busy 1000 (i + 1) ticks.
		{"stat-8cpu.txt", 8,
			{1000 * kTick, 2000 * kTick, 3000 * kTick, 4000 * kTick, 5000 * kTick, 6000 * kTick,
				7000 * kTick, 8000 * kTick}},
		// Groups {0} {1,2} {3,4} ... {13,14}; processor i is busy 100 (i + 1).
		{"stat-15cpu.txt", 8,
			{100 * kTick, 250 * kTick, 450 * kTick, 650 * kTick, 850 * kTick, 1050 * kTick,
				1250 * kTick, 1450 * kTick}},
		// Groups of eight; processor i is busy 10 i, so group g's mean is
		// 80 g + 35.
		{"stat-64cpu.txt", 8,
			{35 * kTick, 115 * kTick, 195 * kTick, 275 * kTick, 355 * kTick, 435 * kTick,
				515 * kTick, 595 * kTick}},
		// cpu2 and cpu5 offline: six reported, in order of the online ones;
		// processor n is busy 1000 (n + 1).
		{"stat-gap6.txt", 6,
			{1000 * kTick, 2000 * kTick, 4000 * kTick, 5000 * kTick, 7000 * kTick, 8000 * kTick}},
		// cpu3, 9, 10 and 14 offline, twelve online, processor n busy 100 n:
		// groups {0} {1,2} {4} {5,6} {7} {8,11} {12} {13,15}.
		{"stat-gap12.txt", 8,
			{0, 150 * kTick, 400 * kTick, 550 * kTick, 700 * kTick, 950 * kTick, 1200 * kTick,
				1400 * kTick}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.file);
		ProcStatReader reader(kTicksPerSecond);
		system_info info;
		ASSERT_EQ(reader.Parse(fixture(c.file), &info), B_OK);
		EXPECT_EQ(info.cpu_count, c.reported);
		EXPECT_EQ(active_times(info), c.expected);
		for (int32 i = info.cpu_count; i < B_MAX_CPU_COUNT; i++)
			EXPECT_EQ(info.cpu_infos[i].active_time, 0) << "unused slot " << i;
	}
}


TEST(ProcStatReader, BootTime)
{
	ProcStatReader reader(kTicksPerSecond);
	system_info info;
	ASSERT_EQ(reader.Parse(fixture("stat-2cpu.txt"), &info), B_OK);
	EXPECT_EQ(info.boot_time, 1712345678LL * 1000000);
	ASSERT_EQ(reader.Parse("cpu0 1 2 3 4\n", &info), B_OK);
	EXPECT_EQ(info.boot_time, 0);
}


TEST(ProcStatReader, TickRates)
{
	struct Case {
		long ticksPerSecond;
		bigtime_t expected;
	} cases[] = {
		{100, 10240000},
		{250, 4096000},
		{1000, 1024000},
		{1024, 1000000},
		// 1024 ticks at 300 a second: 3413333.3 microseconds, rounded down.
		{300, 3413333},
		// Nonsense rates stand for the usual 100.
		{0, 10240000},
		{-5, 10240000},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.ticksPerSecond);
		ProcStatReader reader(c.ticksPerSecond);
		system_info info;
		ASSERT_EQ(reader.Parse("cpu0 1000 24 0 5000\n", &info), B_OK);
		EXPECT_EQ(info.cpu_infos[0].active_time, c.expected);
	}
}


TEST(ProcStatReader, BadTextIsIgnored)
{
	using namespace std::string_literals;
	struct Case {
		const char* what;
		std::string text;
		status_t status;
		std::vector<bigtime_t> expected;
	} cases[] = {
		{"empty", "", B_BAD_DATA, {}},
		{"garbage", "hello world\n\n\n", B_BAD_DATA, {}},
		{"only the total line", "cpu  1 2 3 4 5 6 7\n", B_BAD_DATA, {}},
		{"too few fields", "cpu0 1 2 3\n", B_BAD_DATA, {}},
		{"four fields", "cpu0 1 2 3 4\n", B_OK, {6 * kTick}},
		{"fields beyond ours", "cpu0 1 2 3 4 5 6 7 8 9 10 11 12\n", B_OK, {19 * kTick}},
		{"no final newline", "cpu0 1 2 3 4", B_OK, {6 * kTick}},
		{"tabs and CRLF", "cpu0\t1\t2\t3\t4\r\n", B_OK, {6 * kTick}},
		{"negative field", "cpu0 1 -2 3 4\n", B_BAD_DATA, {}},
		{"letters in a field", "cpu0 1 2x 3 4\n", B_BAD_DATA, {}},
		{"not a number", "cpuX 1 2 3 4\n", B_BAD_DATA, {}},
		{"field beyond 64 bits", "cpu0 99999999999999999999 0 0 0\n", B_BAD_DATA, {}},
		{"busy sum beyond 64 bits", "cpu0 18446744073709551615 1 0 0\n", B_BAD_DATA, {}},
		{"huge but valid", "cpu0 18446744073709551615 0 0 0\n", B_OK, {INT64_MAX}},
		{"absurd processor number", "cpu99999999 1 2 3 4\n", B_BAD_DATA, {}},
		{"bad line among good", "cpu0 1 2 3 4\ncpu1 junk\ncpu2 1 1 1 1\n", B_OK,
			{6 * kTick, 3 * kTick}},
		// Of two lines for one processor the first counts.
		{"duplicate", "cpu0 1 2 3 4\ncpu0 100 0 0 0\n", B_OK, {6 * kTick}},
		// Out of order lines are taken in processor order.
		{"out of order", "cpu1 5 0 0 0\ncpu0 1 0 0 0\n", B_OK, {1 * kTick, 5 * kTick}},
		{"NUL byte", "cpu0 1 2 3 4\ncpu1 5\0 5 5 5\ncpu2 1 1 1 1\n"s, B_OK, {6 * kTick, 3 * kTick}},
		{"prefix only", "cpu", B_BAD_DATA, {}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		ProcStatReader reader(kTicksPerSecond);
		system_info info;
		info.cpu_count = 77;
		EXPECT_EQ(reader.Parse(c.text, &info), c.status);
		EXPECT_EQ(active_times(info), c.expected);
		EXPECT_EQ(info.cpu_count, static_cast<int32>(c.expected.size()));
	}

	ProcStatReader reader(kTicksPerSecond);
	EXPECT_EQ(reader.Parse("cpu0 1 2 3 4\n", NULL), B_BAD_VALUE);
}


// A sequence of snapshots, and what each one reports.
struct Step {
	std::vector<std::pair<int, uint64>> processors;
	std::vector<bigtime_t> expected;
};


void
run_steps(const std::vector<Step>& steps)
{
	ProcStatReader reader(kTicksPerSecond);
	for (size_t i = 0; i < steps.size(); i++) {
		SCOPED_TRACE(testing::Message() << "step " << i);
		system_info info;
		ASSERT_EQ(reader.Parse(stat_text(steps[i].processors), &info), B_OK);
		EXPECT_EQ(active_times(info), steps[i].expected);
	}
}


TEST(ProcStatReader, CountersFollowTheKernelWhileNothingChanges)
{
	run_steps({
		{{{0, 100}, {1, 200}}, {100 * kTick, 200 * kTick}},
		{{{0, 150}, {1, 200}}, {150 * kTick, 200 * kTick}},
		{{{0, 150}, {1, 260}}, {150 * kTick, 260 * kTick}},
	});
}


TEST(ProcStatReader, ProcessorGoingOfflineAndBack)
{
	run_steps({
		{{{0, 100}, {1, 200}, {2, 300}, {3, 400}},
			{100 * kTick, 200 * kTick, 300 * kTick, 400 * kTick}},
		// cpu2 goes offline: slot 2 now stands for cpu3. Every slot goes on
		// from its last value, not from its new processor's count.
		{{{0, 150}, {1, 250}, {3, 450}}, {100 * kTick, 200 * kTick, 300 * kTick}},
		// From there on they advance as their processors do.
		{{{0, 160}, {1, 270}, {3, 500}}, {110 * kTick, 220 * kTick, 350 * kTick}},
		// cpu2 comes back: slot 3 returns and goes on from its own last value.
		{{{0, 170}, {1, 280}, {2, 320}, {3, 510}},
			{110 * kTick, 220 * kTick, 350 * kTick, 400 * kTick}},
		{{{0, 180}, {1, 290}, {2, 330}, {3, 520}},
			{120 * kTick, 230 * kTick, 360 * kTick, 410 * kTick}},
	});
}


TEST(ProcStatReader, GroupsFormedAnewWhenTheOnlineSetChanges)
{
	// Nine online: groups {0} ... {6} {7,8}.
	std::vector<std::pair<int, uint64>> nine;
	std::vector<std::pair<int, uint64>> eight;
	std::vector<std::pair<int, uint64>> eightLater;
	for (int id = 0; id < 9; id++)
		nine.push_back({id, 100});
	for (int id = 0; id < 8; id++) {
		eight.push_back({id, 1000});
		eightLater.push_back({id, 1000 + 10 * static_cast<uint64>(id)});
	}
	run_steps({
		{nine, std::vector<bigtime_t>(8, 100 * kTick)},
		// cpu8 goes offline: one to one now, every slot continuing.
		{eight, std::vector<bigtime_t>(8, 100 * kTick)},
		{eightLater,
			{100 * kTick, 110 * kTick, 120 * kTick, 130 * kTick, 140 * kTick, 150 * kTick,
				160 * kTick, 170 * kTick}},
	});
}


TEST(ProcStatReader, FallingCounterHoldsStill)
{
	run_steps({
		{{{0, 500}}, {500 * kTick}},
		{{{0, 300}}, {500 * kTick}},
		{{{0, 400}}, {600 * kTick}},
		{{{0, 450}}, {650 * kTick}},
	});
}


TEST(ProcStatReader, BadSnapshotChangesNothing)
{
	ProcStatReader reader(kTicksPerSecond);
	system_info info;
	ASSERT_EQ(reader.Parse(stat_text({{0, 100}, {1, 100}}), &info), B_OK);
	ASSERT_EQ(reader.Parse("garbage\n", &info), B_BAD_DATA);
	EXPECT_EQ(info.cpu_count, 0);
	EXPECT_EQ(reader.OnlineCount(), 2);
	// The same two processors, so no regrouping: deltas show straight away.
	ASSERT_EQ(reader.Parse(stat_text({{0, 120}, {1, 130}}), &info), B_OK);
	EXPECT_EQ(active_times(info), (std::vector<bigtime_t>{120 * kTick, 130 * kTick}));

	reader.Reset();
	EXPECT_EQ(reader.OnlineCount(), 0);
	ASSERT_EQ(reader.Parse(stat_text({{0, 5}}), &info), B_OK);
	EXPECT_EQ(active_times(info), (std::vector<bigtime_t>{5 * kTick}));
}


// Processors come and go at random while their counters rise: whatever
// happens, the count is right and no reported counter ever goes back.
TEST(ProcStatReader, RandomHotplugNeverGoesBackwards)
{
	std::mt19937 random(20240601);
	const int kProcessors = 40;
	std::vector<uint64> busy(kProcessors, 0);
	std::vector<bool> online(kProcessors, true);
	ProcStatReader reader(kTicksPerSecond);
	std::vector<bigtime_t> last(B_MAX_CPU_COUNT, -1);

	for (int step = 0; step < 2000; step++) {
		SCOPED_TRACE(testing::Message() << "step " << step);
		if (random() % 4 == 0)
			online[random() % kProcessors] = true;
		if (random() % 4 == 0)
			online[random() % kProcessors] = false;
		std::vector<std::pair<int, uint64>> processors;
		for (int id = 0; id < kProcessors; id++) {
			busy[id] += random() % 50;
			if (online[id])
				processors.push_back({id, busy[id]});
		}
		if (processors.empty())
			continue;

		system_info info;
		ASSERT_EQ(reader.Parse(stat_text(processors), &info), B_OK);
		ASSERT_EQ(info.cpu_count,
			std::min<int32>(static_cast<int32>(processors.size()), B_MAX_CPU_COUNT));
		for (int32 slot = 0; slot < info.cpu_count; slot++) {
			ASSERT_GE(info.cpu_infos[slot].active_time, last[slot]) << "slot " << slot;
			last[slot] = info.cpu_infos[slot].active_time;
		}
	}
}


// Mangled snapshots never crash the reader or push a counter backwards.
TEST(ProcStatReader, MangledSnapshots)
{
	const std::string original = fixture("stat-15cpu.txt");
	const char alphabet[] = "0123456789 -\n\tcpuX\0";
	std::mt19937 random(7);
	ProcStatReader reader(kTicksPerSecond);
	std::vector<bigtime_t> last(B_MAX_CPU_COUNT, -1);

	for (int round = 0; round < 3000; round++) {
		std::string text = original;
		const int changes = 1 + static_cast<int>(random() % 8);
		for (int i = 0; i < changes; i++)
			text[random() % text.size()] = alphabet[random() % (sizeof(alphabet) - 1)];
		if (random() % 5 == 0)
			text.resize(random() % text.size());

		system_info info;
		const status_t status = reader.Parse(text, &info);
		ASSERT_TRUE(status == B_OK || status == B_BAD_DATA);
		ASSERT_GE(info.cpu_count, 0);
		ASSERT_LE(info.cpu_count, B_MAX_CPU_COUNT);
		for (int32 slot = 0; slot < info.cpu_count; slot++) {
			ASSERT_GE(info.cpu_infos[slot].active_time, last[slot])
				<< "round " << round << " slot " << slot;
			last[slot] = info.cpu_infos[slot].active_time;
		}
	}
}

} // namespace
