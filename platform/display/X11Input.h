// SPDX-License-Identifier: MIT
// Pure pieces of turning X input into the kit's terms: button and modifier
// masks, key symbols to key bytes, and double-click counting. No Display is
// needed, so tests check them directly. Used on the X11 backend's thread.
#ifndef _X11_INPUT_H
#define _X11_INPUT_H

#include <string>

#include <Point.h>
#include <SupportDefs.h>

// The kit's buttons held in an X state mask (Button1Mask... ).
int32 x11_buttons_from_state(uint32 state);
// The kit button of an X button number (1 primary, 3 secondary, 2 tertiary);
// 0 for the wheel and the rest.
int32 x11_button(uint32 xButton);
int32 x11_modifiers_from_state(uint32 state);

// What a key press means to the kit.
struct KeyBytes {
	std::string bytes; // UTF-8 or one key byte; empty: no B_KEY_DOWN at all
	int32 rawChar = 0; // the key's byte without modifiers
};

// keysym: the symbol with the modifiers applied (what XLookupString gives);
// unshifted: the symbol of the key alone (XLookupKeysym(event, 0));
// lookedUp: the bytes XLookupString produced (control characters).
KeyBytes x11_key_bytes(uint64 keysym, uint64 unshifted, const char* lookedUp, int32 lookedUpLength,
	int32 modifiers);

// Appends code point as UTF-8 (nothing for invalid code points).
void append_utf8(std::string* out, uint32 codePoint);

// Counts clicks: a press of the same button, in the same window, close to
// the last one in time and place continues a run; anything else starts anew.
class ClickCounter {
public:
	static constexpr uint32 kDoubleClickMs = 500;
	static constexpr float kDoubleClickDistance = 4.0f;

	// time in the X server's milliseconds (wrapping is handled).
	int32 Press(uint64 window, int32 button, BPoint screenWhere, uint32 time);
	void Reset() { fClicks = 0; }

private:
	uint64 fWindow = 0;
	int32 fButton = 0;
	BPoint fWhere;
	uint32 fTime = 0;
	int32 fClicks = 0;
};

#endif // _X11_INPUT_H
