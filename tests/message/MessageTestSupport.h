// SPDX-License-Identifier: MIT
// Helpers for the message tests: a writer of the flattened form that knows
// nothing of the kit's own code, the sample messages the tests flatten, and a
// check that walks a message the way a receiver would.
#ifndef TESTS_MESSAGE_TEST_SUPPORT_H
#define TESTS_MESSAGE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

namespace test {

using Bytes = std::vector<char>;

// The flattened header: magic, version, reserved, total length, what, count.
constexpr size_t kHeaderSize = 20;
constexpr size_t kTotalLengthOffset = 8;
// Messages may nest this deep below the outermost one, and no deeper.
constexpr int kMaxNesting = 16;


// Two handlers in a looper that never runs, so that messengers to them carry
// distinct, real tokens. The handlers outlive the looper, which lets go of
// them first.
struct Targets {
	BHandler first{"first"};
	BHandler second{"second"};
	std::unique_ptr<BLooper> looper = std::make_unique<BLooper>("targets");

	Targets()
	{
		looper->AddHandler(&first);
		looper->AddHandler(&second);
	}

	~Targets()
	{
		looper->RemoveHandler(&first);
		looper->RemoveHandler(&second);
	}
};


inline Targets&
SharedTargets()
{
	static Targets targets;
	return targets;
}


// Writes the flattened form field by field, so a test can state exactly
// which bytes a buffer holds, well-formed or not.
class FlatBytes {
public:
	FlatBytes& U16(uint16 value)
	{
		fBytes.push_back(static_cast<char>(value));
		fBytes.push_back(static_cast<char>(value >> 8));
		return *this;
	}

	FlatBytes& U32(uint32 value)
	{
		for (int shift = 0; shift < 32; shift += 8)
			fBytes.push_back(static_cast<char>(value >> shift));
		return *this;
	}

	FlatBytes& Raw(const void* data, size_t size)
	{
		const char* bytes = static_cast<const char*>(data);
		fBytes.insert(fBytes.end(), bytes, bytes + size);
		return *this;
	}

	// Magic, version 1, reserved 0, a total length that Finish() fills in.
	FlatBytes& Header(uint32 what, uint32 fieldCount)
	{
		Raw("ZMSG", 4).U16(1).U16(0).U32(0).U32(what).U32(fieldCount);
		return *this;
	}

	FlatBytes& Field(type_code type, const std::string& name, uint32 valueCount)
	{
		U32(type).U16(static_cast<uint16>(name.size())).Raw(name.data(), name.size());
		return U32(valueCount);
	}

	FlatBytes& Value(const void* data, uint32 size) { return U32(size).Raw(data, size); }
	FlatBytes& Value(const Bytes& bytes)
	{
		return Value(bytes.data(), static_cast<uint32>(bytes.size()));
	}
	FlatBytes& Int32Value(int32 value) { return Value(&value, sizeof(value)); }

