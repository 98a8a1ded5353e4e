// SPDX-License-Identifier: MIT
#include <Directory.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Entry.h>
#include <Path.h>

#include "PathNames.h"


// Opens a directory and looks up entries in it. The constructors and the ref and entry forms of
// SetTo() lead to the path form, which resolves the name, opens it and stores the path once the
// open has worked. Constructors drop the returned status, so their callers read it from
// InitCheck(). Lookups ask the kernel through the descriptor, while entries are handed out by
// paths built on fPath.
BDirectory::BDirectory()
{
}


BDirectory::BDirectory(const char* path)
{
	SetTo(path);
}


BDirectory::BDirectory(const entry_ref* ref)
{
	SetTo(ref);
}


BDirectory::BDirectory(const BEntry* entry)
{
	SetTo(entry);
}


BDirectory::~BDirectory()
{
}


status_t
BDirectory::SetTo(const char* path)
{
	Unset();
	std::string clean;
	status_t status = make_clean_absolute(path, &clean);
	std::string resolved;
	if (status == B_OK)
		status = resolve_path(clean, true, &resolved);
	if (status != B_OK) {
		// The node keeps the failure too, so InitCheck() gives the same status as this call.
		_SetDescriptor(-1, status);
		return status;
	}

	// O_DIRECTORY makes the open fail for anything but a directory, and O_CLOEXEC keeps the
	// descriptor out of programs started later.
	const int fd = open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0) {
		status = b_status_from_errno(errno);
		_SetDescriptor(-1, status);
		return status;
	}
	_SetDescriptor(fd, B_OK);
	fPath = std::move(resolved);
	return B_OK;
}


status_t
BDirectory::SetTo(const entry_ref* ref)
{
	Unset();
	const BPath path(ref);
	return _CheckPath(path) ? SetTo(path.Path()) : InitCheck();
}


status_t
BDirectory::SetTo(const BEntry* entry)
{
	Unset();
	const BPath path(entry);
	return _CheckPath(path) ? SetTo(path.Path()) : InitCheck();
}


void
BDirectory::Unset()
{
	BNode::Unset();
	fPath.clear();
}


status_t
BDirectory::FindEntry(const char* path, BEntry* entry, bool traverse) const
{
	if (entry == nullptr)
		return B_BAD_VALUE;
	entry->Unset();
	if (InitCheck() != B_OK)
		return InitCheck();
	if (path == nullptr || path[0] == '\0')
		return B_BAD_VALUE;

	struct stat st;
	// The link itself is examined, so a symbolic link that points nowhere still counts as an
	// entry. An absolute path ignores the descriptor.
	if (fstatat(_Descriptor(), path, &st, AT_SYMLINK_NOFOLLOW) != 0) {
		// A path through something that is not a directory names nothing.
		if (errno == ENOENT || errno == ENOTDIR)
			return B_ENTRY_NOT_FOUND;
		return b_status_from_errno(errno);
	}

	const std::string full = path[0] == '/' ? std::string(path) : fPath + '/' + path;
	const status_t status = entry->SetTo(full.c_str(), traverse);
	// The entry goes back to B_NO_INIT here, so only the return value tells why it failed.
	if (status != B_OK)
		entry->Unset();
	return status;
}


bool
BDirectory::Contains(const char* path, int32 nodeFlags) const
{
	if (InitCheck() != B_OK || path == nullptr || path[0] == '\0')
		return false;
	struct stat st;
	if (fstatat(_Descriptor(), path, &st, AT_SYMLINK_NOFOLLOW) != 0)
		return false;
	// Whatever is neither a directory nor a symbolic link, a FIFO or a device for example, counts
	// as a file.
	int32 flavor = B_FILE_NODE;
	if (S_ISDIR(st.st_mode))
		flavor = B_DIRECTORY_NODE;
	else if (S_ISLNK(st.st_mode))
		flavor = B_SYMLINK_NODE;
	return (nodeFlags & flavor) != 0;
}


status_t
BDirectory::GetEntry(BEntry* entry) const
{
	if (entry == nullptr)
		return B_BAD_VALUE;
	if (InitCheck() != B_OK) {
		entry->Unset();
		return InitCheck();
	}
	return entry->SetTo(fPath.c_str());
}


bool
BDirectory::IsRootDirectory() const
{
	return InitCheck() == B_OK && fPath == "/";
}
