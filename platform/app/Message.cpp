// SPDX-License-Identifier: MIT
// BMessage keeps its fields in insertion order in a vector that is allocated
// with the first field, so a message that carries only a code costs one small
// object. Lookups are linear: messages hold a handful of names.
//
// Every value a message holds is well-formed for its type, whichever way it
// came in (an Add..., a Replace..., or Unflatten): fixed-size types have
// exactly their size, strings end in their only NUL, a bool is 0 or 1 and a
// nested message is a valid flattened message, nested no deeper than
// kMaxNestingDepth. So whatever a message holds flattens into a form that
// Unflatten accepts, and Unflatten accepts exactly that form.
//
// The flattened form, version 1. Integers are little-endian; offsets are in
// bytes from the start of the buffer.
//
//   0   4  magic: the bytes 'Z' 'M' 'S' 'G'
//   4   2  version: 1
//   6   2  reserved: 0
//   8   4  total length of the flattened message, these 20 bytes included
//   12  4  what
//   16  4  number of fields
//   20     the fields, in insertion order, each:
//            4  type code
//            2  name length, 1 to 255
//            n  the name's bytes, without a NUL (names are unique)
//            4  number of values, at least 1
//            then each value: 4 bytes of length, then that many bytes
//
// A value is the bytes of its type: int8/16/32/64 and their unsigned kinds,
// float and double as in memory (little-endian on every host we build for);
// bool one byte, 0 or 1; BPoint x then y and BRect left, top, right, bottom as
// floats; rgb_color red, green, blue, alpha; a pointer 8 bytes, meaningful only
// in the process that flattened it; a messenger its looper token then its
// handler token, two int32s; a string its bytes and a closing NUL; a nested
// message its own flattened form. Other types carry their bytes unchanged.
//
// The reader trusts nothing: each length is checked against the bytes that
// remain before anything is read, a declared count must fit in what remains,
// and nothing is left over at the end. A form may hold at most
// BMessage::kMaxFlattenedValues values, its nested messages' included. The
// whole form is checked before any field is built, and each field is then
// built at its exact size, so reading costs about the bytes of the values
// plus a bounded amount for each of those few values.

#include <Message.h>

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include <Messenger.h>

#include "MessageFields.h"

static_assert(std::endian::native == std::endian::little,
	"values are flattened as their in-memory bytes, which the form says are little-endian");
static_assert(sizeof(void*) == 8, "pointer values are flattened in 8 bytes");
static_assert(sizeof(BRect) == 16 && sizeof(BPoint) == 8 && sizeof(rgb_color) == 4);


struct BMessage::Data {
	std::vector<MessageField> fields;

	MessageField* FindField(const char* name);
	// Finds the index-th value of name, of type (any type for B_ANY_TYPE).
	static status_t Locate(Data* data, const char* name, type_code type, int32 index,
		MessageField** field);
};


namespace {

constexpr uint8 kMagic[4] = {'Z', 'M', 'S', 'G'};
constexpr uint16 kFormatVersion = 1;
constexpr size_t kHeaderSize = 20;
// The smallest field: type, name length, a one-byte name, count, and one
// empty value's length.
constexpr size_t kMinFieldSize = 4 + 2 + 1 + 4 + 4;
constexpr size_t kValueLengthSize = 4;

// The most values one reading may take in. Only the fuzz build's check of
// this bound defines ZOLVEX_UNBOUNDED_UNFLATTEN, to show what a hostile form
// costs without it; the kits are never built with it.
#ifdef ZOLVEX_UNBOUNDED_UNFLATTEN
constexpr uint32 kValueBudget = UINT32_MAX;
#else
constexpr uint32 kValueBudget = BMessage::kMaxFlattenedValues;
#endif


// Reads the flattened form front to back, refusing to step past its end.
class FlatReader {
public:
	FlatReader(const uint8* data, size_t size) :
		fPosition(data),
		fLeft(size)
	{
	}

	size_t Left() const { return fLeft; }

	bool Bytes(size_t count, const uint8** bytes)
	{
		if (count > fLeft)
			return false;
		*bytes = fPosition;
		fPosition += count;
		fLeft -= count;
		return true;
	}

	bool Read16(uint16* value)
	{
		const uint8* bytes;
		if (!Bytes(2, &bytes))
			return false;
		*value = static_cast<uint16>(bytes[0] | bytes[1] << 8);
		return true;
	}

	bool Read32(uint32* value)
	{
		const uint8* bytes;
		if (!Bytes(4, &bytes))
			return false;
		*value = static_cast<uint32>(bytes[0]) | static_cast<uint32>(bytes[1]) << 8
			| static_cast<uint32>(bytes[2]) << 16 | static_cast<uint32>(bytes[3]) << 24;
		return true;
	}

private:
	const uint8* fPosition;
	size_t fLeft;
};


// Writes the flattened form into a buffer already known to be large enough.
class FlatWriter {
public:
	explicit FlatWriter(char* buffer) :
		fPosition(reinterpret_cast<uint8*>(buffer))
	{
	}

