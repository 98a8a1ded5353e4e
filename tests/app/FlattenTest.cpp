// The flattened form: every type round-trips, and Unflatten treats its input
// as hostile. Run under AddressSanitizer, the mutation tests also prove that
// no byte outside the buffer is ever read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <Looper.h>
#include <Message.h>
#include <Messenger.h>
#include <TestWatchdog.h>

namespace {

std::vector<char>
Flatten(const BMessage& message)
{
	std::vector<char> flat(message.FlattenedSize());
	EXPECT_EQ(message.Flatten(flat.data(), flat.size()), B_OK);
	return flat;
}


// Unflattens from a heap block of exactly `size` bytes, so that a read past
// the end is caught by AddressSanitizer rather than landing in a larger
// buffer.
status_t
UnflattenExactly(BMessage* message, const char* bytes, size_t size)
{
	std::unique_ptr<char[]> exact(new char[size == 0 ? 1 : size]);
	if (size > 0)
		std::memcpy(exact.get(), bytes, size);
	return message->Unflatten(exact.get(), size);
}


// Two messages are the same when they hold the same names, in the same
// order, with the same types and the same bytes; nested messages are compared
// the same way, field by field.
void
ExpectSame(const BMessage& a, const BMessage& b)
{
	ASSERT_EQ(a.what, b.what);
	ASSERT_EQ(a.CountNames(B_ANY_TYPE), b.CountNames(B_ANY_TYPE));
	for (int32 i = 0; i < a.CountNames(B_ANY_TYPE); i++) {
		const char* name = nullptr;
		const char* otherName = nullptr;
		type_code type = 0;
		type_code otherType = 0;
		int32 count = 0;
		int32 otherCount = 0;
		ASSERT_EQ(a.GetInfo(B_ANY_TYPE, i, &name, &type, &count), B_OK);
		ASSERT_EQ(b.GetInfo(B_ANY_TYPE, i, &otherName, &otherType, &otherCount), B_OK);
		ASSERT_STREQ(name, otherName);
		ASSERT_EQ(type, otherType) << name;
		ASSERT_EQ(count, otherCount) << name;
		for (int32 j = 0; j < count; j++) {
			SCOPED_TRACE(testing::Message() << name << "[" << j << "]");
			if (type == B_MESSAGE_TYPE) {
				BMessage nested;
				BMessage otherNested;
				ASSERT_EQ(a.FindMessage(name, j, &nested), B_OK);
				ASSERT_EQ(b.FindMessage(name, j, &otherNested), B_OK);
				ExpectSame(nested, otherNested);
				continue;
			}
			const void* data = nullptr;
			const void* otherData = nullptr;
			ssize_t size = 0;
			ssize_t otherSize = 0;
			ASSERT_EQ(a.FindData(name, type, j, &data, &size), B_OK);
			ASSERT_EQ(b.FindData(name, type, j, &otherData, &otherSize), B_OK);
			ASSERT_EQ(size, otherSize);
			EXPECT_EQ(std::memcmp(data, otherData, size), 0);
		}
	}
}


// A message read from untrusted bytes must be usable like any other: every
// value reads back with a size fitting its type, strings end in their only
// NUL, nested messages open, and the whole flattens to the same bytes again.
void
ExpectWellFormed(const BMessage& message, const std::vector<char>& source)
{
	for (int32 i = 0; i < message.CountNames(B_ANY_TYPE); i++) {
		const char* name = nullptr;
		type_code type = 0;
		int32 count = 0;
		ASSERT_EQ(message.GetInfo(B_ANY_TYPE, i, &name, &type, &count), B_OK);
		ASSERT_NE(name, nullptr);
		ASSERT_GT(std::strlen(name), 0u);
		ASSERT_GT(count, 0);
		for (int32 j = 0; j < count; j++) {
			const void* data = nullptr;
			ssize_t size = -1;
			ASSERT_EQ(message.FindData(name, type, j, &data, &size), B_OK);
			ASSERT_GE(size, 0);
			const char* bytes = static_cast<const char*>(data);
			switch (type) {
				case B_STRING_TYPE: {
					ASSERT_GT(size, 0);
					EXPECT_EQ(std::strlen(bytes), static_cast<size_t>(size - 1));
					const char* string = nullptr;
					EXPECT_EQ(message.FindString(name, j, &string), B_OK);
					break;
				}
				case B_BOOL_TYPE:
					ASSERT_EQ(size, 1);
					EXPECT_LE(static_cast<uint8>(bytes[0]), 1);
					break;
				case B_INT32_TYPE:
					EXPECT_EQ(size, 4);
					break;
				case B_RECT_TYPE:
					EXPECT_EQ(size, 16);
					break;
				case B_MESSAGE_TYPE: {
					BMessage nested;
					EXPECT_EQ(message.FindMessage(name, j, &nested), B_OK);
					break;
				}
				default:
					break;
			}
		}
	}
	std::vector<char> again = Flatten(message);
	EXPECT_EQ(again, source) << "a message that was accepted flattens back to its bytes";
}


// One value of every type the kits define, several values under one name,
// empty values, and messages nested two deep.
BMessage
EveryType()
{
	static BLooper* sLooper = new BLooper("flatten target");
	BMessage message('evry');
	message.AddBool("bool", true);
	message.AddBool("bool", false);
	message.AddInt8("int8", -7);
	message.AddInt16("int16", -30000);
	message.AddInt32("int32", 0x01020304);
	message.AddInt32("int32", -1);
	message.AddInt64("int64", INT64_MIN + 3);
	message.AddFloat("float", 1.5f);
	message.AddDouble("double", -2.25e-300);
	message.AddString("string", "Zolvex Mk7");
	message.AddString("string", "");
	message.AddRect("rect", BRect(0, 0, 8, 15));
	message.AddPoint("point", BPoint(-3.5f, 4));
	message.AddColor("color", make_color(0x20, 0x40, 0x20, 0));
	message.AddPointer("pointer", &message);
	message.AddMessenger("messenger", BMessenger(sLooper));

	const uint8 u8 = 0xfe;
	const uint16 u16 = 0xfedc;
	const uint32 u32 = 0xfedcba98;
	const uint64 u64 = 0xfedcba9876543210ull;
	const int64 time = 250000;
	const uint8 color8 = 17;
	const char c = 'z';
	message.AddData("uint8", B_UINT8_TYPE, &u8, sizeof(u8));
	message.AddData("uint16", B_UINT16_TYPE, &u16, sizeof(u16));
	message.AddData("uint32", B_UINT32_TYPE, &u32, sizeof(u32));
	message.AddData("uint64", B_UINT64_TYPE, &u64, sizeof(u64));
	message.AddData("size", B_SIZE_T_TYPE, &u64, sizeof(u64));
	message.AddData("ssize", B_SSIZE_T_TYPE, &time, sizeof(time));
	message.AddData("time", B_TIME_TYPE, &time, sizeof(time));
	message.AddData("color8", B_COLOR_8_BIT_TYPE, &color8, sizeof(color8));
	message.AddData("char", B_CHAR_TYPE, &c, sizeof(c));
	message.AddData("mime", B_MIME_STRING_TYPE, "application/x-vnd.ZolvexMk7",
	                sizeof("application/x-vnd.ZolvexMk7"));
	message.AddData("raw", B_RAW_TYPE, "\x00\x01\x02\xff", 4, false);
	message.AddData("raw", B_RAW_TYPE, "", 0, false);
	message.AddData("ref", B_REF_TYPE, "/tmp\0ZView", 11, false);
	message.AddData("custom", 'zCst', "abc", 3, false);

	BMessage inner('innr');
	inner.AddString("label", "inner");
	BMessage innermost('most');
	innermost.AddInt32("level", 2);
	inner.AddMessage("deeper", &innermost);
	message.AddMessage("message", &inner);
	message.AddMessage("message", &innermost);
	BMessage empty('none');
	message.AddMessage("empty", &empty);
	return message;
}


BMessage
Small()
{
	BMessage message('pwd');
	message.AddRect("frame", BRect(100, 100, 390, 230));
	message.AddString("name", "Zolvex Mk7");
	return message;
}


// Little-endian writer for building hostile buffers by hand.
class Bytes {
public:
	Bytes& U8(uint8 v)
	{
		fData.push_back(static_cast<char>(v));
		return *this;
	}
	Bytes& U16(uint16 v) { return U8(v & 0xff).U8(v >> 8); }
	Bytes& U32(uint32 v) { return U16(v & 0xffff).U16(v >> 16); }
	Bytes& Raw(const void* data, size_t size)
	{
		fData.insert(fData.end(), static_cast<const char*>(data),
		             static_cast<const char*>(data) + size);
		return *this;
	}
	Bytes& Str(const char* s) { return Raw(s, std::strlen(s)); }

