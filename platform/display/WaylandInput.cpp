// SPDX-License-Identifier: MIT
#include "WaylandInput.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include <InputDefs.h>

#include "DisplayEvents.h"
#include "WaylandConnection.h"
#include "WaylandTitleBar.h"
#include "WaylandWindow.h"
#include "xdg-shell-client-protocol.h"


namespace {

// The cursor's size in logical pixels, as most themes draw it.
constexpr int32 kCursorSize = 24;
// xkbcommon's key codes are the kernel's plus 8, as X's are.
constexpr uint32 kXkbKeyOffset = 8;


WaylandSeat*
seat_of(void* data)
{
	// The listeners were registered with the seat's own address as their data, so the seat has to
	// stay in place for as long as its pointer, keyboard and wl_seat objects live.
	return static_cast<WaylandSeat*>(data);
}


// Zero stands for a button the kit has no name for; _OnButton drops such presses and releases.
int32
kit_button(uint32 button)
{
	switch (button) {
		case BTN_LEFT:
			return B_PRIMARY_MOUSE_BUTTON;
		case BTN_RIGHT:
			return B_SECONDARY_MOUSE_BUTTON;
		case BTN_MIDDLE:
			return B_TERTIARY_MOUSE_BUTTON;
		default:
			return 0;
	}
}


// Returns a copy, so the lock is free again before a message is built or delivered. The mutex is
// not recursive: don't call this with state.lock held.
BRect
frame_of(WaylandWindowState& state)
{
	std::lock_guard<std::mutex> lock(state.lock);
	return state.frame;
}


// The height of the window's own title bar, above its kit pixels.
int32
title_height(WaylandWindowState& state)
{
	std::lock_guard<std::mutex> lock(state.lock);
	return state.titleHeight;
}


// #pragma mark - listeners


void
seat_capabilities(void* data, wl_seat*, uint32 capabilities)
{
	seat_of(data)->_OnCapabilities(capabilities);
}


void
seat_name(void*, wl_seat*, const char*)
{
}


// libwayland aborts when an event arrives for a NULL listener slot, so events the seat ignores
// still need an empty handler.
const wl_seat_listener kSeatListener = {seat_capabilities, seat_name};


void
pointer_enter(void* data, wl_pointer*, uint32 serial, wl_surface* surface, wl_fixed_t x,
	wl_fixed_t y)
{
	// Positions travel as 24.8 fixed point: 7552 on the wire is 7552 / 256 = 29.5 logical pixels.
	seat_of(data)->_OnEnter(serial, surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
}


void
pointer_leave(void* data, wl_pointer*, uint32, wl_surface* surface)
{
	seat_of(data)->_OnLeave(surface);
}


void
pointer_motion(void* data, wl_pointer*, uint32, wl_fixed_t x, wl_fixed_t y)
{
	seat_of(data)->_OnMotion(wl_fixed_to_double(x), wl_fixed_to_double(y));
}


void
pointer_button(void* data, wl_pointer*, uint32 serial, uint32 time, uint32 button, uint32 state)
{
	seat_of(data)->_OnButton(serial, time, button, state == WL_POINTER_BUTTON_STATE_PRESSED);
}


void
pointer_axis(void*, wl_pointer*, uint32, uint32, wl_fixed_t)
{
}


void
pointer_frame(void* data, wl_pointer*)
{
	seat_of(data)->_OnFrame();
}


void
pointer_axis_source(void*, wl_pointer*, uint32)
{
}


void
pointer_axis_stop(void*, wl_pointer*, uint32, uint32)
{
}


void
pointer_axis_discrete(void*, wl_pointer*, uint32, int32)
{
}


const wl_pointer_listener kPointerListener = {pointer_enter, pointer_leave, pointer_motion,
	pointer_button, pointer_axis, pointer_frame, pointer_axis_source, pointer_axis_stop,
	pointer_axis_discrete,
	// Events of later versions than we bind.
	nullptr};


void
keyboard_keymap(void* data, wl_keyboard*, uint32 format, int32 fd, uint32 size)
{
	// The descriptor passes to _OnKeymap, which closes it on each of its paths.
	seat_of(data)->_OnKeymap(format, fd, size);
}


void
keyboard_enter(void* data, wl_keyboard*, uint32, wl_surface* surface, wl_array*)
{
	seat_of(data)->_OnKeyboardEnter(surface);
}


void
keyboard_leave(void* data, wl_keyboard*, uint32, wl_surface* surface)
{
	seat_of(data)->_OnKeyboardLeave(surface);
}


void
keyboard_key(void* data, wl_keyboard*, uint32 serial, uint32, uint32 key, uint32 state)
{
	seat_of(data)->_OnKey(serial, key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
}


void
keyboard_modifiers(void* data, wl_keyboard*, uint32, uint32 depressed, uint32 latched,
	uint32 locked, uint32 group)
{
	seat_of(data)->_OnModifiers(depressed, latched, locked, group);
}


void
keyboard_repeat_info(void* data, wl_keyboard*, int32 rate, int32 delay)
{
	seat_of(data)->_OnRepeatInfo(rate, delay);
}


const wl_keyboard_listener kKeyboardListener = {keyboard_keymap, keyboard_enter, keyboard_leave,
	keyboard_key, keyboard_modifiers, keyboard_repeat_info};

} // namespace


WaylandSeat::WaylandSeat(WaylandConnection& connection, wl_seat* seat) :
	fConnection(connection),
	fSeat(seat),
	fXkb(xkb_context_new(XKB_CONTEXT_NO_FLAGS))
{
	wl_seat_add_listener(fSeat, &kSeatListener, this);
}


// The pointer and keyboard were made from the seat, so they are released before it. The xkbcommon
// objects are reference counted: each unref gives back the one reference held here.
WaylandSeat::~WaylandSeat()
{
	if (fKeyState != nullptr)
		xkb_state_unref(fKeyState);
	if (fKeymap != nullptr)
		xkb_keymap_unref(fKeymap);
	if (fXkb != nullptr)
		xkb_context_unref(fXkb);
	if (fCursorSurface != nullptr)
		wl_surface_destroy(fCursorSurface);
	if (fCursorTheme != nullptr)
		wl_cursor_theme_destroy(fCursorTheme);
	if (fPointer != nullptr)
		wl_pointer_release(fPointer);
	if (fKeyboard != nullptr)
		wl_keyboard_release(fKeyboard);
	wl_seat_release(fSeat);
}


void
WaylandSeat::_OnCapabilities(uint32 capabilities)
{
	// The event carries the full set of capabilities, not a change, so it is compared with the
	// objects already held; a repeated event neither makes a second pointer nor loses the first.
	const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
	const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
	if (pointer && fPointer == nullptr) {
		fPointer = wl_seat_get_pointer(fSeat);
		wl_pointer_add_listener(fPointer, &kPointerListener, this);
	} else if (!pointer && fPointer != nullptr) {
		wl_pointer_release(fPointer);
		fPointer = nullptr;
		fUnderPointer.reset();
	}
	if (keyboard && fKeyboard == nullptr) {
		fKeyboard = wl_seat_get_keyboard(fSeat);
		wl_keyboard_add_listener(fKeyboard, &kKeyboardListener, this);
	} else if (!keyboard && fKeyboard != nullptr) {
		wl_keyboard_release(fKeyboard);
		fKeyboard = nullptr;
		fFocus.reset();
		// No key release will come from a keyboard that is gone, so a key held at that moment
		// would otherwise repeat on.
		fRepeatKey = 0;
	}
}


// #pragma mark - pointer


std::shared_ptr<WaylandWindowState>
WaylandSeat::_PointerTarget(BPoint* where) const
{
	// fPointerWhere counts from the top of the surface, title bar included, while the kit's pixels
	// start below the bar. With a bar of 24, a pointer at (40, 50) is at (40, 26) for the window.
	std::shared_ptr<WaylandWindowState> under = fUnderPointer.lock();
	if (under == nullptr)
		return nullptr;
	*where = fPointerWhere - BPoint(0, float(title_height(*under)));
	// A living grab takes the pointer even over another window. If that window's frame starts at
	// (100, 100) and the grab's at (120, 160), the offset is (-20, -60), and (40, 26) becomes (20,
	// -34): a negative position lies above or left of the grab. An expired grab locks to NULL and
	// the window under the pointer gets the event.
	std::shared_ptr<WaylandWindowState> grab = fGrab.lock();
	if (grab == nullptr || grab == under)
		return under;
	// In the menu's coordinates: both frames share the kit's screen.
	const BPoint offset = frame_of(*under).LeftTop() - frame_of(*grab).LeftTop();
	*where += offset;
	return grab;
}


bool
WaylandSeat::PointerIn(const WaylandWindowState& state, BPoint* where, uint32* buttons) const
{
	BPoint position;
	std::shared_ptr<WaylandWindowState> target = _PointerTarget(&position);
	// Also covers a NULL target. On false, neither output has been written.
	if (target.get() != &state)
		return false;
	*where = position;
	*buttons = uint32(fButtons);
	return true;
}


// Needs the serial of the pointer's latest enter event, since the compositor ignores a cursor
// request with an older one. fPointer is set here because the call comes from that pointer's own
// event.
void
WaylandSeat::_SetCursor(uint32 serial)
{
	std::shared_ptr<WaylandWindowState> under = fUnderPointer.lock();
	int32 scale = 1;
	if (under != nullptr) {
		std::lock_guard<std::mutex> lock(under->lock);
		scale = under->scale;
	}
	// The theme is kept until the pointer enters a window of another scale, as its images are
	// loaded for one pixel size: 24 logical pixels at scale 2 load as 48.
	if (fCursorTheme == nullptr || fCursorScale != scale) {
		if (fCursorTheme != nullptr)
			wl_cursor_theme_destroy(fCursorTheme);
		const char* size = getenv("XCURSOR_SIZE");
		// An unset, non-numeric, zero or negative size falls back to kCursorSize.
		const int32 logical = size != nullptr && atoi(size) > 0 ? atoi(size) : kCursorSize;
		fCursorTheme = wl_cursor_theme_load(getenv("XCURSOR_THEME"), logical * scale,
			fConnection.Shm());
		fCursorScale = scale;
	}
	wl_cursor* cursor = nullptr;
	if (fCursorTheme != nullptr) {
		cursor = wl_cursor_theme_get_cursor(fCursorTheme, "left_ptr");
		if (cursor == nullptr)
			cursor = wl_cursor_theme_get_cursor(fCursorTheme, "default");
	}
	if (cursor == nullptr || cursor->image_count == 0) {
		// No theme installed: the compositor's own cursor stays.
		return;
	}
	// The first image is the one shown, so an animated cursor stands still. Its buffer belongs to
	// the theme and must not be destroyed here.
	wl_cursor_image* image = cursor->images[0];
	wl_buffer* buffer = wl_cursor_image_get_buffer(image);
	if (buffer == nullptr)
		return;
	if (fCursorSurface == nullptr)
		fCursorSurface = wl_compositor_create_surface(fConnection.Compositor());
	wl_surface_attach(fCursorSurface, buffer, 0, 0);
	wl_surface_set_buffer_scale(fCursorSurface, scale);
	// Damage is counted in buffer pixels, as the image's size is, but the hotspot below in logical
	// ones: at scale 2 a hotspot at pixel 10 is sent as 5. Nothing attached or damaged shows
	// before the commit.
	wl_surface_damage_buffer(fCursorSurface, 0, 0, int32(image->width), int32(image->height));
	wl_surface_commit(fCursorSurface);
	wl_pointer_set_cursor(fPointer, serial, fCursorSurface, int32(image->hotspot_x) / scale,
		int32(image->hotspot_y) / scale);
}


namespace {

// The pixel under the pointer: the kit's coordinates name pixels, and a
// position within one (29.5 is the middle of pixel 29) is that pixel.
BPoint
pixel_at(double x, double y)
{
	// Floor, not a cast, which rounds toward zero: -0.5 belongs to pixel -1, and a cast would make
	// it 0.
	return BPoint(float(std::floor(x)), float(std::floor(y)));
}

} // namespace


void
WaylandSeat::_OnEnter(uint32 serial, wl_surface* surface, double x, double y)
{
	// Comes first because both _SetCursor, for the scale, and _PointerTarget read it.
	fUnderPointer = fConnection._Find(surface);
	fPointerWhere = pixel_at(x, y);
	// The entered message below already carries the new position, so a motion still waiting is
	// dropped.
	fMotionPending = false;
	_SetCursor(serial);
	BPoint where;
	if (std::shared_ptr<WaylandWindowState> target = _PointerTarget(&where)) {
		const BPoint screen = where + frame_of(*target).LeftTop();
		fConnection._Deliver(*target,
			MakeMouseMoved(where, screen, fButtons, _Modifiers(), B_ENTERED_VIEW));
	}
}


void
WaylandSeat::_OnLeave(wl_surface*)
{
	BPoint where;
	// The exit goes out before fUnderPointer is reset; afterwards _PointerTarget would find no
	// window to tell.
	if (std::shared_ptr<WaylandWindowState> target = _PointerTarget(&where)) {
		const BPoint screen = where + frame_of(*target).LeftTop();
		fConnection._Deliver(*target,
			MakeMouseMoved(where, screen, fButtons, _Modifiers(), B_EXITED_VIEW));
	}
	fUnderPointer.reset();
	fMotionPending = false;
}


void
WaylandSeat::_OnMotion(double x, double y)
{
	// Nothing is sent yet: several motions before the next frame or button event overwrite one
	// another and become one message with the last position.
	fPointerWhere = pixel_at(x, y);
	fMotionPending = true;
}


void
WaylandSeat::_OnFrame()
{
	if (!fMotionPending)
		return;
	fMotionPending = false;
	BPoint where;
	if (std::shared_ptr<WaylandWindowState> target = _PointerTarget(&where)) {
		const BPoint screen = where + frame_of(*target).LeftTop();
		fConnection._Deliver(*target,
			MakeMouseMoved(where, screen, fButtons, _Modifiers(), B_INSIDE_VIEW));
	}
}


void
WaylandSeat::_OnButton(uint32 serial, uint32 time, uint32 button, bool pressed)
{
	// Sends a waiting motion first, so the window hears of the move to this place before the
	// button changes there.
	_OnFrame();
	const int32 kitButton = kit_button(button);
	if (kitButton == 0)
		return;
	// Updated before any message is made: a mouse down includes the new button, and a mouse up
	// leaves out the released one and lists those still held.
	if (pressed)
		fButtons |= kitButton;
	else
		fButtons &= ~kitButton;
	std::shared_ptr<WaylandWindowState> under = fUnderPointer.lock();
	// Compares the raw surface position: with a bar of 24, row 23 is the bar and row 24 the
	// window's first own row. While a grab lives the bar is passed over, and the press goes to the
	// grab.
	if (under != nullptr && fGrab.expired() && fPointerWhere.y < float(title_height(*under))) {
		// On our own title bar: the close box, or a move by the compositor.
		if (pressed && wayland_title_bar_closes(fPointerWhere))
			fConnection._Deliver(*under, MakeQuitRequested());
		else if (pressed && under->toplevel != nullptr)
			xdg_toplevel_move(under->toplevel, fSeat, serial);
		return;
	}
	BPoint where;
	std::shared_ptr<WaylandWindowState> target = _PointerTarget(&where);
	if (target == nullptr)
		return;
	const BPoint screen = where + frame_of(*target).LeftTop();
	if (pressed) {
		fPressSerial = serial;
		// This keeps the window whose surface was pressed, which differs from the target while
		// another window holds the grab.
		fPressed = fUnderPointer;
		// The target's address serves merely as an identity, so that presses can be told apart by
		// window as well as by button, place and time.
		const int32 clicks = fClicks.Press(uint64(uintptr_t(target.get())), kitButton, screen,
			time);
		fConnection._Deliver(*target, MakeMouseDown(where, screen, fButtons, clicks, _Modifiers()));
	} else {
		fConnection._Deliver(*target, MakeMouseUp(where, screen, fButtons, _Modifiers()));
	}
}


// #pragma mark - keyboard


void
WaylandSeat::_OnKeymap(uint32 format, int fd, uint32 size)
{
	if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || fXkb == nullptr || size == 0) {
		close(fd);
		return;
	}
	// The mapping outlives the descriptor, which can therefore be closed at once, whether or not
	// mmap succeeded.
	void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
	close(fd);
	if (text == MAP_FAILED)
		return;
	// The text ends with its NUL within size; a map without one is refused.
	xkb_keymap* keymap = nullptr;
	// xkbcommon reads the string up to its NUL, so without one it would run past the end of the
	// mapping.
	if (memchr(text, '\0', size) != nullptr) {
		keymap = xkb_keymap_new_from_string(fXkb, static_cast<const char*>(text),
			XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
	}
	munmap(text, size);
	if (keymap == nullptr)
		return;
	// The new keymap and state are both complete before the old pair is let go, so a failure
	// leaves the keyboard working with the previous map. They change together: _SendKey checks
	// fKeyState alone and then uses fKeymap too.
	xkb_state* state = xkb_state_new(keymap);
	if (state == nullptr) {
		xkb_keymap_unref(keymap);
		return;
	}
	if (fKeyState != nullptr)
		xkb_state_unref(fKeyState);
	if (fKeymap != nullptr)
		xkb_keymap_unref(fKeymap);
	fKeymap = keymap;
	fKeyState = state;
}


void
WaylandSeat::_OnKeyboardEnter(wl_surface* surface)
{
	std::shared_ptr<WaylandWindowState> state = fConnection._Find(surface);
	// Assigned even when no window was found, which clears the old focus. The active flag below
	// keeps a second enter from activating the window twice.
	fFocus = state;
	if (state != nullptr && !state->active) {
		state->active = true;
		wayland_window::set_active(fConnection, *state, true);
		fConnection._Deliver(*state, MakeWindowActivated(true));
	}
}


void
WaylandSeat::_OnKeyboardLeave(wl_surface* surface)
{
	fRepeatKey = 0;
	std::shared_ptr<WaylandWindowState> state = fConnection._Find(surface);
	// The surface may no longer lead to a window; the one remembered as focused is then
	// deactivated instead.
	if (state == nullptr)
		state = fFocus.lock();
	fFocus.reset();
	if (state != nullptr && state->active) {
		state->active = false;
		wayland_window::set_active(fConnection, *state, false);
		fConnection._Deliver(*state, MakeWindowActivated(false));
	}
}


int32
WaylandSeat::_Modifiers() const
{
	if (fKeyState == nullptr)
		return 0;
	struct Named {
		const char* name;
		int32 modifier;
	};
	// Alt is the kit's command key, as on X11.
	static constexpr Named kModifiers[] = {{XKB_MOD_NAME_SHIFT, B_SHIFT_KEY},
		{XKB_MOD_NAME_CTRL, B_CONTROL_KEY}, {XKB_MOD_NAME_ALT, B_COMMAND_KEY},
		{XKB_MOD_NAME_LOGO, B_OPTION_KEY}, {XKB_MOD_NAME_CAPS, B_CAPS_LOCK},
		{XKB_MOD_NAME_NUM, B_NUM_LOCK}};
	int32 modifiers = 0;
	for (const Named& each : kModifiers) {
		// The result is 1 for active, 0 for inactive and -1 for a name the keymap lacks, hence the
		// comparison rather than a plain truth test. Effective covers held, latched and locked
		// modifiers alike.
		if (xkb_state_mod_name_is_active(fKeyState, each.name, XKB_STATE_MODS_EFFECTIVE) > 0)
			modifiers |= each.modifier;
	}
	return modifiers;
}


void
WaylandSeat::_OnModifiers(uint32 depressed, uint32 latched, uint32 locked, uint32 group)
{
	// The compositor's masks are the sole source of modifier state; key presses are not fed to
	// xkbcommon as well. The group goes in as the locked layout, with the other two layout parts
	// at 0.
	if (fKeyState != nullptr)
		xkb_state_update_mask(fKeyState, depressed, latched, locked, 0, 0, group);
}


void
WaylandSeat::_OnRepeatInfo(int32 rate, int32 delay)
{
	fRepeatRate = std::max(rate, 0);
	fRepeatDelay = std::max(delay, 0);
	// A rate of 0 means no repeat, so a key already repeating stops too. It also keeps Repeat()
	// from dividing by zero.
	if (fRepeatRate == 0)
		fRepeatKey = 0;
}


void
WaylandSeat::_SendKey(uint32 key, bool down)
{
	// While a grab lives, keys go to it rather than to the focused window.
	std::shared_ptr<WaylandWindowState> target = fGrab.lock();
	if (target == nullptr)
		target = fFocus.lock();
	if (target == nullptr || fKeyState == nullptr)
		return;
	// The A key is 30 for the kernel and 38 here; the messages below carry the 38.
	const xkb_keycode_t code = key + kXkbKeyOffset;
	const xkb_keysym_t keysym = xkb_state_key_get_one_sym(fKeyState, code);
	const xkb_keysym_t* levelSyms = nullptr;
	// Level 0 of the current layout is the key without modifiers: Shift with A gives the symbol A,
	// and a as the unshifted one. A key with no symbol there uses keysym for both.
	const int count = xkb_keymap_key_get_syms_by_level(fKeymap, code,
		xkb_state_key_get_layout(fKeyState, code), 0, &levelSyms);
	const xkb_keysym_t unshifted = count > 0 ? levelSyms[0] : keysym;
	char text[16] = {};
	// Returns the length needed without the NUL, even when the text was cut. Up to 15 bytes fit;
	// at 16 or more a length of 0 is passed on instead of half a text.
	const int length = xkb_state_key_get_utf8(fKeyState, code, text, sizeof(text));
	const int32 modifiers = _Modifiers();
	// X's key symbols and xkbcommon's are the same numbers.
	KeyBytes bytes = x11_key_bytes(keysym, unshifted, text,
		length > 0 && size_t(length) < sizeof(text) ? length : 0, modifiers);
	if (bytes.bytes.empty())
		return;
	if (down) {
		fConnection._Deliver(*target,
			MakeKeyDown(bytes.bytes.c_str(), int32(code), modifiers, bytes.rawChar));
	} else {
		fConnection._Deliver(*target,
			MakeKeyUp(bytes.bytes.c_str(), int32(code), modifiers, bytes.rawChar));
	}
}


void
WaylandSeat::_OnKey(uint32 serial, uint32 key, bool pressed)
{
	if (pressed) {
		// A menu opened from the keyboard stands in the focused window.
		fPressSerial = serial;
		fPressed = fFocus;
		// A newly pressed repeating key takes over from the last: hold A, press B, and B repeats.
		// Releasing A then changes nothing, and releasing B stops the repeat without going back to
		// A. Keys the keymap marks as not repeating, as modifiers usually are, leave a running
		// repeat alone.
		if (fKeymap != nullptr && fRepeatRate > 0
			&& xkb_keymap_key_repeats(fKeymap, key + kXkbKeyOffset)) {
			fRepeatKey = key;
			fRepeatAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(fRepeatDelay);
		}
	} else if (key == fRepeatKey) {
		fRepeatKey = 0;
	}
	_SendKey(key, pressed);
}


int
WaylandSeat::RepeatTimeout() const
{
	// In poll()'s terms, -1 waits without limit and 0 not at all, which is the answer for a repeat
	// already due. The rest is cut to whole milliseconds, so a wake-up may come slightly early;
	// Repeat() checks the time again.
	if (fRepeatKey == 0)
		return -1;
	const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
		fRepeatAt - std::chrono::steady_clock::now());
	return int(std::max<int64_t>(0, left.count()));
}


void
WaylandSeat::Repeat()
{
	if (fRepeatKey == 0 || fRepeatRate <= 0)
		return;
	const auto now = std::chrono::steady_clock::now();
	if (now < fRepeatAt)
		return;
	_SendKey(fRepeatKey, true);
	// Counted from now, not from the missed due time, so a thread that was held up sends one press
	// instead of a burst. At a rate of 25 per second the step is 40000 microseconds.
	fRepeatAt = now + std::chrono::microseconds(1000000 / fRepeatRate);
}
