// SPDX-License-Identifier: MIT
// The field calls of BMessage: Add, Find, Replace, Has and friends for every
// type, the errors each gives, and what an error leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <Message.h>
#include <Messenger.h>

#include "MessageTestSupport.h"

namespace {

// What a Find left in its out-value: one of the two samples, the sentinel
// the test put there first, or something else.
constexpr int kSentinel = -1;
// Tests also start held at this value, so a find that never reports back cannot pass for a sample
// or for an untouched sentinel.
constexpr int kOther = -2;

// The index that asks a row for the Find form without an index.
constexpr int32 kFirstValueForm = -2;

// One row per typed family of calls.
struct TypedCase {
	// Goes into SCOPED_TRACE, so a failure inside a loop over the rows says which type it was.
	const char* label;
	type_code type;
	ssize_t size; // bytes of a value; 0 where it varies
	// The sample is 0 or 1 in all the calls below. Some rows use it directly as an array index, so
	// another number would read the wrong element or run past the end.
	std::function<status_t(BMessage&, const char*, int sample)> add;
	// Finds value index (or the first value, for kFirstValueForm) into an
	// out-value preset to a sentinel, and says what it then held.
	std::function<status_t(const BMessage&, const char*, int32 index, int* held)> find;
	// Asks for value 0 with a null out-pointer. The name and type are right when the test calls
	// it, so the null pointer is the only thing left to refuse.
	std::function<status_t(const BMessage&, const char*)> findIntoNull;
	// Calling an empty std::function throws std::bad_function_call, so a test must check this
	// member before it uses it.
	std::function<status_t(BMessage&, const char*, int sample)> replace; // empty: no Replace
	std::function<bool(const BMessage&, const char*, int32)> has;
};

// Spelling out the member pointer types lets ValueCase take overloaded calls.
// &BMessage::FindInt32, for one, names both the form with an index and the form without, and the
// parameter type picks which one is meant.
template <typename T> using AddCall = status_t (BMessage::*)(const char*, T);
template <typename T> using FindCall = status_t (BMessage::*)(const char*, int32, T*) const;
template <typename T> using FindFirstCall = status_t (BMessage::*)(const char*, T*) const;
using HasCall = bool (BMessage::*)(const char*, int32) const;


// A row for a type passed by value and compared with ==.
template <typename T>
TypedCase
ValueCase(const char* label, type_code type, AddCall<T> add, FindCall<T> find,
	FindFirstCall<T> findFirst, AddCall<T> replace, HasCall has, T sample0, T sample1, T sentinel)
{
	// The lambdas stored in the row capture by value, since they run long after ValueCase has
	// returned and its parameters are gone.
	TypedCase row;
	row.label = label;
	row.type = type;
	row.size = sizeof(T);
	auto sample = [=](int which) { return which == 0 ? sample0 : sample1; };
	row.add = [=](BMessage& m, const char* name, int which) {
		return (m.*add)(name, sample(which));
	};
	// A bool has no third value to serve as a sentinel, so every row finds
	// twice, into the sentinel and into sample 0: an out-value left alone
	// shows as each preset unchanged.
	row.find = [=](const BMessage& m, const char* name, int32 index, int* held) {
		// Capturing by reference is fine here because this helper is used only while the enclosing
		// call runs. It sends kFirstValueForm to the overload without an index and passes other
		// indexes on unchanged, negative ones included.
		auto findInto = [&](T* out) {
			return index == kFirstValueForm ? (m.*findFirst)(name, out)
											: (m.*find)(name, index, out);
		};
		// For bool the sentinel is false, the same as sample 1, and sample 0 is true. An untouched
		// pair stays false and true, which reads as kSentinel. Finding false gives false and
		// false, so held is 1; finding true gives true and true, so held is 0. A single preset
		// could not tell a found false from an untouched one.
		T first = sentinel;
		T second = sample0;
		status_t status = findInto(&first);
		// Two identical lookups must agree. If they don't, the status becomes B_ERROR, which no
		// test here expects, so the disagreement fails the caller's check.
		if (findInto(&second) != status)
			status = B_ERROR;
		// This test has to come first. For bool, an untouched first value also equals sample 1,
		// and only the second preset shows that nothing was written. Two differing results outside
		// this pattern mean that the lookup wrote something that depended on the old contents, or
		// wrote only once.
		if (first == sentinel && second == sample0)
			*held = kSentinel;
		else if (!(first == second))
			*held = kOther;
		else
			*held = first == sample0 ? 0 : first == sample1 ? 1 : kOther;
		return status;
	};
	row.findIntoNull = [=](const BMessage& m, const char* name) {
		return (m.*find)(name, 0, nullptr);
	};
	row.replace = [=](BMessage& m, const char* name, int which) {
		return (m.*replace)(name, sample(which));
	};
	row.has = [=](const BMessage& m, const char* name, int32 index) {
		return (m.*has)(name, index);
	};
	return row;
}


// Builds a fresh table on each call. By-value types go through ValueCase; string, pointer, message
// and messenger are written out by hand because their calls take other parameter shapes or need
// another way to compare. What the rows point to is static or comes from SharedTargets(), so it
// outlives the table.
std::vector<TypedCase>
AllTypedCases()
{
	// The explicit template argument fixes T, so literals such as -128 convert to the right width
	// and the overloads resolve. Many samples show damage easily: 0x0123456789abcdef has eight
	// different bytes, so a cut or swapped value cannot match, and 1.0 / 3 and -1e300 would not
	// survive a trip through float.
	std::vector<TypedCase> rows = {
		ValueCase<bool>("bool", B_BOOL_TYPE, &BMessage::AddBool, &BMessage::FindBool,
			&BMessage::FindBool, &BMessage::ReplaceBool, &BMessage::HasBool, true, false, false),
		ValueCase<int8>("int8", B_INT8_TYPE, &BMessage::AddInt8, &BMessage::FindInt8,
			&BMessage::FindInt8, &BMessage::ReplaceInt8, &BMessage::HasInt8, -128, 127, 55),
		ValueCase<int16>("int16", B_INT16_TYPE, &BMessage::AddInt16, &BMessage::FindInt16,
			&BMessage::FindInt16, &BMessage::ReplaceInt16, &BMessage::HasInt16, -32768, 12345, 55),
		ValueCase<int32>("int32", B_INT32_TYPE, &BMessage::AddInt32, &BMessage::FindInt32,
			&BMessage::FindInt32, &BMessage::ReplaceInt32, &BMessage::HasInt32, INT32_MIN,
			0x20C02000, 55),
		ValueCase<int64>("int64", B_INT64_TYPE, &BMessage::AddInt64, &BMessage::FindInt64,
			&BMessage::FindInt64, &BMessage::ReplaceInt64, &BMessage::HasInt64, INT64_MIN,
			0x0123456789abcdefLL, 55),
		ValueCase<float>("float", B_FLOAT_TYPE, &BMessage::AddFloat, &BMessage::FindFloat,
			&BMessage::FindFloat, &BMessage::ReplaceFloat, &BMessage::HasFloat, -0.5f, 1e30f,
			55.0f),
		ValueCase<double>("double", B_DOUBLE_TYPE, &BMessage::AddDouble, &BMessage::FindDouble,
			&BMessage::FindDouble, &BMessage::ReplaceDouble, &BMessage::HasDouble, 1.0 / 3, -1e300,
			55.0),
		ValueCase<BRect>("rect", B_RECT_TYPE, &BMessage::AddRect, &BMessage::FindRect,
			&BMessage::FindRect, &BMessage::ReplaceRect, &BMessage::HasRect,
			BRect(100, 100, 390, 230), BRect(0, 0, 8, 15), BRect(-1, -2, -3, -4)),
		ValueCase<BPoint>("point", B_POINT_TYPE, &BMessage::AddPoint, &BMessage::FindPoint,
			&BMessage::FindPoint, &BMessage::ReplacePoint, &BMessage::HasPoint, BPoint(3, 4),
			BPoint(-0.25f, 1e6f), BPoint(55, 55)),
		ValueCase<rgb_color>("color", B_RGB_COLOR_TYPE, &BMessage::AddColor, &BMessage::FindColor,
			&BMessage::FindColor, &BMessage::ReplaceColor, &BMessage::HasColor,
			make_color(32, 192, 32, 255), make_color(1, 2, 3, 0), make_color(55, 55, 55, 55)),
	};

	// Static, so the captureless lambdas below can use the texts. The second sample is the empty
	// string, which must come back as a found value and not as a missing one.
	static const char* const kTexts[2] = {"Zolvex Mk7", ""};
	// Recognised by its address and not by its characters, so no string that a lookup returns can
	// be mistaken for it.
	static const char* const kStringSentinel = "sentinel";
	TypedCase text;
	text.label = "string";
	text.type = B_STRING_TYPE;
	text.size = 0;
	text.add = [](BMessage& m, const char* name, int which) {
		return m.AddString(name, kTexts[which]);
	};
	text.find = [](const BMessage& m, const char* name, int32 index, int* held) {
		// The comparisons run in a fixed order: the sentinel by address, then null, and only then
		// strcmp, which must not be given a null pointer.
		const char* out = kStringSentinel;
		status_t status = index == kFirstValueForm ? m.FindString(name, &out)
												   : m.FindString(name, index, &out);
		*held = out == kStringSentinel         ? kSentinel
			: out == nullptr                   ? kOther
			: std::strcmp(out, kTexts[0]) == 0 ? 0
			: std::strcmp(out, kTexts[1]) == 0 ? 1
											   : kOther;
		return status;
	};
	text.findIntoNull = [](const BMessage& m, const char* name) {
		return m.FindString(name, 0, nullptr);
	};
	text.replace = [](BMessage& m, const char* name, int which) {
		return m.ReplaceString(name, kTexts[which]);
	};
	text.has = [](const BMessage& m, const char* name, int32 index) {
		return m.HasString(name, index);
	};
	rows.push_back(text);

	// Only the addresses of these ints matter; their contents are never read. Elements 0 and 1 are
	// the samples and element 2 is the sentinel, so all three are distinct, valid pointers.
	static int kPointees[3];
	TypedCase pointer;
	pointer.label = "pointer";
	pointer.type = B_POINTER_TYPE;
	// A pointer value takes eight bytes in the message. The first test below compares this with
	// the size that FindData reports.
	pointer.size = 8;
	pointer.add = [](BMessage& m, const char* name, int which) {
		return m.AddPointer(name, &kPointees[which]);
	};
	pointer.find = [](const BMessage& m, const char* name, int32 index, int* held) {
		void* out = &kPointees[2];
		status_t status = index == kFirstValueForm ? m.FindPointer(name, &out)
												   : m.FindPointer(name, index, &out);
		*held = out == &kPointees[0] ? 0
			: out == &kPointees[1]   ? 1
			: out == &kPointees[2]   ? kSentinel
									 : kOther;
		return status;
	};
	pointer.findIntoNull = [](const BMessage& m, const char* name) {
		return m.FindPointer(name, 0, nullptr);
	};
	pointer.replace = [](BMessage& m, const char* name, int which) {
		return m.ReplacePointer(name, &kPointees[which]);
	};
	pointer.has = [](const BMessage& m, const char* name, int32 index) {
		return m.HasPointer(name, index);
	};
	rows.push_back(pointer);

	// Nested messages told apart by their code and a field.
	auto nestedSample = [](int which) {
		// The two samples differ in their code, in a number and in a string, so mixing up any one
		// of these makes the comparison fail.
		BMessage nested(which == 0 ? 'nst0' : 'nst1');
		nested.AddInt32("which", which);
		nested.AddString("label", which == 0 ? "zero" : "one");
		return nested;
	};
	// Two messages count as equal when their flattened bytes match. That covers the code and the
	// fields together, and it needs equal messages to flatten to equal bytes.
	auto sameMessage = [](const BMessage& a, const BMessage& b) {
		return test::Flatten(a) == test::Flatten(b);
	};
	TypedCase message;
	message.label = "message";
	message.type = B_MESSAGE_TYPE;
	message.size = 0;
	message.add = [=](BMessage& m, const char* name, int which) {
		// The nested message dies when this lambda returns. A later find can succeed only because
		// the outer message keeps the contents and not the pointer it was given.
		BMessage nested = nestedSample(which);
		return m.AddMessage(name, &nested);
	};
	message.find = [=](const BMessage& m, const char* name, int32 index, int* held) {
		// Built with its own code and field, so it flattens differently from both samples. The
		// out-value starts as a copy of it, and a failed find must leave even that field in place.
		BMessage sentinel('sent');
		sentinel.AddBool("sentinel", true);
		BMessage out(sentinel);
		status_t status = index == kFirstValueForm ? m.FindMessage(name, &out)
												   : m.FindMessage(name, index, &out);
		*held = sameMessage(out, nestedSample(0)) ? 0
			: sameMessage(out, nestedSample(1))   ? 1
			: sameMessage(out, sentinel)          ? kSentinel
												  : kOther;
		return status;
	};
	message.findIntoNull = [](const BMessage& m, const char* name) {
		return m.FindMessage(name, 0, nullptr);
	};
	message.replace = [=](BMessage& m, const char* name, int which) {
		BMessage nested = nestedSample(which);
		return m.ReplaceMessage(name, &nested);
	};
	message.has = [](const BMessage& m, const char* name, int32 index) {
		return m.HasMessage(name, index);
	};
	rows.push_back(message);

	TypedCase messenger;
	messenger.label = "messenger";
	messenger.type = B_MESSENGER_TYPE;
	messenger.size = 8;
	// Each call makes a new BMessenger, but the handler behind it comes from the same shared
	// targets, so messengers made for the same sample in separate calls compare equal.
	auto messengerSample = [](int which) {
		test::Targets& targets = test::SharedTargets();
		return BMessenger(which == 0 ? &targets.first : &targets.second);
	};
	messenger.add = [=](BMessage& m, const char* name, int which) {
		return m.AddMessenger(name, messengerSample(which));
	};
	messenger.find = [=](const BMessage& m, const char* name, int32 index, int* held) {
		// Aims at the looper itself with no particular handler, which sets it apart from both
		// samples. The error tests depend on that difference.
		BMessenger sentinel(nullptr, test::SharedTargets().looper.get());
		BMessenger out(sentinel);
		status_t status = index == kFirstValueForm ? m.FindMessenger(name, &out)
												   : m.FindMessenger(name, index, &out);
		*held = out == messengerSample(0) ? 0
			: out == messengerSample(1)   ? 1
			: out == sentinel             ? kSentinel
										  : kOther;
		return status;
	};
	messenger.findIntoNull = [](const BMessage& m, const char* name) {
		return m.FindMessenger(name, 0, nullptr);
	};
	messenger.has = [](const BMessage& m, const char* name, int32 index) {
		return m.HasMessenger(name, index);
	};
	// The replace member was left empty for this row, so the replace test passes over messengers.
	rows.push_back(messenger);
	return rows;
}


// A field of some type other than row's, for the wrong-type cases.
status_t
AddOtherType(BMessage& message, const TypedCase& row, const char* name)
{
	// Int32 serves as the foreign type for every row but the int32 one, which gets a string
	// instead. The status is handed back unchecked because some callers expect the add to be
	// refused.
	if (row.type == B_INT32_TYPE)
		return message.AddString(name, "not an int32");
	return message.AddInt32(name, 7);
}

} // namespace