	// A header for the bytes that follow it; the length is filled in by
	// Done() unless given.
	Bytes& Header(uint32 what, uint32 fieldCount, uint16 version = 1, uint16 reserved = 0)
	{
		Str("ZMSG").U16(version).U16(reserved);
		fLengthAt = fData.size();
		return U32(0).U32(what).U32(fieldCount);
	}
	Bytes& Field(type_code type, const char* name, uint32 count)
	{
		return U32(type).U16(static_cast<uint16>(std::strlen(name))).Str(name).U32(count);
	}
	Bytes& Value(const void* data, uint32 size) { return U32(size).Raw(data, size); }

	std::vector<char> Done(int64 length = -1)
	{
		uint32 total = length < 0 ? static_cast<uint32>(fData.size()) : static_cast<uint32>(length);
		for (int i = 0; i < 4; i++)
			fData[fLengthAt + i] = static_cast<char>(total >> (8 * i));
		return fData;
	}

private:
	std::vector<char> fData;
	size_t fLengthAt = 0;
};

} // namespace


TEST(Flatten, EveryTypeRoundTrips)
{
	BMessage original = EveryType();
	std::vector<char> flat = Flatten(original);
	BMessage back(1234);
	back.AddInt32("stale", 1);
	ASSERT_EQ(back.Unflatten(flat.data(), flat.size()), B_OK);
	ExpectSame(original, back);
	EXPECT_FALSE(back.HasInt32("stale"));

	// The typed calls read the same values back.
	BRect rect;
	ASSERT_EQ(back.FindRect("rect", &rect), B_OK);
	EXPECT_EQ(rect, BRect(0, 0, 8, 15));
	void* pointer = nullptr;
	ASSERT_EQ(back.FindPointer("pointer", &pointer), B_OK);
	EXPECT_EQ(pointer, &original);
	BMessenger messenger;
	ASSERT_EQ(back.FindMessenger("messenger", &messenger), B_OK);
	BMessenger expected;
	ASSERT_EQ(original.FindMessenger("messenger", &expected), B_OK);
	EXPECT_EQ(messenger, expected);
	EXPECT_TRUE(messenger.IsValid());
	BMessage inner;
	ASSERT_EQ(back.FindMessage("message", &inner), B_OK);
	BMessage innermost;
	ASSERT_EQ(inner.FindMessage("deeper", &innermost), B_OK);
	int32 level = 0;
	ASSERT_EQ(innermost.FindInt32("level", &level), B_OK);
	EXPECT_EQ(level, 2);

	// The form is canonical: flattening what was read gives the same bytes.
	EXPECT_EQ(Flatten(back), flat);
}


