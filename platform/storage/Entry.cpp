// SPDX-License-Identifier: MIT
#include <Entry.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include <Directory.h>
#include <Path.h>

#include "PathNames.h"


// Replaces an owned C string with a copy of value (NULL clears it).
static status_t
replace_string(char** target, const char* value)
{
	// The copy is made before the old string is freed, so value may be the old string itself, and
	// running out of memory leaves the target as it was.
	char* copy = nullptr;
	if (value != nullptr) {
		copy = strdup(value);
		if (copy == nullptr)
			return B_NO_MEMORY;
	}
	free(*target);
	*target = copy;
	return B_OK;
}


static bool
same_string(const char* a, const char* b)
{
	// Two NULLs are equal, but NULL and an empty string are not.
	if (a == nullptr || b == nullptr)
		return a == b;
	return strcmp(a, b) == 0;
}


entry_ref::entry_ref() :
	directory(nullptr),
	name(nullptr)
{
}


// Both pointers start as NULL because the setters free what they replace. A string that cannot be
// copied stays NULL, and BEntry::SetTo() turns such a ref down with B_BAD_VALUE.
entry_ref::entry_ref(const char* directoryPath, const char* leafName) :
	directory(nullptr),
	name(nullptr)
{
	set_directory(directoryPath);
	set_name(leafName);
}


entry_ref::entry_ref(const entry_ref& other) :
	directory(nullptr),
	name(nullptr)
{
	set_directory(other.directory);
	set_name(other.name);
}


entry_ref&
entry_ref::operator=(const entry_ref& other)
{
	if (this != &other) {
		set_directory(other.directory);
		set_name(other.name);
	}
	return *this;
}


entry_ref::~entry_ref()
{
	free(directory);
	free(name);
}


status_t
entry_ref::set_name(const char* leafName)
{
	return replace_string(&name, leafName);
}


status_t
entry_ref::set_directory(const char* directoryPath)
{
	return replace_string(&directory, directoryPath);
}


bool
entry_ref::operator==(const entry_ref& other) const
{
	return same_string(directory, other.directory) && same_string(name, other.name);
}


// BEntry


BEntry::BEntry() :
	fStatus(B_NO_INIT)
{
}


// The status that SetTo() returns is also kept in fStatus, where InitCheck() finds it.
BEntry::BEntry(const char* path, bool traverse) :
	fStatus(B_NO_INIT)
{
	SetTo(path, traverse);
}


BEntry::BEntry(const entry_ref* ref, bool traverse) :
	fStatus(B_NO_INIT)
{
	SetTo(ref, traverse);
}


BEntry::BEntry(const BEntry& other) :
	fPath(other.fPath),
	fStatus(other.fStatus)
{
}


BEntry&
BEntry::operator=(const BEntry& other)
{
	fPath = other.fPath;
	fStatus = other.fStatus;
	return *this;
}


BEntry::~BEntry()
{
}


status_t
BEntry::InitCheck() const
{
	return fStatus;
}


status_t
BEntry::SetTo(const char* path, bool traverse)
{
	std::string clean;
	status_t status = make_clean_absolute(path, &clean);
	std::string resolved;
	if (status == B_OK)
		status = resolve_path(clean, traverse, &resolved);
	// A path of exactly B_PATH_NAME_LENGTH bytes is refused as well, since a buffer of that size
	// has no room left for its NUL.
	if (status == B_OK && resolved.size() >= B_PATH_NAME_LENGTH)
		status = B_NAME_TOO_LONG;

	// Path and status change together: fPath holds a path only while fStatus is B_OK, which the
	// other methods check before they use it.
	if (status != B_OK) {
		fPath.clear();
		fStatus = status;
		return status;
	}
	fPath = std::move(resolved);
	fStatus = B_OK;
	return B_OK;
}


