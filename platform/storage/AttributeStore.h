// SPDX-License-Identifier: MIT
// Where nodes keep their typed attributes, and how another store is put in
// place of the extended attributes. Private to the kits.
//
// Every attribute call of a BNode goes to the process's store with the
// node's descriptor. While nothing is installed that is the extended
// attributes (ExtendedAttributeStore) and asking costs one atomic load. An
// installed store is shared: each call holds a share of the store it found
// while it runs, so a store taken out, or its owner gone, never pulls it from
// under a call on another thread.
#ifndef _ATTRIBUTE_STORE_H
#define _ATTRIBUTE_STORE_H

#include <memory>

#include <Node.h>

// The node an attribute call is for.
struct AttributeNode {
	int fd;                // the node's descriptor, or -1 when it is not open
	status_t notOpenError; // what every call answers while it is not open
};

// BNode's attribute calls, with BNode's arguments and results (Node.h). Any
// thread may call at once: an implementation locks what it needs.
class AttributeStore {
public:
	virtual ~AttributeStore() = default;

	virtual ssize_t ReadAttr(const AttributeNode& node, const char* name, type_code type,
		off_t offset, void* buffer, size_t length) = 0;
	virtual ssize_t WriteAttr(const AttributeNode& node, const char* name, type_code type,
		off_t offset, const void* buffer, size_t length) = 0;
	virtual status_t RemoveAttr(const AttributeNode& node, const char* name) = 0;
	virtual status_t GetAttrInfo(const AttributeNode& node, const char* name, attr_info* info) = 0;

protected:
	AttributeStore() = default;
};

// Makes every node use store from now on; NULL puts the extended attributes
// back. Returns the store installed before (NULL for the extended
// attributes). Any thread.
std::shared_ptr<AttributeStore> install_attribute_store(std::shared_ptr<AttributeStore> store);

// The store to use for one call: the installed one, or the extended
// attributes. Never NULL.
std::shared_ptr<AttributeStore> current_attribute_store();

#endif // _ATTRIBUTE_STORE_H
