// Named, typed fields of BMessage: every typed family behaves the same way,
// a Find fills its out-value only on B_OK, and bad input never gets stored.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

namespace {

// One row of the table: how to add, find, replace and test for one type,
// two distinct values of it, and how to compare them.
#define SIMPLE_TRAITS(Name, Type, Code, A, B)                                                      \
	struct Name##Traits {                                                                          \
		using T = Type;                                                                            \
		static constexpr type_code kType = Code;                                                   \
		static constexpr bool kReplaceable = true;                                                 \
		static T First() { return A; }                                                             \
		static T Second() { return B; }                                                            \
		static T Sentinel() { return T(); }                                                        \
		static status_t Add(BMessage& m, const char* n, T v) { return m.Add##Name(n, v); }         \
		static status_t Find(const BMessage& m, const char* n, T* v)                               \
		{                                                                                          \
			return m.Find##Name(n, v);                                                             \
		}                                                                                          \
		static status_t FindAt(const BMessage& m, const char* n, int32 i, T* v)                    \
		{                                                                                          \
			return m.Find##Name(n, i, v);                                                          \
		}                                                                                          \
		static status_t Replace(BMessage& m, const char* n, T v) { return m.Replace##Name(n, v); } \
		static bool Has(const BMessage& m, const char* n, int32 i) { return m.Has##Name(n, i); }   \
		static bool Same(const T& a, const T& b) { return a == b; }                                \
	};

// The first value in a row must differ from a default-constructed T, which serves as the sentinel.
// Otherwise a Find that returned B_OK without writing would pass unnoticed. The integer rows
// include the lowest value of their type, where a wrong width or sign would show.
SIMPLE_TRAITS(Bool, bool, B_BOOL_TYPE, true, false)
SIMPLE_TRAITS(Int8, int8, B_INT8_TYPE, int8(-128), int8(127))
SIMPLE_TRAITS(Int16, int16, B_INT16_TYPE, int16(-32768), int16(12345))
SIMPLE_TRAITS(Int32, int32, B_INT32_TYPE, INT32_MIN, 0x7eadbeef)
SIMPLE_TRAITS(Int64, int64, B_INT64_TYPE, INT64_MIN, int64(0x123456789abcdef0))
SIMPLE_TRAITS(Float, float, B_FLOAT_TYPE, -0.5f, 3.25e10f)
SIMPLE_TRAITS(Double, double, B_DOUBLE_TYPE, -1e300, 2.5)
SIMPLE_TRAITS(Rect, BRect, B_RECT_TYPE, BRect(0, 0, 8, 15), BRect(-1.5f, 2, 100, 230))
SIMPLE_TRAITS(Point, BPoint, B_POINT_TYPE, BPoint(3, -4), BPoint(0.25f, 1e6f))
SIMPLE_TRAITS(Color, rgb_color, B_RGB_COLOR_TYPE, make_color(0x20, 0xc0, 0x20, 0),
              make_color(1, 2, 3, 255))
#undef SIMPLE_TRAITS

struct PointerTraits {
	using T = void*;
	static constexpr type_code kType = B_POINTER_TYPE;
	static constexpr bool kReplaceable = true;
	// These addresses are stored and compared but never dereferenced, so they need not point at
	// anything.
	static T First() { return reinterpret_cast<void*>(uintptr_t(0x1234)); }
	// An address near the top of the range uses the high bits too, so a pointer cut to a narrower
	// integer on a 64-bit platform would not compare equal.
	static T Second() { return reinterpret_cast<void*>(UINTPTR_MAX - 7); }
	// Not null, so a failing Find that cleared the variable would be told apart from one that left
	// it alone.
	static T Sentinel() { return reinterpret_cast<void*>(uintptr_t(0x5e)); }
	static status_t Add(BMessage& m, const char* n, T v) { return m.AddPointer(n, v); }
	static status_t Find(const BMessage& m, const char* n, T* v) { return m.FindPointer(n, v); }
	static status_t FindAt(const BMessage& m, const char* n, int32 i, T* v)
	{
		return m.FindPointer(n, i, v);
	}
	static status_t Replace(BMessage& m, const char* n, T v) { return m.ReplacePointer(n, v); }
	static bool Has(const BMessage& m, const char* n, int32 i) { return m.HasPointer(n, i); }
	static bool Same(T a, T b) { return a == b; }
};

struct StringTraits {
	using T = const char*;
	static constexpr type_code kType = B_STRING_TYPE;
	static constexpr bool kReplaceable = true;
	static T First() { return "Zolvex Mk7"; }
	static T Second() { return ""; }
	static T Sentinel() { return "untouched"; }
	static status_t Add(BMessage& m, const char* n, T v) { return m.AddString(n, v); }
	static status_t Find(const BMessage& m, const char* n, T* v) { return m.FindString(n, v); }
	static status_t FindAt(const BMessage& m, const char* n, int32 i, T* v)
	{
		return m.FindString(n, i, v);
	}
	static status_t Replace(BMessage& m, const char* n, T v) { return m.ReplaceString(n, v); }
	static bool Has(const BMessage& m, const char* n, int32 i) { return m.HasString(n, i); }
	// FindString hands back a pointer to the message's own characters, so the text must be
	// compared and not the address. The pointer test comes first and makes two nulls equal; a
	// single null is unequal and never reaches strcmp.
	static bool Same(T a, T b) { return a == b || (a != nullptr && b != nullptr && !strcmp(a, b)); }
};

struct MessageTraits {
	using T = BMessage;
	static constexpr type_code kType = B_MESSAGE_TYPE;
	static constexpr bool kReplaceable = true;
	static T First()
	{
		BMessage m('nest');
		m.AddInt32("inner", 7);
		m.AddString("label", "deep");
		return m;
	}
	static T Second() { return BMessage('emty'); }
	static T Sentinel()
	{
		BMessage m('sent');
		m.AddBool("sentinel", true);
		return m;
	}
	// AddMessage takes a pointer, while the tests pass values. Taking the address here gives this
	// type the same call shape as the others.
	static status_t Add(BMessage& m, const char* n, const T& v) { return m.AddMessage(n, &v); }
	static status_t Find(const BMessage& m, const char* n, T* v) { return m.FindMessage(n, v); }
	static status_t FindAt(const BMessage& m, const char* n, int32 i, T* v)
	{
		return m.FindMessage(n, i, v);
	}
	static status_t Replace(BMessage& m, const char* n, const T& v)
	{
		return m.ReplaceMessage(n, &v);
	}
	static bool Has(const BMessage& m, const char* n, int32 i) { return m.HasMessage(n, i); }
	static bool Same(const T& a, const T& b)
	{
		// This compares only what First(), Second() and Sentinel() can contain, and is no general
		// comparison of messages. A field added to one of those has to be checked here as well.
		if (a.what != b.what || a.CountNames(B_ANY_TYPE) != b.CountNames(B_ANY_TYPE))
			return false;
		// The lookups below may fail, and then these defaults stay. Two messages that both lack
		// "inner" compare 0 with 0 and two without "label" compare null with null, so a field
		// missing on both sides counts as equal.
		int32 ai = 0, bi = 0;
		const char* as = nullptr;
		const char* bs = nullptr;
		a.FindInt32("inner", &ai);
		b.FindInt32("inner", &bi);
		a.FindString("label", &as);
		b.FindString("label", &bs);
		return ai == bi && StringTraits::Same(as, bs) &&
		       a.HasBool("sentinel") == b.HasBool("sentinel");
	}
};

// Messengers are compared by what they address, so the table needs real
// targets: two handlers in a looper that lives as long as the test program.
BLooper&
MessengerHome()
{
	// The lambda runs on the first call only, and the looper is never deleted, so the handlers
	// that messengers address stay valid across tests. It is never run either, because only
	// addresses are compared and nothing is sent.
	static BLooper* sLooper = [] {
		BLooper* looper = new BLooper("messenger home");
		looper->AddHandler(new BHandler("first"));
		looper->AddHandler(new BHandler("second"));
		return looper;
	}();
	return *sLooper;
}

struct MessengerTraits {
	using T = BMessenger;
	static constexpr type_code kType = B_MESSENGER_TYPE;
	static constexpr bool kReplaceable = false; // the kit has no ReplaceMessenger
	// A looper is its own handler at index 0, so the two added in MessengerHome() are at 1 and 2.
	// First() and Sentinel() therefore address different handlers.
	static T First() { return BMessenger(MessengerHome().HandlerAt(1)); }
	// With no handler given, the messenger addresses the looper itself, which makes it unequal to
	// the two that name a handler.
	static T Second() { return BMessenger(nullptr, &MessengerHome()); }
	static T Sentinel() { return BMessenger(MessengerHome().HandlerAt(2)); }
	static status_t Add(BMessage& m, const char* n, const T& v) { return m.AddMessenger(n, v); }
	static status_t Find(const BMessage& m, const char* n, T* v) { return m.FindMessenger(n, v); }
	static status_t FindAt(const BMessage& m, const char* n, int32 i, T* v)
	{
		return m.FindMessenger(n, i, v);
	}
	// Needed only so that the Replace test compiles for this type. That test skips at run time,
	// and its remaining calls are still instantiated.
	static status_t Replace(BMessage&, const char*, const T&) { return B_UNSUPPORTED; }
	static bool Has(const BMessage& m, const char* n, int32 i) { return m.HasMessenger(n, i); }
	static bool Same(const T& a, const T& b) { return a == b; }
};

// The fixture holds no state; what differs between types comes from the Traits argument.
template <typename Traits> class TypedField : public ::testing::Test {
};

using AllTypes = ::testing::Types<BoolTraits, Int8Traits, Int16Traits, Int32Traits, Int64Traits,
                                  FloatTraits, DoubleTraits, StringTraits, RectTraits, PointTraits,
                                  ColorTraits, PointerTraits, MessageTraits, MessengerTraits>;
// Each TYPED_TEST below runs once for every entry in AllTypes. A new field type needs a traits
// struct with the same members and an entry in that list.
TYPED_TEST_SUITE(TypedField, AllTypes);

// A field of some other type, to ask for under the wrong type.
status_t
AddOtherType(BMessage& message, const char* name, type_code type)
{
	// Int32 fields get a string and all other types get an int32, so the stored type differs from
	// the one asked about in every case.
	if (type == B_INT32_TYPE)
		return message.AddString(name, "not an int32");
	return message.AddInt32(name, 1);
}

} // namespace


TYPED_TEST(TypedField, AddsSeveralValuesAndFindsEachByIndex)
{
	using Traits = TypeParam;
	BMessage message('test');
	ASSERT_EQ(Traits::Add(message, "values", Traits::First()), B_OK);
	ASSERT_EQ(Traits::Add(message, "values", Traits::Second()), B_OK);

	type_code type = 0;
	int32 count = 0;
	ASSERT_EQ(message.GetInfo("values", &type, &count), B_OK);
	EXPECT_EQ(type, Traits::kType);
	EXPECT_EQ(count, 2);
	EXPECT_TRUE(Traits::Has(message, "values", 0));
	EXPECT_TRUE(Traits::Has(message, "values", 1));
	// Two values occupy indexes 0 and 1, so 2 is the first index past the end.
	EXPECT_FALSE(Traits::Has(message, "values", 2));
	// HasData is asked with the exact type and with B_ANY_TYPE, which matches whatever type is
	// stored.
	EXPECT_TRUE(message.HasData("values", Traits::kType, 1));
	EXPECT_TRUE(message.HasData("values", B_ANY_TYPE, 1));

	typename Traits::T value = Traits::Sentinel();
	ASSERT_EQ(Traits::Find(message, "values", &value), B_OK);
	EXPECT_TRUE(Traits::Same(value, Traits::First()));
	// The same variable is read as second and then as first again. Since the values differ, each
	// call must really write, and a stale result from the call before would show.
	ASSERT_EQ(Traits::FindAt(message, "values", 1, &value), B_OK);
	EXPECT_TRUE(Traits::Same(value, Traits::Second()));
	ASSERT_EQ(Traits::FindAt(message, "values", 0, &value), B_OK);
	EXPECT_TRUE(Traits::Same(value, Traits::First()));
}


// Every failing Find leaves the caller's variable exactly as it was.
TYPED_TEST(TypedField, FailedFindsReportWhyAndLeaveTheOutValueAlone)
{
	using Traits = TypeParam;
	BMessage message('test');
	ASSERT_EQ(Traits::Add(message, "values", Traits::First()), B_OK);
	// This name exists but holds another type, which must be reported differently from a name that
	// is absent.
	ASSERT_EQ(AddOtherType(message, "other", Traits::kType), B_OK);

	struct Case {
		const char* name;
		int32 index;
		status_t expected;
	};
	// "values" holds one entry, so only index 0 is valid; 1, -1 and 1000000 all count as bad
	// indexes. The other rows separate an absent name, a name of another type and a null name,
	// each with its own error code.
	const Case cases[] = {
	    {"missing", 0, B_NAME_NOT_FOUND}, {"values", 1, B_BAD_INDEX}, {"values", -1, B_BAD_INDEX},
	    {"values", 1000000, B_BAD_INDEX}, {"other", 0, B_BAD_TYPE},   {nullptr, 0, B_BAD_VALUE},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << (c.name ? c.name : "(null)") << " [" << c.index << "]");
		// A fresh sentinel for each row keeps one wrong write from affecting the checks of the
		// next.
		typename Traits::T value = Traits::Sentinel();
		EXPECT_EQ(Traits::FindAt(message, c.name, c.index, &value), c.expected);
		EXPECT_TRUE(Traits::Same(value, Traits::Sentinel()));
		// The form without an index reads entry 0, so it can share the expected result only with
		// the rows that ask for index 0.
		if (c.index == 0) {
			EXPECT_EQ(Traits::Find(message, c.name, &value), c.expected);
			EXPECT_TRUE(Traits::Same(value, Traits::Sentinel()));
		}
		EXPECT_FALSE(Traits::Has(message, c.name, c.index));
	}
	// The value exists here, so the error can come only from the null out pointer.
	EXPECT_EQ(Traits::FindAt(message, "values", 0, nullptr), B_BAD_VALUE);
}


TYPED_TEST(TypedField, RefusesAnotherTypeUnderAnExistingName)
{
	using Traits = TypeParam;
	BMessage message('test');
	ASSERT_EQ(AddOtherType(message, "taken", Traits::kType), B_OK);
	// A name has a single type, fixed by its first value. The refused Add must leave both that
	// type and the count of 1 as they were.
	EXPECT_EQ(Traits::Add(message, "taken", Traits::First()), B_BAD_TYPE);
	int32 count = 0;
	type_code type = 0;
	ASSERT_EQ(message.GetInfo("taken", &type, &count), B_OK);
	EXPECT_NE(type, Traits::kType);
	EXPECT_EQ(count, 1);
}


TYPED_TEST(TypedField, ReplaceChangesOneValueOnly)
{
	using Traits = TypeParam;
	// An ordinary run-time condition, so the code after the skip has to compile for types without
	// a Replace too.
	if (!Traits::kReplaceable)
		GTEST_SKIP() << "no Replace for this type";
	BMessage message('test');
	ASSERT_EQ(Traits::Add(message, "values", Traits::First()), B_OK);
	// Both entries start out equal, so afterwards only the replaced position can hold the second
	// value.
	ASSERT_EQ(Traits::Add(message, "values", Traits::First()), B_OK);
	// Replace does not create a field: an absent name is an error and not an implicit Add.
	EXPECT_EQ(Traits::Replace(message, "missing", Traits::Second()), B_NAME_NOT_FOUND);
	// Without an index the first entry is replaced. The checks below expect the new value at 0,
	// the old one at 1 and still two entries.
	ASSERT_EQ(Traits::Replace(message, "values", Traits::Second()), B_OK);

	typename Traits::T value = Traits::Sentinel();
	ASSERT_EQ(Traits::FindAt(message, "values", 0, &value), B_OK);
	EXPECT_TRUE(Traits::Same(value, Traits::Second()));
	ASSERT_EQ(Traits::FindAt(message, "values", 1, &value), B_OK);
	EXPECT_TRUE(Traits::Same(value, Traits::First()));
	int32 count = 0;
	type_code type = 0;
	ASSERT_EQ(message.GetInfo("values", &type, &count), B_OK);
	EXPECT_EQ(count, 2);

	ASSERT_EQ(AddOtherType(message, "other", Traits::kType), B_OK);
	EXPECT_EQ(Traits::Replace(message, "other", Traits::Second()), B_BAD_TYPE);
}


// A copy owns its fields: changing either side leaves the other alone.
TYPED_TEST(TypedField, CopiesAreIndependent)
{
	using Traits = TypeParam;
	BMessage original('orig');
	ASSERT_EQ(Traits::Add(original, "values", Traits::First()), B_OK);
	// Copy construction and assignment are separate paths into a message, so both are checked.
	BMessage copy(original);
	BMessage assigned;
	assigned = original;
	// The source is emptied before either copy is read, so a copy that shared its storage would
	// lose the field here.
	original.MakeEmpty();

	for (BMessage* m : {&copy, &assigned}) {
		EXPECT_EQ(m->what, static_cast<uint32>('orig'));
		typename Traits::T value = Traits::Sentinel();
		ASSERT_EQ(Traits::Find(*m, "values", &value), B_OK);
		EXPECT_TRUE(Traits::Same(value, Traits::First()));
	}
	EXPECT_FALSE(Traits::Has(original, "values", 0));
}


// The typed calls the program relies on, value by value.
TEST(MessageFields, Int8KeepsItsExactBytesAndType)
{
	BMessage message('int8');
	for (int v : {-128, -1, 0, 1, 127})
		ASSERT_EQ(message.AddInt8("v", static_cast<int8>(v)), B_OK);
	const void* data = nullptr;
	ssize_t size = 0;
	ASSERT_EQ(message.FindData("v", B_INT8_TYPE, 0, &data, &size), B_OK);
	// Each int8 takes one byte in the field, with no padding counted in its reported size.
	EXPECT_EQ(size, 1);
	EXPECT_EQ(*static_cast<const int8*>(data), -128);
	int8 value = 0;
	// Indexes follow the order of adding, so index 4 is the fifth value, 127.
	ASSERT_EQ(message.FindInt8("v", 4, &value), B_OK);
	EXPECT_EQ(value, 127);
	// No widening: an int8 is not an int32.
	int32 wide = 99;
	EXPECT_EQ(message.FindInt32("v", &wide), B_BAD_TYPE);
	EXPECT_EQ(wide, 99);
	type_code type = 0;
	ASSERT_EQ(message.GetInfo("v", &type), B_OK);
	// The literal is written out in place of B_INT8_TYPE, so a change to the constant's value
	// would fail here.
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
	// Four floats of 4 bytes make 16. This must stop the test on failure, because the memcpy below
	// reads that many bytes.
	ASSERT_EQ(size, 16);
	float edges[4];
	std::memcpy(edges, data, sizeof(edges));
	EXPECT_EQ(edges[0], 100); // left, top, right, bottom
	EXPECT_EQ(edges[1], 100);
	EXPECT_EQ(edges[2], 390);
	EXPECT_EQ(edges[3], 230);

	// An invalid rectangle is a value like any other.
	ASSERT_EQ(message.AddRect("frame", BRect()), B_OK);
	// Starts as a valid rectangle, so a lookup that succeeded without writing would fail the
	// IsValid() check.
	BRect rect(1, 2, 3, 4);
	ASSERT_EQ(message.FindRect("frame", 1, &rect), B_OK);
	EXPECT_FALSE(rect.IsValid());
	EXPECT_EQ(rect, BRect());

	BRect untouched(1, 2, 3, 4);
	EXPECT_EQ(message.FindRect("width", &untouched), B_BAD_TYPE);
	EXPECT_EQ(untouched, BRect(1, 2, 3, 4));
}


TEST(MessageFields, AddStringCopiesTheCharacters)
{
	BMessage message('text');
	char buffer[] = "mutable";
	ASSERT_EQ(message.AddString("s", buffer), B_OK);
	// Changing the caller's buffer after the Add shows whether the message kept the characters or
	// only the pointer.
	buffer[0] = 'X';
	const char* found = nullptr;
	ASSERT_EQ(message.FindString("s", &found), B_OK);
	EXPECT_STREQ(found, "mutable");
	EXPECT_NE(found, buffer);

	const void* data = nullptr;
	ssize_t size = 0;
	ASSERT_EQ(message.FindData("s", B_STRING_TYPE, &data, &size), B_OK);
	// The terminator is part of the stored value: seven letters and the NUL make 8 bytes.
	EXPECT_EQ(size, static_cast<ssize_t>(sizeof("mutable")));

	// A null string is refused both for a name that exists and for a new one. For the new name no
	// field may be left behind, which HasString then checks.
	EXPECT_EQ(message.AddString("s", nullptr), B_BAD_VALUE);
	EXPECT_EQ(message.AddString("null", nullptr), B_BAD_VALUE);
	EXPECT_FALSE(message.HasString("null"));
	EXPECT_EQ(message.AddString(nullptr, "no name"), B_BAD_VALUE);
}


// A value taken from the message itself and added again must survive the
// field's buffer growing underneath it (AddressSanitizer checks the reads).
TEST(MessageFields, ReaddingItsOwnValueIsSafe)
{
	BMessage message('self');
	ASSERT_EQ(message.AddString("s", "the first value, long enough to live on the heap"), B_OK);
	// The first value and 64 additions make 65 entries, so the last index is 64. That many
	// additions give the buffer repeated occasions to grow.
	for (int i = 0; i < 64; i++) {
		const char* first = nullptr;
		// The pointer is fetched again in each round, because an Add may move the storage that an
		// earlier pointer referred to.
		ASSERT_EQ(message.FindString("s", 0, &first), B_OK);
		ASSERT_EQ(message.AddString("s", first), B_OK);
	}
	const char* last = nullptr;
	ASSERT_EQ(message.FindString("s", 64, &last), B_OK);
	EXPECT_STREQ(last, "the first value, long enough to live on the heap");

	const char* first = nullptr;
	ASSERT_EQ(message.FindString("s", 0, &first), B_OK);
	// Replacing from the message's own storage meets the same overlap as adding. The length
	// includes the NUL, since string data without its terminator is refused.
	ASSERT_EQ(message.ReplaceData("s", B_STRING_TYPE, 10, first, std::strlen(first) + 1), B_OK);
	ASSERT_EQ(message.FindString("s", 10, &last), B_OK);
	EXPECT_STREQ(last, "the first value, long enough to live on the heap");
}


TEST(MessageFields, ValuesOfVariableSizeKeepTheirNeighbours)
{
	BMessage message('raw ');
	const type_code kCustom = 'zRaw';
	// The last value is built with an explicit length because it contains a zero byte; without the
	// length the string would end after its first byte.
	const std::string values[] = {"abc", "", std::string(100, 'x'), std::string("\x01\x00\x02", 3)};
	// The false argument says that the values are not of one fixed size, so entries of different
	// lengths can share the name.
	for (const std::string& v : values)
		ASSERT_EQ(message.AddData("raw", kCustom, v.data(), v.size(), false), B_OK);
	// Entry 1 grows to 19 bytes and entry 2 then shrinks from 100 bytes to 1. Both change where
	// later data lies, so entries 0 and 3, which are not replaced, show whether their neighbours
	// were moved correctly.
	ASSERT_EQ(message.ReplaceData("raw", kCustom, 1, "grown to more bytes", 19), B_OK);
	ASSERT_EQ(message.ReplaceData("raw", kCustom, 2, "s", 1), B_OK);
	const std::string expected[] = {"abc", "grown to more bytes", "s",
	                                std::string("\x01\x00\x02", 3)};
	for (int32 i = 0; i < 4; i++) {
		const void* data = nullptr;
		ssize_t size = -1;
		ASSERT_EQ(message.FindData("raw", kCustom, i, &data, &size), B_OK);
		// Raw data carries no terminator, so the reported size is the only thing that tells where
		// the value ends.
		EXPECT_EQ(std::string(static_cast<const char*>(data), size), expected[i]) << i;
	}
	// Every value starts where any fixed-size type may be read in place.
	for (int32 i = 0; i < 4; i++) {
		const void* data = nullptr;
		ssize_t size = 0;
		ASSERT_EQ(message.FindData("raw", B_ANY_TYPE, i, &data, &size), B_OK);
		// The stored sizes are now 3, 19, 1 and 3 bytes. Packed end to end they would start at
		// offsets 0, 3, 22 and 23, so the message has to pad between values to keep each start
		// aligned for an int64.
		EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % alignof(int64), 0u) << i;
	}
}


