// SPDX-License-Identifier: MIT
// Entries: names in directories, whether or not a file stands behind them.
//
// Our entry_ref is the absolute path of the containing directory plus the
// leaf name: enough to find the entry again, and meaningful across processes.
#ifndef _ENTRY_H
#define _ENTRY_H

#include <string>

#include <StorageDefs.h>

class BDirectory;
class BPath;

struct entry_ref {
	entry_ref();
	entry_ref(const char* directoryPath, const char* name);
	entry_ref(const entry_ref& other);
	entry_ref& operator=(const entry_ref& other);
	~entry_ref();

	status_t set_name(const char* name);
	status_t set_directory(const char* directoryPath);
	bool operator==(const entry_ref& other) const;
	bool operator!=(const entry_ref& other) const { return !(*this == other); }

	char* directory; // absolute path of the containing directory, or NULL
	char* name;      // leaf name, or NULL
};

// An entry: a name in a directory, held as its absolute, resolved path. The
// directory must exist; the entry itself need not (Exists() says). With
// traverse set, a symbolic link is followed to what it names. A plain value:
// no thread, no lock, no open descriptor.
class BEntry {
public:
	BEntry();
	BEntry(const char* path, bool traverse = false);
	BEntry(const entry_ref* ref, bool traverse = false);
	BEntry(const BEntry& other);
	BEntry& operator=(const BEntry& other);
	virtual ~BEntry();

	status_t InitCheck() const;
	status_t SetTo(const char* path, bool traverse = false);
	status_t SetTo(const entry_ref* ref, bool traverse = false);
	void Unset();

	bool Exists() const;
	bool IsFile() const;
	bool IsDirectory() const;
	bool IsSymLink() const;

	status_t GetRef(entry_ref* ref) const;
	status_t GetPath(BPath* path) const;
	status_t GetParent(BEntry* entry) const;
	status_t GetParent(BDirectory* directory) const;
	// buffer must hold B_FILE_NAME_LENGTH bytes.
	status_t GetName(char* buffer) const;

	bool operator==(const BEntry& other) const;
	bool operator!=(const BEntry& other) const { return !(*this == other); }

private:
	std::string fPath; // absolute, resolved path of the entry; empty when unset
	status_t fStatus;
};

#endif // _ENTRY_H
