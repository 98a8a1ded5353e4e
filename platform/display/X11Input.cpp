// SPDX-License-Identifier: MIT
#include "X11Input.h"

#include <cmath>

#include <X11/X.h>
#include <X11/keysym.h>

#include <InputDefs.h>


// Translates raw X input values into the kit's values, with no display access. State masks and
// button numbers become kit bits through fixed mappings. For a key, the symbol is looked up first
// as a non-text key, then as a control character, then as text encoded in UTF-8. Only click
// counting keeps state between calls: each press is compared with the one before it.
int32
x11_buttons_from_state(uint32 state)
{
	int32 buttons = 0;
	if ((state & Button1Mask) != 0)
		buttons |= B_PRIMARY_MOUSE_BUTTON;
	if ((state & Button3Mask) != 0)
		buttons |= B_SECONDARY_MOUSE_BUTTON;
	if ((state & Button2Mask) != 0)
		buttons |= B_TERTIARY_MOUSE_BUTTON;
	return buttons;
}


// Must agree with x11_buttons_from_state, since a press ORs this bit into that mask and a release
// clears it.
int32
x11_button(uint32 xButton)
{
	switch (xButton) {
		case Button1:
			return B_PRIMARY_MOUSE_BUTTON;
		case Button2:
			return B_TERTIARY_MOUSE_BUTTON;
		case Button3:
			return B_SECONDARY_MOUSE_BUTTON;
		default:
			return 0;
	}
}


// Each bit is tested on its own and others are ignored, so an event's whole state, held buttons
// included, can be passed in.
int32
x11_modifiers_from_state(uint32 state)
{
	int32 modifiers = 0;
	if ((state & ShiftMask) != 0)
		modifiers |= B_SHIFT_KEY;
	if ((state & ControlMask) != 0)
		modifiers |= B_CONTROL_KEY;
	// Alt is the kit's command key, as on its own keyboards' default map.
	if ((state & Mod1Mask) != 0)
		modifiers |= B_COMMAND_KEY;
	if ((state & Mod4Mask) != 0)
		modifiers |= B_OPTION_KEY;
	if ((state & LockMask) != 0)
		modifiers |= B_CAPS_LOCK;
	if ((state & Mod2Mask) != 0)
		modifiers |= B_NUM_LOCK;
	return modifiers;
}


void
append_utf8(std::string* out, uint32 c)
{
	if (c < 0x80) {
		out->push_back(char(c));
	} else if (c < 0x800) {
		out->push_back(char(0xc0 | (c >> 6)));
		out->push_back(char(0x80 | (c & 0x3f)));
	} else if (c < 0x10000) {
		// Surrogates are not characters and add nothing.
		if (c >= 0xd800 && c <= 0xdfff)
			return;
		// Six bits go in each trailing byte: 0x20ac becomes e2 82 ac.
		out->push_back(char(0xe0 | (c >> 12)));
		out->push_back(char(0x80 | ((c >> 6) & 0x3f)));
		out->push_back(char(0x80 | (c & 0x3f)));
	} else if (c <= 0x10ffff) {
		out->push_back(char(0xf0 | (c >> 18)));
		out->push_back(char(0x80 | ((c >> 12) & 0x3f)));
		out->push_back(char(0x80 | ((c >> 6) & 0x3f)));
		out->push_back(char(0x80 | (c & 0x3f)));
	}
}


