// SPDX-License-Identifier: MIT
// Unflatten must never allocate on the word of a count or a length it has not
// yet seen the bytes for, and what it holds at once while it reads stays
// within a small multiple of the bytes read. This program replaces the global
// allocator to watch the largest single request and the most memory held
// while a buffer is read, so it runs apart from the other message tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <new>
#include <string>

#include <Message.h>

#include "MessageTestSupport.h"

namespace {

std::atomic<bool> gWatching{false};
std::atomic<size_t> gLargest{0};
// Bytes held by blocks from operator new, and the most held since the peak
// was last reset.
std::atomic<size_t> gHeld{0};
std::atomic<size_t> gPeak{0};


void
raise_to(std::atomic<size_t>* most, size_t value)
{
	size_t seen = most->load(std::memory_order_relaxed);
	while (value > seen && !most->compare_exchange_weak(seen, value)) {
	}
}


void*
allocate(size_t size)
{
	if (gWatching.load(std::memory_order_relaxed))
		raise_to(&gLargest, size);
	void* block = std::malloc(size == 0 ? 1 : size);
	if (block == nullptr)
		throw std::bad_alloc();
	const size_t usable = malloc_usable_size(block);
	raise_to(&gPeak, gHeld.fetch_add(usable) + usable);
	return block;
}


void
release(void* block)
{
	if (block == nullptr)
		return;
	gHeld.fetch_sub(malloc_usable_size(block));
	std::free(block);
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


// The most memory held at once while a message unflattens bytes, beyond what
// was held before; what the message keeps counts, as it is held at the end.
size_t
PeakWhileUnflattening(const test::Bytes& bytes, status_t* status)
{
	BMessage message('prev');
	message.AddInt32("previous", 1);
	const size_t before = gHeld;
	gPeak = before;
	*status = message.Unflatten(bytes.data(), static_cast<ssize_t>(bytes.size()));
	return gPeak - before;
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
	release(block);
}


void
operator delete[](void* block) noexcept
{
	release(block);
}


void
operator delete(void* block, size_t) noexcept
{
	release(block);
}


void
operator delete[](void* block, size_t) noexcept
{
	release(block);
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
			FlatBytes()
				.Header(0, 1)
				.Field(B_RAW_TYPE, "r", 1)
				.U32(15 << 20)
				.Raw("abcd", 4)
				.Finish()},
		{"a total length of 4 GiB", FlatBytes().Header(0, 0).FinishClaiming(0xffffffff)},
		{"a nested message of a million fields",
			FlatBytes()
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


// Reading a form holds, at its peak, little more than the form's own size:
// the whole form is checked before anything is built, each field is built at
// its exact size, and the value limit bounds the bookkeeping. Forms far over
// the limit are refused before anything is built at all (without the limit,
// 16 MiB of tiny fields took about ten times their size).
TEST(UnflattenAllocation, ReadingHoldsLittleMoreThanTheFormsSize)
{
	using test::Bytes;
	using test::FlatBytes;
	constexpr size_t kLargest = BMessage::kMaxFlattenedSize;
	constexpr int32 kMaxValues = BMessage::kMaxFlattenedValues;
	// Header and one field named "v" with its value count.
	constexpr size_t kOneField = test::kHeaderSize + 4 + 2 + 1 + 4;

	// Fields of one value of valueSize bytes, under unique three-byte names.
	auto fields = [](uint32 count, uint32 valueSize) {
		FlatBytes form;
		form.Header('flds', count);
		const std::string value(valueSize, 'x');
		for (uint32 i = 0; i < count; i++) {
			const char name[3] = {static_cast<char>(i % 255 + 1),
				static_cast<char>(i / 255 % 255 + 1), static_cast<char>(i / (255 * 255) + 1)};
			form.Field(B_RAW_TYPE, std::string(name, 3), 1).Value(value.data(), valueSize);
		}
		return form.Finish();
	};
	// One field "v" of count values of valueSize bytes.
	auto values = [](uint32 count, uint32 valueSize) {
		FlatBytes form;
		form.Header('vals', 1).Field(B_RAW_TYPE, "v", count);
		const std::string value(valueSize, 'x');
		for (uint32 i = 0; i < count; i++)
			form.Value(value.data(), valueSize);
		return form.Finish();
	};
	// Empty fields of 17 bytes each, and empty values of 4, fill 16 MiB.
	const uint32 kTinyFields = (kLargest - test::kHeaderSize) / 17;
	const uint32 kEmptyValues = (kLargest - kOneField) / 4;
	// As many values as allowed, as large as the size allows.
	const uint32 kLargeValue = (kLargest - kOneField) / kMaxValues - 4;

	struct Case {
		const char* label;
		std::function<Bytes()> make;
		status_t expected;
	};
	const Case cases[] = {
		{"16 MiB of empty fields", [&] { return fields(kTinyFields, 0); }, B_BAD_DATA},
		{"16 MiB of empty values", [&] { return values(kEmptyValues, 0); }, B_BAD_DATA},
		{"as many empty fields as allowed", [&] { return fields(kMaxValues, 0); }, B_OK},
		{"as many one-byte fields as allowed", [&] { return fields(kMaxValues, 1); }, B_OK},
		{"as many one-byte values as allowed", [&] { return values(kMaxValues, 1); }, B_OK},
		{"as many values as allowed, in 16 MiB", [&] { return values(kMaxValues, kLargeValue); },
			B_OK},
		{"one value of nearly 16 MiB",
			[&] { return values(1, static_cast<uint32>(kLargest - kOneField - 4)); }, B_OK},
	};
	// Twice the form, plus a share of bookkeeping for every value allowed:
	// a field's record, its name, and where its values lie.
	constexpr size_t kPerValue = 192;
	for (const Case& c : cases) {
		const Bytes form = c.make();
		ASSERT_LE(form.size(), kLargest) << c.label;
		status_t status = B_ERROR;
		const size_t peak = PeakWhileUnflattening(form, &status);
		EXPECT_EQ(status, c.expected) << c.label;
		EXPECT_LE(peak, 2 * form.size() + kPerValue * kMaxValues)
			<< c.label << ": " << peak << " bytes held to read " << form.size();
		// A refused form is refused before anything is built.
		if (c.expected != B_OK) {
			EXPECT_LT(peak, 4096u) << c.label;
		}
	}
}
