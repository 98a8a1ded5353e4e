// SPDX-License-Identifier: MIT
// Feeds the fuzzer's bytes to BMessage::Unflatten, which must either refuse
// them with B_BAD_DATA and leave the message empty, or take them in. A message
// it took in must answer every lookup consistently (by index, by name, by
// type, through each typed Find), print, copy, and flatten back to exactly
// the bytes it came from: the form has one spelling for each message. That
// form must read back once more to the same bytes.
//
// A broken promise traps, so the fuzzer keeps the input that showed it.
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include <Message.h>
#include <Messenger.h>

namespace {

// Deepest nesting the form allows, below the outermost message.
constexpr int kMaxDepth = 16;
// Lookups are linear in the names, so walking a message of thousands of
// names whole would take minutes; the first ones stand for the rest.
constexpr int32 kWalkedNames = 256;


void
Check(bool condition, const char* promise)
{
	if (condition)
		return;
	fprintf(stderr, "fuzz_message: broken promise: %s\n", promise);
	__builtin_trap();
}


std::vector<char>
FlattenOf(const BMessage& message)
{
	const ssize_t size = message.FlattenedSize();
	Check(size >= 20, "a flattened message holds at least its header");
	std::vector<char> flat(static_cast<size_t>(size));
	Check(message.Flatten(flat.data(), size) == B_OK, "a message that was read flattens again");
	return flat;
}


// One value as FindData gives it.
struct Value {
	const char* name;
	type_code type;
	int32 index;
	const unsigned char* bytes;
	ssize_t size;
};


// A typed Find of the value succeeds exactly when the field is of the call's
// type, and then gives the value's own bytes.
template <typename T>
void
CheckTypedFind(const BMessage& message, const Value& value, type_code callType,
	status_t (BMessage::*find)(const char*, int32, T*) const)
{
	T found;
	std::memset(static_cast<void*>(&found), 0x5a, sizeof(found));
	const status_t status = (message.*find)(value.name, value.index, &found);
	if (value.type != callType) {
		Check(status == B_BAD_TYPE, "a typed Find of another type answers B_BAD_TYPE");
		return;
	}
	Check(status == B_OK, "a typed Find of the field's own type succeeds");
	Check(value.size == static_cast<ssize_t>(sizeof(T)), "a fixed-size value has its type's size");
	Check(std::memcmp(static_cast<const void*>(&found), value.bytes, sizeof(T)) == 0,
		"a typed Find gives the value's bytes");
}


void Walk(const BMessage& message, int depth);


// Every typed Find of one value, the ones of other types included.
void
CheckValue(const BMessage& message, const Value& value, int depth)
{
	// Touch every byte, so that a value reaching past its storage shows.
	unsigned sum = 0;
	for (ssize_t i = 0; i < value.size; i++)
		sum += value.bytes[i];
	(void)sum;

	CheckTypedFind<int8>(message, value, B_INT8_TYPE, &BMessage::FindInt8);
	CheckTypedFind<int16>(message, value, B_INT16_TYPE, &BMessage::FindInt16);
	CheckTypedFind<int32>(message, value, B_INT32_TYPE, &BMessage::FindInt32);
	CheckTypedFind<int64>(message, value, B_INT64_TYPE, &BMessage::FindInt64);
	CheckTypedFind<float>(message, value, B_FLOAT_TYPE, &BMessage::FindFloat);
	CheckTypedFind<double>(message, value, B_DOUBLE_TYPE, &BMessage::FindDouble);
	CheckTypedFind<BRect>(message, value, B_RECT_TYPE, &BMessage::FindRect);
	CheckTypedFind<BPoint>(message, value, B_POINT_TYPE, &BMessage::FindPoint);
	CheckTypedFind<rgb_color>(message, value, B_RGB_COLOR_TYPE, &BMessage::FindColor);
	CheckTypedFind<void*>(message, value, B_POINTER_TYPE, &BMessage::FindPointer);

	bool flag = false;
	const status_t boolStatus = message.FindBool(value.name, value.index, &flag);
	if (value.type == B_BOOL_TYPE) {
		Check(boolStatus == B_OK && value.size == 1 && value.bytes[0] <= 1
				&& flag == (value.bytes[0] == 1),
			"a bool is one byte, 0 or 1");
	} else {
		Check(boolStatus == B_BAD_TYPE, "FindBool of another type answers B_BAD_TYPE");
	}

	const char* text = nullptr;
	const status_t stringStatus = message.FindString(value.name, value.index, &text);
	if (value.type == B_STRING_TYPE) {
		Check(stringStatus == B_OK && text == reinterpret_cast<const char*>(value.bytes),
			"FindString gives the value itself");
	} else {
		Check(stringStatus == B_BAD_TYPE, "FindString of another type answers B_BAD_TYPE");
	}
	if (value.type == B_STRING_TYPE || value.type == B_MIME_STRING_TYPE) {
		Check(value.size > 0 && value.bytes[value.size - 1] == 0
				&& std::memchr(value.bytes, 0, value.size - 1) == nullptr,
			"a string ends in its only NUL");
	}

	BMessenger messenger;
	const status_t messengerStatus = message.FindMessenger(value.name, value.index, &messenger);
	if (value.type == B_MESSENGER_TYPE) {
		Check(messengerStatus == B_OK && value.size == 8, "a messenger is two tokens");
	} else {
		Check(messengerStatus == B_BAD_TYPE, "FindMessenger of another type answers B_BAD_TYPE");
	}

	BMessage nested('sent');
	nested.AddBool("sentinel", true);
	const status_t nestedStatus = message.FindMessage(value.name, value.index, &nested);
	if (value.type == B_MESSAGE_TYPE) {
		Check(nestedStatus == B_OK, "a nested message reads back");
		Check(depth < kMaxDepth, "messages nest no deeper than the limit");
		const std::vector<char> flat = FlattenOf(nested);
		Check(static_cast<ssize_t>(flat.size()) == value.size
				&& std::memcmp(flat.data(), value.bytes, flat.size()) == 0,
			"a nested message flattens back to the bytes it was stored as");
		Walk(nested, depth + 1);
	} else {
		Check(nestedStatus == B_BAD_TYPE, "FindMessage of another type answers B_BAD_TYPE");
		Check(nested.what == 'sent' && nested.HasBool("sentinel"),
			"a failed FindMessage leaves the out-message alone");
	}
}


// Every name by index, by type and by itself, and every value of each.
void
Walk(const BMessage& message, int depth)
{
	const int32 names = message.CountNames(B_ANY_TYPE);
	Check(names >= 0 && message.IsEmpty() == (names == 0), "CountNames agrees with IsEmpty");
	const int32 walked = names < kWalkedNames ? names : kWalkedNames;

	std::map<type_code, std::vector<const char*>> byType;
	for (int32 i = 0; i < walked; i++) {
		const char* name = nullptr;
		type_code type = 0;
		int32 count = 0;
		Check(message.GetInfo(B_ANY_TYPE, i, &name, &type, &count) == B_OK && name != nullptr,
			"every name is listed by index");
		const size_t length = std::strlen(name);
		Check(length >= 1 && length <= 255, "a name has 1 to 255 bytes");
		Check(type != B_ANY_TYPE && count >= 1, "a field has a real type and a value");
		byType[type].push_back(name);

		type_code typeByName = 0;
		int32 countByName = 0;
		Check(message.GetInfo(name, &typeByName, &countByName) == B_OK && typeByName == type
				&& countByName == count,
			"a name finds its own field (names are unique)");

		for (int32 j = 0; j < count; j++) {
			const void* data = nullptr;
			ssize_t size = -1;
			Check(message.FindData(name, type, j, &data, &size) == B_OK && data != nullptr
					&& size >= 0,
				"every value is found by name, type and index");
			const void* anyData = nullptr;
			ssize_t anySize = -1;
			Check(message.FindData(name, B_ANY_TYPE, j, &anyData, &anySize) == B_OK
					&& anyData == data && anySize == size,
				"a value is the same found under any type");
			Check(message.HasData(name, type, j), "HasData agrees with FindData");
			CheckValue(message, Value{name, type, j, static_cast<const unsigned char*>(data), size},
				depth);
		}
		const void* data = nullptr;
		ssize_t size = 0;
		Check(message.FindData(name, type, count, &data, &size) == B_BAD_INDEX
				&& !message.HasData(name, B_ANY_TYPE, count),
			"there is no value past the last");
	}
	const char* name = nullptr;
	type_code type = 0;
	Check(names == 0 || message.GetInfo(B_ANY_TYPE, names - 1, &name, &type) == B_OK,
		"the last name is listed by index");
	Check(message.GetInfo(B_ANY_TYPE, names, &name, &type) == B_BAD_INDEX,
		"there is no name past the last");

	// The k-th name of a type among the walked names is its k-th overall.
	const bool whole = walked == names;
	for (const auto& [fieldType, fieldNames] : byType) {
		const int32 count = static_cast<int32>(fieldNames.size());
		Check(whole ? message.CountNames(fieldType) == count
					: message.CountNames(fieldType) >= count,
			"CountNames counts the names of a type");
		for (int32 k = 0; k < count; k++) {
			const char* found = nullptr;
			type_code foundType = 0;
			Check(message.GetInfo(fieldType, k, &found, &foundType) == B_OK
					&& found == fieldNames[k] && foundType == fieldType,
				"GetInfo by type lists that type's names in order");
		}
		if (whole) {
			Check(message.GetInfo(fieldType, count, &name, &type) == B_BAD_INDEX,
				"there is no name of a type past its last");
		}
	}
	if (whole) {
		// A type the message does not hold: codes 1, 2, ... cannot all be there.
		type_code absent = 1;
		while (byType.count(absent) != 0)
			absent++;
		Check(message.CountNames(absent) == 0
				&& message.GetInfo(absent, 0, &name, &type) == B_BAD_TYPE,
			"GetInfo of a type not held answers B_BAD_TYPE");
	}
}

} // namespace