	void Bytes(const void* bytes, size_t count)
	{
		if (count > 0)
			std::memcpy(fPosition, bytes, count);
		fPosition += count;
	}

	void Write16(uint16 value)
	{
		*fPosition++ = static_cast<uint8>(value);
		*fPosition++ = static_cast<uint8>(value >> 8);
	}

	void Write32(uint32 value)
	{
		for (int shift = 0; shift < 32; shift += 8)
			*fPosition++ = static_cast<uint8>(value >> shift);
	}

private:
	uint8* fPosition;
};


status_t parse_flattened(const uint8* buffer, size_t size, int32 depth, uint32* valuesLeft,
	uint32* what);


// Whether a value of type may be stored in a message at nesting level depth.
// A nested message's values are taken out of *valuesLeft.
status_t
check_value(type_code type, const void* data, size_t size, int32 depth, uint32* valuesLeft)
{
	if (type == B_ANY_TYPE)
		return B_BAD_TYPE;
	const uint8* bytes = static_cast<const uint8*>(data);
	ssize_t fixedSize = fixed_size_of_type(type);
	if (fixedSize >= 0 && size != static_cast<size_t>(fixedSize))
		return B_BAD_VALUE;
	if (type == B_BOOL_TYPE && bytes[0] > 1)
		return B_BAD_VALUE;
	if (is_string_type(type)
		&& (size == 0 || bytes[size - 1] != 0 || std::memchr(bytes, 0, size - 1) != nullptr))
		return B_BAD_VALUE;
	if (type == B_MESSAGE_TYPE
		&& parse_flattened(bytes, size, depth + 1, valuesLeft, nullptr) != B_OK)
		return B_BAD_VALUE;
	return B_OK;
}


// Whether a value may be added to a message: a nested message on its own
// must be one that Unflatten takes.
status_t
check_added_value(type_code type, const void* data, size_t size)
{
	uint32 valuesLeft = kValueBudget;
	return check_value(type, data, size, 0, &valuesLeft);
}


bool
names_are_unique(std::vector<std::string_view>& names)
{
	// Pairs are cheapest for the few names a message usually has; a sort keeps
	// a hostile message with a million names from taking a million squared.
	constexpr size_t kPairwiseLimit = 8;
	if (names.size() <= kPairwiseLimit) {
		for (size_t i = 0; i < names.size(); i++) {
			for (size_t j = i + 1; j < names.size(); j++) {
				if (names[i] == names[j])
					return false;
			}
		}
		return true;
	}
	std::sort(names.begin(), names.end());
	return std::adjacent_find(names.begin(), names.end()) == names.end();
}


// Checks a flattened message at nesting level depth, taking the values it
// holds out of *valuesLeft. Nested messages are checked the same way, one
// level deeper, out of the same count. The only memory it takes is a list of
// the names, to see that they are unique.
status_t
parse_flattened(const uint8* buffer, size_t size, int32 depth, uint32* valuesLeft, uint32* what)
{
	if (depth > kMaxNestingDepth || size < kHeaderSize
		|| size > static_cast<size_t>(BMessage::kMaxFlattenedSize))
		return B_BAD_DATA;

	FlatReader reader(buffer, size);
	const uint8* magic;
	uint16 version;
	uint16 reserved;
	uint32 length;
	uint32 code;
	uint32 fieldCount;
	if (!reader.Bytes(sizeof(kMagic), &magic) || !reader.Read16(&version)
		|| !reader.Read16(&reserved) || !reader.Read32(&length) || !reader.Read32(&code)
		|| !reader.Read32(&fieldCount))
		return B_BAD_DATA;
	if (std::memcmp(magic, kMagic, sizeof(kMagic)) != 0 || version != kFormatVersion
		|| reserved != 0 || length != size || fieldCount > reader.Left() / kMinFieldSize)
		return B_BAD_DATA;
	// Every field holds a value: its first one is taken now, the others as
	// its count is read.
	if (fieldCount > *valuesLeft)
		return B_BAD_DATA;
	*valuesLeft -= fieldCount;

	std::vector<std::string_view> names;
	names.reserve(fieldCount);
	for (uint32 i = 0; i < fieldCount; i++) {
		uint32 type;
		uint16 nameLength;
		const uint8* name;
		uint32 count;
		if (!reader.Read32(&type) || type == B_ANY_TYPE || !reader.Read16(&nameLength)
			|| nameLength == 0 || nameLength > kMaxFieldNameLength
			|| !reader.Bytes(nameLength, &name) || std::memchr(name, 0, nameLength) != nullptr
			|| !reader.Read32(&count) || count == 0 || count > reader.Left() / kValueLengthSize
			|| count - 1 > *valuesLeft)
			return B_BAD_DATA;
		*valuesLeft -= count - 1;
		names.emplace_back(reinterpret_cast<const char*>(name), nameLength);

		for (uint32 j = 0; j < count; j++) {
			uint32 valueLength;
			const uint8* value;
			if (!reader.Read32(&valueLength) || !reader.Bytes(valueLength, &value)
				|| check_value(type, value, valueLength, depth, valuesLeft) != B_OK)
				return B_BAD_DATA;
		}
	}
	if (reader.Left() != 0 || !names_are_unique(names))
		return B_BAD_DATA;
	if (what != nullptr)
		*what = code;
	return B_OK;
}


// Appends the fields of a form that parse_flattened accepted. Each field's
// values are measured first, so that its storage is allocated once, at its
// exact size.
status_t
read_fields(const uint8* buffer, size_t size, std::vector<MessageField>* fields)
{
	FlatReader reader(buffer, size);
	const uint8* header;
	uint32 fieldCount;
	if (!reader.Bytes(kHeaderSize - 4, &header) || !reader.Read32(&fieldCount))
		return B_BAD_DATA;
	fields->reserve(fieldCount);
	for (uint32 i = 0; i < fieldCount; i++) {
		uint32 type;
		uint16 nameLength;
		const uint8* name;
		uint32 count;
		if (!reader.Read32(&type) || !reader.Read16(&nameLength) || !reader.Bytes(nameLength, &name)
			|| !reader.Read32(&count))
			return B_BAD_DATA;

		FlatReader measure = reader;
		size_t room = 0;
		for (uint32 j = 0; j < count; j++) {
			uint32 valueLength;
			const uint8* value;
			if (!measure.Read32(&valueLength) || !measure.Bytes(valueLength, &value))
				return B_BAD_DATA;
			room += MessageField::RoomFor(valueLength);
		}
		MessageField& field = fields->emplace_back(reinterpret_cast<const char*>(name), nameLength,
			type);
		field.Reserve(count, room);
		for (uint32 j = 0; j < count; j++) {
			uint32 valueLength;
			const uint8* value;
			if (!reader.Read32(&valueLength) || !reader.Bytes(valueLength, &value))
				return B_BAD_DATA;
			field.Append(value, valueLength);
		}
	}
	return B_OK;
}


// Reads a whole flattened message: checks it, then builds its fields.
status_t
unflatten_fields(const uint8* buffer, size_t size, uint32* what, std::vector<MessageField>* fields)
{
	uint32 valuesLeft = kValueBudget;
	status_t status = parse_flattened(buffer, size, 0, &valuesLeft, what);
	if (status != B_OK)
		return status;
	return read_fields(buffer, size, fields);
}


// Whether fields, with the messages nested in them, hold few enough values
// for Unflatten to take them back.
bool
values_fit(const std::vector<MessageField>& fields)
{
	uint32 valuesLeft = kValueBudget;
	for (const MessageField& field : fields) {
		const uint32 count = static_cast<uint32>(field.CountValues());
		if (count > valuesLeft)
			return false;
		valuesLeft -= count;
		if (field.Type() != B_MESSAGE_TYPE)
			continue;
		for (int32 i = 0; i < field.CountValues(); i++) {
			size_t size;
			const void* value = field.ValueAt(i, &size);
			if (parse_flattened(static_cast<const uint8*>(value), size, 1, &valuesLeft, nullptr)
				!= B_OK)
				return false;
		}
	}
	return true;
}


// A usable field name: not NULL, 1 to 255 bytes.
bool
is_valid_name(const char* name, size_t* length)
{
	if (name == nullptr)
		return false;
	*length = strnlen(name, kMaxFieldNameLength + 1);
	return *length > 0 && *length <= kMaxFieldNameLength;
}


template <typename T>
status_t
find_fixed(const BMessage& message, const char* name, type_code type, int32 index, T* value)
{
	if (value == nullptr)
		return B_BAD_VALUE;
	const void* data;
	ssize_t size;
	status_t status = message.FindData(name, type, index, &data, &size);
	if (status != B_OK)
		return status;
	std::memcpy(value, data, sizeof(T));
	return B_OK;
}


// A code as its characters when they are all printable ('zolv', 'pwd'),
// otherwise in hexadecimal.
void
format_code(uint32 code, char* out, size_t size)
{
	char characters[5] = {};
	int count = 0;
	bool printable = true;
	for (int shift = 24; shift >= 0; shift -= 8) {
		char c = static_cast<char>(code >> shift);
		if (c == 0 && count == 0)
			continue;
		printable = printable && c >= 0x20 && c < 0x7f;
		characters[count++] = c;
	}
	if (printable && count > 0)
		snprintf(out, size, "'%s'", characters);
	else
		snprintf(out, size, "0x%08" PRIx32, code);
}


void print_fields(uint32 what, const std::vector<MessageField>* fields, int indent);


void
print_value(type_code type, const void* data, size_t size, int indent)
{
	const char* bytes = static_cast<const char*>(data);
	auto read = [data](auto value) {
		std::memcpy(&value, data, sizeof(value));
		return value;
	};
	switch (type) {
		case B_BOOL_TYPE:
			printf("%s\n", bytes[0] != 0 ? "true" : "false");
			break;
		case B_INT8_TYPE:
		case B_CHAR_TYPE:
			printf("%d\n", read(int8()));
			break;
		case B_UINT8_TYPE:
		case B_COLOR_8_BIT_TYPE:
			printf("%u\n", read(uint8()));
			break;
		case B_INT16_TYPE:
			printf("%d\n", read(int16()));
			break;
		case B_UINT16_TYPE:
			printf("%u\n", read(uint16()));
			break;
		case B_INT32_TYPE:
			printf("%" PRId32 "\n", read(int32()));
			break;
		case B_UINT32_TYPE:
			printf("%" PRIu32 " (0x%08" PRIx32 ")\n", read(uint32()), read(uint32()));
			break;
		case B_INT64_TYPE:
		case B_SSIZE_T_TYPE:
		case B_TIME_TYPE:
			printf("%" PRId64 "\n", read(int64()));
			break;
		case B_UINT64_TYPE:
		case B_SIZE_T_TYPE:
			printf("%" PRIu64 "\n", read(uint64()));
			break;
		case B_FLOAT_TYPE:
			printf("%g\n", read(float()));
			break;
		case B_DOUBLE_TYPE:
			printf("%g\n", read(double()));
			break;
		case B_STRING_TYPE:
		case B_MIME_STRING_TYPE:
			printf("\"%s\"\n", bytes);
			break;
		case B_RECT_TYPE:
		{
			BRect rect = read(BRect());
			printf("BRect(%g, %g, %g, %g)\n", rect.left, rect.top, rect.right, rect.bottom);
			break;
		}
		case B_POINT_TYPE:
		{
			BPoint point = read(BPoint());
			printf("BPoint(%g, %g)\n", point.x, point.y);
			break;
		}
		case B_RGB_COLOR_TYPE:
		{
			rgb_color color = read(rgb_color());
			printf("rgb_color(%u, %u, %u, %u)\n", color.red, color.green, color.blue, color.alpha);
			break;
		}
		case B_POINTER_TYPE:
			printf("%p\n", read(static_cast<void*>(nullptr)));
			break;
		case B_MESSENGER_TYPE:
		{
			int32 tokens[2];
			std::memcpy(tokens, data, sizeof(tokens));
			printf("BMessenger(looper %" PRId32 ", handler %" PRId32 ")\n", tokens[0], tokens[1]);
			break;
		}
		case B_MESSAGE_TYPE:
		{
			std::vector<MessageField> nested;
			uint32 what;
			if (unflatten_fields(reinterpret_cast<const uint8*>(data), size, &what, &nested)
				== B_OK)
				print_fields(what, &nested, indent);
			else
				printf("(unreadable message)\n");
			break;
		}
		default:
		{
			constexpr size_t kShownBytes = 16;
			printf("%zu bytes", size);
			for (size_t i = 0; i < size && i < kShownBytes; i++)
				printf(" %02x", static_cast<uint8>(bytes[i]));
			printf("%s\n", size > kShownBytes ? " ..." : "");
			break;
		}
	}
}


void
print_fields(uint32 what, const std::vector<MessageField>* fields, int indent)
{
	char code[16];
	format_code(what, code, sizeof(code));
	printf("BMessage(%s) {\n", code);
	if (fields != nullptr) {
		for (const MessageField& field : *fields) {
			format_code(field.Type(), code, sizeof(code));
			for (int32 i = 0; i < field.CountValues(); i++) {
				size_t size;
				const void* data = field.ValueAt(i, &size);
				printf("%*s\"%s\" %s [%" PRId32 "]: ", (indent + 1) * 2, "", field.Name().c_str(),
					code, i);
				print_value(field.Type(), data, size, indent + 1);
			}
		}
	}
	printf("%*s}\n", indent * 2, "");
}

} // namespace


