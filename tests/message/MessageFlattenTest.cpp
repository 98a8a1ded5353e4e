// SPDX-License-Identifier: MIT
// The flattened form: exact round trips, its layout, its limits, and a reader
// that refuses every truncated, garbled or hostile buffer without harm.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <Message.h>
#include <Messenger.h>
#include <TestWatchdog.h>

#include "MessageTestSupport.h"

using test::Bytes;
using test::FlatBytes;

namespace {

// Only the address of this variable is used: EveryTypeMessage stores it as a pointer value and the
// round-trip test expects the same address back. Static storage keeps it constant for the whole
// test run.
int gPointee;

// A message holding a value of every type the kit knows, several values
// under some names, nested messages (two levels deep, two under one name, an
// empty one) and messengers (to a handler, to a looper's preferred handler,
// to nothing).
BMessage
EveryTypeMessage()
{
	// The messengers below refer to shared targets that outlive this function. The round-trip test
	// builds its expected messengers from the same targets, so a messenger read back can be
	// compared for equality.
	test::Targets& targets = test::SharedTargets();
	// Messages are built from the inside out, so that each one is complete before it is added to
	// its parent.
	BMessage innermost('in2 ');
	innermost.AddInt64("deep", -42);
	BMessage nested('in1 ');
	nested.AddInt32("count", 3);
	nested.AddString("label", "nested");
	nested.AddMessage("innermost", &innermost);

	BMessage message('evry');
	message.AddBool("bool", true);
	message.AddBool("bool", false);
	message.AddInt8("int8", -5);
	message.AddInt16("int16", 0x1234);
	message.AddInt32("int32", 0x20C02000);
	message.AddInt32("int32", -1);
	// The cast has to come before the shift: shifting a plain 32-bit int by 40 is undefined. The
	// result needs more than 32 bits, so a field cut to int32 on the way would show.
	message.AddInt64("int64", int64(1) << 40);
	message.AddFloat("float", 1.5f);
	// Negative zero, infinity and NaN are values that ordinary comparison blurs: -0.0f equals
	// 0.0f, and NaN does not equal itself. Only their bit patterns show whether they came through
	// unchanged.
	message.AddFloat("float", -0.0f);
	message.AddFloat("float", std::numeric_limits<float>::infinity());
	message.AddFloat("float", std::numeric_limits<float>::quiet_NaN());
	message.AddDouble("double", M_PI);
	message.AddString("string", "Zolvex Mk7");
	message.AddString("string", "");
	message.AddRect("rect", BRect(100, 100, 390, 230));
	message.AddPoint("point", BPoint(3.5f, -4));
	message.AddColor("color", make_color(32, 192, 32, 255));
	message.AddPointer("pointer", &gPointee);
	message.AddMessage("message", &nested);
	message.AddMessage("message", &innermost);
	BMessage empty('none');
	message.AddMessage("empty", &empty);
	message.AddMessenger("messenger", BMessenger(&targets.first));
	message.AddMessenger("messenger", BMessenger());
	message.AddMessenger("messenger", BMessenger(nullptr, targets.looper.get()));

	// These types go in through AddData with an explicit type code and length. The unsigned values
	// are too large for the signed type of the same width, so a signed reading would turn them
	// negative; 60000, for example, would become -5536 as an int16.
	const char c = 'z';
	const uint8 u8 = 200;
	const uint16 u16 = 60000;
	const uint32 u32 = 4000000000u;
	const uint64 u64 = 18000000000000000000ull;
	const int64 time = 1234567890123;
	message.AddData("char", B_CHAR_TYPE, &c, 1);
	message.AddData("color8", B_COLOR_8_BIT_TYPE, &u8, 1);
	message.AddData("uint8", B_UINT8_TYPE, &u8, 1);
	message.AddData("uint16", B_UINT16_TYPE, &u16, 2);
	message.AddData("uint32", B_UINT32_TYPE, &u32, 4);
	message.AddData("uint64", B_UINT64_TYPE, &u64, 8);
	message.AddData("size_t", B_SIZE_T_TYPE, &u64, 8);
	message.AddData("ssize_t", B_SSIZE_T_TYPE, &time, 8);
	message.AddData("time", B_TIME_TYPE, &time, 8);
	// The length counts the terminating NUL: 27 characters and one more byte. The ref value below
	// is different, since its 16 bytes are 10 characters, an embedded NUL and 5 more characters,
	// with no terminator at the end.
	message.AddData("mime", B_MIME_STRING_TYPE, "application/x-vnd.ZolvexMk7", 28);
	message.AddData("raw", B_RAW_TYPE, "\x00\x01\x02\xff", 4);
	// A raw value may have no bytes at all. It still counts as the second value of "raw", and the
	// round-trip test looks it up at index 1 and expects size 0.
	message.AddData("raw", B_RAW_TYPE, "", 0);
	message.AddData("ref", B_REF_TYPE, "/home/user\0ZView", 16);
	// A type code of the application's own has no size or content rule for a reader to check, so
	// its bytes have to be carried through as they are.
	message.AddData("own type", 'blob', "blob bytes", 10);
	return message;
}


// The smallest useful message: one code, one int32.
BMessage
SmallMessage()
{
	BMessage message('nsiw');
	message.AddInt32("icon_width", 8);
	return message;
}


// Several nested messages side by side, one nesting another, and names of
// several values.
BMessage
NestedMessage()
{
	// The same leaf goes in twice under branch and once directly under root, so equal nested forms
	// occur at two depths. Damage to one copy must be noticed even though the others are intact.
	BMessage leaf('leaf');
	leaf.AddString("text", "a");
	leaf.AddString("text", "bc");
	BMessage branch('brch');
	branch.AddMessage("leaf", &leaf);
	branch.AddMessage("leaf", &leaf);
	branch.AddRect("frame", BRect(0, 0, 8, 15));
	BMessage root('root');
	root.AddMessage("branch", &branch);
	root.AddMessage("leaf", &leaf);
	root.AddInt8("flag", 1);
	return root;
}


// One flattened message with the label that SCOPED_TRACE prints, so that a failure in a sweep
// names the message it started from.
struct Sample {
	const char* label;
	Bytes bytes;
};

std::vector<Sample>
Samples()
{
	// The forms come from Flatten itself, so the sweeps start from buffers the reader accepts.
	// Each damaged variant then differs from a readable form only by what the test changed.
	return {{"every type", test::Flatten(EveryTypeMessage())},
		{"small", test::Flatten(SmallMessage())}, {"nested", test::Flatten(NestedMessage())}};
}


// Unflattens candidate into a message that held something before. Either it
// is refused with B_BAD_DATA and the message is left empty, or it is taken,
// reads back as well-formed, and flattens to exactly the same bytes (the form
// has one spelling for each message, so anything else was misread).
testing::AssertionResult
RefusedOrWellFormed(const Bytes& candidate, bool* accepted = nullptr)
{
	// The message starts with a field and a nonzero what, so a refusal that merely leaves the old
	// contents in place is caught by the emptiness check below.
	BMessage message('prev');
	message.AddInt32("previous", 1);
	status_t status = test::UnflattenExact(&message, candidate);
	// Set before any check can return, so the caller learns whether the buffer was taken even when
	// this function goes on to report a failure.
	if (accepted != nullptr)
		*accepted = status == B_OK;
	if (status != B_OK) {
		// B_BAD_DATA is the one status allowed for damaged content. Another error, such as one for
		// a bad argument or for lack of memory, counts as a failure here.
		if (status != B_BAD_DATA)
			return testing::AssertionFailure() << "refused with " << status;
		if (!message.IsEmpty() || message.what != 0)
			return testing::AssertionFailure() << "refused but not left empty";
		return testing::AssertionSuccess();
	}
	testing::AssertionResult wellFormed = test::IsWellFormed(message);
	if (!wellFormed)
		return wellFormed;
	// This comparison catches a reader that ignores part of its input. If it skipped a reserved
	// bit, for instance, the message would look well-formed but would flatten with that bit
	// cleared.
	if (test::Flatten(message) != candidate)
		return testing::AssertionFailure() << "accepted, but flattens to other bytes";
	return testing::AssertionSuccess();
}


// Collects the first few failures of a long sweep, so one fault does not
// print thousands of lines.
class Failures {
public:
	void Add(const std::string& what, const testing::AssertionResult& result)
	{
		if (result)
			return;
		// The increment happens for every failure, while the text is kept for the first eight
		// only. With 300 failures the report says 300 and describes 8.
		if (fCount++ < 8)
			fText << "\n  " << what << ": " << result.message();
	}

