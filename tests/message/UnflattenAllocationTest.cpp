// Unflatten must never allocate on the word of a count or a length it has not
// yet seen the bytes for. This program replaces the global allocator to watch
// the largest single request made while a hostile buffer is read, so it runs
// apart from the other message tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <Message.h>

#include "MessageTestSupport.h"

namespace {

std::atomic<bool> gWatching{false};
std::atomic<size_t> gLargest{0};


void*
allocate(size_t size)
{
	if (gWatching.load(std::memory_order_relaxed)) {
		size_t largest = gLargest.load(std::memory_order_relaxed);
		while (size > largest && !gLargest.compare_exchange_weak(largest, size)) {
		}
	}
	void* block = std::malloc(size == 0 ? 1 : size);
	if (block == nullptr)
		throw std::bad_alloc();
	return block;
}


// The largest single allocation made while message unflattens bytes.
size_t
LargestAllocationWhileUnflattening(const test::Bytes& bytes, status_t* status)
{
	BMessage message('prev');
	gLargest = 0;
	gWatching = true;
	*status = message.Unflatten(bytes.data(), static_cast<ssize_t>(bytes.size()));
	gWatching = false;
	return gLargest;
}

} // namespace


void*
operator new(size_t size)
{
	return allocate(size);
}


void*
operator new[](size_t size)
{
	return allocate(size);
}


void
operator delete(void* block) noexcept
{
	std::free(block);
}


void
operator delete[](void* block) noexcept
{
	std::free(block);
}


void
operator delete(void* block, size_t) noexcept
{
	std::free(block);
}


void
operator delete[](void* block, size_t) noexcept
{
	std::free(block);
}


TEST(UnflattenAllocation, DeclaredCountsAndLengthsBuyNoMemory)
{
	using test::FlatBytes;
	struct Case {
		const char* label;
		test::Bytes bytes;
	};
	const Case cases[] = {
	    {"four billion fields",
	     FlatBytes().Header(0, 0xffffffff).Field(B_INT32_TYPE, "n", 1).Int32Value(1).Finish()},
	    {"a million fields", FlatBytes().Header(0, 1000000).Finish()},
	    {"four billion values",
	     FlatBytes().Header(0, 1).Field(B_INT32_TYPE, "n", 0xffffffff).Int32Value(1).Finish()},
	    {"a million values",
	     FlatBytes().Header(0, 1).Field(B_INT8_TYPE, "n", 1000000).Value("a", 1).Finish()},
	    {"a value of 4 GiB",
	     FlatBytes().Header(0, 1).Field(B_RAW_TYPE, "r", 1).U32(0xffffffff).Finish()},
	    {"a value of 15 MiB",
	     FlatBytes().Header(0, 1).Field(B_RAW_TYPE, "r", 1).U32(15 << 20).Raw("abcd", 4).Finish()},
	    {"a total length of 4 GiB", FlatBytes().Header(0, 0).FinishClaiming(0xffffffff)},
	    {"a nested message of a million fields", FlatBytes()
	                                                 .Header(0, 1)
	                                                 .Field(B_MESSAGE_TYPE, "m", 1)
	                                                 .Value(FlatBytes().Header(0, 1000000).Finish())
	                                                 .Finish()},
	};
	// Generous next to the few dozen bytes each case holds, and far below
	// anything its counts would ask for.
	constexpr size_t kAllowance = 4096;
	for (const Case& c : cases) {
		status_t status = B_OK;
		size_t largest = LargestAllocationWhileUnflattening(c.bytes, &status);
		EXPECT_EQ(status, B_BAD_DATA) << c.label;
		EXPECT_LT(largest, kAllowance) << c.label;
	}
}


// What a valid message costs to read grows with its bytes, not faster.
TEST(UnflattenAllocation, ValidMessagesCostMemoryInProportion)
{
	BMessage many('many');
	for (int32 i = 0; i < 20000; i++)
		ASSERT_EQ(many.AddInt8("n", static_cast<int8>(i)), B_OK);
	for (int32 i = 0; i < 2000; i++)
		ASSERT_EQ(many.AddBool(("b" + std::to_string(i)).c_str(), true), B_OK);
	const test::Bytes flat = test::Flatten(many);
	ASSERT_FALSE(flat.empty());

	status_t status = B_ERROR;
	size_t largest = LargestAllocationWhileUnflattening(flat, &status);
	EXPECT_EQ(status, B_OK);
	EXPECT_GT(largest, 0u);
	EXPECT_LT(largest, 8 * flat.size()) << flat.size() << " bytes in";
}