	// The bytes, with the total length set to their count (or to claimed).
	Bytes Finish() const { return FinishClaiming(static_cast<uint32>(fBytes.size())); }
	Bytes FinishClaiming(uint32 claimed) const
	{
		Bytes bytes = fBytes;
		for (int i = 0; i < 4; i++)
			bytes[kTotalLengthOffset + i] = static_cast<char>(claimed >> (8 * i));
		return bytes;
	}

private:
	Bytes fBytes;
};


inline Bytes
Flatten(const BMessage& message)
{
	ssize_t size = message.FlattenedSize();
	if (size < 0)
		return Bytes();
	Bytes bytes(static_cast<size_t>(size));
	if (message.Flatten(bytes.data(), size) != B_OK)
		return Bytes();
	return bytes;
}


// Unflattens from a heap block of exactly the bytes' size, so that
// AddressSanitizer catches any read past the end.
inline status_t
UnflattenExact(BMessage* message, const Bytes& bytes)
{
	std::unique_ptr<char[]> block(new char[bytes.size()]);
	if (!bytes.empty())
		std::memcpy(block.get(), bytes.data(), bytes.size());
	return message->Unflatten(block.get(), static_cast<ssize_t>(bytes.size()));
}


// A value of a type with a typed Find call reads back through that call, and
// has the bytes of the C++ value the call fills.
template <typename T>
::testing::AssertionResult
ReadsAs(const BMessage& message, const char* name, int32 index, ssize_t size,
	status_t (BMessage::*find)(const char*, int32, T*) const)
{
	T value;
	if ((message.*find)(name, index, &value) != B_OK)
		return ::testing::AssertionFailure() << "its typed Find fails";
	if (size != static_cast<ssize_t>(sizeof(T)))
		return ::testing::AssertionFailure() << size << " bytes for a value of " << sizeof(T);
	return ::testing::AssertionSuccess();
}


// The typed Find calls of the types that have one; other types pass.
inline ::testing::AssertionResult
ReadsAsItsType(const BMessage& message, const char* name, type_code type, int32 index, ssize_t size)
{
	switch (type) {
		case B_BOOL_TYPE:
			return ReadsAs<bool>(message, name, index, size, &BMessage::FindBool);
		case B_INT8_TYPE:
			return ReadsAs<int8>(message, name, index, size, &BMessage::FindInt8);
		case B_INT16_TYPE:
			return ReadsAs<int16>(message, name, index, size, &BMessage::FindInt16);
		case B_INT32_TYPE:
			return ReadsAs<int32>(message, name, index, size, &BMessage::FindInt32);
		case B_INT64_TYPE:
			return ReadsAs<int64>(message, name, index, size, &BMessage::FindInt64);
		case B_FLOAT_TYPE:
			return ReadsAs<float>(message, name, index, size, &BMessage::FindFloat);
		case B_DOUBLE_TYPE:
			return ReadsAs<double>(message, name, index, size, &BMessage::FindDouble);
		case B_RECT_TYPE:
			return ReadsAs<BRect>(message, name, index, size, &BMessage::FindRect);
		case B_POINT_TYPE:
			return ReadsAs<BPoint>(message, name, index, size, &BMessage::FindPoint);
		case B_RGB_COLOR_TYPE:
			return ReadsAs<rgb_color>(message, name, index, size, &BMessage::FindColor);
		case B_POINTER_TYPE:
			return ReadsAs<void*>(message, name, index, size, &BMessage::FindPointer);
		default:
			return ::testing::AssertionSuccess();
	}
}


// Reads every name and value of message through the public calls, as a
// receiver would, including nested messages, and flattens it again.
inline ::testing::AssertionResult
IsWellFormed(const BMessage& message, int depth = 0)
{
	if (depth > kMaxNesting)
		return ::testing::AssertionFailure() << "nested deeper than " << kMaxNesting;
	int32 names = message.CountNames(B_ANY_TYPE);
	if (names < 0 || message.IsEmpty() != (names == 0))
		return ::testing::AssertionFailure() << "CountNames " << names << " disagrees with IsEmpty";
	for (int32 i = 0; i < names; i++) {
		const char* name = nullptr;
		type_code type = 0;
		int32 count = 0;
		if (message.GetInfo(B_ANY_TYPE, i, &name, &type, &count) != B_OK || name == nullptr)
			return ::testing::AssertionFailure() << "no info for name " << i;
		std::string label = std::string("field \"") + name + "\"";
		type_code typeByName = 0;
		int32 countByName = 0;
		if (count < 1 || message.GetInfo(name, &typeByName, &countByName) != B_OK
			|| typeByName != type || countByName != count)
			return ::testing::AssertionFailure() << label << ": info by name disagrees";
		for (int32 j = 0; j < count; j++) {
			const void* data = nullptr;
			ssize_t size = -1;
			if (message.FindData(name, type, j, &data, &size) != B_OK || data == nullptr
				|| size < 0)
				return ::testing::AssertionFailure() << label << ": value " << j << " unreadable";
			// Touch every byte, so a value pointing outside its buffer shows.
			unsigned sum = 0;
			for (ssize_t k = 0; k < size; k++)
				sum += static_cast<const unsigned char*>(data)[k];
			(void)sum;
			::testing::AssertionResult typed = ReadsAsItsType(message, name, type, j, size);
			if (!typed)
				return typed << " (" << label << ", value " << j << ")";
			if (type == B_BOOL_TYPE && static_cast<const unsigned char*>(data)[0] > 1)
				return ::testing::AssertionFailure() << label << ": a bool that is not 0 or 1";
			if (type == B_STRING_TYPE) {
				const char* text = nullptr;
				if (message.FindString(name, j, &text) != B_OK
					|| std::strlen(text) + 1 != static_cast<size_t>(size))
					return ::testing::AssertionFailure() << label << ": not one string";
			}
			if (type == B_MESSAGE_TYPE) {
				BMessage nested;
				if (message.FindMessage(name, j, &nested) != B_OK)
					return ::testing::AssertionFailure() << label << ": nested unreadable";
				::testing::AssertionResult inner = IsWellFormed(nested, depth + 1);
				if (!inner)
					return inner << " (inside " << label << ")";
			}
			if (type == B_MESSENGER_TYPE) {
				// A looper token and a handler token.
				BMessenger messenger;
				if (message.FindMessenger(name, j, &messenger) != B_OK
					|| size != 2 * static_cast<ssize_t>(sizeof(int32)))
					return ::testing::AssertionFailure() << label << ": messenger unreadable";
			}
		}
		const void* data;
		ssize_t size;
		if (message.FindData(name, type, count, &data, &size) != B_BAD_INDEX)
			return ::testing::AssertionFailure() << label << ": a value past the end";
	}
	const char* name;
	type_code type;
	if (message.GetInfo(B_ANY_TYPE, names, &name, &type) != B_BAD_INDEX)
		return ::testing::AssertionFailure() << "a name past the end";
	if (Flatten(message).empty())
		return ::testing::AssertionFailure() << "does not flatten again";
	return ::testing::AssertionSuccess();
}

} // namespace test

#endif // TESTS_MESSAGE_TEST_SUPPORT_H