	// Turns the whole sweep into one assertion: success when nothing failed, otherwise the total
	// count followed by the collected descriptions. Call it after the last Add.
	testing::AssertionResult Result() const
	{
		if (fCount == 0)
			return testing::AssertionSuccess();
		return testing::AssertionFailure() << fCount << " failures" << fText.str();
	}

private:
	int fCount = 0;
	std::ostringstream fText;
};


// The flattened form of a chain of `levels` messages below an outermost
// one, each holding the next in a field "inner", written in one pass.
Bytes
NestedChain(size_t levels)
{
	// Type, name length, the name "inner", value count, value length.
	constexpr uint32 kFieldSize = 4 + 2 + 5 + 4 + 4;
	// Sizes from the innermost, an empty message, outwards.
	std::vector<uint32> sizes(levels + 1);
	// The total length stands in each header, ahead of the nested bytes, so all sizes must be
	// known before writing starts. With a 20-byte header and 19 bytes per field, they run 20, 59,
	// 98 and so on.
	sizes[0] = test::kHeaderSize;
	for (size_t i = 1; i <= levels; i++)
		sizes[i] = sizes[i - 1] + test::kHeaderSize + kFieldSize;
	Bytes bytes;
	bytes.reserve(sizes[levels]);
	// The index is unsigned, so it is tested before it is decremented. For levels = 2 the body
	// sees 2, 1 and 0: the outermost message first and the empty innermost one last.
	for (size_t i = levels + 1; i-- > 0;) {
		FlatBytes part;
		part.Header('nest', i > 0 ? 1 : 0);
		// Only the length of the nested value is written here. Its bytes are the next piece
		// appended, which works because the nested message is the last thing in its parent.
		if (i > 0)
			part.Field(B_MESSAGE_TYPE, "inner", 1).U32(sizes[i - 1]);
		// The piece holds just this level's own bytes, so the header must claim the full size with
		// everything nested inside. An ordinary Finish would not know about the bytes still to
		// come.
		Bytes piece = part.FinishClaiming(sizes[i]);
		bytes.insert(bytes.end(), piece.begin(), piece.end());
	}
	return bytes;
}

// A form of one field "n" holding count one-byte values.
Bytes
ValuesForm(uint32 what, int32 count)
{
	FlatBytes form;
	form.Header(what, 1).Field(B_INT8_TYPE, "n", static_cast<uint32>(count));
	for (int32 i = 0; i < count; i++)
		form.Value("v", 1);
	return form.Finish();
}

} // namespace