TEST(MessageFields, NamesAreListedCountedAndRemoved)
{
	BMessage message('list');
	ASSERT_EQ(message.AddInt32("a", 1), B_OK);
	ASSERT_EQ(message.AddString("b", "two"), B_OK);
	ASSERT_EQ(message.AddInt32("c", 3), B_OK);
	ASSERT_EQ(message.AddInt32("c", 4), B_OK);
	ASSERT_EQ(message.AddInt32("c", 5), B_OK);
	EXPECT_EQ(message.CountNames(B_ANY_TYPE), 3);
	// This counts names and not values: "a" and "c" are the two int32 names, although "c" holds
	// three values.
	EXPECT_EQ(message.CountNames(B_INT32_TYPE), 2);
	EXPECT_EQ(message.CountNames(B_RECT_TYPE), 0);

	const char* name = nullptr;
	type_code type = 0;
	int32 count = 0;
	// The index counts only names of the requested type. Among int32 names index 1 is "c", while
	// with B_ANY_TYPE the same index gives "b".
	ASSERT_EQ(message.GetInfo(B_INT32_TYPE, 1, &name, &type, &count), B_OK);
	EXPECT_STREQ(name, "c");
	EXPECT_EQ(type, B_INT32_TYPE);
	EXPECT_EQ(count, 3);
	ASSERT_EQ(message.GetInfo(B_ANY_TYPE, 1, &name, &type), B_OK);
	EXPECT_STREQ(name, "b");
	// The two errors differ: int32 names exist but there is no third one, while no rect name
	// exists at all.
	EXPECT_EQ(message.GetInfo(B_INT32_TYPE, 2, &name, &type), B_BAD_INDEX);
	EXPECT_EQ(message.GetInfo(B_RECT_TYPE, 0, &name, &type), B_BAD_TYPE);
	EXPECT_EQ(message.GetInfo("nothing", &type), B_NAME_NOT_FOUND);

	// Removing the middle value keeps the order of the others.
	ASSERT_EQ(message.RemoveData("c", 1), B_OK);
	int32 value = 0;
	// "c" held 3, 4, 5. With the 4 removed, 5 moves down to index 1 and index 2 is past the end.
	ASSERT_EQ(message.FindInt32("c", 1, &value), B_OK);
	EXPECT_EQ(value, 5);
	EXPECT_EQ(message.RemoveData("c", 2), B_BAD_INDEX);
	// Removing a name's last value removes the name.
	ASSERT_EQ(message.RemoveData("a", 0), B_OK);
	EXPECT_EQ(message.GetInfo("a", &type), B_NAME_NOT_FOUND);
	ASSERT_EQ(message.RemoveName("b"), B_OK);
	EXPECT_EQ(message.RemoveName("b"), B_NAME_NOT_FOUND);
	// "a" and "b" are gone and "c" still has two values, so one name remains.
	EXPECT_EQ(message.CountNames(B_ANY_TYPE), 1);
	EXPECT_FALSE(message.IsEmpty());

	ASSERT_EQ(message.MakeEmpty(), B_OK);
	EXPECT_TRUE(message.IsEmpty());
	EXPECT_EQ(message.CountNames(B_ANY_TYPE), 0);
	// MakeEmpty() drops the fields but keeps the message's code.
	EXPECT_EQ(message.what, static_cast<uint32>('list'));
	EXPECT_TRUE(BMessage().IsEmpty());
}


