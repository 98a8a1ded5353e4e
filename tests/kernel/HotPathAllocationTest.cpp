// SPDX-License-Identifier: MIT
// The meter asks for the processor counters eight times a second, for as
// long as it runs: once warmed up, asking must not allocate. Counted by
// replacing the global allocation functions for this test program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include <OS.h>
#include <ProcStatReader.h>
#include <SystemInfoSeam.h>

// Our operator delete frees what our operator new took from malloc; GCC,
// seeing both inlined, takes that for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

thread_local bool tCounting = false;
thread_local long tAllocations = 0;

} // namespace


void*
operator new(size_t size)
{
	if (tCounting)
		tAllocations++;
	if (void* block = malloc(size != 0 ? size : 1))
		return block;
	throw std::bad_alloc();
}


void
operator delete(void* block) noexcept
{
	free(block);
}


void
operator delete(void* block, size_t) noexcept
{
	free(block);
}


namespace {

// Allocations made on this thread while it lives.
class AllocationCounter {
public:
	AllocationCounter()
	{
		tAllocations = 0;
		tCounting = true;
	}
	~AllocationCounter() { tCounting = false; }
	long Count() const { return tAllocations; }
};


TEST(HotPath, GetSystemInfoAllocatesNothingOnceWarm)
{
	system_info info;
	ASSERT_EQ(get_system_info(&info), B_OK);
	ASSERT_EQ(get_system_info(&info), B_OK);

	AllocationCounter counter;
	for (int call = 0; call < 100; call++)
		get_system_info(&info);
	EXPECT_EQ(counter.Count(), 0);
}


// Through an installed source and clock too: the kit's share of them is taken
// without allocating.
TEST(HotPath, InstalledSourceAndClockAllocateNothing)
{
	ScopedSystemInfoOverride fakeInfo(make_system_info(2, {1, 2}));
	ScopedSystemTimeOverride fakeClock(5);
	system_info info;
	bigtime_t sum = 0;

	AllocationCounter counter;
	for (int call = 0; call < 100; call++) {
		get_system_info(&info);
		sum += system_time();
	}
	EXPECT_EQ(counter.Count(), 0);
	EXPECT_EQ(info.cpu_count, 2);
	EXPECT_EQ(sum, 500);
}


TEST(HotPath, ParserAllocatesNothingOnceWarm)
{
	std::ifstream in(std::string(ZOLVEX_SOURCE_DIR) + "/tests/kernel/fixtures/stat-64cpu.txt");
	const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	ASSERT_FALSE(text.empty());
	ProcStatReader reader(100);
	system_info info;
	ASSERT_EQ(reader.Parse(text, &info), B_OK);

	AllocationCounter counter;
	for (int call = 0; call < 100; call++)
		reader.Parse(text, &info);
	EXPECT_EQ(counter.Count(), 0);
	// The counter does count: a string this long cannot live inline.
	std::string probe(1000, 'x');
	EXPECT_GT(counter.Count(), 0);
}

} // namespace