status_t
BEntry::SetTo(const entry_ref* ref, bool traverse)
{
	// The name must be a single leaf, as a slash would lead out of the directory the ref gives.
	// The name "." passes, which GetRef() needs for the root.
	if (ref == nullptr || ref->directory == nullptr || ref->name == nullptr || ref->name[0] == '\0'
		|| strchr(ref->name, '/') != nullptr) {
		Unset();
		// This has to follow Unset(), which sets B_NO_INIT.
		fStatus = B_BAD_VALUE;
		return fStatus;
	}
	std::string path = ref->directory;
	path += '/';
	path += ref->name;
	return SetTo(path.c_str(), traverse);
}


void
BEntry::Unset()
{
	fPath.clear();
	fStatus = B_NO_INIT;
}


bool
BEntry::Exists() const
{
	struct stat st;
	// The file system is asked anew on each call, so the answer can change while the entry stays
	// the same. A dangling symbolic link exists, because lstat() does not follow it.
	return fStatus == B_OK && lstat(fPath.c_str(), &st) == 0;
}


static bool
entry_mode_is(const std::string& path, mode_t type)
{
	struct stat st;
	// S_IFMT strips the permission bits before the comparison: a regular file of mode 0100644
	// leaves 0100000, which is S_IFREG. A link to a directory is a link here, not a directory.
	return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}


bool
BEntry::IsFile() const
{
	return fStatus == B_OK && entry_mode_is(fPath, S_IFREG);
}


bool
BEntry::IsDirectory() const
{
	return fStatus == B_OK && entry_mode_is(fPath, S_IFDIR);
}


bool
BEntry::IsSymLink() const
{
	return fStatus == B_OK && entry_mode_is(fPath, S_IFLNK);
}


status_t
BEntry::GetRef(entry_ref* ref) const
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;

	// The root has no directory above it; it is "." within itself.
	std::string directory;
	const bool isRoot = !parent_path(fPath, &directory);
	// The entry "/a/b" becomes directory "/a" and name "b"; the root becomes "/" and ".".
	if (ref->set_directory(isRoot ? "/" : directory.c_str()) != B_OK
		|| ref->set_name(isRoot ? "." : leaf_name(fPath)) != B_OK)
		return B_NO_MEMORY;
	return B_OK;
}


status_t
BEntry::GetPath(BPath* path) const
{
	if (path == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK) {
		path->Unset();
		return fStatus;
	}
	return path->SetTo(fPath.c_str());
}


status_t
BEntry::GetParent(BEntry* entry) const
{
	if (entry == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;

	std::string parent;
	// The root has no parent. As with the errors above, entry is left untouched.
	if (!parent_path(fPath, &parent))
		return B_ENTRY_NOT_FOUND;
	// entry may be this very object.
	entry->fPath = std::move(parent);
	entry->fStatus = B_OK;
	return B_OK;
}


status_t
BEntry::GetParent(BDirectory* directory) const
{
	if (directory == nullptr)
		return B_BAD_VALUE;
	// The parent is worked out first, so directory keeps what it had when there is none.
	BEntry parent;
	const status_t status = GetParent(&parent);
	if (status != B_OK)
		return status;
	return directory->SetTo(parent.fPath.c_str());
}


status_t
BEntry::GetName(char* buffer) const
{
	if (buffer == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;

	const char* leaf = leaf_name(fPath);
	const size_t length = strlen(leaf);
	// The terminating NUL is copied too, so the longest name that fits has B_FILE_NAME_LENGTH - 1
	// bytes.
	if (length >= B_FILE_NAME_LENGTH)
		return B_NAME_TOO_LONG;
	memcpy(buffer, leaf, length + 1);
	return B_OK;
}


bool
BEntry::operator==(const BEntry& other) const
{
	// Two entries without a path are equal even when their error codes differ; one with a path
	// never equals one without.
	if (fStatus != B_OK || other.fStatus != B_OK)
		return fStatus != B_OK && other.fStatus != B_OK;
	// The paths are compared, not the files, so two hard links to the same file are different
	// entries.
	return fPath == other.fPath;
}