// The form's header is fixed, so that another process (or a later build) can
// frame messages read from a socket: magic, version, total length, what.
TEST(Flatten, HeaderIsVersionedAndLengthPrefixedLittleEndian)
{
	BMessage message('abcd');
	message.AddInt32("x", 0x01020304);
	std::vector<char> flat = Flatten(message);
	const std::vector<char> expected =
	    Bytes().Header('abcd', 1).Field(B_INT32_TYPE, "x", 1).Value("\x04\x03\x02\x01", 4).Done();
	EXPECT_EQ(flat, expected);
	EXPECT_EQ(message.FlattenedSize(), static_cast<ssize_t>(flat.size()));

	BMessage empty;
	EXPECT_EQ(Flatten(empty), Bytes().Header(0, 0).Done());
}


TEST(Flatten, RefusesBuffersTooSmallOrMissing)
{
	BMessage message = Small();
	std::vector<char> flat(message.FlattenedSize() + 8, '\x55');
	EXPECT_EQ(message.Flatten(nullptr, flat.size()), B_BAD_VALUE);
	EXPECT_NE(message.Flatten(flat.data(), message.FlattenedSize() - 1), B_OK);
	ASSERT_EQ(message.Flatten(flat.data(), flat.size()), B_OK);
	// Nothing is written past the flattened size.
	for (size_t i = message.FlattenedSize(); i < flat.size(); i++)
		EXPECT_EQ(flat[i], '\x55') << i;

	BMessage back('keep');
	back.AddBool("keep", true);
	EXPECT_EQ(back.Unflatten(nullptr, 20), B_BAD_VALUE);
	EXPECT_TRUE(back.IsEmpty());
	EXPECT_EQ(back.what, 0u);
	EXPECT_NE(back.Unflatten(flat.data(), -1), B_OK);
}