// Compares the copy with the original three times over: as bytes, as a list of names, types and
// counts, and value by value. The byte comparison covers everything, and the later ones show that
// the typed calls can reach the values.
TEST(MessageFlatten, EveryTypeRoundTripsExactly)
{
	const BMessage original = EveryTypeMessage();
	// The Add calls in EveryTypeMessage do not check their status, so this count is what reveals a
	// field that was not added. It must be adjusted when a name is added there.
	ASSERT_EQ(original.CountNames(B_ANY_TYPE), 28);
	const Bytes flat = test::Flatten(original);
	ASSERT_FALSE(flat.empty());

	// Reading replaces whatever the message held before.
	BMessage copy('prev');
	copy.AddInt32("stale", 1);
	ASSERT_EQ(test::UnflattenExact(&copy, flat), B_OK);
	EXPECT_EQ(copy.what, static_cast<uint32>('evry'));
	EXPECT_FALSE(copy.HasInt32("stale"));
	// Comparing flattened bytes also covers the NaN and negative zero values, which comparing
	// floats with == could not settle.
	EXPECT_EQ(test::Flatten(copy), flat);
	EXPECT_TRUE(test::IsWellFormed(copy));

	// Names, types and counts, in order.
	for (int32 i = 0; i < original.CountNames(B_ANY_TYPE); i++) {
		const char* name;
		const char* copyName;
		type_code type, copyType;
		int32 count, copyCount;
		ASSERT_EQ(original.GetInfo(B_ANY_TYPE, i, &name, &type, &count), B_OK);
		ASSERT_EQ(copy.GetInfo(B_ANY_TYPE, i, &copyName, &copyType, &copyCount), B_OK);
		EXPECT_STREQ(name, copyName);
		EXPECT_EQ(type, copyType);
		EXPECT_EQ(count, copyCount);
	}

	// And the values, through the typed calls.
	bool b = true;
	EXPECT_EQ(copy.FindBool("bool", 1, &b), B_OK);
	EXPECT_FALSE(b);
	int8 i8 = 0;
	EXPECT_EQ(copy.FindInt8("int8", &i8), B_OK);
	EXPECT_EQ(i8, -5);
	int16 i16 = 0;
	EXPECT_EQ(copy.FindInt16("int16", &i16), B_OK);
	EXPECT_EQ(i16, 0x1234);
	int32 i32 = 0;
	EXPECT_EQ(copy.FindInt32("int32", 1, &i32), B_OK);
	EXPECT_EQ(i32, -1);
	int64 i64 = 0;
	EXPECT_EQ(copy.FindInt64("int64", &i64), B_OK);
	EXPECT_EQ(i64, int64(1) << 40);
	float f = 0;
	EXPECT_EQ(copy.FindFloat("float", 1, &f), B_OK);
	// Since -0.0f == 0 holds, the equality alone would also accept positive zero. The sign bit
	// tells the two apart.
	EXPECT_TRUE(f == 0 && std::signbit(f));
	EXPECT_EQ(copy.FindFloat("float", 3, &f), B_OK);
	EXPECT_TRUE(std::isnan(f));
	double d = 0;
	EXPECT_EQ(copy.FindDouble("double", &d), B_OK);
	EXPECT_EQ(d, M_PI);
	const char* s = nullptr;
	EXPECT_EQ(copy.FindString("string", &s), B_OK);
	EXPECT_STREQ(s, "Zolvex Mk7");
	EXPECT_EQ(copy.FindString("string", 1, &s), B_OK);
	EXPECT_STREQ(s, "");
	BRect rect;
	EXPECT_EQ(copy.FindRect("rect", &rect), B_OK);
	EXPECT_EQ(rect, BRect(100, 100, 390, 230));
	BPoint point;
	EXPECT_EQ(copy.FindPoint("point", &point), B_OK);
	EXPECT_EQ(point, BPoint(3.5f, -4));
	rgb_color color = {};
	EXPECT_EQ(copy.FindColor("color", &color), B_OK);
	EXPECT_EQ(color, make_color(32, 192, 32, 255));
	void* pointer = nullptr;
	EXPECT_EQ(copy.FindPointer("pointer", &pointer), B_OK);
	EXPECT_EQ(pointer, &gPointee);
	BMessenger messenger;
	EXPECT_EQ(copy.FindMessenger("messenger", &messenger), B_OK);
	EXPECT_EQ(messenger, BMessenger(&test::SharedTargets().first));
	EXPECT_TRUE(messenger.IsValid());
	// The messenger still refers to the first target from the lookup above, so this checks that
	// finding an empty messenger replaces a filled one.
	EXPECT_EQ(copy.FindMessenger("messenger", 1, &messenger), B_OK);
	EXPECT_EQ(messenger, BMessenger());
	EXPECT_EQ(copy.FindMessenger("messenger", 2, &messenger), B_OK);
	EXPECT_EQ(messenger, BMessenger(nullptr, test::SharedTargets().looper.get()));
	EXPECT_TRUE(messenger.IsValid());

	BMessage nested;
	ASSERT_EQ(copy.FindMessage("message", &nested), B_OK);
	EXPECT_EQ(nested.what, static_cast<uint32>('in1 '));
	EXPECT_EQ(nested.FindString("label", &s), B_OK);
	EXPECT_STREQ(s, "nested");
	BMessage innermost;
	ASSERT_EQ(nested.FindMessage("innermost", &innermost), B_OK);
	EXPECT_EQ(innermost.FindInt64("deep", &i64), B_OK);
	EXPECT_EQ(i64, -42);
	BMessage second;
	ASSERT_EQ(copy.FindMessage("message", 1, &second), B_OK);
	EXPECT_EQ(test::Flatten(second), test::Flatten(innermost));
	// The receiving message is filled beforehand, so the checks below show that FindMessage
	// replaces its contents rather than adding to them, even when the message found is empty.
	BMessage empty('full');
	empty.AddBool("full", true);
	ASSERT_EQ(copy.FindMessage("empty", &empty), B_OK);
	EXPECT_EQ(empty.what, static_cast<uint32>('none'));
	EXPECT_TRUE(empty.IsEmpty());

	const void* data = nullptr;
	ssize_t size = -1;
	EXPECT_EQ(copy.FindData("raw", B_RAW_TYPE, 0, &data, &size), B_OK);
	ASSERT_EQ(size, 4);
	// memcmp is needed because the value contains NUL bytes, at which a string comparison would
	// stop early.
	EXPECT_EQ(std::memcmp(data, "\x00\x01\x02\xff", 4), 0);
	EXPECT_EQ(copy.FindData("raw", B_RAW_TYPE, 1, &data, &size), B_OK);
	EXPECT_EQ(size, 0);
	EXPECT_EQ(copy.FindData("ref", B_REF_TYPE, 0, &data, &size), B_OK);
	ASSERT_EQ(size, 16);
	EXPECT_EQ(std::memcmp(data, "/home/user\0ZView", 16), 0);
	uint64 u64 = 0;
	EXPECT_EQ(copy.FindData("uint64", B_UINT64_TYPE, 0, &data, &size), B_OK);
	// The bytes are copied out because a pointer into message data need not be aligned for a
	// uint64.
	std::memcpy(&u64, data, sizeof(u64));
	EXPECT_EQ(u64, 18000000000000000000ull);
}


