// SPDX-License-Identifier: MIT
// A directory held open, for finding the entries in it. It is a node too, so
// it has attributes.
//
// The directory keeps its own resolved absolute path beside the descriptor, to
// hand out entries by path. Not locked: use one object from one thread at a
// time.
#ifndef _DIRECTORY_H
#define _DIRECTORY_H

#include <string>

#include <Node.h>

class BDirectory : public BNode {
public:
	BDirectory();
	explicit BDirectory(const char* path);
	explicit BDirectory(const entry_ref* ref);
	explicit BDirectory(const BEntry* entry);
	~BDirectory() override;

	// B_NOT_A_DIRECTORY when the path names something else.
	status_t SetTo(const char* path);
	status_t SetTo(const entry_ref* ref);
	status_t SetTo(const BEntry* entry);
	void Unset();

	// Sets entry to the entry named by path (relative to this directory, or
	// absolute) and returns B_OK when one exists, following a final symbolic
	// link only with traverse set. A missing entry gives B_ENTRY_NOT_FOUND,
	// and entry is then unset.
	status_t FindEntry(const char* path, BEntry* entry, bool traverse = false) const;
	// Whether path names an entry of one of the node flavours given.
	bool Contains(const char* path, int32 nodeFlags = B_ANY_NODE) const;
	// This directory's own entry.
	status_t GetEntry(BEntry* entry) const;
	bool IsRootDirectory() const;

private:
	std::string fPath;
};

#endif // _DIRECTORY_H