extern "C" int
LLVMFuzzerInitialize(int*, char***)
{
	// PrintToStream writes to stdout; the fuzzer reports on stderr.
	if (freopen("/dev/null", "w", stdout) == nullptr)
		return 1;
	return 0;
}


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const char* bytes = reinterpret_cast<const char*>(data);
	BMessage message('prev');
	message.AddInt32("previous", 1);
	const status_t status = message.Unflatten(bytes, static_cast<ssize_t>(size));
	if (status != B_OK) {
		Check(status == B_BAD_DATA, "a refused form answers B_BAD_DATA");
		Check(message.IsEmpty() && message.what == 0, "a refused form leaves the message empty");
		return 0;
	}

	Walk(message, 0);
	message.PrintToStream();

	const std::vector<char> flat = FlattenOf(message);
	Check(flat.size() == size && std::memcmp(flat.data(), bytes, size) == 0,
		"an accepted form flattens back to the same bytes");
	const BMessage copy(message);
	Check(FlattenOf(copy) == flat, "a copy flattens as the original does");

	BMessage again;
	Check(again.Unflatten(flat.data(), static_cast<ssize_t>(flat.size())) == B_OK,
		"a flattened message reads back");
	Check(again.what == message.what && FlattenOf(again) == flat,
		"a message read back flattens to the same bytes");
	return 0;
}
