// SPDX-License-Identifier: MIT
// Translating X input into the kit's terms, without a server.
#include <gtest/gtest.h>

#include <string>

#include <X11/X.h>
#include <X11/keysym.h>

#include <InterfaceDefs.h>

#include "X11Input.h"


// Feeds made-up X button numbers, state masks, key symbols and timed presses to the translating
// functions and compares the results with the kit's constants. Because the inputs are plain
// numbers and strings, no display connection is needed. Each table row stands alone except in the
// click test, where one ClickCounter carries its state from press to press and the order of the
// rows is part of the test.
TEST(X11Input, ButtonsMapToTheKitsOrder)
{
	EXPECT_EQ(x11_button(Button1), B_PRIMARY_MOUSE_BUTTON);
	EXPECT_EQ(x11_button(Button3), B_SECONDARY_MOUSE_BUTTON);
	EXPECT_EQ(x11_button(Button2), B_TERTIARY_MOUSE_BUTTON);
	EXPECT_EQ(x11_button(Button4), 0) << "the wheel is no button";
	EXPECT_EQ(x11_button(9), 0);

	// X numbers the middle button 2 and the right one 3, while the kit counts the right one as
	// secondary, so the two are swapped in the mapping. Shift and the wheel's bits share the state
	// word and have to be left out of the result.
	const struct {
		uint32 state;
		int32 buttons;
	} masks[] = {
		{0, 0},
		{Button1Mask, B_PRIMARY_MOUSE_BUTTON},
		{Button3Mask, B_SECONDARY_MOUSE_BUTTON},
		{Button2Mask, B_TERTIARY_MOUSE_BUTTON},
		{Button1Mask | Button3Mask | ShiftMask, B_PRIMARY_MOUSE_BUTTON | B_SECONDARY_MOUSE_BUTTON},
		{Button4Mask | Button5Mask, 0},
	};
	for (const auto& m : masks)
		EXPECT_EQ(x11_buttons_from_state(m.state), m.buttons) << std::hex << m.state;
}


TEST(X11Input, ModifiersMapToTheKitsKeys)
{
	// The last row is the reverse of the button test: a held mouse button in the same state word
	// must not appear among the modifiers.
	const struct {
		uint32 state;
		int32 modifiers;
	} cases[] = {
		{0, 0},
		{ShiftMask, B_SHIFT_KEY},
		{ControlMask, B_CONTROL_KEY},
		{Mod1Mask, B_COMMAND_KEY},
		{Mod4Mask, B_OPTION_KEY},
		{LockMask, B_CAPS_LOCK},
		{Mod2Mask, B_NUM_LOCK},
		{ShiftMask | ControlMask | Button1Mask, B_SHIFT_KEY | B_CONTROL_KEY},
	};
	for (const auto& c : cases)
		EXPECT_EQ(x11_modifiers_from_state(c.state), c.modifiers) << std::hex << c.state;
}


