// SPDX-License-Identifier: MIT
#include <Path.h>

#include <cstring>

#include <Directory.h>
#include <Entry.h>

#include "PathNames.h"


// Keeps a path string together with a status that tells whether the string counts. Strings are
// cleaned, resolved where needed and checked for length in the SetTo() that takes a path and a
// leaf; the ref and directory forms end up there, while the entry form lets the BEntry fill this
// object. Path() and Leaf() give null unless the status is B_OK. Their pointers lead into fPath,
// so they last only until the path changes or is destroyed.
BPath::BPath() :
	fStatus(B_NO_INIT)
{
}


BPath::BPath(const char* dir, const char* leaf, bool normalize) :
	fStatus(B_NO_INIT)
{
	SetTo(dir, leaf, normalize);
}


BPath::BPath(const BDirectory* dir, const char* leaf, bool normalize) :
	fStatus(B_NO_INIT)
{
	SetTo(dir, leaf, normalize);
}


BPath::BPath(const BEntry* entry) :
	fStatus(B_NO_INIT)
{
	SetTo(entry);
}


BPath::BPath(const entry_ref* ref) :
	fStatus(B_NO_INIT)
{
	SetTo(ref);
}


BPath::~BPath()
{
}


status_t
BPath::InitCheck() const
{
	return fStatus;
}


status_t
BPath::SetTo(const char* path, const char* leaf, bool normalize)
{
	// Built apart from fPath, because path or leaf may point into it; fPath changes only after
	// both have been read.
	std::string full;
	status_t status = B_OK;
	if (path == nullptr || path[0] == '\0' || (leaf != nullptr && leaf[0] == '/'))
		status = B_BAD_VALUE;
	else if (leaf != nullptr && leaf[0] != '\0')
		status = make_clean_absolute((std::string(path) + '/' + leaf).c_str(), &full);
	else
		status = make_clean_absolute(path, &full);

	// The false keeps a leaf that is a symbolic link as it is, so the path still names the link.
	// full can be both input and output, since resolve_path() writes its output last.
	if (status == B_OK && (normalize || has_parent_reference(full)))
		status = resolve_path(full, false, &full);
	// Both limits count the terminating NUL, so the longest path accepted has 1023 bytes and the
	// longest leaf 255.
	if (status == B_OK
		&& (full.size() >= B_PATH_NAME_LENGTH || strlen(leaf_name(full)) >= B_FILE_NAME_LENGTH))
		status = B_NAME_TOO_LONG;

	if (status != B_OK) {
		fPath.clear();
		fStatus = status;
		return status;
	}
	fPath = std::move(full);
	fStatus = B_OK;
	return B_OK;
}


// The directory's path is fetched once and joined to leaf as text, so a later rename of the
// directory does not change this path.
status_t
BPath::SetTo(const BDirectory* dir, const char* leaf, bool normalize)
{
	BEntry entry;
	status_t status = dir != nullptr ? dir->GetEntry(&entry) : B_BAD_VALUE;
	BPath directoryPath;
	if (status == B_OK)
		status = entry.GetPath(&directoryPath);
	if (status != B_OK) {
		// Unset() has to come first: it sets B_NO_INIT, which would otherwise overwrite the reason
		// for the failure.
		Unset();
		fStatus = status;
		return status;
	}
	return SetTo(directoryPath.Path(), leaf, normalize);
}


status_t
BPath::SetTo(const BEntry* entry)
{
	if (entry == nullptr) {
		Unset();
		fStatus = B_BAD_VALUE;
		return fStatus;
	}
	status_t status = entry->GetPath(this);
	if (status != B_OK) {
		Unset();
		fStatus = status;
	}
	return status;
}


status_t
BPath::SetTo(const entry_ref* ref)
{
	if (ref == nullptr || ref->directory == nullptr || ref->name == nullptr) {
		Unset();
		fStatus = B_BAD_VALUE;
		return fStatus;
	}
	return SetTo(ref->directory, ref->name, false);
}


void
BPath::Unset()
{
	fPath.clear();
	fStatus = B_NO_INIT;
}


status_t
BPath::Append(const char* path, bool normalize)
{
	if (fStatus != B_OK)
		return fStatus;
	if (path == nullptr || path[0] == '/')
		return B_BAD_VALUE;

	BPath joined;
	status_t status = joined.SetTo(fPath.c_str(), path, normalize);
	if (status == B_OK)
		*this = joined;
	return status;
}


const char*
BPath::Path() const
{
	return fStatus == B_OK ? fPath.c_str() : nullptr;
}


const char*
BPath::Leaf() const
{
	return fStatus == B_OK ? leaf_name(fPath) : nullptr;
}


status_t
BPath::GetParent(BPath* parent) const
{
	if (parent == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;

	// A separate string lets parent be this very object.
	std::string parentPath;
	if (!parent_path(fPath, &parentPath)) {
		parent->Unset();
		parent->fStatus = B_ENTRY_NOT_FOUND;
		return B_ENTRY_NOT_FOUND;
	}
	parent->fPath = std::move(parentPath);
	parent->fStatus = B_OK;
	return B_OK;
}


bool
BPath::operator==(const BPath& other) const
{
	// Two unset paths are equal even when their errors differ; a set path never equals an unset
	// one.
	if (fStatus != B_OK || other.fStatus != B_OK)
		return fStatus != B_OK && other.fStatus != B_OK;
	return fPath == other.fPath;
}


bool
BPath::operator==(const char* path) const
{
	if (path == nullptr || fStatus != B_OK)
		return path == nullptr && fStatus != B_OK;
	// path is compared as it stands, without cleaning: "/a/" does not match a stored "/a".
	return fPath == path;
}
