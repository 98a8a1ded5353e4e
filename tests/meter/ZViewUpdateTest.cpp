// SPDX-License-Identifier: MIT
// Sampling: each processor's load is its busy time over the wall-clock time
// since the previous sample, clamped to 0..1.
#include <cmath>
#include <cstdint>
#include <string>

#include "MeterFixture.h"

namespace {

const int kCpus = B_MAX_CPU_COUNT;

// Entries a case does not mean to touch start with these values, so that a
// write to them shows.
const double kUntouchedLoad = 0.625;
const bigtime_t kUntouchedActive = 99999;

struct UpdateCase {
	const char* name;
	int32 cpuCount;
	bigtime_t prevTime;
	bigtime_t now;
	bigtime_t prevActive[kCpus];
	bigtime_t active[kCpus];
	double load[kCpus];            // expected
	bigtime_t storedActive[kCpus]; // expected prev_active_time afterwards
};

const double U = kUntouchedLoad;
const bigtime_t A = kUntouchedActive;

// Laid out by hand: the counters before, then the loads and counters after.
// clang-format off
const UpdateCase kUpdateCases[] = {
	{"busy for half the interval", 1, 1000000, 1250000,
		{200000, A, A, A, A, A, A, A}, {325000},
		{0.5, U, U, U, U, U, U, U}, {325000, A, A, A, A, A, A, A}},
	{"100us more than the interval clamps to 1.0", 1, 1000000, 1250000,
		{200000, A, A, A, A, A, A, A}, {450100},
		{1.0, U, U, U, U, U, U, U}, {450100, A, A, A, A, A, A, A}},
	{"a counter below the stored one gives 0.0", 1, 1000000, 1250000,
		{500000, A, A, A, A, A, A, A}, {400000},
		{0.0, U, U, U, U, U, U, U}, {400000, A, A, A, A, A, A, A}},
	{"two processors leave entries 2 to 7 alone", 2, 1000000, 1250000,
		{0, 0, A, A, A, A, A, A}, {62500, 250000},
		{0.25, 1.0, U, U, U, U, U, U}, {62500, 250000, A, A, A, A, A, A}},
	{"a late tick averages over the longer interval", 1, 1000000, 1500000,
		{0, A, A, A, A, A, A, A}, {250000},
		{0.5, U, U, U, U, U, U, U}, {250000, A, A, A, A, A, A, A}},
	{"every processor is measured against the same interval", 3, 1000000, 1250000,
		{0, 0, 0, A, A, A, A, A}, {125000, 62500, 0},
		{0.5, 0.25, 0.0, U, U, U, U, U}, {125000, 62500, 0, A, A, A, A, A}},
	{"eight processors", 8, 0, 1000000,
		{0, 0, 0, 0, 0, 0, 0, 0},
		{0, 125000, 250000, 375000, 500000, 625000, 750000, 1000000},
		{0.0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 1.0},
		{0, 125000, 250000, 375000, 500000, 625000, 750000, 1000000}},
	{"no time passed and no activity stores 0.0, not NaN", 1, 1000000, 1000000,
		{300000, A, A, A, A, A, A, A}, {300000},
		{0.0, U, U, U, U, U, U, U}, {300000, A, A, A, A, A, A, A}},
	{"no time passed with activity reads as full load", 1, 1000000, 1000000,
		{300000, A, A, A, A, A, A, A}, {300001},
		{1.0, U, U, U, U, U, U, U}, {300001, A, A, A, A, A, A, A}},
	{"first sample from zero: the average since boot", 2, 0, 40000000,
		{0, 0, A, A, A, A, A, A}, {10000000, 30000000},
		{0.25, 0.75, U, U, U, U, U, U}, {10000000, 30000000, A, A, A, A, A, A}},
	// More processors than the record holds: only its 8 entries are read
	// and written, and nothing past the arrays is reached.
	{"a count of 9 stops at the eighth entry", 9, 0, 1000000,
		{0, 0, 0, 0, 0, 0, 0, 0}, {500000, 500000, 500000, 500000, 500000, 500000, 500000, 500000},
		{0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5},
		{500000, 500000, 500000, 500000, 500000, 500000, 500000, 500000}},
	{"no processors change no entry", 0, 1000000, 1250000,
		{A, A, A, A, A, A, A, A}, {125000},
		{U, U, U, U, U, U, U, U}, {A, A, A, A, A, A, A, A}},
	{"a negative count changes no entry", -3, 1000000, 1250000,
		{A, A, A, A, A, A, A, A}, {125000},
		{U, U, U, U, U, U, U, U}, {A, A, A, A, A, A, A, A}},
	// Another source of counters may give any values. The differences wrap
	// around rather than overflow (which the sanitizers' build would stop
	// at), and counters that do not overflow keep their plain differences.
	{"negative counters and clock give their plain differences", 2, -1250000, -1000000,
		{-500000, INT64_MIN + 1000, A, A, A, A, A, A}, {-375000, INT64_MIN + 251000},
		{0.5, 1.0, U, U, U, U, U, U}, {-375000, INT64_MIN + 251000, A, A, A, A, A, A}},
	{"a counter that wraps past the largest value", 1, 1000000, 1250000,
		{INT64_MAX - 100000, A, A, A, A, A, A, A}, {INT64_MIN + 24999},
		{0.5, U, U, U, U, U, U, U}, {INT64_MIN + 24999, A, A, A, A, A, A, A}},
	{"a clock that wraps past the largest value", 1, INT64_MAX - 100000, INT64_MIN + 149999,
		{0, A, A, A, A, A, A, A}, {62500},
		{0.25, U, U, U, U, U, U, U}, {62500, A, A, A, A, A, A, A}},
	{"counters and clock at opposite extremes", 2, INT64_MAX, INT64_MIN,
		{INT64_MIN, INT64_MAX, A, A, A, A, A, A}, {INT64_MAX, INT64_MIN},
		{0.0, 1.0, U, U, U, U, U, U}, {INT64_MAX, INT64_MIN, A, A, A, A, A, A}},
};
// clang-format on


class ZViewUpdateTest : public ZViewTest, public ::testing::WithParamInterface<UpdateCase> {};


std::string
CaseName(const ::testing::TestParamInfo<UpdateCase>& info)
{
	std::string name;
	for (const char* c = info.param.name; *c != '\0'; c++)
		name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
	return name;
}

} // namespace