MessageField*
BMessage::Data::FindField(const char* name)
{
	for (MessageField& field : fields) {
		if (field.Name() == name)
			return &field;
	}
	return nullptr;
}


status_t
BMessage::Data::Locate(Data* data, const char* name, type_code type, int32 index,
	MessageField** found)
{
	if (name == NULL)
		return B_BAD_VALUE;
	MessageField* field = data != nullptr ? data->FindField(name) : nullptr;
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (type != B_ANY_TYPE && type != field->Type())
		return B_BAD_TYPE;
	if (index < 0 || index >= field->CountValues())
		return B_BAD_INDEX;
	*found = field;
	return B_OK;
}


BMessage::BMessage() = default;


BMessage::BMessage(uint32 code) :
	what(code)
{
}


BMessage::BMessage(const BMessage& other) :
	what(other.what),
	fData(other.fData != nullptr ? std::make_unique<Data>(*other.fData) : nullptr),
	fTargetToken(other.fTargetToken),
	fDelivered(other.fDelivered)
{
}


BMessage&
BMessage::operator=(const BMessage& other)
{
	if (this == &other)
		return *this;
	fData = other.fData != nullptr ? std::make_unique<Data>(*other.fData) : nullptr;
	what = other.what;
	fTargetToken = other.fTargetToken;
	fDelivered = other.fDelivered;
	return *this;
}


