// SPDX-License-Identifier: MIT
#include "HostItemList.h"

#include <algorithm>
#include <cstdio>

#include <FindDirectory.h>
#include <Message.h>
#include <Path.h>

#include "HostFiles.h"


namespace {

// Keeps the remembered add-on paths, those of them set aside and the tray asked for in memory, and
// mirrors all three in one flattened message on disk. Load has to run before any change, because
// _Save writes the whole state and would otherwise replace what the file held. Changes to the two
// lists go through _Replace, which takes them over only after the write. A path is set aside only
// while it is also remembered.
const char* const kFileName = "Zolvex_Deskbar_Items";
const uint32 kListCode = 'DBit';
const char* const kPathField = "path";
const char* const kAsideField = "aside";
const char* const kTrayField = "tray";
const size_t kFileLimit = 1024 * 1024;


// Works on its own copy of the list, so the caller's field stays as it was if the later write
// fails.
std::vector<std::string>
without(std::vector<std::string> list, const std::string& path)
{
	list.erase(std::remove(list.begin(), list.end(), path), list.end());
	return list;
}

} // namespace


HostItemList::HostItemList()
{
	BPath settings;
	find_directory(B_USER_SETTINGS_DIRECTORY, &settings, true);
	// With no settings directory to be found, the file lands in the current directory.
	fFilePath = std::string(settings.Path() != nullptr ? settings.Path() : ".") + "/" + kFileName;
}


status_t
HostItemList::Load()
{
	// Emptied before anything can fail, so every early return leaves an empty list and no tray.
	fPaths.clear();
	fAside.clear();
	fTray.clear();
	std::string contents;
	status_t status = host_read_file(fFilePath, kFileLimit, &contents);
	if (status == B_ENTRY_NOT_FOUND)
		return B_OK;
	BMessage list;
	if (status == B_OK
		&& (list.Unflatten(contents.data(), static_cast<ssize_t>(contents.size())) != B_OK
			|| list.what != kListCode))
		status = B_BAD_DATA;
	// Reached for a file over kFileLimit (1048576 bytes) as well as one that does not unflatten or
	// has another code. Other read errors leave the file where it is.
	if (status == B_BAD_DATA) {
		rename(fFilePath.c_str(), (fFilePath + ".bad").c_str());
		return status;
	}
	if (status != B_OK)
		return status;
	const char* path = nullptr;
	for (int32 i = 0; list.FindString(kPathField, i, &path) == B_OK; i++) {
		if (!Contains(path))
			fPaths.push_back(path);
	}
	// Read after the paths, since Contains drops an aside entry that has no remembered path.
	for (int32 i = 0; list.FindString(kAsideField, i, &path) == B_OK; i++) {
		if (Contains(path) && !IsSetAside(path))
			fAside.push_back(path);
	}
	const char* tray = nullptr;
	if (list.FindString(kTrayField, &tray) == B_OK)
		fTray = tray;
	return B_OK;
}


status_t
HostItemList::SetTray(const std::string& tray)
{
	if (tray == fTray)
		return B_OK;
	// _Save takes the lists as arguments but reads the tray from fTray, so the new value is set
	// first and put back if the write fails.
	const std::string before = fTray;
	fTray = tray;
	const status_t status = _Save(fPaths, fAside);
	if (status != B_OK)
		fTray = before;
	return status;
}


status_t
HostItemList::Add(const std::string& path)
{
	if (Contains(path))
		return B_OK;
	std::vector<std::string> paths = fPaths;
	paths.push_back(path);
	return _Replace(std::move(paths), fAside);
}


status_t
HostItemList::Remove(const std::string& path)
{
	if (!Contains(path))
		return B_OK;
	// Both lists change in one write, so no aside entry outlives its path.
	return _Replace(without(fPaths, path), without(fAside, path));
}


status_t
HostItemList::SetAside(const std::string& path)
{
	if (!Contains(path) || IsSetAside(path))
		return B_OK;
	std::vector<std::string> aside = fAside;
	aside.push_back(path);
	return _Replace(fPaths, std::move(aside));
}


status_t
HostItemList::ClearAside(const std::string& path)
{
	if (!IsSetAside(path))
		return B_OK;
	return _Replace(fPaths, without(fAside, path));
}


// The lists change only when the file took them.
status_t
HostItemList::_Replace(std::vector<std::string> paths, std::vector<std::string> aside)
{
	const status_t status = _Save(paths, aside);
	if (status == B_OK) {
		fPaths = std::move(paths);
		fAside = std::move(aside);
	}
	return status;
}


bool
HostItemList::IsSetAside(const std::string& path) const
{
	return std::find(fAside.begin(), fAside.end(), path) != fAside.end();
}


bool
HostItemList::Contains(const std::string& path) const
{
	return std::find(fPaths.begin(), fPaths.end(), path) != fPaths.end();
}


status_t
HostItemList::_Save(const std::vector<std::string>& paths,
	const std::vector<std::string>& aside) const
{
	BMessage list(kListCode);
	for (const std::string& path : paths)
		list.AddString(kPathField, path.c_str());
	for (const std::string& path : aside)
		list.AddString(kAsideField, path.c_str());
	// No field is written for an empty tray, and Load reads a missing field back as empty.
	if (!fTray.empty())
		list.AddString(kTrayField, fTray.c_str());
	const ssize_t size = list.FlattenedSize();
	if (size <= 0)
		return B_ERROR;
	std::string contents(static_cast<size_t>(size), '\0');
	status_t status = list.Flatten(contents.data(), size);
	if (status != B_OK)
		return status;
	return host_write_file(fFilePath, contents, 0600);
}