// Adds sample 0 and then sample 1 under one name and reads them back through the typed calls,
// GetInfo, FindData and Has. Since the two values differ, a lookup that ignored its index would
// return the wrong sample.
TEST(MessageFields, EveryTypeAddsAndFindsByNameAndIndex)
{
	for (const TypedCase& row : AllTypedCases()) {
		SCOPED_TRACE(row.label);
		BMessage message('test');
		// The row functions use the fatal ASSERT here because everything below counts on exactly
		// two values being present.
		ASSERT_EQ(row.add(message, "value", 0), B_OK);
		ASSERT_EQ(row.add(message, "value", 1), B_OK);

		int held = kOther;
		EXPECT_EQ(row.find(message, "value", 0, &held), B_OK);
		EXPECT_EQ(held, 0);
		EXPECT_EQ(row.find(message, "value", 1, &held), B_OK);
		EXPECT_EQ(held, 1);
		EXPECT_EQ(row.find(message, "value", kFirstValueForm, &held), B_OK);
		EXPECT_EQ(held, 0);

		type_code type = 0;
		int32 count = 0;
		EXPECT_EQ(message.GetInfo("value", &type, &count), B_OK);
		EXPECT_EQ(type, row.type);
		EXPECT_EQ(count, 2);
		// CountNames counts names and not values: two values under one name give 1, while GetInfo
		// above reports 2.
		EXPECT_EQ(message.CountNames(row.type), 1);
		EXPECT_EQ(message.CountNames(B_ANY_TYPE), 1);

		const void* data = nullptr;
		ssize_t size = -1;
		// Reads the second value through the untyped call. The size is compared only for rows with
		// a fixed size; for strings and messages it depends on the contents.
		EXPECT_EQ(message.FindData("value", row.type, 1, &data, &size), B_OK);
		if (row.size != 0) {
			EXPECT_EQ(size, row.size);
		}
		// The wildcard type must match a field of whatever type, here in the form without an
		// index.
		EXPECT_EQ(message.FindData("value", B_ANY_TYPE, &data, &size), B_OK);

		EXPECT_TRUE(row.has(message, "value", 0));
		EXPECT_TRUE(row.has(message, "value", 1));
		// Two values mean that indexes 0 and 1 exist. Index 2 is the first one past the end, and
		// -1 must be refused rather than counted from the end.
		EXPECT_FALSE(row.has(message, "value", 2));
		EXPECT_FALSE(row.has(message, "value", -1));
		EXPECT_FALSE(row.has(message, "missing", 0));
		EXPECT_TRUE(message.HasData("value", row.type, 1));
		EXPECT_TRUE(message.HasData("value", B_ANY_TYPE, 1));
		EXPECT_TRUE(test::IsWellFormed(message));
	}
}


