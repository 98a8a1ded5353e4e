// The meter's persistent settings: five values kept as typed attributes of
// one file in the user's settings directory.
//
// Construction loads every value, writing the default back for any the file
// lacks; afterwards the owner reads and assigns the members freely, and
// Save() writes all five. Deleting the store does not save. A file that can
// be read but not written still loads; the writes then fail, as they do when
// there is no file at all. Owned and touched by one meter view, on that
// view's thread; no locks.
#ifndef _PREFS_H
#define _PREFS_H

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
};

#endif // _PREFS_H
