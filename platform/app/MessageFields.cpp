// SPDX-License-Identifier: MIT
#include "MessageFields.h"

#include <cstring>
#include <functional>

#include <TypeConstants.h>

// Every value starts on this boundary inside its field's buffer.
static constexpr size_t kValueAlignment = 8;


MessageField::MessageField(const char* name, size_t nameLength, type_code type) :
	fName(name, nameLength),
	fType(type)
{
}


const void*
MessageField::ValueAt(int32 index, size_t* size) const
{
	const Span& span = fSpans[index];
	*size = span.size;
	// An empty value takes no room in the buffer, which may itself be empty;
	// callers still get a valid pointer.
	static const uint8 kNoBytes = 0;
	if (span.size == 0)
		return &kNoBytes;
	return fBytes.data() + span.offset;
}


void
MessageField::Reserve(size_t values, size_t room)
{
	fSpans.reserve(fSpans.size() + values);
	fBytes.reserve(fBytes.size() + room);
}


void
MessageField::Append(const void* data, size_t size)
{
	std::vector<uint8> copy;
	data = _Unaliased(data, size, &copy);
	size_t offset = fBytes.size();
	fBytes.resize(offset + RoomFor(size));
	try {
		fSpans.push_back(Span{offset, size});
	} catch (...) {
		fBytes.resize(offset);
		throw;
	}
	if (size > 0)
		std::memcpy(fBytes.data() + offset, data, size);
}


void
MessageField::Replace(int32 index, const void* data, size_t size)
{
	std::vector<uint8> copy;
	data = _Unaliased(data, size, &copy);
	Span& span = fSpans[index];
	size_t oldPadded = RoomFor(span.size);
	size_t newPadded = RoomFor(size);
	// Same room: overwrite in place, so pointers to the other values stay good.
	if (oldPadded != newPadded) {
		auto at = fBytes.begin() + span.offset;
		if (newPadded > oldPadded) {
			fBytes.insert(at, newPadded - oldPadded, 0);
			for (size_t i = index + 1; i < fSpans.size(); i++)
				fSpans[i].offset += newPadded - oldPadded;
		} else {
			fBytes.erase(at, at + (oldPadded - newPadded));
			for (size_t i = index + 1; i < fSpans.size(); i++)
				fSpans[i].offset -= oldPadded - newPadded;
		}
	}
	std::memset(fBytes.data() + span.offset, 0, newPadded);
	if (size > 0)
		std::memcpy(fBytes.data() + span.offset, data, size);
	span.size = size;
}


void
MessageField::Remove(int32 index)
{
	size_t start = fSpans[index].offset;
	size_t removed = _PaddedEnd(index) - start;
	fBytes.erase(fBytes.begin() + start, fBytes.begin() + start + removed);
	for (size_t i = index + 1; i < fSpans.size(); i++)
		fSpans[i].offset -= removed;
	fSpans.erase(fSpans.begin() + index);
}


// A value copied from this field itself (say, one of its own strings added
// again) would move under our feet as the buffer grows or shifts; such a
// value is copied out first.
const void*
MessageField::_Unaliased(const void* data, size_t size, std::vector<uint8>* copy) const
{
	const uint8* bytes = static_cast<const uint8*>(data);
	std::less_equal<const uint8*> atOrBefore;
	if (size == 0 || fBytes.empty() || !atOrBefore(fBytes.data(), bytes)
		|| !atOrBefore(bytes, fBytes.data() + fBytes.size() - 1))
		return data;
	copy->assign(bytes, bytes + size);
	return copy->data();
}


size_t
MessageField::RoomFor(size_t size)
{
	return (size + kValueAlignment - 1) / kValueAlignment * kValueAlignment;
}


size_t
MessageField::_PaddedEnd(size_t index) const
{
	return fSpans[index].offset + RoomFor(fSpans[index].size);
}


ssize_t
fixed_size_of_type(type_code type)
{
	switch (type) {
		case B_BOOL_TYPE:
		case B_CHAR_TYPE:
		case B_COLOR_8_BIT_TYPE:
		case B_INT8_TYPE:
		case B_UINT8_TYPE:
			return 1;
		case B_INT16_TYPE:
		case B_UINT16_TYPE:
			return 2;
		case B_FLOAT_TYPE:
		case B_INT32_TYPE:
		case B_UINT32_TYPE:
		case B_RGB_COLOR_TYPE:
			return 4;
		case B_DOUBLE_TYPE:
		case B_INT64_TYPE:
		case B_UINT64_TYPE:
		case B_MESSENGER_TYPE:
		case B_POINTER_TYPE:
		case B_POINT_TYPE:
		case B_SIZE_T_TYPE:
		case B_SSIZE_T_TYPE:
		case B_TIME_TYPE:
			return 8;
		case B_RECT_TYPE:
			return 16;
		default:
			return -1;
	}
}


bool
is_string_type(type_code type)
{
	return type == B_STRING_TYPE || type == B_MIME_STRING_TYPE;
}