TEST_P(ZViewUpdateTest, StoresEachLoadAndCounter)
{
	const UpdateCase& c = GetParam();
	ZView view(BRect(0, 0, 8, 15), "Zolvex Mk7");
	for (int i = 0; i < kCpus; i++) {
		Loads(&view)[i] = kUntouchedLoad;
		PrevActiveTimes(&view)[i] = c.prevActive[i];
	}
	PrevTime(&view) = c.prevTime;

	system_info info = make_system_info(c.cpuCount, {});
	for (int i = 0; i < kCpus; i++)
		info.cpu_infos[i].active_time = c.active[i];
	ScopedSystemInfoOverride fake(info);
	SetClock(c.now);

	view.Update();

	for (int i = 0; i < kCpus; i++) {
		SCOPED_TRACE("processor " + std::to_string(i));
		EXPECT_FALSE(std::isnan(Loads(&view)[i]));
		EXPECT_EQ(Loads(&view)[i], c.load[i]);
		EXPECT_EQ(PrevActiveTimes(&view)[i], c.storedActive[i]);
	}
	EXPECT_EQ(PrevTime(&view), c.now);
}

INSTANTIATE_TEST_SUITE_P(LoadTable, ZViewUpdateTest, ::testing::ValuesIn(kUpdateCases), CaseName);


// The next sample measures from where this one left off.
TEST_F(ZViewTest, SecondSampleMeasuresTheIntervalSinceTheFirst)
{
	ZView view(BRect(0, 0, 8, 15), "Zolvex Mk7");
	SetProcessors(2, {1000000, 2000000});
	SetClock(10000000);
	view.Update();

	SetProcessors(2, {1000000 + 50000, 2000000 + 200000});
	SetClock(10000000 + 250000);
	view.Update();

	EXPECT_EQ(Loads(&view)[0], 0.2);
	EXPECT_EQ(Loads(&view)[1], 0.8);
	EXPECT_EQ(PrevTime(&view), 10250000);
}
