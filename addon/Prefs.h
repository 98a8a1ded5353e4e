// SPDX-License-Identifier: MIT
// The meter's persistent settings: five values kept as typed attributes of
// one file in the user's settings directory.
//
// Construction loads every value, writing the default back for any the file
// lacks; afterwards the owner reads and assigns the members freely, and
// Save() writes all five. Deleting the store does not save. A file that can
// be read but not written still loads; the writes then fail, as they do when
// there is no file at all, and each Save() that fails says so in one line on
// standard error, naming the file and the reason. A stored value of the wrong
// type or size loads as a missing one: its default goes in and is written
// back over it at once, which also frees the space a damaged value took.
// Values are otherwise taken as stored; what the meter cannot show is mended
// where it is used, never here. Owned and touched by one meter view, on that
// view's thread; no locks.
#ifndef _PREFS_H
#define _PREFS_H

#include <string>

#include <File.h>
#include <Rect.h>
#include <SupportDefs.h>

class Prefs {
public:
	Prefs();
	~Prefs();

	Prefs(const Prefs&) = delete;
	Prefs& operator=(const Prefs&) = delete;

	// True when all five writes succeeded; stops at the first that fails.
	bool Save();

	// Load an attribute into the value, or, when the file has none of that
	// name, write the value as the attribute. False only when that write fails.
	bool GetInt(const char* name, int32* value);
	bool GetRect(const char* name, BRect* value);
	// Write one attribute; true when the write succeeded.
	bool PutInt(const char* name, int32* value);
	bool PutRect(const char* name, BRect* value);

	int32 icon_width;
	int32 frame_color;
	int32 idle_color;
	int32 active_color;
	BRect prefs_rect;
	BFile* settings_file;

private:
	// Writes one attribute whole; remembers why when it fails.
	bool _Write(const char* name, type_code type, const void* bytes, size_t length);
	// True when the stored attribute is not one a read of this type and
	// length can take.
	bool _IsDamaged(const char* name, type_code type, size_t length) const;

	std::string fPath;
	// Why the last write failed, or why the file could not be opened for
	// writing.
	status_t fLastFailure;
	bool fOpenedForWriting;
};

#endif // _PREFS_H