// Runs every error case against every type. A caller may preset an out-value as its default and
// ignore the status, which works only if a failed find writes nothing.
TEST(MessageFields, FindLeavesTheOutValueAloneOnEveryError)
{
	struct ErrorCase {
		const char* label;
		const char* name;
		int32 index;
		status_t expected;
	};
	// The cases rely on the message built below: "value" holds one value of the row's type and
	// "other" holds one of a different type. Index 1 is therefore the first invalid index. A null
	// name is a bad argument, while an empty name is merely one that no field has.
	const ErrorCase cases[] = {
		{"missing name", "missing", 0, B_NAME_NOT_FOUND},
		{"missing name, first-value form", "missing", kFirstValueForm, B_NAME_NOT_FOUND},
		{"name of another type", "other", 0, B_BAD_TYPE},
		{"name of another type, first-value form", "other", kFirstValueForm, B_BAD_TYPE},
		{"index past the end", "value", 1, B_BAD_INDEX},
		{"negative index", "value", -1, B_BAD_INDEX},
		{"index far past the end", "value", 1000000, B_BAD_INDEX},
		{"NULL name", nullptr, 0, B_BAD_VALUE},
		{"NULL name, first-value form", nullptr, kFirstValueForm, B_BAD_VALUE},
		{"empty name", "", 0, B_NAME_NOT_FOUND},
	};
	for (const TypedCase& row : AllTypedCases()) {
		SCOPED_TRACE(row.label);
		BMessage message('test');
		ASSERT_EQ(row.add(message, "value", 0), B_OK);
		ASSERT_EQ(AddOtherType(message, row, "other"), B_OK);
		for (const ErrorCase& error : cases) {
			SCOPED_TRACE(error.label);
			// Starts as kOther, so the check for kSentinel passes only if the row's find really
			// saw its presets unchanged.
			int held = kOther;
			EXPECT_EQ(row.find(message, error.name, error.index, &held), error.expected);
			EXPECT_EQ(held, kSentinel);
			// Has takes a plain index, so for the first-value cases it receives -2. The answer is
			// still false, as for other negative indexes.
			EXPECT_FALSE(row.has(message, error.name, error.index));
		}
		// Value 0 exists and has the right type, so B_BAD_VALUE can come only from the null
		// out-pointer.
		EXPECT_EQ(row.findIntoNull(message, "value"), B_BAD_VALUE);

		// A message with no fields at all has not allocated any storage;
		// lookups in it must still answer properly.
		BMessage empty('empt');
		int held = kOther;
		EXPECT_EQ(row.find(empty, "value", 0, &held), B_NAME_NOT_FOUND);
		EXPECT_EQ(held, kSentinel);
	}
}


// A name keeps the type of its first value. Both directions are tried for each row: the foreign
// type into the row's field, and the row's type into a field of the foreign type.
TEST(MessageFields, OneTypePerName)
{
	for (const TypedCase& row : AllTypedCases()) {
		SCOPED_TRACE(row.label);
		BMessage message('test');
		ASSERT_EQ(row.add(message, "value", 0), B_OK);
		EXPECT_EQ(AddOtherType(message, row, "value"), B_BAD_TYPE);
		ASSERT_EQ(AddOtherType(message, row, "other"), B_OK);
		EXPECT_EQ(row.add(message, "other", 0), B_BAD_TYPE);

		// The counts show that the refused adds left nothing behind. Each name still has its
		// single value, and neither type has changed.
		type_code type = 0;
		int32 count = 0;
		EXPECT_EQ(message.GetInfo("value", &type, &count), B_OK);
		EXPECT_EQ(type, row.type);
		EXPECT_EQ(count, 1);
		EXPECT_EQ(message.GetInfo("other", &type, &count), B_OK);
		EXPECT_NE(type, row.type);
		EXPECT_EQ(count, 1);
	}
}


// Both values start as sample 0, so after one replace the changed value and its neighbour can be
// told apart by what they hold.
TEST(MessageFields, ReplaceChangesOneValueAndNothingElse)
{
	for (const TypedCase& row : AllTypedCases()) {
		// Rows without a Replace call are skipped, since their empty std::function would throw.
		if (!row.replace)
			continue;
		SCOPED_TRACE(row.label);
		BMessage message('test');
		ASSERT_EQ(row.add(message, "value", 0), B_OK);
		ASSERT_EQ(row.add(message, "value", 0), B_OK);
		ASSERT_EQ(AddOtherType(message, row, "other"), B_OK);

		// This form takes no index and changes value 0. Index 0 must then hold sample 1 and index
		// 1 still sample 0, with the count staying at 2.
		EXPECT_EQ(row.replace(message, "value", 1), B_OK);
		int held = kOther;
		EXPECT_EQ(row.find(message, "value", 0, &held), B_OK);
		EXPECT_EQ(held, 1);
		EXPECT_EQ(row.find(message, "value", 1, &held), B_OK);
		EXPECT_EQ(held, 0);
		type_code type = 0;
		int32 count = 0;
		EXPECT_EQ(message.GetInfo("value", &type, &count), B_OK);
		EXPECT_EQ(count, 2);

		// Replace does not fall back to adding: a missing name is an error, and the name is still
		// missing afterwards.
		EXPECT_EQ(row.replace(message, "missing", 1), B_NAME_NOT_FOUND);
		EXPECT_FALSE(row.has(message, "missing", 0));
		EXPECT_EQ(row.replace(message, "other", 1), B_BAD_TYPE);
		EXPECT_EQ(row.replace(message, nullptr, 1), B_BAD_VALUE);
		// Only "value" and "other" remain, so none of the refused replaces created a field.
		EXPECT_EQ(message.CountNames(B_ANY_TYPE), 2);
		EXPECT_TRUE(test::IsWellFormed(message));
	}
}