TEST(Flatten, EveryTruncationIsRefusedAndLeavesTheMessageEmpty)
{
	for (const BMessage& sample : {Small(), EveryType(), BMessage('none')}) {
		std::vector<char> flat = Flatten(sample);
		for (size_t length = 0; length < flat.size(); length++) {
			BMessage message('full');
			message.AddInt32("before", 1);
			ASSERT_NE(UnflattenExactly(&message, flat.data(), length), B_OK) << length;
			ASSERT_TRUE(message.IsEmpty()) << length;
			ASSERT_EQ(message.what, 0u) << length;
		}
		// One byte too many is refused as well: the length must match.
		std::vector<char> longer = flat;
		longer.push_back(0);
		BMessage message;
		EXPECT_NE(UnflattenExactly(&message, longer.data(), longer.size()), B_OK);
	}
}


// Each byte of a few valid forms is changed in several ways; each result is
// refused (leaving the message empty) or reads as a well-formed message.
TEST(Flatten, EverySingleByteChangeIsRefusedOrWellFormed)
{
	TestWatchdog watchdog("single-byte changes", std::chrono::minutes(3));
	const uint8 kPatterns[] = {0x01, 0x02, 0x10, 0x80, 0xff};
	for (const BMessage& sample : {Small(), EveryType(), BMessage('none')}) {
		const std::vector<char> flat = Flatten(sample);
		size_t accepted = 0;
		for (size_t offset = 0; offset < flat.size(); offset++) {
			for (uint8 pattern : kPatterns) {
				std::vector<char> changed = flat;
				changed[offset] = static_cast<char>(changed[offset] ^ pattern);
				BMessage message('full');
				message.AddInt32("before", 1);
				status_t status = UnflattenExactly(&message, changed.data(), changed.size());
				SCOPED_TRACE(testing::Message() << "offset " << offset << " ^ " << int(pattern));
				if (status != B_OK) {
					ASSERT_TRUE(message.IsEmpty());
					ASSERT_EQ(message.what, 0u);
					continue;
				}
				accepted++;
				ExpectWellFormed(message, changed);
				if (HasFatalFailure())
					return;
			}
		}
		// Changing a value's bytes (say, a digit of an int32) keeps a valid
		// message; a reader that refused everything would fail here.
		EXPECT_GT(accepted, 0u);
	}
}


TEST(Flatten, RefusesHandMadeHostileForms)
{
	const int32 word = 7;
	const uint8 two = 2;
	std::vector<char> valid =
	    Bytes().Header('ok  ', 1).Field(B_INT32_TYPE, "v", 1).Value(&word, 4).Done();
	std::vector<char> nestedGarbage = Bytes()
	                                      .Header('nest', 1)
	                                      .Field(B_MESSAGE_TYPE, "m", 1)
	                                      .Value("ZMSG garbage that is not a message", 34)
	                                      .Done();

	struct Case {
		const char* what;
		std::vector<char> bytes;
	};
	const Case cases[] = {
	    {"wrong magic",
	     [&] {
		     auto b = valid;
		     b[0] = 'Y';
		     return b;
	     }()},
	    {"future version", Bytes().Header('ok  ', 0, 2).Done()},
	    {"reserved bits set", Bytes().Header('ok  ', 0, 1, 1).Done()},
	    {"length says more", Bytes().Header('ok  ', 0).Done(21)},
	    {"length says less", Bytes().Header('ok  ', 0).U32(0).Done(20)},
	    {"huge field count", Bytes().Header('ok  ', 0xffffffff).Done()},
	    {"field count beyond the bytes",
	     Bytes().Header('ok  ', 2).Field(B_INT32_TYPE, "v", 1).Value(&word, 4).Done()},
	    {"huge value count",
	     Bytes().Header('ok  ', 1).Field(B_INT32_TYPE, "v", 0xffffffff).Value(&word, 4).Done()},
	    {"no values", Bytes().Header('ok  ', 1).Field(B_INT32_TYPE, "v", 0).Done()},
	    {"huge value length",
	     Bytes().Header('ok  ', 1).Field('zRaw', "v", 1).U32(0xfffffff0).Raw(&word, 4).Done()},
	    {"empty name", Bytes().Header('ok  ', 1).Field(B_INT32_TYPE, "", 1).Value(&word, 4).Done()},
	    {"name longer than the bytes",
	     Bytes().Header('ok  ', 1).U32(B_INT32_TYPE).U16(200).Str("v").Done()},
	    {"name of 256 bytes", Bytes()
	                              .Header('ok  ', 1)
	                              .Field(B_INT32_TYPE, std::string(256, 'n').c_str(), 1)
	                              .Value(&word, 4)
	                              .Done()},
	    {"NUL inside a name", Bytes()
	                              .Header('ok  ', 1)
	                              .U32(B_INT32_TYPE)
	                              .U16(3)
	                              .Raw("a\0b", 3)
	                              .U32(1)
	                              .Value(&word, 4)
	                              .Done()},
	    {"the same name twice", Bytes()
	                                .Header('ok  ', 2)
	                                .Field(B_INT32_TYPE, "v", 1)
	                                .Value(&word, 4)
	                                .Field(B_INT32_TYPE, "v", 1)
	                                .Value(&word, 4)
	                                .Done()},
	    {"a field of any type",
	     Bytes().Header('ok  ', 1).Field(B_ANY_TYPE, "v", 1).Value(&word, 4).Done()},
	    {"int32 of 3 bytes",
	     Bytes().Header('ok  ', 1).Field(B_INT32_TYPE, "v", 1).Value(&word, 3).Done()},
	    {"bool of 2", Bytes().Header('ok  ', 1).Field(B_BOOL_TYPE, "v", 1).Value(&two, 1).Done()},
	    {"string without its NUL",
	     Bytes().Header('ok  ', 1).Field(B_STRING_TYPE, "v", 1).Value("abc", 3).Done()},
	    {"string with a NUL inside",
	     Bytes().Header('ok  ', 1).Field(B_STRING_TYPE, "v", 1).Value("a\0c", 4).Done()},
	    {"nested garbage", nestedGarbage},
	};
	BMessage reference;
	ASSERT_EQ(UnflattenExactly(&reference, valid.data(), valid.size()), B_OK);
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		BMessage message('full');
		message.AddInt32("before", 1);
		EXPECT_NE(UnflattenExactly(&message, c.bytes.data(), c.bytes.size()), B_OK);
		EXPECT_TRUE(message.IsEmpty());
	}
}