// What a message holds is always well-formed for its type, so every refused
// value leaves the message as it was.
TEST(MessageFields, RefusesValuesThatAreNotWellFormed)
{
	// A bool is one byte that must be 0 or 1, so the size fits here and the value does not.
	const uint8 two = 2;
	const char noNul[] = {'a', 'b'};
	const char innerNul[] = {'a', 0, 'b', 0};
	const char garbage[] = "this is not a flattened message";
	const int32 word = 5;
	// This pair marks the boundary for names: 255 bytes are accepted and 256 are refused.
	const std::string longest(255, 'n');
	const std::string tooLong(256, 'n');
	struct Case {
		const char* what;
		const char* name;
		type_code type;
		const void* data;
		ssize_t size;
		status_t expected;
	};
	// Each refused row breaks one rule about the type, size, content or name. The final row is the
	// counterpart that must succeed, which shows that the same four bytes of int32 data are
	// acceptable under the longest name.
	const Case cases[] = {
	    {"any type", "v", B_ANY_TYPE, &word, 4, B_BAD_TYPE},
	    {"int32 of 3 bytes", "v", B_INT32_TYPE, &word, 3, B_BAD_VALUE},
	    {"int32 of 8 bytes", "v", B_INT32_TYPE, &word, 8, B_BAD_VALUE},
	    {"rect of 4 bytes", "v", B_RECT_TYPE, &word, 4, B_BAD_VALUE},
	    {"bool of 2", "v", B_BOOL_TYPE, &two, 1, B_BAD_VALUE},
	    {"string without NUL", "v", B_STRING_TYPE, noNul, 2, B_BAD_VALUE},
	    {"string with a NUL inside", "v", B_STRING_TYPE, innerNul, 4, B_BAD_VALUE},
	    {"empty string bytes", "v", B_STRING_TYPE, noNul, 0, B_BAD_VALUE},
	    {"message of garbage", "v", B_MESSAGE_TYPE, garbage, sizeof(garbage), B_BAD_VALUE},
	    {"negative size", "v", 'zRaw', &word, -1, B_BAD_VALUE},
	    {"no data", "v", 'zRaw', nullptr, 4, B_BAD_VALUE},
	    {"no name", nullptr, B_INT32_TYPE, &word, 4, B_BAD_VALUE},
	    {"empty name", "", B_INT32_TYPE, &word, 4, B_BAD_VALUE},
	    {"name of 256 bytes", tooLong.c_str(), B_INT32_TYPE, &word, 4, B_BAD_VALUE},
	    {"name of 255 bytes", longest.c_str(), B_INT32_TYPE, &word, 4, B_OK},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		// A new message for each row means that emptiness alone tells whether the value was
		// stored.
		BMessage message('chek');
		EXPECT_EQ(message.AddData(c.name, c.type, c.data, c.size), c.expected);
		EXPECT_EQ(message.IsEmpty(), c.expected != B_OK);
	}

	// Replacing is held to the same rules.
	BMessage message('chek');
	ASSERT_EQ(message.AddString("s", "ok"), B_OK);
	EXPECT_EQ(message.ReplaceData("s", B_STRING_TYPE, noNul, 2), B_BAD_VALUE);
	ASSERT_EQ(message.AddInt32("i", 1), B_OK);
	// Only 2 of the int32's 4 bytes are offered, and a replacement must match the type's full size
	// just as an added value must.
	EXPECT_EQ(message.ReplaceData("i", B_INT32_TYPE, &word, 2), B_BAD_VALUE);
	const char* s = nullptr;
	ASSERT_EQ(message.FindString("s", &s), B_OK);
	// The refused replacement must leave the old text in place.
	EXPECT_STREQ(s, "ok");
}


