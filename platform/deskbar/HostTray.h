// SPDX-License-Identifier: MIT
// Where the Deskbar host's item windows stand. Each item lives in a window
// of its own; with no system tray to dock into, the windows stand in a row
// at the bottom-right corner of the screen, in the order they came, left to
// right, the row's right end at the screen's right edge and each window's
// bottom on the screen's bottom edge. The row is laid out again whenever an
// item comes, goes or changes its size.
//
// While a freedesktop system tray runs, the items are not here: each item's
// display window docks into the tray through XEmbed (DisplayWindow::
// DockInTray, platform/display/X11Tray.cpp), and its window leaves the row
// (Remove) until the tray goes, when it joins it again (Place).
//
// Threads: each method is called on the thread of the item's own window,
// which moves itself to the point Place() returns. One mutex guards the row;
// moves of the other windows are posted to them (kHostTrayMoveTo, "where")
// and never waited for.
#ifndef _HOST_TRAY_H
#define _HOST_TRAY_H

#include <mutex>
#include <vector>

#include <Messenger.h>
#include <Point.h>
#include <Rect.h>

class BWindow;

constexpr uint32 kHostTrayMoveTo = 'DBmv';

class HostTray {
public:
	// The screen's frame, as DisplayBackend::ScreenFrame() gives it.
	explicit HostTray(BRect screen);

	HostTray(const HostTray&) = delete;
	HostTray& operator=(const HostTray&) = delete;

	// The window joins the row, or, already in it, takes its new size
	// (kit units: the window is width + 1 pixels wide). Returns the window's
	// new top-left corner.
	BPoint Place(int32 id, BWindow* window, float width, float height);
	// The window leaves the row; nothing when it is not in it.
	void Remove(int32 id);

	// Pixels between neighbours.
	static constexpr float kSpacing = 2;

private:
	struct Slot {
		int32 id;
		BMessenger window;
		float width;
		float height;
		BPoint where;
	};

	void _Layout(int32 caller);

	const BRect fScreen;
	std::mutex fLock;
	std::vector<Slot> fSlots;
};

#endif // _HOST_TRAY_H
