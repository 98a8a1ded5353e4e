// SPDX-License-Identifier: MIT
// A node: a file, directory or link held open, with its typed attributes.
//
// The node keeps one open descriptor from SetTo() to Unset() or destruction,
// and every attribute call goes through it, so a node renamed meanwhile keeps
// its attributes. Attributes are Linux extended attributes ("user.<name>",
// holding the type code and then the bytes). Not locked: use one node from one
// thread at a time.
#ifndef _NODE_H
#define _NODE_H

#include <StorageDefs.h>

class BEntry;
class BPath;
struct entry_ref;

struct attr_info {
	type_code type;
	off_t size;
};

class BNode {
public:
	BNode();
	explicit BNode(const char* path);
	explicit BNode(const entry_ref* ref);
	explicit BNode(const BEntry* entry);
	virtual ~BNode();

	BNode(const BNode&) = delete;
	BNode& operator=(const BNode&) = delete;

	status_t InitCheck() const;
	status_t SetTo(const char* path);
	status_t SetTo(const entry_ref* ref);
	status_t SetTo(const BEntry* entry);
	void Unset();

	// Copies at most length bytes of the attribute's data, starting offset
	// bytes in, and returns how many it copied (0 at or past the end). The
	// stored type is not compared with type. Errors: B_ENTRY_NOT_FOUND exactly
	// when the node has no attribute of that name; B_NO_INIT or B_FILE_ERROR
	// when the node is not open; B_UNSUPPORTED when its file system has no
	// extended attributes; B_BAD_DATA for a stored value too short to hold a
	// type code; B_BAD_VALUE for bad arguments. On any error the buffer is
	// left untouched.
	ssize_t ReadAttr(const char* name, type_code type, off_t offset, void* buffer,
		size_t length) const;
	// With offset 0, creates or replaces the attribute with exactly these bytes,
	// in one step. With a larger offset, the bytes are written into the stored
	// data at that offset (which grows, zero-filled, as needed) and the type is
	// set to type: a read-modify-write, not atomic against other writers.
	// Returns length, or an error as ReadAttr() does. At most 65532 bytes, and
	// the file system may hold less (ext4 gives all of a file's attributes
	// one block): B_DEVICE_FULL then.
	ssize_t WriteAttr(const char* name, type_code type, off_t offset, const void* buffer,
		size_t length);
	status_t RemoveAttr(const char* name);
	// The stored type and the size of the data.
	status_t GetAttrInfo(const char* name, attr_info* info) const;

protected:
	// For subclasses that open their own way: takes over fd (closing any held
	// before), or, for fd < 0, records status as the reason nothing is open.
	void _SetDescriptor(int fd, status_t status);
	int _Descriptor() const { return fFd; }
	// For SetTo() by entry or by ref, here and in subclasses: true when path
	// (made from the entry or ref) holds one to open; otherwise closes the
	// node, which then answers why, and false.
	bool _CheckPath(const BPath& path);

private:
	status_t _NotOpenError() const;

	int fFd;
	status_t fStatus;
};

#endif // _NODE_H