BMessage::~BMessage() = default;


status_t
BMessage::GetInfo(const char* name, type_code* typeFound, int32* countFound) const
{
	if (name == NULL || typeFound == NULL)
		return B_BAD_VALUE;
	MessageField* field;
	status_t status = Data::Locate(fData.get(), name, B_ANY_TYPE, 0, &field);
	if (status != B_OK)
		return status;
	*typeFound = field->Type();
	if (countFound != NULL)
		*countFound = field->CountValues();
	return B_OK;
}


// With no field of type at all the answer is B_BAD_TYPE; with too few of
// them, B_BAD_INDEX.
status_t
BMessage::GetInfo(type_code type, int32 index, const char** nameFound, type_code* typeFound,
	int32* countFound) const
{
	if (nameFound == NULL || typeFound == NULL)
		return B_BAD_VALUE;
	int32 seen = 0;
	if (fData != nullptr && index >= 0) {
		for (const MessageField& field : fData->fields) {
			if (type != B_ANY_TYPE && field.Type() != type)
				continue;
			if (seen++ == index) {
				*nameFound = field.Name().c_str();
				*typeFound = field.Type();
				if (countFound != NULL)
					*countFound = field.CountValues();
				return B_OK;
			}
		}
	}
	if (type != B_ANY_TYPE && CountNames(type) == 0)
		return B_BAD_TYPE;
	return B_BAD_INDEX;
}