TEST(MessageFields, NamesMustBeOneTo255Bytes)
{
	// The limit counts the name's bytes without the closing NUL: 255 is the longest name accepted
	// and 256 the shortest one that is too long.
	const std::string longest(255, 'n');
	const std::string tooLong(256, 'n');
	for (const TypedCase& row : AllTypedCases()) {
		SCOPED_TRACE(row.label);
		BMessage message('test');
		EXPECT_EQ(row.add(message, nullptr, 0), B_BAD_VALUE);
		EXPECT_EQ(row.add(message, "", 0), B_BAD_VALUE);
		EXPECT_EQ(row.add(message, tooLong.c_str(), 0), B_BAD_VALUE);
		// Checked before the valid add, so that a field left behind by one of the three refusals
		// would show here.
		EXPECT_TRUE(message.IsEmpty());
		EXPECT_EQ(row.add(message, longest.c_str(), 0), B_OK);
		EXPECT_TRUE(row.has(message, longest.c_str(), 0));
		EXPECT_TRUE(test::IsWellFormed(message));
	}
}


// Each fixed-size type and the bytes every one of its values has, written
// out; a message takes a value of exactly that size and no other, whichever
// way it comes in.
TEST(MessageFields, FixedSizeTypesTakeExactlyTheirSize)
{
	// The sizes are literals and not sizeof expressions, so a change in a type's size fails the
	// test instead of moving the expected number along with it.
	const struct {
		type_code type;
		ssize_t size;
	} fixed[] = {
		{B_BOOL_TYPE, 1},
		{B_CHAR_TYPE, 1},
		{B_COLOR_8_BIT_TYPE, 1},
		{B_INT8_TYPE, 1},
		{B_UINT8_TYPE, 1},
		{B_INT16_TYPE, 2},
		{B_UINT16_TYPE, 2},
		{B_FLOAT_TYPE, 4},
		{B_INT32_TYPE, 4},
		{B_UINT32_TYPE, 4},
		{B_RGB_COLOR_TYPE, 4},
		{B_DOUBLE_TYPE, 8},
		{B_INT64_TYPE, 8},
		{B_UINT64_TYPE, 8},
		{B_MESSENGER_TYPE, 8},
		{B_POINTER_TYPE, 8},
		{B_POINT_TYPE, 8},
		{B_SIZE_T_TYPE, 8},
		{B_SSIZE_T_TYPE, 8},
		{B_TIME_TYPE, 8},
		{B_RECT_TYPE, 16},
	};
	// The literal has 31 characters and a NUL, which fills all 32 bytes. The longest read from it
	// is 17 bytes, one more than a rectangle, so the oversized adds stay inside the array.
	const char bytes[32] = "abcdefghijklmnopqrstuvwxyz01234";
	// Seventeen bytes cover the widest type and one byte more. Zeros are used wherever the size is
	// right because a bool takes no byte but 0 or 1, and letters would be refused for their
	// content.
	const char zeros[17] = {};
	for (const auto& row : fixed) {
		SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << row.type);
		BMessage message('test');
		// For the one-byte types this passes a size of 0, so a fixed-size type must refuse an
		// empty value too.
		EXPECT_EQ(message.AddData("v", row.type, bytes, row.size - 1), B_BAD_VALUE);
		EXPECT_EQ(message.AddData("v", row.type, bytes, row.size + 1), B_BAD_VALUE);
		EXPECT_TRUE(message.IsEmpty());
		EXPECT_EQ(message.AddData("v", row.type, zeros, row.size), B_OK);
		// The field has to exist already, or the replace would fail for a missing name and say
		// nothing about the size.
		EXPECT_EQ(message.ReplaceData("v", row.type, 0, zeros, row.size + 1), B_BAD_VALUE);
		EXPECT_EQ(message.ReplaceData("v", row.type, 0, zeros, row.size), B_OK);

		// The reader holds a flattened value to the same size.
		for (ssize_t size : {row.size - 1, row.size, row.size + 1}) {
			// Writing the flattened bytes by hand makes it possible to build values that AddData
			// would refuse. For an eight-byte type the loop tries 7, 8 and 9 bytes, and only 8 may
			// be read.
			const test::Bytes flat = test::FlatBytes()
										 .Header('size', 1)
										 .Field(row.type, "v", 1)
										 .Value(zeros, static_cast<uint32>(size))
										 .Finish();
			BMessage read;
			// The same mistake has a different error on this path: B_BAD_DATA for bytes being
			// read, B_BAD_VALUE for an argument passed to AddData.
			EXPECT_EQ(test::UnflattenExact(&read, flat), size == row.size ? B_OK : B_BAD_DATA)
				<< size << " bytes";
		}
	}
}


TEST(MessageFields, AddDataChecksEachValueAgainstItsType)
{
	const char bytes[32] = "abcdefghijklmnopqrstuvwxyz01234";
	struct Case {
		const char* label;
		type_code type;
		const void* data;
		ssize_t size;
		status_t expected;
	};
	const uint8 two = 2;
	// For strings the size includes the closing NUL. "abc" with 3 leaves it out, "ab\0c" with 5
	// has one in the middle as well as at the end, and "" is valid with 1 byte but not with 0.
	// Null data is refused with a size of 4 yet accepted with 0, where there is nothing to read.
	const Case cases[] = {
		{"bool that is neither 0 nor 1", B_BOOL_TYPE, &two, 1, B_BAD_VALUE},
		{"string without its NUL", B_STRING_TYPE, "abc", 3, B_BAD_VALUE},
		{"string with a NUL inside", B_STRING_TYPE, "ab\0c", 5, B_BAD_VALUE},
		{"string of no bytes", B_STRING_TYPE, "", 0, B_BAD_VALUE},
		{"MIME string without its NUL", B_MIME_STRING_TYPE, "text/plain", 10, B_BAD_VALUE},
		{"message that is not flattened", B_MESSAGE_TYPE, bytes, 24, B_BAD_VALUE},
		{"the wildcard type", B_ANY_TYPE, bytes, 4, B_BAD_TYPE},
		{"NULL data", B_RAW_TYPE, nullptr, 4, B_BAD_VALUE},
		{"negative size", B_RAW_TYPE, bytes, -1, B_BAD_VALUE},
		{"empty string", B_STRING_TYPE, "", 1, B_OK},
		{"MIME string", B_MIME_STRING_TYPE, "text/plain", 11, B_OK},
		{"raw bytes", B_RAW_TYPE, bytes, 32, B_OK},
		{"no raw bytes", B_RAW_TYPE, bytes, 0, B_OK},
		{"no raw bytes at NULL", B_RAW_TYPE, nullptr, 0, B_OK},
		{"a type of the program's own", 'blob', bytes, 7, B_OK},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.label);
		BMessage message('test');
		EXPECT_EQ(message.AddData("v", c.type, c.data, c.size), c.expected);
		// A refused value must not leave an empty field behind under its name.
		EXPECT_EQ(message.IsEmpty(), c.expected != B_OK);
		if (c.expected != B_OK)
			continue;
		const void* found = nullptr;
		ssize_t size = -1;
		ASSERT_EQ(message.FindData("v", c.type, 0, &found, &size), B_OK);
		ASSERT_EQ(size, c.size);
		// One case passes null data with size 0, and memcmp may not be given a null pointer even
		// for zero bytes.
		if (c.size > 0) {
			EXPECT_EQ(std::memcmp(found, c.data, c.size), 0);
		}
		EXPECT_TRUE(test::IsWellFormed(message));
	}

	// Replacing is held to the same rules, and a refused value leaves the
	// one it was to replace as it was.
	BMessage message('chek');
	ASSERT_EQ(message.AddString("s", "ok"), B_OK);
	// Two bytes hold "no" without its NUL, so the value is refused and "ok" must still be found
	// below.
	EXPECT_EQ(message.ReplaceData("s", B_STRING_TYPE, "no", 2), B_BAD_VALUE);
	ASSERT_EQ(message.AddInt32("i", 1), B_OK);
	EXPECT_EQ(message.ReplaceData("i", B_INT32_TYPE, bytes, 2), B_BAD_VALUE);
	const char* s = nullptr;
	ASSERT_EQ(message.FindString("s", &s), B_OK);
	EXPECT_STREQ(s, "ok");
	int32 i = 0;
	ASSERT_EQ(message.FindInt32("i", &i), B_OK);
	EXPECT_EQ(i, 1);
}


