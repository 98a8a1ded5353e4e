// SPDX-License-Identifier: MIT
// The kit messages a display backend delivers, and builders for them.
//
// Every backend builds its events here, so the field names and types exist
// once; tests use the same builders to inject input into a headless window.
// All positions are in the window's own coordinates unless named "screen".
//
//   B_MOUSE_DOWN  "when" int64 (us), "where" BPoint, "screen_where" BPoint,
//                 "buttons" int32 (held, including the one pressed),
//                 "clicks" int32 (1, 2 for a double click...), "modifiers" int32
//   B_MOUSE_UP    "when", "where", "screen_where", "buttons" (still held),
//                 "modifiers"
//   B_MOUSE_MOVED "when", "where", "screen_where", "buttons", "modifiers",
//                 "be:transit" int32 (B_ENTERED_VIEW, B_INSIDE_VIEW,
//                 B_EXITED_VIEW) for entering, moving in and leaving the
//                 window
//   B_KEY_DOWN,   "when", "bytes" string (UTF-8 of the key, or the kit's key
//   B_KEY_UP      byte such as B_LEFT_ARROW), "byte" int8 (its first byte),
//                 "key" int32 (the hardware key code), "modifiers",
//                 "raw_char" int32 (the key's byte without modifiers)
//   _UPDATE_      "rect" BRect: the part to redraw (bursts are merged)
//   B_QUIT_REQUESTED  the window manager's close button
//   B_WINDOW_MOVED    "when", "where" BPoint: the frame's new left-top
//   B_WINDOW_RESIZED  "when", "width", "height" float: the frame's new
//                 Width()/Height(), pixels - 1
//   B_WINDOW_ACTIVATED "when", "active" bool: the keyboard came or went
//   kTrayDockChanged "when", "docked" bool: a window that docks into the
//                 system tray (DisplayWindow::DockInTray) went into it, or
//                 left it and stands on its own again
//
// Mouse buttons are B_PRIMARY_MOUSE_BUTTON (X button 1),
// B_SECONDARY_MOUSE_BUTTON (X button 3) and B_TERTIARY_MOUSE_BUTTON (X
// button 2). Modifiers: Shift B_SHIFT_KEY, Alt B_COMMAND_KEY, Control
// B_CONTROL_KEY, Super B_OPTION_KEY, plus B_CAPS_LOCK and B_NUM_LOCK.
#ifndef _DISPLAY_EVENTS_H
#define _DISPLAY_EVENTS_H

#include <Message.h>
#include <Point.h>
#include <Rect.h>
#include <SupportDefs.h>

constexpr uint32 kTrayDockChanged = '_TDK';

// Monotonic time in microseconds, the clock of every "when".
bigtime_t display_event_time();

BMessage MakeMouseDown(BPoint where, BPoint screenWhere, int32 buttons, int32 clicks,
	int32 modifiers, bigtime_t when = -1);
BMessage MakeMouseUp(BPoint where, BPoint screenWhere, int32 buttons, int32 modifiers,
	bigtime_t when = -1);
// transit < 0 leaves "be:transit" out.
BMessage MakeMouseMoved(BPoint where, BPoint screenWhere, int32 buttons, int32 modifiers,
	int32 transit = -1, bigtime_t when = -1);
// bytes is UTF-8; rawChar < 0 takes the first byte of bytes.
BMessage MakeKeyDown(const char* bytes, int32 key, int32 modifiers, int32 rawChar = -1,
	bigtime_t when = -1);
BMessage MakeKeyUp(const char* bytes, int32 key, int32 modifiers, int32 rawChar = -1,
	bigtime_t when = -1);
BMessage MakeUpdate(BRect rect);
BMessage MakeQuitRequested();
BMessage MakeWindowMoved(BPoint leftTop, bigtime_t when = -1);
BMessage MakeWindowResized(float width, float height, bigtime_t when = -1);
BMessage MakeWindowActivated(bool active, bigtime_t when = -1);
BMessage MakeTrayDockChanged(bool docked, bigtime_t when = -1);

#endif // _DISPLAY_EVENTS_H