// Pins the layout against forms written independently of Flatten. A round trip alone would still
// pass if writer and reader changed together, while data in the old layout would become
// unreadable.
TEST(MessageFlatten, LayoutIsTheDocumentedOne)
{
	BMessage message('zolv');
	message.AddInt32("icon_width", 8);
	message.AddInt32("icon_width", -1);
	message.AddString("name", "Zolvex Mk7");

	// This form takes 85 bytes: 20 for the header, 20 for the start of the first field, 16 for its
	// two values, 14 for the start of the second field and 15 for its string. The string's length
	// of 11 includes the NUL.
	const Bytes expected = FlatBytes()
							   .Header('zolv', 2)
							   .Field(B_INT32_TYPE, "icon_width", 2)
							   .Int32Value(8)
							   .Int32Value(-1)
							   .Field(B_STRING_TYPE, "name", 1)
							   .Value("Zolvex Mk7", 11)
							   .Finish();
	EXPECT_EQ(test::Flatten(message), expected);
	// Spot checks on the bytes themselves: little-endian throughout.
	const Bytes flat = test::Flatten(message);
	ASSERT_GE(flat.size(), 24u);
	EXPECT_EQ(std::string(flat.data(), 4), "ZMSG");
	EXPECT_EQ(flat[4], 1);
	EXPECT_EQ(flat[5], 0);
	// The lowest byte of the total length comes first, at offset 8. For this message it is 85, and
	// the total counts the header as well as the fields.
	EXPECT_EQ(static_cast<uint8>(flat[8]), flat.size() & 0xff);
	EXPECT_EQ(flat[12], 'v'); // 'zolv' is 0x7a6f6c76, lowest byte first
	EXPECT_EQ(flat[15], 'z');
	// The field count, not the value count: there are two names here but three values.
	EXPECT_EQ(flat[16], 2);

	BMessage read;
	ASSERT_EQ(test::UnflattenExact(&read, expected), B_OK);
	int32 width = 0;
	EXPECT_EQ(read.FindInt32("icon_width", 1, &width), B_OK);
	EXPECT_EQ(width, -1);

	// A bare message is just the header.
	EXPECT_EQ(test::Flatten(BMessage('pwd')), FlatBytes().Header('pwd', 0).Finish());

	// Values are little-endian too, written out here byte by byte.
	BMessage word('abcd');
	word.AddInt32("x", 0x01020304);
	EXPECT_EQ(test::Flatten(word),
		FlatBytes()
			.Header('abcd', 1)
			.Field(B_INT32_TYPE, "x", 1)
			.Value("\x04\x03\x02\x01", 4)
			.Finish());
}


// Callers allocate by FlattenedSize, so it must match the bytes written exactly. The 16 spare
// bytes show any write past that size, and the two fills show any gap within it.
TEST(MessageFlatten, FlattenedSizeIsWhatFlattenWrites)
{
	std::vector<BMessage> messages = {BMessage(), SmallMessage(), NestedMessage(),
		EveryTypeMessage()};
	for (const BMessage& message : messages) {
		SCOPED_TRACE(testing::Message() << "what " << std::hex << message.what);
		const ssize_t size = message.FlattenedSize();
		ASSERT_GE(size, static_cast<ssize_t>(test::kHeaderSize));
		// Two fills: a byte Flatten failed to write would differ between them.
		Bytes first(size + 16, '\x5a');
		// The two fill bytes are complements of each other, so a byte left unwritten differs
		// between the buffers whatever it should have held.
		Bytes second(size + 16, '\xa5');
		ASSERT_EQ(message.Flatten(first.data(), first.size()), B_OK);
		ASSERT_EQ(message.Flatten(second.data(), second.size()), B_OK);
		EXPECT_TRUE(std::equal(first.begin(), first.begin() + size, second.begin()));
		EXPECT_EQ(Bytes(first.begin() + size, first.end()), Bytes(16, '\x5a'));
		EXPECT_EQ(Bytes(second.begin() + size, second.end()), Bytes(16, '\xa5'));
		uint32 total = 0;
		// Reads the stored total length from its highest byte down. For SmallMessage the bytes 30
		// 00 00 00 in hexadecimal give 48.
		for (int i = 3; i >= 0; i--)
			total = total << 8 | static_cast<uint8>(first[test::kTotalLengthOffset + i]);
		EXPECT_EQ(total, static_cast<uint32>(size));
	}
}


TEST(MessageFlatten, TooSmallABufferIsRefusedUntouched)
{
	const BMessage message = EveryTypeMessage();
	const ssize_t size = message.FlattenedSize();
	for (ssize_t tooSmall : {ssize_t(0), ssize_t(1), ssize_t(test::kHeaderSize), size - 1}) {
		// The buffer has the full size although Flatten is told less. If it ignored the limit, the
		// write would land inside the buffer and fail the comparison instead of damaging other
		// memory.
		Bytes buffer(size, '\x77');
		EXPECT_NE(message.Flatten(buffer.data(), tooSmall), B_OK) << tooSmall << " bytes";
		EXPECT_EQ(buffer, Bytes(size, '\x77'));
	}
	EXPECT_EQ(message.Flatten(nullptr, size), B_BAD_VALUE);
	Bytes buffer(size);
	EXPECT_EQ(message.Flatten(buffer.data(), -1), B_BAD_VALUE);
}


// A null buffer or negative size is the caller's mistake, so the status is B_BAD_VALUE rather than
// the B_BAD_DATA given for bad content. The message is emptied all the same.
TEST(MessageFlatten, UnflattenRefusesNoBufferAndNegativeSizes)
{
	const Bytes flat = test::Flatten(SmallMessage());
	struct Case {
		const char* buffer;
		ssize_t size;
	};
	// 48 is the true flattened size of SmallMessage, so the second case has only the null pointer
	// wrong. The smallest ssize_t is included because it cannot be negated without overflow.
	for (const Case& c : {Case{nullptr, 0}, Case{nullptr, 48}, Case{flat.data(), -1},
			 Case{flat.data(), std::numeric_limits<ssize_t>::min()}}) {
		BMessage message(SmallMessage());
		EXPECT_EQ(message.Unflatten(c.buffer, c.size), B_BAD_VALUE);
		EXPECT_TRUE(message.IsEmpty());
		EXPECT_EQ(message.what, 0u);
	}
}