TEST(X11Input, KeysBecomeTextOrTheKitsKeyBytes)
{
	// The text follows the symbol actually produced, the raw character the unshifted one: Shift
	// and A give "A" with 'a', and the keypad's 7 gives "7" with B_HOME. Return arrives as "\r"
	// and leaves as 0x0a. Symbols from 0x1000000 up carry a code point, so 0x10020ac is U+20AC,
	// three bytes of UTF-8. Looked-up text is Latin-1: 0xe9 becomes c3 a9.
	const struct {
		const char* name;
		uint64 keysym;
		uint64 unshifted;
		const char* lookedUp;
		int32 modifiers;
		std::string bytes;
		int32 rawChar;
	} cases[] = {
		{"letter", XK_a, XK_a, "a", 0, "a", 'a'},
		{"shifted letter", XK_A, XK_a, "A", B_SHIFT_KEY, "A", 'a'},
		{"digit", XK_1, XK_1, "1", 0, "1", '1'},
		{"space", XK_space, XK_space, " ", 0, " ", ' '},
		{"backspace", XK_BackSpace, XK_BackSpace, "\b", 0, "\x08", B_BACKSPACE},
		{"return", XK_Return, XK_Return, "\r", 0, "\x0a", B_RETURN},
		{"keypad enter", XK_KP_Enter, XK_KP_Enter, "\r", 0, "\x0a", B_ENTER},
		{"tab", XK_Tab, XK_Tab, "\t", 0, "\x09", B_TAB},
		{"shift tab", XK_ISO_Left_Tab, XK_Tab, "", B_SHIFT_KEY, "\x09", B_TAB},
		{"escape", XK_Escape, XK_Escape, "\x1b", 0, "\x1b", B_ESCAPE},
		{"left", XK_Left, XK_Left, "", 0, "\x1c", B_LEFT_ARROW},
		{"right", XK_Right, XK_Right, "", 0, "\x1d", B_RIGHT_ARROW},
		{"up", XK_Up, XK_Up, "", 0, "\x1e", B_UP_ARROW},
		{"down", XK_Down, XK_Down, "", 0, "\x1f", B_DOWN_ARROW},
		{"delete", XK_Delete, XK_Delete, "\x7f", 0, "\x7f", B_DELETE},
		{"home", XK_Home, XK_Home, "", 0, "\x01", B_HOME},
		{"end", XK_End, XK_End, "", 0, "\x04", B_END},
		{"page up", XK_Page_Up, XK_Page_Up, "", 0, "\x0b", B_PAGE_UP},
		{"page down", XK_Page_Down, XK_Page_Down, "", 0, "\x0c", B_PAGE_DOWN},
		{"function key", XK_F5, XK_F5, "", 0, "\x10", B_FUNCTION_KEY},
		{"latin-1 letter", XK_eacute, XK_eacute, "\xe9", 0, "\xc3\xa9", 0},
		{"unicode keysym", 0x10020ac, 0x10020ac, "", 0, "\xe2\x82\xac", 0},
		{"keypad digit", XK_KP_7, XK_KP_Home, "7", B_NUM_LOCK, "7", B_HOME},
		{"control letter", XK_a, XK_a, "\x01", B_CONTROL_KEY, "\x01", 'a'},
		{"a modifier key alone", XK_Shift_L, XK_Shift_L, "", 0, "", 0},
		{"no symbol", NoSymbol, NoSymbol, "", 0, "", 0},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// The length is counted up to the terminator, so keys without text pass 0.
		const KeyBytes key = x11_key_bytes(c.keysym, c.unshifted, c.lookedUp,
			int32(std::string(c.lookedUp).size()), c.modifiers);
		EXPECT_EQ(key.bytes, c.bytes);
		EXPECT_EQ(key.rawChar, c.rawChar);
	}
}


TEST(X11Input, Utf8EncodesEveryPlaneAndSkipsNonCharacters)
{
	// One row for each encoded length from one to four bytes. 0xe9 splits into 00011 and 101001,
	// giving c3 a9. The surrogate 0xd800 and 0x110000, one past the last code point, append
	// nothing.
	const struct {
		uint32 codePoint;
		std::string bytes;
	} cases[] = {
		{0x41, "A"},
		{0xe9, "\xc3\xa9"},
		{0x20ac, "\xe2\x82\xac"},
		{0x1f600, "\xf0\x9f\x98\x80"},
		{0xd800, ""},
		{0x110000, ""},
	};
	for (const auto& c : cases) {
		std::string out;
		append_utf8(&out, c.codePoint);
		EXPECT_EQ(out, c.bytes) << std::hex << c.codePoint;
	}
}


TEST(X11Input, ClicksCountRunsOfQuickNearbyPresses)
{
	ClickCounter counter;
	// Each press is judged against the one before it. A gap of 490 (1300 to 1790) continues the
	// run and one of 510 (1790 to 2300) ends it; a move of (1, 2) is near enough, 18 columns are
	// not. Across the wrap, 0x50 - 0xffffff00 is 0x150 = 336 in unsigned 32-bit arithmetic, a
	// short gap, so the count reaches 2.
	const struct {
		const char* name;
		uint64 window;
		int32 button;
		BPoint where;
		uint32 time;
		int32 clicks;
	} presses[] = {
		{"first", 1, 1, BPoint(10, 10), 1000, 1},
		{"quick second", 1, 1, BPoint(11, 12), 1300, 2},
		{"quick third", 1, 1, BPoint(12, 12), 1790, 3},
		{"too slow", 1, 1, BPoint(12, 12), 2300, 1},
		{"again quick", 1, 1, BPoint(12, 12), 2500, 2},
		{"other button", 1, 2, BPoint(12, 12), 2600, 1},
		{"moved away", 1, 2, BPoint(30, 12), 2700, 1},
		{"other window", 2, 2, BPoint(30, 12), 2800, 1},
		{"before the clock wraps", 2, 2, BPoint(30, 12), 0xffffff00u, 1},
		{"after the clock wraps", 2, 2, BPoint(30, 12), 0x50, 2},
	};
	// One counter sees the presses in table order; reordering or removing a row changes the counts
	// that follow.
	for (const auto& p : presses)
		EXPECT_EQ(counter.Press(p.window, p.button, p.where, p.time), p.clicks) << p.name;
}