// The typed calls the program relies on, value by value.
TEST(MessageFields, Int8KeepsItsExactBytesAndType)
{
	BMessage message('int8');
	// Both ends of the range and the values around zero, added in this order: index 0 holds -128
	// and index 4 holds 127.
	for (int v : {-128, -1, 0, 1, 127})
		ASSERT_EQ(message.AddInt8("v", static_cast<int8>(v)), B_OK);
	const void* data = nullptr;
	ssize_t size = 0;
	ASSERT_EQ(message.FindData("v", B_INT8_TYPE, 0, &data, &size), B_OK);
	EXPECT_EQ(size, 1);
	// Reading the stored byte directly shows that the value was kept as it is and not widened or
	// converted on the way in.
	EXPECT_EQ(*static_cast<const int8*>(data), -128);
	int8 value = 0;
	ASSERT_EQ(message.FindInt8("v", 4, &value), B_OK);
	EXPECT_EQ(value, 127);
	// No widening: an int8 is not an int32.
	int32 wide = 99;
	EXPECT_EQ(message.FindInt32("v", &wide), B_BAD_TYPE);
	EXPECT_EQ(wide, 99);
	type_code type = 0;
	ASSERT_EQ(message.GetInfo("v", &type), B_OK);
	// Compares with the literal code and not with the constant, so changing what B_INT8_TYPE
	// stands for fails here.
	EXPECT_EQ(type, static_cast<type_code>('BYTE'));
}


TEST(MessageFields, Int32AndRectAreStoredAsTheirOwnBytes)
{
	BMessage message('test');
	ASSERT_EQ(message.AddInt32("width", 8), B_OK);
	ASSERT_EQ(message.AddRect("frame", BRect(100, 100, 390, 230)), B_OK);

	const void* data = nullptr;
	ssize_t size = 0;
	ASSERT_EQ(message.FindData("width", B_INT32_TYPE, &data, &size), B_OK);
	EXPECT_EQ(size, 4);
	ASSERT_EQ(message.FindData("frame", B_RECT_TYPE, &data, &size), B_OK);
	// A fatal check, because the memcpy below reads 16 bytes from the found pointer.
	ASSERT_EQ(size, 16);
	float edges[4];
	std::memcpy(edges, data, sizeof(edges));
	EXPECT_EQ(edges[0], 100); // left, top, right, bottom
	EXPECT_EQ(edges[1], 100);
	EXPECT_EQ(edges[2], 390);
	EXPECT_EQ(edges[3], 230);

	// An invalid rectangle is a value like any other.
	ASSERT_EQ(message.AddRect("frame", BRect()), B_OK);
	// Preset to a valid rectangle, so the checks below pass only if the find overwrites it with
	// the invalid one at index 1.
	BRect rect(1, 2, 3, 4);
	ASSERT_EQ(message.FindRect("frame", 1, &rect), B_OK);
	EXPECT_FALSE(rect.IsValid());
	EXPECT_EQ(rect, BRect());

	BRect untouched(1, 2, 3, 4);
	// The name exists but holds an int32. The lookup fails on the type and must not write any edge
	// of the rectangle.
	EXPECT_EQ(message.FindRect("width", &untouched), B_BAD_TYPE);
	EXPECT_EQ(untouched, BRect(1, 2, 3, 4));
}


TEST(MessageFields, AddStringCopiesTheCharacters)
{
	BMessage message('text');
	// An array and not a pointer to a literal, so its first character can be changed after the
	// add.
	char buffer[] = "mutable";
	ASSERT_EQ(message.AddString("s", buffer), B_OK);
	buffer[0] = 'X';
	const char* found = nullptr;
	ASSERT_EQ(message.FindString("s", &found), B_OK);
	EXPECT_STREQ(found, "mutable");
	EXPECT_NE(found, buffer);

	const void* data = nullptr;
	ssize_t size = 0;
	ASSERT_EQ(message.FindData("s", B_STRING_TYPE, &data, &size), B_OK);
	// Seven characters and the NUL make 8 bytes, so the stored size counts the terminator.
	EXPECT_EQ(size, static_cast<ssize_t>(sizeof("mutable")));

	// A null string is refused both for a name that exists and for a new one, and the new name
	// must not appear as a result.
	EXPECT_EQ(message.AddString("s", nullptr), B_BAD_VALUE);
	EXPECT_EQ(message.AddString("null", nullptr), B_BAD_VALUE);
	EXPECT_FALSE(message.HasString("null"));
	EXPECT_EQ(message.AddString(nullptr, "no name"), B_BAD_VALUE);
}


TEST(MessageFields, SeveralValuesKeepTheirOrderThroughRemoval)
{
	// The field starts with the 100 values 0, 10, up to 990, so each value tells which position it
	// was added at.
	BMessage message('list');
	for (int32 i = 0; i < 100; i++)
		ASSERT_EQ(message.AddInt32("n", i * 10), B_OK);
	// Each removal moves the later values down by one. After this one, index i holds (i + 1) * 10,
	// so index 49 is 500. Removing that leaves 98 values, and index 97 is the last of them.
	ASSERT_EQ(message.RemoveData("n", 0), B_OK);
	ASSERT_EQ(message.RemoveData("n", 49), B_OK); // was 500
	ASSERT_EQ(message.RemoveData("n", 97), B_OK); // the last, 990

	std::vector<int32> expected;
	// Rebuilds the survivors: 10 to 980 without 500, which is 97 values, the 100 added less the 3
	// removed.
	for (int32 i = 1; i < 99; i++) {
		if (i != 50)
			expected.push_back(i * 10);
	}
	int32 count = 0;
	type_code type;
	ASSERT_EQ(message.GetInfo("n", &type, &count), B_OK);
	ASSERT_EQ(count, static_cast<int32>(expected.size()));
	for (int32 i = 0; i < count; i++) {
		int32 value = -1;
		ASSERT_EQ(message.FindInt32("n", i, &value), B_OK);
		EXPECT_EQ(value, expected[i]) << "index " << i;
	}

	// The count is the first index past the end, so nothing may be removed there.
	EXPECT_EQ(message.RemoveData("n", count), B_BAD_INDEX);
	EXPECT_EQ(message.RemoveData("n", -1), B_BAD_INDEX);
	EXPECT_EQ(message.RemoveData("missing"), B_NAME_NOT_FOUND);
	EXPECT_EQ(message.RemoveData(nullptr), B_BAD_VALUE);

	// Removing a name's last value removes the name: it can then take
	// another type.
	while (message.RemoveData("n", 0) == B_OK) {
	}
	// The loop above ends on the first error, which comes once the name itself is gone.
	EXPECT_FALSE(message.HasInt32("n"));
	EXPECT_TRUE(message.IsEmpty());
	EXPECT_EQ(message.AddString("n", "now a string"), B_OK);
}