// The source bytes belong to the message being overwritten. Unflatten must therefore finish
// reading them before it lets go of the old contents.
TEST(MessageFlatten, UnflattenCanReadFromTheMessageItself)
{
	BMessage message = NestedMessage();
	const void* data;
	ssize_t size;
	ASSERT_EQ(message.FindData("branch", B_MESSAGE_TYPE, 0, &data, &size), B_OK);
	ASSERT_EQ(message.Unflatten(static_cast<const char*>(data), size), B_OK);
	EXPECT_EQ(message.what, static_cast<uint32>('brch'));
	EXPECT_TRUE(message.HasRect("frame"));
	EXPECT_TRUE(test::IsWellFormed(message));
}


TEST(MessageFlatten, EveryTruncationIsRefused)
{
	for (const Sample& sample : Samples()) {
		SCOPED_TRACE(sample.label);
		Failures failures;
		for (size_t length = 0; length < sample.bytes.size(); length++) {
			const Bytes cut(sample.bytes.begin(), sample.bytes.begin() + length);
			bool accepted = true;
			testing::AssertionResult result = RefusedOrWellFormed(cut, &accepted);
			// RefusedOrWellFormed also succeeds when a buffer is accepted and reads back properly.
			// A truncated form must be refused, so acceptance is turned into a failure here.
			if (result && accepted)
				result = testing::AssertionFailure() << "accepted";
			failures.Add("first " + std::to_string(length) + " bytes", result);
		}
		// One byte too many, with and without the total length owning up to it.
		Bytes longer = sample.bytes;
		// First the stored total disagrees with the buffer size. Then it is raised to match, for
		// example from 48 to 49, and the reader has to notice by itself that a byte is left over
		// after the last field.
		longer.push_back(0);
		bool accepted = true;
		failures.Add("a byte more", RefusedOrWellFormed(longer, &accepted));
		EXPECT_FALSE(accepted);
		uint32 total = static_cast<uint32>(longer.size());
		for (int i = 0; i < 4; i++)
			longer[test::kTotalLengthOffset + i] = static_cast<char>(total >> (8 * i));
		failures.Add("a byte more, counted", RefusedOrWellFormed(longer, &accepted));
		EXPECT_FALSE(accepted);
		EXPECT_TRUE(failures.Result());
	}
}


// A cut buffer whose total length is made to agree with its size gets past
// the first check, so the reader meets the cut inside a field.
TEST(MessageFlatten, TruncationsThatClaimTheirOwnLengthAreRefused)
{
	for (const Sample& sample : Samples()) {
		SCOPED_TRACE(sample.label);
		Failures failures;
		// Starts where the total length field ends, because a shorter cut has no room for the
		// number being written. Cuts that end within the rest of the header are still included.
		for (size_t length = test::kTotalLengthOffset + 4; length < sample.bytes.size(); length++) {
			Bytes cut(sample.bytes.begin(), sample.bytes.begin() + length);
			for (int i = 0; i < 4; i++)
				cut[test::kTotalLengthOffset + i] = static_cast<char>(length >> (8 * i));
			bool accepted = true;
			testing::AssertionResult result = RefusedOrWellFormed(cut, &accepted);
			if (result && accepted)
				result = testing::AssertionFailure() << "accepted";
			failures.Add("first " + std::to_string(length) + " bytes", result);
		}
		EXPECT_TRUE(failures.Result());
	}
}


TEST(MessageFlatten, EverySingleByteChangeIsRefusedOrWellFormed)
{
	// A named way to change one byte. The lambdas capture nothing, so they convert to plain
	// function pointers.
	struct Change {
		const char* label;
		char (*apply)(char);
	};
	// Small flips turn a length or count into a nearby one, the high bit makes it large or
	// negative, and the fixed values try both extremes. Setting a byte to what it already was
	// leaves the form intact, and it is then rightly accepted.
	const Change changes[] = {
		{"xor 0x01", [](char c) { return static_cast<char>(c ^ 0x01); }},
		{"xor 0x02", [](char c) { return static_cast<char>(c ^ 0x02); }},
		{"xor 0x10", [](char c) { return static_cast<char>(c ^ 0x10); }},
		{"xor 0x80", [](char c) { return static_cast<char>(c ^ 0x80); }},
		{"xor 0xff", [](char c) { return static_cast<char>(c ^ 0xff); }},
		{"set 0x00", [](char) { return '\x00'; }},
		{"set 0xff", [](char) { return '\xff'; }},
	};
	for (const Sample& sample : Samples()) {
		SCOPED_TRACE(sample.label);
		Failures failures;
		int accepted = 0;
		int refused = 0;
		for (size_t offset = 0; offset < sample.bytes.size(); offset++) {
			for (const Change& change : changes) {
				Bytes changed = sample.bytes;
				changed[offset] = change.apply(changed[offset]);
				bool taken = false;
				failures.Add(std::string(change.label) + " at " + std::to_string(offset),
					RefusedOrWellFormed(changed, &taken));
				(taken ? accepted : refused)++;
			}
		}
		EXPECT_TRUE(failures.Result());
		// Both outcomes occur: a changed value byte reads as another value,
		// a changed length does not read at all.
		EXPECT_GT(accepted, 0);
		// If either count stayed at zero, the sweep would be exercising only half of
		// RefusedOrWellFormed.
		EXPECT_GT(refused, 0);
	}
}


TEST(MessageFlatten, RandomDamageIsRefusedOrWellFormed)
{
	// The fixed seed repeats the same damage on every run with the same standard library. The
	// generator is shared by all samples and rounds, so reproducing one round means running those
	// before it.
	std::mt19937 random(20261222);
	for (const Sample& sample : Samples()) {
		SCOPED_TRACE(sample.label);
		Failures failures;
		const size_t size = sample.bytes.size();
		std::uniform_int_distribution<size_t> offset(0, size - 1);
		std::uniform_int_distribution<int> byte(0, 255);
		std::uniform_int_distribution<int> changes(2, 6);
		for (int round = 0; round < 4000; round++) {
			Bytes damaged = sample.bytes;
			// Offsets may repeat and a random byte may equal the old one, so a round can change
			// fewer bytes than it draws. Several changes at once can reach combinations that the
			// single-byte sweep cannot.
			for (int n = changes(random); n > 0; n--)
				damaged[offset(random)] = static_cast<char>(byte(random));
			failures.Add("round " + std::to_string(round), RefusedOrWellFormed(damaged));
		}
		EXPECT_TRUE(failures.Result());
	}
}


