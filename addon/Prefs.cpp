// SPDX-License-Identifier: MIT
#include "Prefs.h"

#include <cstdio>
#include <cstring>

#include <FindDirectory.h>
#include <Path.h>
#include <TypeConstants.h>

#include "MeterDefaults.h"


static const char* const kSettingsFileName = "Zolvex_Mk_7_Settings";

static const size_t kIntSize = 4;
static const size_t kRectSize = 16;


// The settings lie on disk as little-endian bytes whatever the host's order:
// integers in two's complement, rectangles as four IEEE single floats, left,
// top, right, bottom.
static void
encode_uint32(uint32 value, uint8* bytes)
{
	for (int i = 0; i < 4; i++)
		bytes[i] = static_cast<uint8>(value >> (8 * i));
}


static uint32
decode_uint32(const uint8* bytes)
{
	uint32 value = 0;
	for (int i = 0; i < 4; i++)
		value |= static_cast<uint32>(bytes[i]) << (8 * i);
	return value;
}


static void
encode_rect(const BRect& rect, uint8* bytes)
{
	const float edges[4] = {rect.left, rect.top, rect.right, rect.bottom};
	for (int i = 0; i < 4; i++) {
		uint32 bits;
		memcpy(&bits, &edges[i], sizeof(bits));
		encode_uint32(bits, bytes + 4 * i);
	}
}


static BRect
decode_rect(const uint8* bytes)
{
	float edges[4];
	for (int i = 0; i < 4; i++) {
		const uint32 bits = decode_uint32(bytes + 4 * i);
		memcpy(&edges[i], &bits, sizeof(bits));
	}
	return BRect(edges[0], edges[1], edges[2], edges[3]);
}


// Why a write failed, in words the user can act on.
static const char*
failure_reason(status_t status)
{
	switch (status) {
		case B_PERMISSION_DENIED:
		case B_NOT_ALLOWED:
			return "permission denied";
		case B_READ_ONLY_DEVICE:
			return "the file system is read-only";
		case B_UNSUPPORTED:
			return "the file system keeps no extended attributes";
		case B_DEVICE_FULL:
			return "no room left for the file's attributes";
		case B_IS_A_DIRECTORY:
			return "it is a directory";
		case B_ENTRY_NOT_FOUND:
			return "its folder does not exist";
		case B_NO_INIT:
			return "the settings folder is unknown";
		case B_NO_MEMORY:
			return "out of memory";
		default:
			return "the file could not be written";
	}
}


Prefs::Prefs() :
	settings_file(NULL),
	fLastFailure(B_OK),
	fOpenedForWriting(false)
{
	BPath path;
	find_directory(B_USER_SETTINGS_DIRECTORY, &path, false, NULL);
	path.Append(kSettingsFileName, false);
	if (path.Path() != NULL)
		fPath = path.Path();
	settings_file = new BFile(path.Path(), B_READ_WRITE | B_CREATE_FILE);
	// Why no write can succeed, when the file cannot be opened for writing:
	// the writes themselves then only say that nothing is open.
	fLastFailure = settings_file->InitCheck();
	fOpenedForWriting = fLastFailure == B_OK;
	// A file that may be read but not written (read-only mode bits or mount)
	// still holds the user's settings: load them, though none can be saved.
	if (settings_file->InitCheck() != B_OK)
		settings_file->SetTo(path.Path(), B_READ_ONLY);

	// Each default goes in before its read, so a read that fails leaves it.
	icon_width = default_icon_width();
	GetInt("icon_width", &icon_width);
	frame_color = kDefaultFrameColor;
	GetInt("frame", &frame_color);
	idle_color = kDefaultIdleColor;
	GetInt("idle", &idle_color);
	active_color = kDefaultActiveColor;
	GetInt("active", &active_color);
	prefs_rect = kDefaultPrefsRect;
	GetRect("prefs_rect", &prefs_rect);
}


Prefs::~Prefs()
{
	delete settings_file;
}


bool
Prefs::Save()
{
	const bool saved = PutRect("prefs_rect", &prefs_rect) && PutInt("active", &active_color)
		&& PutInt("idle", &idle_color) && PutInt("frame", &frame_color)
		&& PutInt("icon_width", &icon_width);
	// The meter shows nothing of it; the user learns from the Deskbar's log
	// why a change did not outlive the meter.
	if (!saved) {
		if (fLastFailure == B_OK)
			fLastFailure = B_ERROR;
		fprintf(stderr, "Zolvex Mk7: the settings were not saved to %s: %s\n",
			fPath.empty() ? "the settings folder" : fPath.c_str(), failure_reason(fLastFailure));
	}
	return saved;
}


bool
Prefs::GetInt(const char* name, int32* value)
{
	// A stored value shorter than four bytes replaces only the leading bytes,
	// so the read goes into the value's own encoding.
	if (_IsDamaged(name, B_INT32_TYPE, kIntSize))
		return PutInt(name, value);
	uint8 bytes[kIntSize];
	encode_uint32(static_cast<uint32>(*value), bytes);
	const ssize_t result = settings_file->ReadAttr(name, B_INT32_TYPE, 0, bytes, kIntSize);
	if (result == B_ENTRY_NOT_FOUND)
		return PutInt(name, value);
	*value = static_cast<int32>(decode_uint32(bytes));
	return true;
}


bool
Prefs::GetRect(const char* name, BRect* value)
{
	if (_IsDamaged(name, B_RECT_TYPE, kRectSize))
		return PutRect(name, value);
	uint8 bytes[kRectSize];
	encode_rect(*value, bytes);
	const ssize_t result = settings_file->ReadAttr(name, B_RECT_TYPE, 0, bytes, kRectSize);
	if (result == B_ENTRY_NOT_FOUND)
		return PutRect(name, value);
	*value = decode_rect(bytes);
	return true;
}


bool
Prefs::PutInt(const char* name, int32* value)
{
	uint8 bytes[kIntSize];
	encode_uint32(static_cast<uint32>(*value), bytes);
	return _Write(name, B_INT32_TYPE, bytes, kIntSize);
}


bool
Prefs::PutRect(const char* name, BRect* value)
{
	uint8 bytes[kRectSize];
	encode_rect(*value, bytes);
	return _Write(name, B_RECT_TYPE, bytes, kRectSize);
}


bool
Prefs::_Write(const char* name, type_code type, const void* bytes, size_t length)
{
	const ssize_t result = settings_file->WriteAttr(name, type, 0, bytes, length);
	// A file that was opened for writing has the write's own reason; one
	// that was not keeps the reason its opening gave.
	if (result < 0 && fOpenedForWriting)
		fLastFailure = static_cast<status_t>(result);
	return result >= 0;
}


// A value of another type or size is no setting of ours but a damaged one;
// left in place, a large one could fill the file's attribute space and stop
// every later save. One that cannot be examined at all is left to the read.
bool
Prefs::_IsDamaged(const char* name, type_code type, size_t length) const
{
	attr_info info;
	const status_t status = settings_file->GetAttrInfo(name, &info);
	if (status == B_BAD_DATA)
		return true;
	return status == B_OK && (info.type != type || info.size != static_cast<off_t>(length));
}