// Values of differing sizes share one buffer per field; replacing one with a
// longer or shorter value must leave its neighbours whole, and every value
// stays aligned for the widest fixed-size type.
TEST(MessageFields, ReplacingRawValuesOfOtherSizesKeepsTheirNeighbours)
{
	auto filled = [](size_t size, char fill) { return std::vector<char>(size, fill); };
	// The sizes 3, 9, 1 and 17 are not multiples of 8, so keeping each value aligned takes
	// padding, and one value has no bytes at all.
	std::vector<std::vector<char>> expected = {filled(3, 'a'), filled(9, 'b'), filled(1, 'c'),
		filled(0, 'd'), filled(17, 'e')};
	BMessage message('raws');
	for (const auto& value : expected)
		ASSERT_EQ(message.AddData("raw", B_RAW_TYPE, value.data(), value.size()), B_OK);

	// Each step resizes one value: 1 grows from 9 to 30 and later shrinks to 2, 0 grows from 3 to
	// 8, the last drops from 17 to nothing, the empty one grows to 16, and 2 keeps its size of 1.
	const struct {
		int32 index;
		size_t size;
		char fill;
	} steps[] = {{1, 30, 'B'}, {0, 8, 'A'}, {1, 2, 'x'}, {4, 0, 'E'}, {3, 16, 'D'}, {2, 1, 'C'}};
	for (const auto& step : steps) {
		SCOPED_TRACE(testing::Message() << "replace " << step.index << " by " << step.size);
		// The model is updated first and its own bytes are passed to the replace. For the step of
		// size 0, data() may be null, which is valid for an empty value.
		expected[step.index] = filled(step.size, step.fill);
		ASSERT_EQ(message.ReplaceData("raw", B_RAW_TYPE, step.index, expected[step.index].data(),
					  step.size),
			B_OK);
		// All five values are compared after every step, so a replace that moves its neighbours
		// wrongly is caught at the step that did it.
		for (size_t i = 0; i < expected.size(); i++) {
			const void* data;
			ssize_t size;
			ASSERT_EQ(message.FindData("raw", B_RAW_TYPE, i, &data, &size), B_OK);
			ASSERT_EQ(static_cast<size_t>(size), expected[i].size()) << "value " << i;
			const char* bytes = static_cast<const char*>(data);
			EXPECT_EQ(std::vector<char>(bytes, bytes + size), expected[i]) << "value " << i;
			// Values are placed on 8-byte boundaries, the empty ones included, so a caller may
			// read a double or an int64 in place.
			EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 8, 0u) << "value " << i;
		}
	}
	// The five values have indexes 0 to 4, so 5 is just past the end.
	EXPECT_EQ(message.ReplaceData("raw", B_RAW_TYPE, 5, "x", 1), B_BAD_INDEX);
	EXPECT_EQ(message.ReplaceData("raw", B_RAW_TYPE, 0, nullptr, 1), B_BAD_VALUE);
	EXPECT_TRUE(test::IsWellFormed(message));
}


// A value taken from the message itself and added or replaced into the same
// field must survive the field's buffer growing or shifting under it.
TEST(MessageFields, ValuesCopiedFromTheSameFieldSurviveGrowth)
{
	// A text of 100 characters, long enough that adding it again and again makes the field's
	// storage grow.
	std::string text;
	for (int i = 0; i < 10; i++)
		text += "0123456789";
	BMessage message('self');
	ASSERT_EQ(message.AddString("text", "short"), B_OK);
	ASSERT_EQ(message.AddString("text", text.c_str()), B_OK);
	// Value i is found and appended again as value i + 1. The pointer leads into the message's own
	// storage, which may move during the add, so the bytes have to be kept or copied before the
	// old storage goes. The field starts with 2 values and ends with 52.
	for (int i = 1; i <= 50; i++) {
		const char* own = nullptr;
		ASSERT_EQ(message.FindString("text", i, &own), B_OK);
		ASSERT_EQ(message.AddString("text", own), B_OK);
	}
	// Growing value 0 shifts every later value, the source among them.
	const char* own = nullptr;
	ASSERT_EQ(message.FindString("text", 1, &own), B_OK);
	// Value 0 goes from 6 bytes to 101 while the source sits behind it in the same field. Copying
	// after the shift without adjusting the pointer would read the wrong bytes.
	ASSERT_EQ(message.ReplaceData("text", B_STRING_TYPE, 0, own, std::strlen(own) + 1), B_OK);
	int32 count = 0;
	type_code type;
	ASSERT_EQ(message.GetInfo("text", &type, &count), B_OK);
	ASSERT_EQ(count, 52);
	// Value 0 was "short" until the replace, so now all 52 values must equal the long text.
	for (int32 i = 0; i < count; i++) {
		ASSERT_EQ(message.FindString("text", i, &own), B_OK);
		EXPECT_EQ(text, own) << "value " << i;
	}

	// A value of the same room is replaced in place: by another value of the
	// field, and by itself.
	ASSERT_EQ(message.AddString("text", "first"), B_OK);
	// "first" is value 52 and "other" is value 53. Both take 6 bytes with the NUL, so neither
	// replace below has to move anything.
	ASSERT_EQ(message.AddString("text", "other"), B_OK);
	ASSERT_EQ(message.FindString("text", 52, &own), B_OK);
	ASSERT_EQ(message.ReplaceData("text", B_STRING_TYPE, 53, own, std::strlen(own) + 1), B_OK);
	// Looked up again because a pointer from before a change to the field should not be relied on
	// afterwards.
	ASSERT_EQ(message.FindString("text", 52, &own), B_OK);
	ASSERT_EQ(message.ReplaceData("text", B_STRING_TYPE, 52, own, std::strlen(own) + 1), B_OK);
	for (int32 i : {52, 53}) {
		ASSERT_EQ(message.FindString("text", i, &own), B_OK);
		EXPECT_STREQ(own, "first") << "value " << i;
	}
	// The value just before the two must be untouched by the replaces in place.
	ASSERT_EQ(message.FindString("text", 51, &own), B_OK);
	EXPECT_EQ(text, own);
}