TEST(MessageFlatten, HostileBuffersAreRefused)
{
	const uint8 two = 2;
	FlatBytes manyNames;
	// The header counts 12 fields, f0 to f10 and the second f3, so the count is correct and the
	// repeated name is the only thing wrong.
	manyNames.Header('many', 12);
	for (int i = 0; i < 11; i++)
		manyNames.Field(B_INT32_TYPE, "f" + std::to_string(i), 1).Int32Value(i);
	manyNames.Field(B_INT32_TYPE, "f3", 1).Int32Value(3);

	// At 24 bytes this is longer than a header, so as a nested message it cannot be refused merely
	// for being too short.
	const Bytes garbage(24, 'g');
	// A bare 20-byte header that claims 24 bytes. The value length around it is correct, so the
	// mistake shows only when the nested header is checked against its own value.
	const Bytes nestedCut = FlatBytes().Header('nest', 0).FinishClaiming(24);
	const Bytes nestedBadField =
		FlatBytes().Header('nest', 1).Field(B_INT32_TYPE, "n", 1).Value("abc", 3).Finish();
	const Bytes nestedRepeat = FlatBytes()
								   .Header('nest', 2)
								   .Field(B_INT8_TYPE, "n", 1)
								   .Value("a", 1)
								   .Field(B_INT8_TYPE, "n", 1)
								   .Value("b", 1)
								   .Finish();
	// Starts a form with one field that declares one value, and leaves the value to the caller.
	// The lambda returns by value, so the result does not refer to the temporary it was built
	// from.
	auto one = [](type_code type, const std::string& name) {
		return FlatBytes().Header('bad ', 1).Field(type, name, 1);
	};

	struct Case {
		const char* label;
		Bytes bytes;
	};
	// Apart from the cases about the total length itself, the forms claim their real size, so the
	// reader gets past that check to the mistake named in the label. The huge counts and lengths
	// must be held against the bytes that remain, as the buffers are tiny.
	const Case cases[] = {
		{"no bytes", Bytes()},
		{"a header cut short",
			[] {
				Bytes b = FlatBytes().Header(0, 0).Finish();
				b.pop_back();
				return b;
			}()},
		{"wrong magic",
			[] {
				Bytes b = FlatBytes().Header(0, 0).Finish();
				b[3] = 'H';
				return b;
			}()},
		{"version 2",
			[] {
				Bytes b = FlatBytes().Header(0, 0).Finish();
				b[4] = 2;
				return b;
			}()},
		{"reserved bits set",
			[] {
				Bytes b = FlatBytes().Header(0, 0).Finish();
				b[7] = 1;
				return b;
			}()},
		{"total length one beyond", FlatBytes().Header(0, 0).FinishClaiming(21)},
		{"total length one short", FlatBytes().Header(0, 0).FinishClaiming(19)},
		{"bytes beyond the total length", FlatBytes().Header(0, 0).U32(0).FinishClaiming(20)},
		{"total length of 4 GiB", FlatBytes().Header(0, 0).FinishClaiming(0xffffffff)},
		{"a field counted but missing", FlatBytes().Header(0, 1).Finish()},
		{"four billion fields counted",
			FlatBytes().Header(0, 0xffffffff).Field(B_INT32_TYPE, "n", 1).Int32Value(1).Finish()},
		{"more fields than counted",
			FlatBytes()
				.Header(0, 1)
				.Field(B_INT32_TYPE, "a", 1)
				.Int32Value(1)
				.Field(B_INT32_TYPE, "b", 1)
				.Int32Value(2)
				.Finish()},
		{"a name of no bytes", one(B_INT32_TYPE, "").Int32Value(1).Finish()},
		{"a name of 256 bytes", one(B_INT32_TYPE, std::string(256, 'n')).Int32Value(1).Finish()},
		{"a name longer than the rest",
			FlatBytes().Header(0, 1).U32(B_INT32_TYPE).U16(200).Raw("ab", 2).Finish()},
		{"a name holding a NUL", one(B_INT32_TYPE, std::string("a\0b", 3)).Int32Value(1).Finish()},
		{"no values", FlatBytes().Header(0, 1).Field(B_INT32_TYPE, "n", 0).Finish()},
		{"no values, beside a field with room to spare",
			FlatBytes()
				.Header(0, 2)
				.Field(B_INT32_TYPE, "n", 0)
				.Field(B_RAW_TYPE, "r", 1)
				.Value("12345678", 8)
				.Finish()},
		{"four billion values",
			FlatBytes().Header(0, 1).Field(B_INT32_TYPE, "n", 0xffffffff).Int32Value(1).Finish()},
		{"a value of 4 GiB", one(B_RAW_TYPE, "r").U32(0xffffffff).Raw("abc", 3).Finish()},
		{"a value one byte past the end", one(B_RAW_TYPE, "r").U32(4).Raw("abc", 3).Finish()},
		{"an int32 of 3 bytes", one(B_INT32_TYPE, "n").Value("abc", 3).Finish()},
		{"an int32 of 5 bytes", one(B_INT32_TYPE, "n").Value("abcde", 5).Finish()},
		{"a rect of 12 bytes", one(B_RECT_TYPE, "r").Value(garbage.data(), 12).Finish()},
		{"a messenger of 4 bytes", one(B_MESSENGER_TYPE, "m").Value("abcd", 4).Finish()},
		{"a bool of 2", one(B_BOOL_TYPE, "b").Value(&two, 1).Finish()},
		{"a string without its NUL", one(B_STRING_TYPE, "s").Value("abc", 3).Finish()},
		{"a string with a NUL inside", one(B_STRING_TYPE, "s").Value("a\0b", 4).Finish()},
		{"a string of no bytes", one(B_STRING_TYPE, "s").Value("", 0).Finish()},
		{"the wildcard type", one(B_ANY_TYPE, "w").Value("abcd", 4).Finish()},
		{"two fields of one name",
			FlatBytes()
				.Header(0, 2)
				.Field(B_INT32_TYPE, "n", 1)
				.Int32Value(1)
				.Field(B_INT32_TYPE, "n", 1)
				.Int32Value(2)
				.Finish()},
		{"one name with two types",
			FlatBytes()
				.Header(0, 2)
				.Field(B_INT32_TYPE, "n", 1)
				.Int32Value(1)
				.Field(B_STRING_TYPE, "n", 1)
				.Value("x", 2)
				.Finish()},
		{"a repeated name among many", manyNames.Finish()},
		{"bytes after the last field", one(B_INT32_TYPE, "n").Int32Value(1).Raw("x", 1).Finish()},
		{"a nested message of garbage", one(B_MESSAGE_TYPE, "m").Value(garbage).Finish()},
		{"a nested message of garbage behind the magic",
			one(B_MESSAGE_TYPE, "m").Value("ZMSG garbage that is not a message", 34).Finish()},
		{"a nested message cut short", one(B_MESSAGE_TYPE, "m").Value(nestedCut).Finish()},
		{"a nested message with a bad field",
			one(B_MESSAGE_TYPE, "m").Value(nestedBadField).Finish()},
		{"a nested message repeating a name",
			one(B_MESSAGE_TYPE, "m").Value(nestedRepeat).Finish()},
	};
	for (const Case& c : cases) {
		BMessage message('prev');
		message.AddInt32("previous", 1);
		EXPECT_EQ(test::UnflattenExact(&message, c.bytes), B_BAD_DATA) << c.label;
		EXPECT_TRUE(message.IsEmpty()) << c.label;
		EXPECT_EQ(message.what, 0u) << c.label;
	}

	// The same writer, spelling a message correctly, is read: the refusals
	// above are about what each case changed.
	BMessage message;
	EXPECT_EQ(test::UnflattenExact(&message, one(B_INT32_TYPE, "n").Int32Value(1).Finish()), B_OK);
	EXPECT_EQ(test::UnflattenExact(&message,
				  one(B_MESSAGE_TYPE, "m").Value(FlatBytes().Header('nest', 0).Finish()).Finish()),
		B_OK);
	// An empty string still takes one byte, its NUL, while an empty raw value takes none. This is
	// the counterpart of the refused string of no bytes above.
	EXPECT_EQ(test::UnflattenExact(&message, one(B_STRING_TYPE, "s").Value("", 1).Finish()), B_OK);
	EXPECT_EQ(test::UnflattenExact(&message, one(B_RAW_TYPE, "r").Value("", 0).Finish()), B_OK);
}