// Messages nested one inside the other by hand, far deeper than any the
// kit builds: the reader stops at its limit instead of recursing on.
TEST(Flatten, RefusesNestingBeyondTheLimit)
{
	TestWatchdog watchdog("deep nesting", std::chrono::seconds(60));
	std::vector<char> level = Bytes().Header('leaf', 0).Done();
	int accepted = 0;
	for (int depth = 1; depth <= 200; depth++) {
		level = Bytes()
		            .Header('wrap', 1)
		            .Field(B_MESSAGE_TYPE, "m", 1)
		            .Value(level.data(), static_cast<uint32>(level.size()))
		            .Done();
		BMessage message;
		if (UnflattenExactly(&message, level.data(), level.size()) == B_OK)
			accepted = depth;
	}
	EXPECT_GT(accepted, 0);
	EXPECT_LT(accepted, 200);
}


TEST(Flatten, RefusesFormsLargerThanTheLimit)
{
	const size_t size = BMessage::kMaxFlattenedSize + 1;
	const uint32 valueSize = static_cast<uint32>(size - 20 - (4 + 2 + 1 + 4) - 4);
	std::vector<char> flat =
	    Bytes().Header('big ', 1).Field(B_RAW_TYPE, "v", 1).U32(valueSize).Done(size);
	flat.resize(size, 0);
	BMessage message;
	EXPECT_NE(message.Unflatten(flat.data(), flat.size()), B_OK);

	// And a message holding that much cannot be flattened in the first place.
	BMessage big('big ');
	std::vector<char> payload(BMessage::kMaxFlattenedSize, 'x');
	ASSERT_EQ(big.AddData("v", B_RAW_TYPE, payload.data(), payload.size(), false), B_OK);
	std::vector<char> out(big.FlattenedSize());
	EXPECT_NE(big.Flatten(out.data(), out.size()), B_OK);
}


// The most values a form of the largest accepted size can declare: the
// reader must get through them (accepting or refusing) in time linear in the
// bytes, not hang on them.
TEST(Flatten, TheLargestFormOfEmptyValuesDoesNotHang)
{
	TestWatchdog watchdog("unflattening millions of values", std::chrono::seconds(60));
	const size_t size = BMessage::kMaxFlattenedSize;
	const size_t header = 20 + (4 + 2 + 1 + 4);
	const uint32 count = static_cast<uint32>((size - header) / 4);
	Bytes bytes;
	bytes.Header('many', 1).Field(B_RAW_TYPE, "v", count);
	std::vector<char> flat = bytes.Done(header + size_t(count) * 4);
	flat.resize(header + size_t(count) * 4, 0); // every value empty
	BMessage message;
	status_t status = message.Unflatten(flat.data(), flat.size());
	if (status == B_OK) {
		type_code type = 0;
		int32 found = 0;
		ASSERT_EQ(message.GetInfo("v", &type, &found), B_OK);
		EXPECT_EQ(found, static_cast<int32>(count));
	} else {
		EXPECT_TRUE(message.IsEmpty());
	}
}
