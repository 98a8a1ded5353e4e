// SPDX-License-Identifier: MIT
// Lets a window's own code take the pop-up menus that its thread opens,
// instead of showing them: a tray that draws menus of its own (a D-Bus menu)
// reads the view's menu this way, and chooses an item of it exactly as the
// user choosing it in the menu would.
//
// Threads: a capture holds for the thread that made it, for as long as the
// object lives (one dispatch, typically); BPopUpMenu::Go on that thread asks
// it first. Nothing crosses threads.
#ifndef _POP_UP_MENU_CAPTURE_H
#define _POP_UP_MENU_CAPTURE_H

#include <functional>

#include <Point.h>

class BMenuItem;
class BPopUpMenu;

class PopUpMenuCapture {
public:
	// Called with the menu Go() was asked to open and where. Returns true to
	// keep the menu from opening: Go() then behaves as if *chosen (NULL:
	// nothing) had been chosen, delivering its message when asked to.
	// Returns false to open it, at *where (which it may change).
	using Hook = std::function<bool(BPopUpMenu& menu, BPoint* where, BMenuItem** chosen)>;

	explicit PopUpMenuCapture(Hook hook);
	~PopUpMenuCapture();

	PopUpMenuCapture(const PopUpMenuCapture&) = delete;
	PopUpMenuCapture& operator=(const PopUpMenuCapture&) = delete;

	// The innermost capture of the calling thread, or NULL.
	static PopUpMenuCapture* Current();

	bool Take(BPopUpMenu& menu, BPoint* where, BMenuItem** chosen);

private:
	Hook fHook;
	PopUpMenuCapture* fOuter;
};

#endif // _POP_UP_MENU_CAPTURE_H