// The limit counts levels below the outermost message, as NestedChain does. The first two chains
// differ by one level, which pins the exact boundary.
TEST(MessageFlatten, NestingDeeperThanTheLimitIsRefused)
{
	BMessage message;
	EXPECT_EQ(test::UnflattenExact(&message, NestedChain(test::kMaxNesting)), B_OK);
	EXPECT_TRUE(test::IsWellFormed(message));
	EXPECT_EQ(test::UnflattenExact(&message, NestedChain(test::kMaxNesting + 1)), B_BAD_DATA);
	EXPECT_TRUE(message.IsEmpty());
	// Far deeper than any stack would take, were the reader to follow it all
	// the way down.
	EXPECT_EQ(test::UnflattenExact(&message, NestedChain(200000)), B_BAD_DATA);
}


TEST(MessageFlatten, SizeIsCappedOnBothSides)
{
	constexpr ssize_t kMax = BMessage::kMaxFlattenedSize;
	// Header, one field named "r" with one value, and the value's length.
	constexpr ssize_t kOverhead = test::kHeaderSize + 4 + 2 + 1 + 4 + 4;
	// The value fills what the overhead of 35 bytes leaves, so the form is exactly as large as
	// allowed. One more byte below then takes it over the limit.
	std::vector<char> value(kMax - kOverhead, 'v');

	BMessage largest('big ');
	ASSERT_EQ(largest.AddData("r", B_RAW_TYPE, value.data(), value.size()), B_OK);
	ASSERT_EQ(largest.FlattenedSize(), kMax);
	const Bytes flat = test::Flatten(largest);
	ASSERT_EQ(static_cast<ssize_t>(flat.size()), kMax);
	BMessage read;
	EXPECT_EQ(test::UnflattenExact(&read, flat), B_OK);

	value.push_back('v');
	BMessage tooLarge('big ');
	// AddData itself does not enforce the limit, and FlattenedSize reports the excess honestly.
	// The refusal comes from Flatten, and from AddMessage when the message is to be nested.
	ASSERT_EQ(tooLarge.AddData("r", B_RAW_TYPE, value.data(), value.size()), B_OK);
	ASSERT_EQ(tooLarge.FlattenedSize(), kMax + 1);
	Bytes buffer(kMax + 1, '\x33');
	EXPECT_NE(tooLarge.Flatten(buffer.data(), buffer.size()), B_OK);
	EXPECT_EQ(buffer[0], '\x33');
	BMessage holder('hold');
	EXPECT_NE(holder.AddMessage("big", &tooLarge), B_OK);
	// The failed AddMessage must not leave behind an empty field named "big".
	EXPECT_TRUE(holder.IsEmpty());

	// Flatten refuses to produce this form, so it is written by hand to test the reader's limit
	// separately.
	const Bytes oversized = FlatBytes()
								.Header('big ', 1)
								.Field(B_RAW_TYPE, "r", 1)
								.Value(value.data(), static_cast<uint32>(value.size()))
								.Finish();
	ASSERT_EQ(static_cast<ssize_t>(oversized.size()), kMax + 1);
	EXPECT_EQ(test::UnflattenExact(&read, oversized), B_BAD_DATA);
	EXPECT_TRUE(read.IsEmpty());
}


