// SPDX-License-Identifier: MIT
// Makes chosen attribute reads or writes fail, and records the writes nodes
// make, so that tests can see failures and the order of writes that the file
// system would never show (tests run as root, where permissions make no write
// fail).
//
// While any of these objects exists, an attribute store of this library is
// installed in the storage kit (AttributeStore.h): it answers with the
// failures in force and hands every other call to the store that was in
// place before it (normally the extended attributes), recording each write
// with its result. A failure strikes once the call's arguments have passed
// the kit's checks, as one of the file system would; on a node that is not
// open, or with bad arguments, the kit's own error comes first.
//
// Each object is in force from its construction to its destruction, for every
// node of the process; while several are in force, the newest that matches
// wins. Any thread may create them and any thread's attribute calls see them
// (one mutex guards the table); a test normally keeps them on its own stack.
// While one exists, install no other attribute store.
#ifndef _ATTRIBUTE_FAULTS_H
#define _ATTRIBUTE_FAULTS_H

#include <string>
#include <vector>

#include <SupportDefs.h>

// BNode::WriteAttr() of the named attribute (NULL: of every attribute) returns
// error and leaves the node untouched.
class ScopedAttributeWriteFailure {
public:
	ScopedAttributeWriteFailure(const char* name, status_t error);
	~ScopedAttributeWriteFailure();

	ScopedAttributeWriteFailure(const ScopedAttributeWriteFailure&) = delete;
	ScopedAttributeWriteFailure& operator=(const ScopedAttributeWriteFailure&) = delete;

private:
	uint64 fId;
};

// BNode::ReadAttr() of the named attribute (NULL: of every attribute) returns
// error and leaves the buffer untouched.
class ScopedAttributeReadFailure {
public:
	ScopedAttributeReadFailure(const char* name, status_t error);
	~ScopedAttributeReadFailure();

	ScopedAttributeReadFailure(const ScopedAttributeReadFailure&) = delete;
	ScopedAttributeReadFailure& operator=(const ScopedAttributeReadFailure&) = delete;

private:
	uint64 fId;
};

struct AttributeWrite {
	std::string name;
	type_code type;
	off_t offset;
	size_t length;
	ssize_t result; // what WriteAttr() returned, injected failures included
};

// Records every BNode::WriteAttr() call, in order, while it exists.
class ScopedAttributeWriteRecorder {
public:
	ScopedAttributeWriteRecorder();
	~ScopedAttributeWriteRecorder();

	ScopedAttributeWriteRecorder(const ScopedAttributeWriteRecorder&) = delete;
	ScopedAttributeWriteRecorder& operator=(const ScopedAttributeWriteRecorder&) = delete;

	std::vector<AttributeWrite> Writes() const;
	// Just the names, in order.
	std::vector<std::string> Names() const;
	void Clear();

private:
	uint64 fId;
};

#endif // _ATTRIBUTE_FAULTS_H