TEST(MessageFields, GetInfoWalksNamesInInsertionOrder)
{
	BMessage message('info');
	ASSERT_EQ(message.AddInt32("width", 8), B_OK);
	ASSERT_EQ(message.AddString("name", "Zolvex Mk7"), B_OK);
	ASSERT_EQ(message.AddInt32("height", 15), B_OK);
	ASSERT_EQ(message.AddInt32("height", 16), B_OK);
	ASSERT_EQ(message.AddRect("frame", BRect(0, 0, 8, 15)), B_OK);
	// Removing "name" and adding it again puts it at the end. The order is then width, height,
	// frame, name, and "name" does not get its old second place back.
	ASSERT_EQ(message.RemoveName("name"), B_OK);
	ASSERT_EQ(message.AddString("name", "again"), B_OK);

	struct Expected {
		const char* name;
		type_code type;
		int32 count;
	};
	const Expected all[] = {{"width", B_INT32_TYPE, 1}, {"height", B_INT32_TYPE, 2},
		{"frame", B_RECT_TYPE, 1}, {"name", B_STRING_TYPE, 1}};
	ASSERT_EQ(message.CountNames(B_ANY_TYPE), 4);
	for (int32 i = 0; i < 4; i++) {
		const char* name = nullptr;
		type_code type = 0;
		int32 count = 0;
		ASSERT_EQ(message.GetInfo(B_ANY_TYPE, i, &name, &type, &count), B_OK);
		EXPECT_STREQ(name, all[i].name);
		EXPECT_EQ(type, all[i].type);
		EXPECT_EQ(count, all[i].count);
	}

	const char* name = nullptr;
	type_code type = 0;
	ASSERT_EQ(message.CountNames(B_INT32_TYPE), 2);
	// With a type given, the index counts only the names of that type: width is 0 and height is 1.
	ASSERT_EQ(message.GetInfo(B_INT32_TYPE, 1, &name, &type), B_OK);
	EXPECT_STREQ(name, "height");
	EXPECT_EQ(message.CountNames(B_FLOAT_TYPE), 0);

	// Errors leave the out-values as they were.
	const char* untouchedName = "untouched";
	type_code untouchedType = 'untc';
	int32 untouchedCount = -7;
	struct ErrorCase {
		type_code type;
		int32 index;
		status_t expected;
	};
	// There are two int32 names and four in all, so 2 and 4 are the first indexes past the end. A
	// type that no name has gives B_BAD_TYPE and not B_BAD_INDEX, even for index 0.
	const ErrorCase errors[] = {{B_INT32_TYPE, 2, B_BAD_INDEX}, {B_ANY_TYPE, 4, B_BAD_INDEX},
		{B_ANY_TYPE, -1, B_BAD_INDEX}, {B_FLOAT_TYPE, 0, B_BAD_TYPE}};
	for (const ErrorCase& error : errors) {
		// Preset again for each case, so that one case's writes cannot hide or cause a failure in
		// the next.
		name = untouchedName;
		type = untouchedType;
		int32 count = untouchedCount;
		EXPECT_EQ(message.GetInfo(error.type, error.index, &name, &type, &count), error.expected);
		EXPECT_EQ(name, untouchedName);
		EXPECT_EQ(type, untouchedType);
		EXPECT_EQ(count, untouchedCount);
	}
	// In this form the name and the type are both required, so leaving out either one is an error
	// even though index 0 exists.
	EXPECT_EQ(message.GetInfo(B_ANY_TYPE, 0, nullptr, &type), B_BAD_VALUE);
	EXPECT_EQ(message.GetInfo(B_ANY_TYPE, 0, &name, nullptr), B_BAD_VALUE);

	type = untouchedType;
	int32 count = untouchedCount;
	EXPECT_EQ(message.GetInfo("missing", &type, &count), B_NAME_NOT_FOUND);
	EXPECT_EQ(message.GetInfo(nullptr, &type, &count), B_BAD_VALUE);
	// The type is required here too, and the count must stay as it was although its pointer is
	// valid.
	EXPECT_EQ(message.GetInfo("width", nullptr, &count), B_BAD_VALUE);
	EXPECT_EQ(type, untouchedType);
	EXPECT_EQ(count, untouchedCount);
	EXPECT_EQ(message.GetInfo("width", &type), B_OK); // the count is optional
	EXPECT_EQ(type, B_INT32_TYPE);
}


TEST(MessageFields, RemoveNameAndMakeEmpty)
{
	BMessage message('rmnm');
	ASSERT_EQ(message.AddInt32("a", 1), B_OK);
	ASSERT_EQ(message.AddInt32("b", 2), B_OK);
	ASSERT_EQ(message.AddInt32("b", 3), B_OK);
	ASSERT_EQ(message.AddInt32("c", 4), B_OK);

	// "b" sits between the other two names, so the lookup of "c" below shows that the fields after
	// a removed one can still be found.
	EXPECT_EQ(message.RemoveName("b"), B_OK);
	EXPECT_FALSE(message.HasInt32("b"));
	EXPECT_EQ(message.RemoveName("b"), B_NAME_NOT_FOUND);
	EXPECT_EQ(message.RemoveName(nullptr), B_BAD_VALUE);
	EXPECT_EQ(message.CountNames(B_ANY_TYPE), 2);
	int32 value = 0;
	EXPECT_EQ(message.FindInt32("c", &value), B_OK);
	EXPECT_EQ(value, 4);

	EXPECT_FALSE(message.IsEmpty());
	EXPECT_EQ(message.MakeEmpty(), B_OK);
	EXPECT_TRUE(message.IsEmpty());
	EXPECT_EQ(message.CountNames(B_ANY_TYPE), 0);
	// MakeEmpty removes the fields and keeps the message's code.
	EXPECT_EQ(message.what, static_cast<uint32>('rmnm'));
	EXPECT_FALSE(message.HasInt32("a"));
	// An emptied message can be filled again, and the new value is found in place of the old one.
	EXPECT_EQ(message.AddInt32("a", 5), B_OK);
	EXPECT_EQ(message.FindInt32("a", &value), B_OK);
	EXPECT_EQ(value, 5);
}


TEST(MessageFields, CopiesAreIndependent)
{
	BMessage original('orig');
	ASSERT_EQ(original.AddInt32("n", 1), B_OK);
	ASSERT_EQ(original.AddString("s", "original"), B_OK);
	BMessage inner('innr');
	ASSERT_EQ(inner.AddInt8("depth", 1), B_OK);
	ASSERT_EQ(original.AddMessage("inner", &inner), B_OK);
	// The flattened bytes serve as a snapshot. Comparing with them later shows a change to the
	// code, a field or a nested message in one check.
	const test::Bytes before = test::Flatten(original);

	BMessage copy(original);
	EXPECT_EQ(test::Flatten(copy), before);
	// Changes the copy in four ways: a replace of the same size, one that needs more room, another
	// value and a removed field. Storage shared with the original would show in the comparison
	// that follows.
	ASSERT_EQ(copy.ReplaceInt32("n", 2), B_OK);
	ASSERT_EQ(copy.ReplaceString("s", "changed, and longer than before"), B_OK);
	ASSERT_EQ(copy.AddInt32("n", 3), B_OK);
	ASSERT_EQ(copy.RemoveName("inner"), B_OK);
	copy.what = 'copy';
	EXPECT_EQ(test::Flatten(original), before);

	BMessage assigned('asgn');
	// The target has a field of its own, which the assignment must drop instead of merging the two
	// messages.
	ASSERT_EQ(assigned.AddBool("stale", true), B_OK);
	assigned = original;
	EXPECT_FALSE(assigned.HasBool("stale"));
	EXPECT_EQ(test::Flatten(assigned), before);
	// Emptying the source after the assignment must not take the target's values with it.
	ASSERT_EQ(original.MakeEmpty(), B_OK);
	EXPECT_EQ(test::Flatten(assigned), before);

	const BMessage& self = assigned;
	// Assigning a message to itself must keep its contents, so the target may not be cleared
	// before the source has been read.
	assigned = self;
	EXPECT_EQ(test::Flatten(assigned), before);

	// Copying an empty message empties the target.
	assigned = BMessage('none');
	EXPECT_TRUE(assigned.IsEmpty());
	EXPECT_EQ(assigned.what, static_cast<uint32>('none'));
}


// Copying a message copies each field's storage, whatever its type.
TEST(MessageFields, CopiesOfEveryTypeAreIndependent)
{
	for (const TypedCase& row : AllTypedCases()) {
		SCOPED_TRACE(row.label);
		BMessage original('orig');
		ASSERT_EQ(row.add(original, "value", 0), B_OK);
		BMessage copy(original);
		// Both ways of copying are covered, the constructor and the assignment. The original is
		// then emptied before either copy is read, so a copy that still leaned on its storage
		// could not find the value.
		BMessage assigned;
		assigned = original;
		ASSERT_EQ(original.MakeEmpty(), B_OK);
		for (const BMessage* m : {&copy, &assigned}) {
			EXPECT_EQ(m->what, static_cast<uint32>('orig'));
			int held = kOther;
			EXPECT_EQ(row.find(*m, "value", 0, &held), B_OK);
			EXPECT_EQ(held, 0);
		}
		EXPECT_FALSE(row.has(original, "value", 0));
	}
}


