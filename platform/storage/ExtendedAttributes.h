// SPDX-License-Identifier: MIT
// How a node's attributes lie in Linux extended attributes: the store every
// node uses unless another is installed (AttributeStore.h). Private to the
// storage kit.
//
// Attribute "x" is the extended attribute "user.x". Its value is the type code
// as four little-endian bytes followed by the attribute's own bytes, so that
// one setxattr() replaces type and data together.
#ifndef _EXTENDED_ATTRIBUTES_H
#define _EXTENDED_ATTRIBUTES_H

#include <cstddef>
#include <vector>

#include <StorageDefs.h>

#include "AttributeStore.h"

constexpr size_t kAttributeTypeSize = 4;
// Linux accepts no extended attribute value larger than this.
constexpr size_t kAttributeValueLimit = 65536;
constexpr size_t kAttributeDataLimit = kAttributeValueLimit - kAttributeTypeSize;

// "user." and the name, NUL-terminated.
struct AttributeKey {
	char text[5 + B_ATTR_NAME_LENGTH];
};

// B_BAD_VALUE for a NULL or empty name, B_NAME_TOO_LONG when it does not fit.
status_t make_attribute_key(const char* name, AttributeKey* key);

// A whole stored value: type code and data. Small values stay in the object,
// so reading the settings allocates nothing.
class AttributeValue {
public:
	AttributeValue() = default;
	AttributeValue(const AttributeValue&) = delete;
	AttributeValue& operator=(const AttributeValue&) = delete;

	// Fills the value from the descriptor's extended attribute. B_ENTRY_NOT_FOUND
	// exactly when there is none; B_BAD_DATA when it is too short to hold a
	// type code.
	status_t Read(int fd, const AttributeKey& key);
	// Sets the type and the data size. Data already held is kept up to the new
	// size and any new bytes are zero. B_BAD_VALUE beyond the limit.
	status_t SetTo(type_code type, size_t dataSize);
	status_t Write(int fd, const AttributeKey& key) const;

	type_code Type() const;
	const uint8* Data() const { return _Bytes() + kAttributeTypeSize; }
	uint8* Data() { return _Bytes() + kAttributeTypeSize; }
	size_t DataSize() const { return fSize - kAttributeTypeSize; }

private:
	const uint8* _Bytes() const { return fLarge.empty() ? fSmall : fLarge.data(); }
	uint8* _Bytes() { return fLarge.empty() ? fSmall : fLarge.data(); }
	status_t _Resize(size_t size);

	uint8 fSmall[256];
	std::vector<uint8> fLarge;
	size_t fSize = kAttributeTypeSize;
};

// Maps the errno of an extended-attribute call to a status code. Only ENODATA
// gives B_ENTRY_NOT_FOUND: a missing attribute must never be confused with
// any other failure.
status_t attribute_status_from_errno(int error);

// The checks a read or a write makes before it reaches the file system, in
// the order it makes them: the node open, the name, then the other arguments
// (a write is also bounded by what an extended attribute holds). B_OK, with
// the key filled in, when the call may go on.
status_t check_attribute_read(const AttributeNode& node, const char* name, off_t offset,
	const void* buffer, size_t length, AttributeKey* key);
status_t check_attribute_write(const AttributeNode& node, const char* name, off_t offset,
	const void* buffer, size_t length, AttributeKey* key);

// The attributes as extended attributes of the node's descriptor. Keeps no
// state, so any thread may call.
class ExtendedAttributeStore final : public AttributeStore {
public:
	ssize_t ReadAttr(const AttributeNode& node, const char* name, type_code type, off_t offset,
		void* buffer, size_t length) override;
	ssize_t WriteAttr(const AttributeNode& node, const char* name, type_code type, off_t offset,
		const void* buffer, size_t length) override;
	status_t RemoveAttr(const AttributeNode& node, const char* name) override;
	status_t GetAttrInfo(const AttributeNode& node, const char* name, attr_info* info) override;
};

#endif // _EXTENDED_ATTRIBUTES_H
