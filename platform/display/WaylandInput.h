// SPDX-License-Identifier: MIT
// The seat of a Wayland connection: the pointer, the keyboard (its keymap
// read with xkbcommon, and the compositor's repeat) and the cursor image,
// turned into the kit's messages for the window under them. Lives on the
// Wayland thread; every method is that thread's.
//
// While a pop-up menu holds the grab, pointer events on any of our
// surfaces go to the menu, in its coordinates, as they do on X11 where the
// grab sends every event to the menu's window.
#ifndef _WAYLAND_INPUT_H
#define _WAYLAND_INPUT_H

#include <chrono>
#include <memory>
#include <string>

#include <Point.h>
#include <SupportDefs.h>

#include "X11Input.h"

class WaylandConnection;
struct WaylandWindowState;
struct wl_cursor_theme;
struct wl_keyboard;
struct wl_pointer;
struct wl_seat;
struct wl_surface;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

class WaylandSeat {
public:
	WaylandSeat(WaylandConnection& connection, wl_seat* seat);
	~WaylandSeat();

	WaylandSeat(const WaylandSeat&) = delete;
	WaylandSeat& operator=(const WaylandSeat&) = delete;

	wl_seat* Seat() const { return fSeat; }
	// The serial of the last button or key press, which a pop-up's grab
	// needs, and the window it went to.
	uint32 LastPressSerial() const { return fPressSerial; }
	std::shared_ptr<WaylandWindowState> LastPressed() const { return fPressed.lock(); }
	// The pop-up that holds the grab now (NULL: none).
	void SetGrab(const std::shared_ptr<WaylandWindowState>& popup) { fGrab = popup; }
	// Where the pointer is in the window and the buttons held; false when it
	// is not over the window (nor over another while a pop-up has the grab).
	bool PointerIn(const WaylandWindowState& state, BPoint* where, uint32* buttons) const;

	// Milliseconds until the next key repeat is due (-1: none), and the
	// repeat itself once it is.
	int RepeatTimeout() const;
	void Repeat();

	// Pointer events (the listeners' targets).
	void _OnEnter(uint32 serial, wl_surface* surface, double x, double y);
	void _OnLeave(wl_surface* surface);
	void _OnMotion(double x, double y);
	void _OnButton(uint32 serial, uint32 time, uint32 button, bool pressed);
	void _OnFrame();
	// Keyboard events.
	void _OnKeymap(uint32 format, int fd, uint32 size);
	void _OnKeyboardEnter(wl_surface* surface);
	void _OnKeyboardLeave(wl_surface* surface);
	void _OnKey(uint32 serial, uint32 key, bool pressed);
	void _OnModifiers(uint32 depressed, uint32 latched, uint32 locked, uint32 group);
	void _OnRepeatInfo(int32 rate, int32 delay);
	void _OnCapabilities(uint32 capabilities);

private:
	// Where the pointer events go now: the grabbing pop-up, else the window
	// under the pointer; and the position in it.
	std::shared_ptr<WaylandWindowState> _PointerTarget(BPoint* where) const;
	void _SendKey(uint32 key, bool down);
	int32 _Modifiers() const;
	void _SetCursor(uint32 serial);

	WaylandConnection& fConnection;
	wl_seat* fSeat = nullptr;
	wl_pointer* fPointer = nullptr;
	wl_keyboard* fKeyboard = nullptr;

	std::weak_ptr<WaylandWindowState> fUnderPointer;
	BPoint fPointerWhere;
	int32 fButtons = 0;
	bool fMotionPending = false;
	ClickCounter fClicks;
	uint32 fPressSerial = 0;
	std::weak_ptr<WaylandWindowState> fPressed;
	std::weak_ptr<WaylandWindowState> fGrab;

	wl_cursor_theme* fCursorTheme = nullptr;
	wl_surface* fCursorSurface = nullptr;
	int32 fCursorScale = 0;

	xkb_context* fXkb = nullptr;
	xkb_keymap* fKeymap = nullptr;
	xkb_state* fKeyState = nullptr;
	std::weak_ptr<WaylandWindowState> fFocus;
	// The key repeating (0: none), when it next repeats, and the
	// compositor's rate (keys a second, 0: no repeat) and delay.
	uint32 fRepeatKey = 0;
	std::chrono::steady_clock::time_point fRepeatAt;
	int32 fRepeatRate = 25;
	int32 fRepeatDelay = 600;
};

#endif // _WAYLAND_INPUT_H