namespace {

struct SpecialKey {
	uint64 keysym;
	char byte;
};

// Keys that are not text, and the byte the kit gives each.
constexpr SpecialKey kSpecialKeys[] = {
	{XK_BackSpace, B_BACKSPACE},
	{XK_Return, B_RETURN},
	{XK_KP_Enter, B_ENTER},
	{XK_Tab, B_TAB},
	{XK_ISO_Left_Tab, B_TAB},
	{XK_Escape, B_ESCAPE},
	{XK_Left, B_LEFT_ARROW},
	{XK_KP_Left, B_LEFT_ARROW},
	{XK_Right, B_RIGHT_ARROW},
	{XK_KP_Right, B_RIGHT_ARROW},
	{XK_Up, B_UP_ARROW},
	{XK_KP_Up, B_UP_ARROW},
	{XK_Down, B_DOWN_ARROW},
	{XK_KP_Down, B_DOWN_ARROW},
	{XK_Delete, B_DELETE},
	{XK_KP_Delete, B_DELETE},
	{XK_Home, B_HOME},
	{XK_KP_Home, B_HOME},
	{XK_End, B_END},
	{XK_KP_End, B_END},
	{XK_Page_Up, B_PAGE_UP},
	{XK_KP_Page_Up, B_PAGE_UP},
	{XK_Page_Down, B_PAGE_DOWN},
	{XK_KP_Page_Down, B_PAGE_DOWN},
	{XK_Insert, B_INSERT},
	{XK_KP_Insert, B_INSERT},
};


// The character a key symbol stands for, or 0.
uint32
keysym_character(uint64 keysym)
{
	// Latin-1 symbols are their own code points; 0x01000000 + U is U.
	if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
		return uint32(keysym);
	if ((keysym & 0xff000000) == 0x01000000)
		return uint32(keysym & 0x00ffffff);
	if (keysym == XK_KP_Space)
		return ' ';
	if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
		return uint32('0' + (keysym - XK_KP_0));
	switch (keysym) {
		case XK_KP_Multiply:
			return '*';
		case XK_KP_Add:
			return '+';
		case XK_KP_Subtract:
			return '-';
		case XK_KP_Decimal:
			return '.';
		case XK_KP_Divide:
			return '/';
		case XK_KP_Equal:
			return '=';
	}
	return 0;
}


// The kit's byte for a non-text key, or 0.
char
special_byte(uint64 keysym)
{
	for (const SpecialKey& key : kSpecialKeys) {
		if (key.keysym == keysym)
			return key.byte;
	}
	// All function keys share one byte, so a receiver needs the key code sent beside it to tell
	// them apart.
	if (keysym >= XK_F1 && keysym <= XK_F35)
		return B_FUNCTION_KEY;
	return 0;
}

} // namespace


KeyBytes
x11_key_bytes(uint64 keysym, uint64 unshifted, const char* lookedUp, int32 lookedUpLength,
	int32 modifiers)
{
	KeyBytes result;
	const uint32 rawCharacter = keysym_character(unshifted);
	const char rawSpecial = special_byte(unshifted);
	// Shift+A gives bytes "A" but rawChar 97, from the unshifted 'a'. A raw character of 0x80 or
	// above does not fit one byte of UTF-8, so it falls to the special byte, which is 0 for text.
	result.rawChar = rawCharacter != 0 && rawCharacter < 0x80 ? int32(rawCharacter)
															  : int32(uint8(rawSpecial));

	// Comes before the control test: XLookupString gives 0x0d for Return, which with Control held
	// would otherwise go out in place of B_RETURN.
	if (const char byte = special_byte(keysym); byte != 0) {
		result.bytes.push_back(byte);
		return result;
	}
	// Control with a letter gives the control character, as a terminal would.
	if ((modifiers & B_CONTROL_KEY) != 0 && lookedUp != nullptr && lookedUpLength == 1
		&& uint8(lookedUp[0]) < 0x20) {
		result.bytes.push_back(lookedUp[0]);
		return result;
	}
	if (const uint32 character = keysym_character(keysym); character != 0)
		append_utf8(&result.bytes, character);
	// Still empty when the symbol has no meaning here; _OnKey then sends no message.
	return result;
}


int32
ClickCounter::Press(uint64 window, int32 button, BPoint screenWhere, uint32 time)
{
	// Unsigned subtraction measures the interval across the 32-bit wrap.
	const uint32 interval = time - fTime;
	// Reset() clears only the count, so fClicks > 0 keeps stale fields from matching. With fTime
	// 0xffffff00 and time 0x64 the interval is 356 ms, so the run continues. Distance is tested
	// per axis, limits included.
	const bool continues = fClicks > 0 && window == fWindow && button == fButton
		&& interval <= kDoubleClickMs && std::fabs(screenWhere.x - fWhere.x) <= kDoubleClickDistance
		&& std::fabs(screenWhere.y - fWhere.y) <= kDoubleClickDistance;
	fClicks = continues ? fClicks + 1 : 1;
	fWindow = window;
	fButton = button;
	// The next press is measured from this one, not from the first of the run, so a long run may
	// drift.
	fWhere = screenWhere;
	fTime = time;
	return fClicks;
}
