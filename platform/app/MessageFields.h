// SPDX-License-Identifier: MIT
// The storage behind a message's fields, and what each type code's values
// must look like. Private to the application kit.
//
// A field is a name, one type code and one or more values, each a run of
// bytes. All the values of a field share one buffer, every value starting on
// an 8-byte boundary, so that the pointers FindData hands out are aligned for
// any of the fixed-size types. Like the message that owns it, a field takes no
// locks; its const methods may be called from several threads at once.
//
// The methods that grow a field may throw std::bad_alloc; the message catches
// it and answers B_NO_MEMORY.
#ifndef MESSAGE_FIELDS_H
#define MESSAGE_FIELDS_H

#include <cstddef>
#include <string>
#include <vector>

#include <SupportDefs.h>

class MessageField {
public:
	MessageField(const char* name, size_t nameLength, type_code type);

	const std::string& Name() const { return fName; }
	type_code Type() const { return fType; }
	int32 CountValues() const { return static_cast<int32>(fSpans.size()); }
	// The index-th value and its size; index must be in range.
	const void* ValueAt(int32 index, size_t* size) const;
	// The bytes a value of size takes in the field's buffer.
	static size_t RoomFor(size_t size);

	// Makes room for values more values that take room bytes in all (the sum
	// of their RoomFor()), so that appending them allocates nothing.
	void Reserve(size_t values, size_t room);
	void Append(const void* data, size_t size);
	void Replace(int32 index, const void* data, size_t size);
	void Remove(int32 index);

private:
	struct Span {
		size_t offset;
		size_t size;
	};

	const void* _Unaliased(const void* data, size_t size, std::vector<uint8>* copy) const;
	size_t _PaddedEnd(size_t index) const;

	std::string fName;
	type_code fType;
	std::vector<uint8> fBytes;
	std::vector<Span> fSpans;
};

// Longest field name, in bytes (a name is never empty and holds no NUL).
constexpr size_t kMaxFieldNameLength = 255;
// Deepest chain of messages nested inside a message. The outermost message is
// level 0; a message stored in one of its fields is level 1, and so on.
constexpr int32 kMaxNestingDepth = 16;

// The size every value of type must have, or -1 when the size varies.
ssize_t fixed_size_of_type(type_code type);
// Types whose values are NUL-terminated strings with no NUL before the end.
bool is_string_type(type_code type);

#endif // MESSAGE_FIELDS_H