// The most values a form of the largest size can declare, all of them empty:
// far over the value limit, so refused, and at once rather than after
// reading millions of values.
TEST(MessageFlatten, TheLargestFormOfEmptyValuesDoesNotHang)
{
	TestWatchdog watchdog("unflattening millions of values", std::chrono::seconds(60));
	const size_t size = BMessage::kMaxFlattenedSize;
	// Header, then a field "v" of raw values.
	const size_t header = test::kHeaderSize + 4 + 2 + 1 + 4;
	// An empty value is just its 4-byte length, which makes it the cheapest value to declare. The
	// division may leave up to 3 bytes unused, so the claimed total is computed from the count and
	// not taken from the size limit.
	const uint32 count = static_cast<uint32>((size - header) / 4);
	FlatBytes bytes;
	bytes.Header('many', 1).Field(B_RAW_TYPE, "v", count);
	Bytes flat = bytes.FinishClaiming(static_cast<uint32>(header + size_t(count) * 4));
	// FinishClaiming has already stored the final total, so the zeros appended here bring the
	// buffer up to what its header says.
	flat.resize(header + size_t(count) * 4, 0); // every value empty
	BMessage message('prev');
	message.AddInt32("previous", 1);
	EXPECT_EQ(message.Unflatten(flat.data(), flat.size()), B_BAD_DATA);
	EXPECT_TRUE(message.IsEmpty());
	EXPECT_EQ(message.what, 0u);
}


// A form holds at most kMaxFlattenedValues values, in however many fields
// and nested messages; a message that holds more does not flatten, so
// whatever flattens reads back.
TEST(MessageFlatten, ValueCountIsCappedOnBothSides)
{
	constexpr int32 kMax = BMessage::kMaxFlattenedValues;
	// With an odd limit the division below would drop one value. For a limit of 11, half would be
	// 4, and the case meant to exceed the limit would hold 2 + 4 + 5 = 11 values and be accepted.
	static_assert(kMax % 2 == 0, "the nested case splits the values in halves");
	// Every field gets its own name, so a refusal of this form comes from the number of values and
	// not from a repeated name.
	auto oneValueFields = [](int32 count) {
		FlatBytes form;
		form.Header('flds', static_cast<uint32>(count));
		for (int32 i = 0; i < count; i++)
			form.Field(B_BOOL_TYPE, "f" + std::to_string(i), 1).Value("\x01", 1);
		return form.Finish();
	};
	// Two nested messages of first and second values in one field "m": the
	// two values of "m" count as well.
	auto twoNested = [](int32 first, int32 second) {
		return FlatBytes()
			.Header('twin', 1)
			.Field(B_MESSAGE_TYPE, "m", 2)
			.Value(ValuesForm('one ', first))
			.Value(ValuesForm('two ', second))
			.Finish();
	};
	// The two values of "m" are set aside first. If the limit were 10, half would be 4, and 2 + 4
	// + 4 meets it exactly.
	const int32 half = (kMax - 2) / 2;
	// For an accepted form, names is the expected number of names at the top level. It is 1 for
	// the nested case, because names inside nested messages are not counted there.
	struct Case {
		const char* label;
		Bytes bytes;
		int32 names;
	};
	const Case taken[] = {
		{"as many fields as allowed", oneValueFields(kMax), kMax},
		{"as many values in one field as allowed", ValuesForm('vals', kMax), 1},
		{"as many values as allowed, nested ones included", twoNested(half, half), 1},
	};
	for (const Case& c : taken) {
		BMessage message;
		EXPECT_EQ(test::UnflattenExact(&message, c.bytes), B_OK) << c.label;
		EXPECT_EQ(message.CountNames(B_ANY_TYPE), c.names) << c.label;
		EXPECT_EQ(test::Flatten(message), c.bytes) << c.label;
	}
	const Case refused[] = {
		{"a field more than allowed", oneValueFields(kMax + 1), 0},
		{"a value more than allowed in one field", ValuesForm('vals', kMax + 1), 0},
		{"a nested value more than allowed", twoNested(half, half + 1), 0},
	};
	for (const Case& c : refused) {
		BMessage message('prev');
		message.AddInt32("previous", 1);
		EXPECT_EQ(test::UnflattenExact(&message, c.bytes), B_BAD_DATA) << c.label;
		EXPECT_TRUE(message.IsEmpty()) << c.label;
		EXPECT_EQ(message.what, 0u) << c.label;
	}

	// Flattening holds a message to the same count.
	BMessage full('full');
	// The cast wraps once i passes 127, which does no harm: only the number of values matters
	// here.
	for (int32 i = 0; i < kMax; i++)
		ASSERT_EQ(full.AddInt8("n", static_cast<int8>(i)), B_OK);
	EXPECT_FALSE(test::Flatten(full).empty());
	// Adding past the limit succeeds, since the count is enforced on flattening. FlattenedSize
	// also still answers, which gives the next check a buffer of sufficient size, so that space
	// cannot be the reason for the refusal.
	ASSERT_EQ(full.AddInt8("n", 0), B_OK);
	Bytes buffer(full.FlattenedSize(), '\x33');
	EXPECT_EQ(full.Flatten(buffer.data(), buffer.size()), B_NOT_ALLOWED);
	EXPECT_EQ(buffer, Bytes(buffer.size(), '\x33'));
	BMessage holder('hold');
	EXPECT_EQ(holder.AddMessage("full", &full), B_NOT_ALLOWED);
	EXPECT_TRUE(holder.IsEmpty());

	// Nested messages that flatten on their own may be too many together.
	BMessage halfFull('half');
	// If the limit were 10, this would add 5 values. One copy in holder makes 6 with the value of
	// "m" itself and flattens, while two copies make 12 and do not.
	for (int32 i = 0; i < half + 1; i++)
		ASSERT_EQ(halfFull.AddInt8("n", static_cast<int8>(i)), B_OK);
	ASSERT_EQ(holder.AddMessage("m", &halfFull), B_OK);
	EXPECT_FALSE(test::Flatten(holder).empty());
	// AddMessage accepts the second copy because halfFull is within the limit by itself. The
	// combined count is checked only when holder is flattened.
	ASSERT_EQ(holder.AddMessage("m", &halfFull), B_OK);
	Bytes twice(holder.FlattenedSize());
	EXPECT_EQ(holder.Flatten(twice.data(), twice.size()), B_NOT_ALLOWED);
}
