// SPDX-License-Identifier: MIT
#include "ExtendedAttributes.h"

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>


// Keeps a node's typed attributes in extended attributes of its descriptor. The store's calls
// check the node and the name, then reads and writes go through an AttributeValue, which holds
// type code and data in one block. A read fetches the whole value and copies out the part asked
// for; a write builds the whole value and stores it with one call, first loading the old one when
// it starts past offset 0. That load relies on the errno mapping to tell a missing attribute from
// a failure.
status_t
make_attribute_key(const char* name, AttributeKey* key)
{
	if (name == nullptr || name[0] == '\0')
		return B_BAD_VALUE;
	// The scan stops at the limit, however long the name is. The longest name accepted fills the
	// key exactly: five bytes of prefix, B_ATTR_NAME_LENGTH - 1 of name and the NUL.
	const size_t length = strnlen(name, B_ATTR_NAME_LENGTH);
	if (length >= B_ATTR_NAME_LENGTH)
		return B_NAME_TOO_LONG;
	memcpy(key->text, "user.", 5);
	memcpy(key->text + 5, name, length + 1);
	return B_OK;
}


status_t
attribute_status_from_errno(int error)
{
	switch (error) {
		case ENODATA:
			return B_ENTRY_NOT_FOUND;
		case ENOTSUP:
			return B_UNSUPPORTED;
		case E2BIG:
		case ERANGE:
			return B_BAD_VALUE;
		case EBADF:
			return B_FILE_ERROR;
	}
	const status_t status = b_status_from_errno(error);
	// Any other errno that maps to B_ENTRY_NOT_FOUND is changed, or WriteAttr() would take the
	// failure for a missing attribute and write a new value.
	return status == B_ENTRY_NOT_FOUND ? B_FILE_ERROR : status;
}