TEST(MessageFields, FindMessageReplacesTheOutMessageWhole)
{
	BMessage inner('innr');
	ASSERT_EQ(inner.AddInt32("n", 1), B_OK);
	BMessage outer('outr');
	ASSERT_EQ(outer.AddMessage("inner", &inner), B_OK);
	// A nested message holds what the message held when it was added.
	ASSERT_EQ(inner.AddInt32("n", 2), B_OK);

	// Given another code and a field of its own, so that a find which merged into the message
	// instead of replacing it would leave traces.
	BMessage out('old ');
	ASSERT_EQ(out.AddString("leftover", "x"), B_OK);
	ASSERT_EQ(outer.FindMessage("inner", &out), B_OK);
	EXPECT_EQ(out.what, static_cast<uint32>('innr'));
	EXPECT_FALSE(out.HasString("leftover"));
	type_code type;
	int32 count = 0;
	EXPECT_EQ(out.GetInfo("n", &type, &count), B_OK);
	// The second "n" was added to inner after the nesting, so the stored message has only one.
	EXPECT_EQ(count, 1);

	// A message can take in one of its own nested messages.
	ASSERT_EQ(outer.FindMessage("inner", &outer), B_OK);
	// The source lay in storage belonging to the message being overwritten. It must be read out in
	// full before the old fields go, and afterwards outer is the former inner message.
	EXPECT_EQ(outer.what, static_cast<uint32>('innr'));
	EXPECT_TRUE(outer.HasInt32("n"));
	EXPECT_FALSE(outer.HasMessage("inner"));

	// And can be added to itself: the copy is taken first.
	ASSERT_EQ(outer.AddMessage("self", &outer), B_OK);
	// The nested copy shows outer as it was before the add: it has "n" but no "self", so there is
	// no endless nesting.
	BMessage found;
	ASSERT_EQ(outer.FindMessage("self", &found), B_OK);
	EXPECT_TRUE(found.HasInt32("n"));
	EXPECT_FALSE(found.HasMessage("self"));
	EXPECT_EQ(outer.AddMessage("null", nullptr), B_BAD_VALUE);
	EXPECT_EQ(outer.ReplaceMessage("self", nullptr), B_BAD_VALUE);
}


TEST(MessageFields, NestingStopsAtTheDepthUnflattenAccepts)
{
	// Build the deepest chain there may be: kMaxNesting messages below the
	// outermost.
	BMessage chain('lv16');
	// Runs kMaxNesting times, each time putting the chain so far inside a new message. The
	// innermost message therefore ends up kMaxNesting levels below the outermost, exactly at the
	// limit.
	for (int level = test::kMaxNesting - 1; level >= 0; level--) {
		BMessage outer('nest');
		ASSERT_EQ(outer.AddInt32("level", level), B_OK);
		ASSERT_EQ(outer.AddMessage("inner", &chain), B_OK) << "level " << level;
		chain = outer;
	}
	EXPECT_TRUE(test::IsWellFormed(chain));
	// The deepest chain that may be built must also be readable, so the limit for adding and the
	// limit for unflattening have to stay the same.
	BMessage copy;
	EXPECT_EQ(test::UnflattenExact(&copy, test::Flatten(chain)), B_OK);

	// One level more could never be read back, so it is refused at once.
	BMessage deeper('deep');
	EXPECT_EQ(deeper.AddMessage("inner", &chain), B_BAD_VALUE);
	EXPECT_TRUE(deeper.IsEmpty());
	// The replace needs an existing nested message. The shallow one goes in first, and it must
	// still be there after the deeper one is refused.
	BMessage shallow('shlw');
	ASSERT_EQ(deeper.AddMessage("inner", &shallow), B_OK);
	EXPECT_EQ(deeper.ReplaceMessage("inner", &chain), B_BAD_VALUE);
	BMessage found;
	ASSERT_EQ(deeper.FindMessage("inner", &found), B_OK);
	EXPECT_EQ(found.what, static_cast<uint32>('shlw'));
}


TEST(MessageFields, NewMessagesAreNotDelivered)
{
	BMessage message('new ');
	EXPECT_FALSE(message.WasDelivered());
	// A copy of an undelivered message is undelivered as well.
	EXPECT_FALSE(BMessage(message).WasDelivered());
}


TEST(MessageFields, PrintToStreamShowsEveryField)
{
	BMessage inner('innr');
	ASSERT_EQ(inner.AddString("label", "nested text"), B_OK);
	BMessage message('zolv');
	// Two values under one name, so the search for -3 below shows that printing goes past the
	// first value.
	ASSERT_EQ(message.AddInt32("icon_width", 8), B_OK);
	ASSERT_EQ(message.AddInt32("icon_width", -3), B_OK);
	ASSERT_EQ(message.AddRect("prefs_rect", BRect(100, 100, 390, 230)), B_OK);
	ASSERT_EQ(message.AddBool("active", true), B_OK);
	ASSERT_EQ(message.AddColor("idle", make_color(32, 64, 32, 255)), B_OK);
	ASSERT_EQ(message.AddMessage("inner", &inner), B_OK);
	// The explicit size of 3 leaves out the literal's closing NUL. The type is not a system one,
	// so the bytes are expected in hex.
	ASSERT_EQ(message.AddData("blob", 'blob', "\x01\x02\xff", 3), B_OK);
	// A code of three letters has fewer characters than the usual four and must still print as
	// text.
	BMessage code3('pwd');

	// Nothing between the start and the end of the capture can leave the test early, so standard
	// output is always given back.
	testing::internal::CaptureStdout();
	message.PrintToStream();
	code3.PrintToStream();
	std::string printed = testing::internal::GetCapturedStdout();
	// Looks only for pieces of text, so line breaks, indentation and the order of the fields are
	// free to change.
	for (const char* expected :
		{"'zolv'", "icon_width", "'LONG'", "-3", "BRect(100, 100, 390, 230)", "true",
			"rgb_color(32, 64, 32, 255)", "'innr'", "\"nested text\"", "01 02 ff", "'pwd'"}) {
		EXPECT_NE(printed.find(expected), std::string::npos) << expected << " in:\n" << printed;
	}
}


// Const calls may run on several threads at once, and copies made on each
// thread are their own (ThreadSanitizer watches this one).
TEST(MessageFields, ConstReadsAndCopiesFromSeveralThreads)
{
	// Filled completely before a thread starts. From then on the threads only read it, which is
	// the condition for using it without a lock.
	BMessage shared('shar');
	for (int32 i = 0; i < 64; i++)
		ASSERT_EQ(shared.AddInt32("n", i), B_OK);
	ASSERT_EQ(shared.AddString("s", "shared"), B_OK);
	const test::Bytes flat = test::Flatten(shared);

	std::vector<std::thread> threads;
	// One counter per thread. Different elements of a vector may be written at the same time
	// without a race, and the main thread reads them only after the joins.
	std::vector<int> failures(4, 0);
	for (int t = 0; t < 4; t++) {
		// The thread number is captured by value because the loop variable moves on while the
		// thread runs. The rest is captured by reference and stays alive until the joins below.
		threads.emplace_back([&, t] {
			for (int round = 0; round < 200; round++) {
				int32 value = -1;
				// With 200 rounds over 64 values, each thread reads every index at least three
				// times, and all of the threads go through the same indexes.
				if (shared.FindInt32("n", round % 64, &value) != B_OK || value != round % 64)
					failures[t]++;
				// Adding to the copy while other threads read the original would race, or change
				// the flattened bytes, if the two still shared storage.
				BMessage copy(shared);
				copy.AddInt32("n", -1);
				if (test::Flatten(shared) != flat)
					failures[t]++;
			}
		});
	}
	// The joins must come before the counters are read, and a std::thread destroyed while still
	// joinable would end the program.
	for (std::thread& thread : threads)
		thread.join();
	for (int t = 0; t < 4; t++)
		EXPECT_EQ(failures[t], 0) << "thread " << t;
}
