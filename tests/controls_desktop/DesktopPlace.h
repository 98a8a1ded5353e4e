// SPDX-License-Identifier: MIT
// The places the controls are tried at, as one table (kPlaces): Xvfb under
// openbox, Xvfb without a window manager, and headless sway with Xwayland
// left out and an Xvfb named by $DISPLAY beside it, so that a kit choosing
// X11 there by mistake is seen.
//
// The kit picks its display once per process, so each place is a test
// program of its own, built from the same sources with ZOLVEX_CONTROLS_PLACE
// naming its row (CMakeLists.txt builds one per row). A test says what the
// user does and sees through DesktopPlace alone: real input (xdotool, or
// the virtual pointer and wtype), the screen as a screenshot, and windows
// as the display server knows them. Another place is one more row and one
// more subclass.
//
// Screen points are the layout's: X11's root window, sway's layout. On sway
// every window floats without a border, moved where its kit frame says
// (Arrange), so that the tests' points mean the same at every place.
#ifndef TESTS_DESKTOP_PLACE_H
#define TESTS_DESKTOP_PLACE_H

#include <memory>
#include <string>
#include <vector>

#include <Framebuffer.h>
#include <Point.h>
#include <Rect.h>

class BWindow;

namespace desktop {

// A window as the display server knows it: taken from a BWindow on a
// thread that may read it, then usable from any.
struct PlacedWindow {
	uint64 id = 0;     // the X window; 0 on Wayland
	std::string title; // how sway's tree names it
	BRect frame;       // where the kit put it
};

PlacedWindow placed_window(BWindow* window);


class DesktopPlace {
public:
	virtual ~DesktopPlace() = default;

	// The programs the place needs that are missing ("" when none).
	virtual std::string Missing() const = 0;
	// Starts the servers and points this process's environment at them;
	// false, saying why, when that fails.
	virtual bool Start(std::string* error) = 0;
	// Whether the kit chose this place's display; says why not.
	virtual bool KitChoseIt(std::string* error) const = 0;

	virtual BRect ScreenFrame() const = 0;

	// Moves a newly shown window where its kit frame says, if the place
	// does not by itself.
	virtual void Arrange(const PlacedWindow&) {}
	// Whether the window is shown; where its content's (0, 0) is on the
	// screen in *origin.
	virtual bool IsShown(const PlacedWindow& window, BPoint* origin = nullptr) = 0;
	// Whether the display server gives the window the keyboard.
	virtual bool HasKeyboard(const PlacedWindow& window) = 0;
	// Whether the pop-up menu window that drew `picture` shows with its
	// top-left corner at a screen point; the X11 places look for the
	// server's override-redirect window there instead.
	virtual bool PopUpShownAt(BPoint leftTop, const Framebuffer& picture) = 0;
	// Whether the pop-up menu at a point has the keyboard (on X11 it takes
	// it a moment after it shows).
	virtual bool PopUpHasKeyboard(BPoint leftTop, const Framebuffer& picture) = 0;

	virtual bool Screenshot(Framebuffer* out) = 0;

	virtual bool MovePointer(BPoint screen) = 0;
	virtual bool PressButton() = 0;
	virtual bool ReleaseButton() = 0;
	bool Click() { return PressButton() && ReleaseButton(); }
	// One key by its keysym name, with "shift+" before it for Shift held
	// ("Tab", "shift+Tab", "Return").
	virtual bool Key(const std::string& key) = 0;
	virtual bool Type(const std::string& text) = 0;
};


// One row of the table.
struct PlaceRow {
	const char* name;
	std::unique_ptr<DesktopPlace> (*make)();
};

extern const PlaceRow kPlaces[];
extern const size_t kPlaceCount;

// The row named by ZOLVEX_CONTROLS_PLACE; NULL when none is.
const PlaceRow* this_programs_place();

} // namespace desktop

#endif // TESTS_DESKTOP_PLACE_H