// Moves the bytes between the two buffers as the size crosses that of fSmall, 256 bytes. _Bytes()
// picks fLarge whenever it is not empty, so fLarge must be empty exactly when the value is inline.
status_t
AttributeValue::_Resize(size_t size)
{
	if (size > kAttributeValueLimit)
		return B_BAD_VALUE;
	const size_t kept = fSize < size ? fSize : size;
	try {
		if (size <= sizeof(fSmall)) {
			if (!fLarge.empty()) {
				memcpy(fSmall, fLarge.data(), kept);
				fLarge.clear();
			}
		} else if (fLarge.empty()) {
			fLarge.resize(size);
			// The bytes are still in fSmall, although _Bytes() already points to fLarge.
			memcpy(fLarge.data(), fSmall, kept);
		} else {
			fLarge.resize(size);
		}
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	// fSmall starts uninitialised and can hold bytes of an earlier, longer value. Growing from 10
	// to 20 bytes clears bytes 10 to 19.
	if (size > kept)
		memset(_Bytes() + kept, 0, size - kept);
	fSize = size;
	return B_OK;
}


status_t
AttributeValue::Read(int fd, const AttributeKey& key)
{
	// Try the inline buffer first; only a value too large for it costs a
	// second call to learn its size. The value may change size between the
	// calls, so try a few times before giving up.
	size_t capacity = sizeof(fSmall);
	fLarge.clear();
	// With no data counted, DataSize() is 0 when the first call finds no attribute, and
	// WriteAttr() uses that size.
	fSize = kAttributeTypeSize;
	for (int attempt = 0; attempt < 4; attempt++) {
		const ssize_t length = fgetxattr(fd, key.text, _Bytes(), capacity);
		if (length >= 0) {
			fSize = static_cast<size_t>(length);
			// DataSize() subtracts the four type bytes, so a smaller fSize would wrap round to a
			// huge number.
			if (fSize < kAttributeTypeSize) {
				fSize = kAttributeTypeSize;
				return B_BAD_DATA;
			}
			return B_OK;
		}
		if (errno != ERANGE)
			return attribute_status_from_errno(errno);

		// A size of zero asks only for the value's length.
		const ssize_t needed = fgetxattr(fd, key.text, nullptr, 0);
		if (needed < 0)
			return attribute_status_from_errno(errno);
		const status_t status = _Resize(static_cast<size_t>(needed));
		if (status != B_OK)
			return status;
		// A value that has shrunk to 256 bytes or fewer gets the whole inline buffer again.
		capacity = fLarge.empty() ? sizeof(fSmall) : fLarge.size();
	}
	fSize = kAttributeTypeSize;
	return B_BUSY;
}


status_t
AttributeValue::SetTo(type_code type, size_t dataSize)
{
	// Checked before the type size is added, so that the sum cannot overflow.
	if (dataSize > kAttributeDataLimit)
		return B_BAD_VALUE;
	const status_t status = _Resize(kAttributeTypeSize + dataSize);
	if (status != B_OK)
		return status;
	// Fetched after _Resize(), which may have moved the value to the other buffer. The low byte
	// goes first: 0x01020304 is stored as 04 03 02 01.
	uint8* bytes = _Bytes();
	for (size_t i = 0; i < kAttributeTypeSize; i++)
		bytes[i] = static_cast<uint8>(type >> (8 * i));
	return B_OK;
}


status_t
AttributeValue::Write(int fd, const AttributeKey& key) const
{
	if (fsetxattr(fd, key.text, _Bytes(), fSize, 0) != 0)
		return attribute_status_from_errno(errno);
	return B_OK;
}


type_code
AttributeValue::Type() const
{
	const uint8* bytes = _Bytes();
	type_code type = 0;
	// The cast comes before the shift, as a byte promoted to int could overflow when shifted by
	// 24.
	for (size_t i = 0; i < kAttributeTypeSize; i++)
		type |= static_cast<type_code>(bytes[i]) << (8 * i);
	return type;
}


status_t
check_attribute_read(const AttributeNode& node, const char* name, off_t offset, const void* buffer,
	size_t length, AttributeKey* key)
{
	if (node.fd < 0)
		return node.notOpenError;
	const status_t status = make_attribute_key(name, key);
	if (status != B_OK)
		return status;
	if (offset < 0 || (buffer == nullptr && length > 0))
		return B_BAD_VALUE;
	return B_OK;
}


status_t
check_attribute_write(const AttributeNode& node, const char* name, off_t offset, const void* buffer,
	size_t length, AttributeKey* key)
{
	const status_t status = check_attribute_read(node, name, offset, buffer, length, key);
	if (status != B_OK)
		return status;
	// Length is tested first so that the subtraction cannot wrap. The limit is 65532 bytes: at
	// offset 65530 a write of 2 bytes passes and one of 3 does not.
	if (length > kAttributeDataLimit || static_cast<uint64>(offset) > kAttributeDataLimit - length)
		return B_BAD_VALUE;
	return B_OK;
}


// The type argument is not compared with the stored type, which GetAttrInfo() reports.
ssize_t
ExtendedAttributeStore::ReadAttr(const AttributeNode& node, const char* name, type_code,
	off_t offset, void* buffer, size_t length)
{
	AttributeKey key;
	status_t status = check_attribute_read(node, name, offset, buffer, length, &key);
	if (status != B_OK)
		return status;

	AttributeValue value;
	status = value.Read(node.fd, key);
	if (status != B_OK)
		return status;

	const size_t size = value.DataSize();
	if (static_cast<uint64>(offset) >= size)
		return 0;
	// With 10 bytes stored, reading 20 from offset 4 copies 6.
	const size_t available = size - static_cast<size_t>(offset);
	const size_t count = length < available ? length : available;
	if (count > 0)
		memcpy(buffer, value.Data() + offset, count);
	return static_cast<ssize_t>(count);
}


ssize_t
ExtendedAttributeStore::WriteAttr(const AttributeNode& node, const char* name, type_code type,
	off_t offset, const void* buffer, size_t length)
{
	AttributeKey key;
	status_t status = check_attribute_write(node, name, offset, buffer, length, &key);
	if (status != B_OK)
		return status;

	AttributeValue value;
	size_t size = length;
	// A write at offset 0 replaces the attribute, even with shorter data. A later offset keeps the
	// rest: with 10 bytes stored, 2 bytes at offset 4 leave the size at 10, while 3 bytes at
	// offset 12 make it 15, with bytes 10 and 11 zero.
	if (offset > 0) {
		status = value.Read(node.fd, key);
		if (status != B_OK && status != B_ENTRY_NOT_FOUND)
			return status;
		const size_t end = static_cast<size_t>(offset) + length;
		size = value.DataSize() > end ? value.DataSize() : end;
	}
	status = value.SetTo(type, size);
	if (status != B_OK)
		return status;
	// A NULL buffer is allowed with length 0 and must not reach memcpy().
	if (length > 0)
		memcpy(value.Data() + offset, buffer, length);
	status = value.Write(node.fd, key);
	if (status != B_OK)
		return status;
	return static_cast<ssize_t>(length);
}


status_t
ExtendedAttributeStore::RemoveAttr(const AttributeNode& node, const char* name)
{
	if (node.fd < 0)
		return node.notOpenError;
	AttributeKey key;
	const status_t status = make_attribute_key(name, &key);
	if (status != B_OK)
		return status;
	if (fremovexattr(node.fd, key.text) != 0)
		return attribute_status_from_errno(errno);
	return B_OK;
}


status_t
ExtendedAttributeStore::GetAttrInfo(const AttributeNode& node, const char* name, attr_info* info)
{
	if (node.fd < 0)
		return node.notOpenError;
	AttributeKey key;
	status_t status = make_attribute_key(name, &key);
	if (status != B_OK)
		return status;
	if (info == nullptr)
		return B_BAD_VALUE;

	AttributeValue value;
	status = value.Read(node.fd, key);
	if (status != B_OK)
		return status;
	info->type = value.Type();
	info->size = static_cast<off_t>(value.DataSize());
	return B_OK;
}
