// SPDX-License-Identifier: MIT
// A regular file held open for reading and/or writing its data, with the
// node's attributes.
//
// The open mode is one of B_READ_ONLY, B_WRITE_ONLY, B_READ_WRITE, combined
// with B_CREATE_FILE (create when missing, mode 0666 less the umask),
// B_FAIL_IF_EXISTS (with B_CREATE_FILE: only a new file), B_ERASE_FILE
// (truncate; needs write access) and B_OPEN_AT_END (every write appends).
// A file is never truncated unless B_ERASE_FILE asks. Directories are refused
// (B_IS_A_DIRECTORY). Not locked: use one object from one thread at a time.
#ifndef _FILE_H
#define _FILE_H

#include <Node.h>

class BFile : public BNode {
public:
	BFile();
	BFile(const char* path, uint32 openMode);
	BFile(const entry_ref* ref, uint32 openMode);
	BFile(const BEntry* entry, uint32 openMode);
	~BFile() override;

	status_t SetTo(const char* path, uint32 openMode);
	status_t SetTo(const entry_ref* ref, uint32 openMode);
	status_t SetTo(const BEntry* entry, uint32 openMode);
	void Unset();

	bool IsReadable() const;
	bool IsWritable() const;

	// Data at the current position, which they advance.
	ssize_t Read(void* buffer, size_t size);
	ssize_t Write(const void* buffer, size_t size);
	// Data at a given position; the current position stays.
	ssize_t ReadAt(off_t position, void* buffer, size_t size);
	ssize_t WriteAt(off_t position, const void* buffer, size_t size);
	// whence is SEEK_SET, SEEK_CUR or SEEK_END; returns the new position.
	off_t Seek(off_t position, uint32 whence);
	off_t Position() const;

	status_t GetSize(off_t* size) const;
	status_t SetSize(off_t size);

private:
	uint32 fMode;
};

#endif // _FILE_H