// Nesting has a limit, so that every message that can be built can also be
// flattened and read back; the limit shows as a refused AddMessage.
TEST(MessageFields, NestingStopsAtALimitThatStillReadsBack)
{
	BMessage chain('lvl0');
	// Counts the successful wraps around the innermost message, which is not itself counted.
	int depth = 0;
	// The bound ends the loop even if nothing is ever refused, and the check after it then fails
	// in place of running on without end.
	for (; depth < 1000; depth++) {
		BMessage outer('lvlN');
		outer.AddInt32("depth", depth + 1);
		if (outer.AddMessage("inner", &chain) != B_OK)
			break;
		// The copy happens only after a successful AddMessage. If the wrap is refused at depth 5,
		// chain still holds the last accepted message, with exactly five levels of "inner".
		chain = outer;
	}
	EXPECT_GT(depth, 4) << "the program nests messages a few levels deep";
	EXPECT_LT(depth, 1000) << "nesting must be limited";

	// Flatten() writes into a buffer that the caller provides, so it is sized from FlattenedSize()
	// first.
	std::vector<char> flat(chain.FlattenedSize());
	ASSERT_EQ(chain.Flatten(flat.data(), flat.size()), B_OK);
	BMessage back;
	ASSERT_EQ(back.Unflatten(flat.data(), flat.size()), B_OK);
	int levels = 0;
	BMessage current = back;
	BMessage inner;
	// The walk ends at the innermost message, which has no "inner" field, so the lookup fails
	// there.
	while (current.FindMessage("inner", &inner) == B_OK) {
		// A full copy is needed, because the next lookup overwrites inner while reading from
		// current.
		current = inner;
		levels++;
	}
	// Reading back must find as many levels as were wrapped, so a message at the limit loses none
	// on the way.
	EXPECT_EQ(levels, depth);
}