int32
BMessage::CountNames(type_code type) const
{
	if (fData == nullptr)
		return 0;
	int32 count = 0;
	for (const MessageField& field : fData->fields) {
		if (type == B_ANY_TYPE || field.Type() == type)
			count++;
	}
	return count;
}


bool
BMessage::IsEmpty() const
{
	return fData == nullptr || fData->fields.empty();
}


status_t
BMessage::MakeEmpty()
{
	fData.reset();
	return B_OK;
}


bool
BMessage::HasData(const char* name, type_code type, int32 index) const
{
	MessageField* field;
	return Data::Locate(fData.get(), name, type, index, &field) == B_OK;
}


void
BMessage::PrintToStream() const
{
	print_fields(what, fData != nullptr ? &fData->fields : nullptr, 0);
	fflush(stdout);
}


// No bytes may come with no pointer; any other NULL is refused.
status_t
BMessage::AddData(const char* name, type_code type, const void* data, ssize_t numBytes, bool, int32)
{
	size_t nameLength;
	if (!is_valid_name(name, &nameLength) || numBytes < 0 || (data == NULL && numBytes > 0))
		return B_BAD_VALUE;
	if (type == B_ANY_TYPE)
		return B_BAD_TYPE;
	MessageField* field = fData != nullptr ? fData->FindField(name) : nullptr;
	if (field != nullptr && field->Type() != type)
		return B_BAD_TYPE;
	status_t status = check_added_value(type, data, numBytes);
	if (status != B_OK)
		return status;

	try {
		if (field != nullptr) {
			field->Append(data, numBytes);
			return B_OK;
		}
		MessageField added(name, nameLength, type);
		added.Append(data, numBytes);
		if (fData == nullptr)
			fData = std::make_unique<Data>();
		fData->fields.push_back(std::move(added));
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	return B_OK;
}


status_t
BMessage::FindData(const char* name, type_code type, int32 index, const void** data,
	ssize_t* numBytes) const
{
	if (data == NULL || numBytes == NULL)
		return B_BAD_VALUE;
	MessageField* field;
	status_t status = Data::Locate(fData.get(), name, type, index, &field);
	if (status != B_OK)
		return status;
	size_t size;
	*data = field->ValueAt(index, &size);
	*numBytes = static_cast<ssize_t>(size);
	return B_OK;
}


status_t
BMessage::FindData(const char* name, type_code type, const void** data, ssize_t* numBytes) const
{
	return FindData(name, type, 0, data, numBytes);
}


status_t
BMessage::ReplaceData(const char* name, type_code type, int32 index, const void* data,
	ssize_t numBytes)
{
	if (numBytes < 0 || (data == NULL && numBytes > 0))
		return B_BAD_VALUE;
	MessageField* field;
	status_t status = Data::Locate(fData.get(), name, type, index, &field);
	if (status != B_OK)
		return status;
	status = check_added_value(field->Type(), data, numBytes);
	if (status != B_OK)
		return status;
	try {
		field->Replace(index, data, numBytes);
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	return B_OK;
}


status_t
BMessage::ReplaceData(const char* name, type_code type, const void* data, ssize_t numBytes)
{
	return ReplaceData(name, type, 0, data, numBytes);
}


status_t
BMessage::RemoveName(const char* name)
{
	if (name == NULL)
		return B_BAD_VALUE;
	MessageField* field = fData != nullptr ? fData->FindField(name) : nullptr;
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	fData->fields.erase(fData->fields.begin() + (field - fData->fields.data()));
	return B_OK;
}


// Removing a name's last value removes the name.
status_t
BMessage::RemoveData(const char* name, int32 index)
{
	MessageField* field;
	status_t status = Data::Locate(fData.get(), name, B_ANY_TYPE, index, &field);
	if (status != B_OK)
		return status;
	if (field->CountValues() == 1)
		return RemoveName(name);
	field->Remove(index);
	return B_OK;
}


status_t
BMessage::AddBool(const char* name, bool value)
{
	uint8 byte = value ? 1 : 0;
	return AddData(name, B_BOOL_TYPE, &byte, sizeof(byte));
}


status_t
BMessage::AddInt8(const char* name, int8 value)
{
	return AddData(name, B_INT8_TYPE, &value, sizeof(value));
}


status_t
BMessage::AddInt16(const char* name, int16 value)
{
	return AddData(name, B_INT16_TYPE, &value, sizeof(value));
}


status_t
BMessage::AddInt32(const char* name, int32 value)
{
	return AddData(name, B_INT32_TYPE, &value, sizeof(value));
}


status_t
BMessage::AddInt64(const char* name, int64 value)
{
	return AddData(name, B_INT64_TYPE, &value, sizeof(value));
}


status_t
BMessage::AddFloat(const char* name, float value)
{
	return AddData(name, B_FLOAT_TYPE, &value, sizeof(value));
}


status_t
BMessage::AddDouble(const char* name, double value)
{
	return AddData(name, B_DOUBLE_TYPE, &value, sizeof(value));
}


status_t
BMessage::AddString(const char* name, const char* value)
{
	if (value == NULL)
		return B_BAD_VALUE;
	return AddData(name, B_STRING_TYPE, value, strlen(value) + 1);
}


status_t
BMessage::AddRect(const char* name, BRect value)
{
	return AddData(name, B_RECT_TYPE, &value, sizeof(value));
}


status_t
BMessage::AddPoint(const char* name, BPoint value)
{
	return AddData(name, B_POINT_TYPE, &value, sizeof(value));
}


status_t
BMessage::AddColor(const char* name, rgb_color value)
{
	return AddData(name, B_RGB_COLOR_TYPE, &value, sizeof(value));
}


status_t
BMessage::AddPointer(const char* name, const void* value)
{
	return AddData(name, B_POINTER_TYPE, &value, sizeof(value));
}


// The flattened form a nested message is stored in.
static status_t
flatten_nested(const BMessage* value, std::vector<char>* flat)
{
	if (value == NULL)
		return B_BAD_VALUE;
	try {
		flat->resize(value->FlattenedSize());
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	return value->Flatten(flat->data(), flat->size());
}


// A nested message is stored flattened; a message too large or nested too
// deeply to be read back is refused here rather than when it is flattened.
status_t
BMessage::AddMessage(const char* name, const BMessage* value)
{
	std::vector<char> flat;
	status_t status = flatten_nested(value, &flat);
	if (status != B_OK)
		return status;
	return AddData(name, B_MESSAGE_TYPE, flat.data(), flat.size());
}


status_t
BMessage::AddMessenger(const char* name, const BMessenger& value)
{
	int32 tokens[2] = {value.fLooperToken, value.fHandlerToken};
	return AddData(name, B_MESSENGER_TYPE, tokens, sizeof(tokens));
}


status_t
BMessage::FindBool(const char* name, bool* value) const
{
	return FindBool(name, 0, value);
}


status_t
BMessage::FindBool(const char* name, int32 index, bool* value) const
{
	uint8 byte;
	if (value == NULL)
		return B_BAD_VALUE;
	status_t status = find_fixed(*this, name, B_BOOL_TYPE, index, &byte);
	if (status == B_OK)
		*value = byte != 0;
	return status;
}


status_t
BMessage::FindInt8(const char* name, int8* value) const
{
	return find_fixed(*this, name, B_INT8_TYPE, 0, value);
}


status_t
BMessage::FindInt8(const char* name, int32 index, int8* value) const
{
	return find_fixed(*this, name, B_INT8_TYPE, index, value);
}


status_t
BMessage::FindInt16(const char* name, int16* value) const
{
	return find_fixed(*this, name, B_INT16_TYPE, 0, value);
}


status_t
BMessage::FindInt16(const char* name, int32 index, int16* value) const
{
	return find_fixed(*this, name, B_INT16_TYPE, index, value);
}


status_t
BMessage::FindInt32(const char* name, int32* value) const
{
	return find_fixed(*this, name, B_INT32_TYPE, 0, value);
}


status_t
BMessage::FindInt32(const char* name, int32 index, int32* value) const
{
	return find_fixed(*this, name, B_INT32_TYPE, index, value);
}


status_t
BMessage::FindInt64(const char* name, int64* value) const
{
	return find_fixed(*this, name, B_INT64_TYPE, 0, value);
}


status_t
BMessage::FindInt64(const char* name, int32 index, int64* value) const
{
	return find_fixed(*this, name, B_INT64_TYPE, index, value);
}


status_t
BMessage::FindFloat(const char* name, float* value) const
{
	return find_fixed(*this, name, B_FLOAT_TYPE, 0, value);
}


status_t
BMessage::FindFloat(const char* name, int32 index, float* value) const
{
	return find_fixed(*this, name, B_FLOAT_TYPE, index, value);
}


status_t
BMessage::FindDouble(const char* name, double* value) const
{
	return find_fixed(*this, name, B_DOUBLE_TYPE, 0, value);
}


status_t
BMessage::FindDouble(const char* name, int32 index, double* value) const
{
	return find_fixed(*this, name, B_DOUBLE_TYPE, index, value);
}


status_t
BMessage::FindString(const char* name, const char** value) const
{
	return FindString(name, 0, value);
}


status_t
BMessage::FindString(const char* name, int32 index, const char** value) const
{
	if (value == NULL)
		return B_BAD_VALUE;
	const void* data;
	ssize_t size;
	status_t status = FindData(name, B_STRING_TYPE, index, &data, &size);
	if (status == B_OK)
		*value = static_cast<const char*>(data);
	return status;
}


status_t
BMessage::FindRect(const char* name, BRect* value) const
{
	return find_fixed(*this, name, B_RECT_TYPE, 0, value);
}


status_t
BMessage::FindRect(const char* name, int32 index, BRect* value) const
{
	return find_fixed(*this, name, B_RECT_TYPE, index, value);
}


status_t
BMessage::FindPoint(const char* name, BPoint* value) const
{
	return find_fixed(*this, name, B_POINT_TYPE, 0, value);
}


status_t
BMessage::FindPoint(const char* name, int32 index, BPoint* value) const
{
	return find_fixed(*this, name, B_POINT_TYPE, index, value);
}


status_t
BMessage::FindColor(const char* name, rgb_color* value) const
{
	return find_fixed(*this, name, B_RGB_COLOR_TYPE, 0, value);
}


status_t
BMessage::FindColor(const char* name, int32 index, rgb_color* value) const
{
	return find_fixed(*this, name, B_RGB_COLOR_TYPE, index, value);
}


status_t
BMessage::FindPointer(const char* name, void** value) const
{
	return find_fixed(*this, name, B_POINTER_TYPE, 0, value);
}


status_t
BMessage::FindPointer(const char* name, int32 index, void** value) const
{
	return find_fixed(*this, name, B_POINTER_TYPE, index, value);
}


status_t
BMessage::FindMessage(const char* name, BMessage* value) const
{
	return FindMessage(name, 0, value);
}


// The out-message gets the nested message's code and fields; its routing,
// which belongs to whoever queued it, stays as it was.
status_t
BMessage::FindMessage(const char* name, int32 index, BMessage* value) const
{
	if (value == NULL)
		return B_BAD_VALUE;
	const void* data;
	ssize_t size;
	status_t status = FindData(name, B_MESSAGE_TYPE, index, &data, &size);
	if (status != B_OK)
		return status;
	BMessage nested;
	status = nested.Unflatten(static_cast<const char*>(data), size);
	if (status != B_OK)
		return status;
	value->what = nested.what;
	value->fData = std::move(nested.fData);
	return B_OK;
}


status_t
BMessage::FindMessenger(const char* name, BMessenger* value) const
{
	return FindMessenger(name, 0, value);
}


status_t
BMessage::FindMessenger(const char* name, int32 index, BMessenger* value) const
{
	int32 tokens[2];
	if (value == NULL)
		return B_BAD_VALUE;
	status_t status = find_fixed(*this, name, B_MESSENGER_TYPE, index, &tokens);
	if (status != B_OK)
		return status;
	value->fLooperToken = tokens[0];
	value->fHandlerToken = tokens[1];
	return B_OK;
}


status_t
BMessage::ReplaceBool(const char* name, bool value)
{
	uint8 byte = value ? 1 : 0;
	return ReplaceData(name, B_BOOL_TYPE, &byte, sizeof(byte));
}


status_t
BMessage::ReplaceInt8(const char* name, int8 value)
{
	return ReplaceData(name, B_INT8_TYPE, &value, sizeof(value));
}


status_t
BMessage::ReplaceInt16(const char* name, int16 value)
{
	return ReplaceData(name, B_INT16_TYPE, &value, sizeof(value));
}


status_t
BMessage::ReplaceInt32(const char* name, int32 value)
{
	return ReplaceData(name, B_INT32_TYPE, &value, sizeof(value));
}


status_t
BMessage::ReplaceInt64(const char* name, int64 value)
{
	return ReplaceData(name, B_INT64_TYPE, &value, sizeof(value));
}


status_t
BMessage::ReplaceFloat(const char* name, float value)
{
	return ReplaceData(name, B_FLOAT_TYPE, &value, sizeof(value));
}


status_t
BMessage::ReplaceDouble(const char* name, double value)
{
	return ReplaceData(name, B_DOUBLE_TYPE, &value, sizeof(value));
}


status_t
BMessage::ReplaceString(const char* name, const char* value)
{
	if (value == NULL)
		return B_BAD_VALUE;
	return ReplaceData(name, B_STRING_TYPE, value, strlen(value) + 1);
}


status_t
BMessage::ReplaceRect(const char* name, BRect value)
{
	return ReplaceData(name, B_RECT_TYPE, &value, sizeof(value));
}


status_t
BMessage::ReplacePoint(const char* name, BPoint value)
{
	return ReplaceData(name, B_POINT_TYPE, &value, sizeof(value));
}


status_t
BMessage::ReplaceColor(const char* name, rgb_color value)
{
	return ReplaceData(name, B_RGB_COLOR_TYPE, &value, sizeof(value));
}


status_t
BMessage::ReplacePointer(const char* name, const void* value)
{
	return ReplaceData(name, B_POINTER_TYPE, &value, sizeof(value));
}


status_t
BMessage::ReplaceMessage(const char* name, const BMessage* value)
{
	std::vector<char> flat;
	status_t status = flatten_nested(value, &flat);
	if (status != B_OK)
		return status;
	return ReplaceData(name, B_MESSAGE_TYPE, flat.data(), flat.size());
}


bool
BMessage::HasBool(const char* name, int32 index) const
{
	return HasData(name, B_BOOL_TYPE, index);
}


bool
BMessage::HasInt8(const char* name, int32 index) const
{
	return HasData(name, B_INT8_TYPE, index);
}


bool
BMessage::HasInt16(const char* name, int32 index) const
{
	return HasData(name, B_INT16_TYPE, index);
}


bool
BMessage::HasInt32(const char* name, int32 index) const
{
	return HasData(name, B_INT32_TYPE, index);
}


bool
BMessage::HasInt64(const char* name, int32 index) const
{
	return HasData(name, B_INT64_TYPE, index);
}


bool
BMessage::HasFloat(const char* name, int32 index) const
{
	return HasData(name, B_FLOAT_TYPE, index);
}


bool
BMessage::HasDouble(const char* name, int32 index) const
{
	return HasData(name, B_DOUBLE_TYPE, index);
}


bool
BMessage::HasString(const char* name, int32 index) const
{
	return HasData(name, B_STRING_TYPE, index);
}


bool
BMessage::HasRect(const char* name, int32 index) const
{
	return HasData(name, B_RECT_TYPE, index);
}


bool
BMessage::HasPoint(const char* name, int32 index) const
{
	return HasData(name, B_POINT_TYPE, index);
}


bool
BMessage::HasColor(const char* name, int32 index) const
{
	return HasData(name, B_RGB_COLOR_TYPE, index);
}


bool
BMessage::HasPointer(const char* name, int32 index) const
{
	return HasData(name, B_POINTER_TYPE, index);
}


bool
BMessage::HasMessage(const char* name, int32 index) const
{
	return HasData(name, B_MESSAGE_TYPE, index);
}


bool
BMessage::HasMessenger(const char* name, int32 index) const
{
	return HasData(name, B_MESSENGER_TYPE, index);
}


ssize_t
BMessage::FlattenedSize() const
{
	size_t size = kHeaderSize;
	if (fData != nullptr) {
		for (const MessageField& field : fData->fields) {
			size += 4 + 2 + field.Name().size() + 4;
			for (int32 i = 0; i < field.CountValues(); i++) {
				size_t valueSize;
				field.ValueAt(i, &valueSize);
				size += kValueLengthSize + valueSize;
			}
		}
	}
	return static_cast<ssize_t>(size);
}


// A message larger than any reader takes, or holding more values, is refused
// with B_NOT_ALLOWED.
status_t
BMessage::Flatten(char* buffer, ssize_t size) const
{
	if (buffer == NULL)
		return B_BAD_VALUE;
	ssize_t needed = FlattenedSize();
	if (needed > kMaxFlattenedSize || (fData != nullptr && !values_fit(fData->fields)))
		return B_NOT_ALLOWED;
	if (size < needed)
		return B_BAD_VALUE;

	FlatWriter writer(buffer);
	writer.Bytes(kMagic, sizeof(kMagic));
	writer.Write16(kFormatVersion);
	writer.Write16(0);
	writer.Write32(static_cast<uint32>(needed));
	writer.Write32(what);
	writer.Write32(static_cast<uint32>(CountNames(B_ANY_TYPE)));
	if (fData != nullptr) {
		for (const MessageField& field : fData->fields) {
			writer.Write32(field.Type());
			writer.Write16(static_cast<uint16>(field.Name().size()));
			writer.Bytes(field.Name().data(), field.Name().size());
			writer.Write32(static_cast<uint32>(field.CountValues()));
			for (int32 i = 0; i < field.CountValues(); i++) {
				size_t valueSize;
				const void* value = field.ValueAt(i, &valueSize);
				writer.Write32(static_cast<uint32>(valueSize));
				writer.Bytes(value, valueSize);
			}
		}
	}
	return B_OK;
}


// On any failure the message is left empty, with what 0.
status_t
BMessage::Unflatten(const char* buffer, ssize_t size)
{
	status_t status = B_BAD_VALUE;
	if (buffer != NULL && size >= 0) {
		try {
			std::vector<MessageField> fields;
			uint32 code = 0;
			status = unflatten_fields(reinterpret_cast<const uint8*>(buffer),
				static_cast<size_t>(size), &code, &fields);
			if (status == B_OK) {
				std::unique_ptr<Data> data;
				if (!fields.empty()) {
					data = std::make_unique<Data>();
					data->fields = std::move(fields);
				}
				fData = std::move(data);
				what = code;
				return B_OK;
			}
		} catch (const std::bad_alloc&) {
			status = B_NO_MEMORY;
		}
	}
	fData.reset();
	what = 0;
	return status;
}


bool
BMessage::WasDelivered() const
{
	return fDelivered;
}
