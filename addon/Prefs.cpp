#include "Prefs.h"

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


Prefs::Prefs() :
	settings_file(NULL)
{
	BPath path;
	find_directory(B_USER_SETTINGS_DIRECTORY, &path, false, NULL);
	path.Append(kSettingsFileName, false);
	settings_file = new BFile(path.Path(), B_READ_WRITE | B_CREATE_FILE);
	// A file that may be read but not written (read-only mode bits or mount)
	// still holds the user's settings: load them, though none can be saved.
	if (settings_file->InitCheck() != B_OK)
		settings_file->SetTo(path.Path(), B_READ_ONLY);

	// Each default goes in before its read, so a read that fails leaves it.
	icon_width = kDefaultIconWidth;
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
	return PutRect("prefs_rect", &prefs_rect) && PutInt("active", &active_color)
		&& PutInt("idle", &idle_color) && PutInt("frame", &frame_color)
		&& PutInt("icon_width", &icon_width);
}


bool
Prefs::GetInt(const char* name, int32* value)
{
	// A stored value shorter than four bytes replaces only the leading bytes,
	// so the read goes into the value's own encoding.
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
	return settings_file->WriteAttr(name, B_INT32_TYPE, 0, bytes, kIntSize) >= 0;
}


bool
Prefs::PutRect(const char* name, BRect* value)
{
	uint8 bytes[kRectSize];
	encode_rect(*value, bytes);
	return settings_file->WriteAttr(name, B_RECT_TYPE, 0, bytes, kRectSize) >= 0;
}
