// SPDX-License-Identifier: MIT
// An absolute path name held as a string, with the kit's rules for joining a
// leaf to it and normalising it.
//
// A path is always absolute: a relative one is taken against the working
// directory. "." components, repeated and trailing slashes are dropped as
// text. A ".." component, or normalize set, resolves the path through the file
// system, which then requires the directory holding the leaf to exist;
// otherwise the path need not exist at all. A plain value: no thread, no lock.
#ifndef _PATH_H
#define _PATH_H

#include <string>

#include <StorageDefs.h>

class BDirectory;
class BEntry;
struct entry_ref;

class BPath {
public:
	BPath();
	BPath(const char* dir, const char* leaf = NULL, bool normalize = false);
	BPath(const BDirectory* dir, const char* leaf, bool normalize = false);
	BPath(const BEntry* entry);
	BPath(const entry_ref* ref);
	BPath(const BPath& other) = default;
	BPath& operator=(const BPath& other) = default;
	~BPath();

	status_t InitCheck() const;

	// leaf, when given, must be relative. On failure the path is unset and
	// InitCheck() reports why.
	status_t SetTo(const char* path, const char* leaf = NULL, bool normalize = false);
	status_t SetTo(const BDirectory* dir, const char* leaf, bool normalize = false);
	status_t SetTo(const BEntry* entry);
	status_t SetTo(const entry_ref* ref);
	void Unset();

	// Adds a relative path below this one. On failure the path is unchanged.
	status_t Append(const char* path, bool normalize = false);

	// NULL when the path is not set.
	const char* Path() const;
	// The last component; "" for the root; NULL when the path is not set.
	const char* Leaf() const;
	// B_ENTRY_NOT_FOUND for the root.
	status_t GetParent(BPath* parent) const;

	bool operator==(const BPath& other) const;
	bool operator==(const char* path) const;
	bool operator!=(const BPath& other) const { return !(*this == other); }
	bool operator!=(const char* path) const { return !(*this == path); }

private:
	std::string fPath;
	status_t fStatus;
};

#endif // _PATH_H
