// SPDX-License-Identifier: MIT
// The add-on files the Deskbar host holds, remembered across its runs: a
// settings file of the host's own (Zolvex_Deskbar_Items in the user's
// settings directory) holding a flattened BMessage with one "path" string
// per item, in the order they were added, one "aside" string per file set
// aside (kept, not loaded: it was live when the host crashed early twice in
// a row), and the tray the user asked the items to show in ("tray", a
// tray_force_name(); none: the host chooses). Every change is written at
// once, atomically.
//
// Used by the host's serving thread only.
#ifndef _HOST_ITEM_LIST_H
#define _HOST_ITEM_LIST_H

#include <string>
#include <vector>

#include <SupportDefs.h>

class HostItemList {
public:
	HostItemList();

	// Reads the file. A missing file is an empty list; one that cannot be
	// read as a list is moved aside (".bad") so that it is not lost, and
	// B_BAD_DATA returned.
	status_t Load();
	// Each add and remove rewrites the file; the list changes only when
	// that worked.
	status_t Add(const std::string& path);
	status_t Remove(const std::string& path);

	// Remembers the tray asked for ("" forgets it); unchanged when the file
	// cannot be written.
	status_t SetTray(const std::string& tray);
	const std::string& Tray() const { return fTray; }

	bool Contains(const std::string& path) const;

	// A remembered file set aside, until it is added again (ClearAside) or
	// removed.
	status_t SetAside(const std::string& path);
	status_t ClearAside(const std::string& path);
	bool IsSetAside(const std::string& path) const;
	const std::vector<std::string>& SetAsidePaths() const { return fAside; }
	const std::vector<std::string>& Paths() const { return fPaths; }
	const std::string& FilePath() const { return fFilePath; }

private:
	status_t _Replace(std::vector<std::string> paths, std::vector<std::string> aside);
	status_t _Save(const std::vector<std::string>& paths,
		const std::vector<std::string>& aside) const;

	std::string fFilePath;
	std::vector<std::string> fPaths;
	std::vector<std::string> fAside;
	std::string fTray;
};

#endif // _HOST_ITEM_LIST_H
