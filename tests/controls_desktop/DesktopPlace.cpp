// SPDX-License-Identifier: MIT
#include "DesktopPlace.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <DisplayBackend.h>
#include <WaylandBackend.h>
#include <Window.h>

#include "Preconditions.h"
#include "Wait.h"
#include "WaylandDesktop.h"
#include "XServerFixture.h"

// Last: Xlib defines macros that clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "ViewableWindows.h"

namespace desktop {

// Runs the tests against a live display server: it starts an X server or a headless sway, points
// this process's environment at it, then sends real input and reads back windows, focus and
// pixels. The table at the end makes a place by name, and this_programs_place() picks the row the
// build names. Start() has to succeed before input or window queries, which go through the server
// objects it creates. placed_window() copies what those queries need out of a BWindow, so later
// lookups need only the X id or the title.
PlacedWindow
placed_window(BWindow* window)
{
	PlacedWindow placed;
	placed.title = window->Title();
	placed.frame = window->Frame();
	// On Wayland the id keeps its default 0, and the window is looked up by title.
	if (dynamic_cast<WaylandBackend*>(DisplayBackend::Default()) == nullptr)
		placed.id = window->_Display()->NativeId();
	return placed;
}


namespace {

// Whether the screenshot shows the picture with its top-left corner at a
// point, leaving out a square around the pointer, which sway draws into its
// output.
bool
shows_picture(const Framebuffer& screen, BPoint leftTop, const Framebuffer& picture, BPoint pointer)
{
	// An empty picture would pass the loops below without one comparison and count as shown, for
	// instance before a menu has drawn anything.
	if (picture.Width() == 0 || picture.Height() == 0)
		return false;
	const int32 left = int32(leftTop.x);
	const int32 top = int32(leftTop.y);
	// The whole picture must lie on the screen, which keeps every PixelAt() below in range: on a
	// screen 800 wide, a picture 100 wide fits at left 700 but not at 701.
	if (left < 0 || top < 0 || left + picture.Width() > screen.Width()
		|| top + picture.Height() > screen.Height())
		return false;
	// The square reaches further right and down than left and up: a pointer at (300, 200) leaves
	// out 284 to 348 across and 184 to 248 down.
	const BRect cursor(pointer.x - 16, pointer.y - 16, pointer.x + 48, pointer.y + 48);
	for (int32 y = 0; y < picture.Height(); y++) {
		for (int32 x = 0; x < picture.Width(); x++) {
			if (cursor.Contains(BPoint(left + x, top + y)))
				continue;
			if (screen.PixelAt(left + x, top + y) != picture.PixelAt(x, y))
				return false;
		}
	}
	return true;
}


// #pragma mark - X11


class X11Place : public DesktopPlace {
public:
	explicit X11Place(bool windowManager) :
		fWindowManager(windowManager)
	{
	}

	std::string Missing() const override
	{
		return fWindowManager ? test::MissingPrograms({"Xvfb", "xdotool", "openbox"})
							  : test::MissingPrograms({"Xvfb", "xdotool"});
	}

	bool Start(std::string* error) override
	{
		// An inherited value could steer the kit away from this server, as the gallery test does
		// on purpose with "headless".
		unsetenv("ZOLVEX_DISPLAY");
		test::XServer::Options options;
		options.windowManager = fWindowManager;
		fServer = test::XServer::Start(options, error);
		if (fServer == nullptr)
			return false;
		fServer->Export();
		return true;
	}

	bool KitChoseIt(std::string* error) const override
	{
		DisplayBackend* backend = DisplayBackend::Default();
		// The X11 backend is recognised by elimination: neither headless nor Wayland.
		if (!backend->IsHeadless() && dynamic_cast<WaylandBackend*>(backend) == nullptr)
			return true;
		*error = "the kit did not take the X server " + fServer->Name();
		return false;
	}

	BRect ScreenFrame() const override
	{
		// BRect includes its right and bottom edges, so a screen 1024 wide ends at 1023.
		return BRect(0, 0, fServer->Width() - 1, fServer->Height() - 1);
	}

	bool IsShown(const PlacedWindow& window, BPoint* origin) override
	{
		Display* display = fServer->Connection();
		XWindowAttributes attributes;
		XSync(display, False);
		// A window of another process, such as the gallery's, comes with a title and no id, so it
		// is searched for from the root down.
		const Window id = window.id != 0 ? Window(window.id)
										 : Titled(DefaultRootWindow(display), window.title);
		// A window that is gone answers false (the kit's error handler
		// takes the BadWindow).
		if (id == 0 || XGetWindowAttributes(display, id, &attributes) == 0
			|| attributes.map_state != IsViewable)
			return false;
		if (origin != nullptr) {
			int x = 0;
			int y = 0;
			Window child;
			// The attributes' x and y are relative to the parent, which may be a window manager's
			// frame. Translating the window's own (0, 0) to the root gives the screen position
			// either way.
			XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child);
			*origin = BPoint(x, y);
		}
		return true;
	}

	bool HasKeyboard(const PlacedWindow& window) override
	{
		// This needs the window's id; unlike IsShown(), it does not search by title.
		return FocusWindow() == Window(window.id);
	}

	bool PopUpShownAt(BPoint leftTop, const Framebuffer&) override { return PopUpAt(leftTop) != 0; }

	bool PopUpHasKeyboard(BPoint leftTop, const Framebuffer&) override
	{
		Window menu = PopUpAt(leftTop);
		// The test against 0 matters because the focus can be None, which is 0 too: no menu and no
		// focus would otherwise compare equal.
		return menu != 0 && FocusWindow() == menu;
	}

	bool Screenshot(Framebuffer* out) override { return fServer->Screenshot(out); }

	bool MovePointer(BPoint screen) override
	{
		return Xdo({"mousemove", Number(screen.x), Number(screen.y)});
	}

	// Button 1 is the left one. It stays down until ReleaseButton(), so a test can move the
	// pointer in between.
	bool PressButton() override { return Xdo({"mousedown", "1"}); }
	bool ReleaseButton() override { return Xdo({"mouseup", "1"}); }
	bool Key(const std::string& key) override { return Xdo({"key", key}); }
	bool Type(const std::string& text) override { return Xdo({"type", text}); }

private:
	// Rounds down rather than towards zero: 300.7 gives "300" and -0.5 gives "-1".
	static std::string Number(float value) { return std::to_string(int(std::floor(value))); }

	bool Xdo(std::vector<std::string> arguments)
	{
		// The arguments were passed by value, so this changes only the local copy: {"key", "Tab"}
		// runs as xdotool key Tab.
		arguments.insert(arguments.begin(), "xdotool");
		return fServer->Run(arguments) == 0;
	}

	// Another program's window by its title, below a window manager's
	// frame or not; 0 when there is none.
	Window Titled(Window parent, const std::string& title)
	{
		Display* display = fServer->Connection();
		Window found = 0;
		test::each_viewable_window(display, parent, [&](Window window) {
			// The callback cannot end the walk, so the test on found keeps the first match when
			// several windows share the title.
			if (found == 0 && test::window_title(display, window) == title)
				found = window;
		});
		return found;
	}

	Window FocusWindow()
	{
		Window focus = 0;
		int revert = 0;
		XGetInputFocus(fServer->Connection(), &focus, &revert);
		return focus;
	}

	// A shown override-redirect window (a pop-up menu) with its top-left
	// corner at a screen point, among the root's children; 0 when there is
	// none.
	Window PopUpAt(BPoint leftTop)
	{
		Display* display = fServer->Connection();
		XSync(display, False);
		Window root = DefaultRootWindow(display);
		Window parent;
		Window* children = nullptr;
		unsigned int count = 0;
		Window found = 0;
		if (XQueryTree(display, root, &root, &parent, &children, &count) == 0)
			return 0;
		for (unsigned int i = 0; i < count && found == 0; i++) {
			XWindowAttributes attributes;
			// A child can vanish between the tree query and this call; it is skipped.
			if (XGetWindowAttributes(display, children[i], &attributes) == 0)
				continue;
			// Window managers leave override-redirect windows unframed, so a menu stays a direct
			// child of the root and its x and y are already screen coordinates.
			if (attributes.override_redirect && attributes.map_state == IsViewable
				&& attributes.x == int(leftTop.x) && attributes.y == int(leftTop.y))
				found = children[i];
		}
		// Xlib allocated the list, and the caller has to free it.
		if (children != nullptr)
			XFree(children);
		return found;
	}

	bool fWindowManager;
	std::unique_ptr<test::XServer> fServer;
};


// #pragma mark - Wayland


// A title as a regular expression that matches it alone (sway's criteria).
std::string
exactly(const std::string& title)
{
	// The anchors stop a title from matching a longer one that contains it. "About..." becomes
	// ^About\.\.\.$, each dot escaped to stand for itself.
	std::string pattern = "^";
	for (char c : title) {
		if (std::strchr(".^$|()[]{}*+?\\", c) != nullptr)
			pattern += '\\';
		pattern += c;
	}
	return pattern + "$";
}


class WaylandPlace : public DesktopPlace {
public:
	WaylandPlace()
	{
		fOptions.xwayland = false;
		fOptions.waybar = false;
		// Every window floats without a border, where it is moved, as on
		// X11; nothing on the screen but the windows.
		fOptions.swayConfig = "default_floating_border none\n"
							  "for_window [title=\".*\"] floating enable, border none\n";
	}

	std::string Missing() const override
	{
		return test::WaylandDesktop::MissingPrograms(fOptions)
			+ test::MissingPrograms({"Xvfb", "wtype"});
	}

	bool Start(std::string* error) override
	{
		test::XServer::Options x11;
		fServer = test::XServer::Start(x11, error);
		if (fServer == nullptr)
			return false;
		fDesktop = test::WaylandDesktop::Start(fOptions, error);
		if (fDesktop == nullptr)
			return false;
		// A seat has a keyboard on a desktop, and only a window the keyboard
		// enters is active: one waits here all along (wtype's own keyboards
		// come and go with each run).
		if (fDesktop->Spawn({"wtype", "-s", "86400000", "-k", "Shift_L"}) < 0) {
			*error = "cannot start the keyboard";
			return false;
		}
		// The environment changes only after both servers and the keyboard have started, as the
		// names set here come from the running servers.
		unsetenv("ZOLVEX_DISPLAY");
		setenv("DISPLAY", fServer->Name().c_str(), 1);
		setenv("WAYLAND_DISPLAY", fDesktop->WaylandDisplay().c_str(), 1);
		// WAYLAND_DISPLAY may be a bare socket name, which clients look up in this directory, so
		// the two are set together.
		setenv("XDG_RUNTIME_DIR", fDesktop->RuntimeDirectory().c_str(), 1);
		return true;
	}

	bool KitChoseIt(std::string* error) const override
	{
		if (dynamic_cast<WaylandBackend*>(DisplayBackend::Default()) != nullptr)
			return true;
		*error = "the kit did not choose the Wayland compositor";
		return false;
	}

	BRect ScreenFrame() const override
	{
		return BRect(0, 0, fDesktop->LayoutWidth() - 1, fDesktop->LayoutHeight() - 1);
	}

	void Arrange(const PlacedWindow& window) override
	{
		BPoint origin;
		if (!IsShown(window, &origin))
			return;
		const BRect& frame = window.frame;
		// For the gallery at (80, 80) this sends [title="^Interface Kit Gallery$"] move absolute
		// position 80 80.
		fDesktop->SwayMsg({"[title=\"" + exactly(window.title) + "\"] move absolute position "
			+ std::to_string(int32(frame.left)) + " " + std::to_string(int32(frame.top))});
		// Waits until sway's tree reports the new position. The comparison is exact, so the
		// frame's corner has to be in whole pixels. The outcome is not returned; a caller that
		// needs the real position asks IsShown().
		test::WaitFor([&] { return IsShown(window, &origin) && origin == frame.LeftTop(); });
	}

	bool IsShown(const PlacedWindow& window, BPoint* origin) override
	{
		test::WaylandDesktop::SwayWindow shown;
		// The title is the only key here, so windows shown together need different titles.
		if (!fDesktop->FindWindow(window.title, &shown))
			return false;
		if (origin != nullptr)
			*origin = BPoint(shown.left, shown.top);
		return true;
	}

	bool HasKeyboard(const PlacedWindow& window) override
	{
		return fDesktop->FocusedTitle() == window.title;
	}

	bool PopUpShownAt(BPoint leftTop, const Framebuffer& picture) override
	{
		Framebuffer screen;
		// The menu is recognised by its pixels alone. If it has redrawn since the picture was
		// taken, the two may differ for a moment, so the tests poll and fetch a fresh picture each
		// time.
		return Screenshot(&screen) && shows_picture(screen, leftTop, picture, fPointer);
	}

	// A pop-up takes the keyboard's grab with its role (xdg_popup.grab):
	// shown, it has the keys.
	bool PopUpHasKeyboard(BPoint leftTop, const Framebuffer& picture) override
	{
		return PopUpShownAt(leftTop, picture);
	}

	bool Screenshot(Framebuffer* out) override { return fDesktop->Screenshot(out); }

	bool MovePointer(BPoint screen) override
	{
		// Remembered so that PopUpShownAt() knows which square to leave out; it has to match the
		// whole-pixel position sent to sway.
		fPointer = BPoint(std::floor(screen.x), std::floor(screen.y));
		return fDesktop->MovePointer(int32(fPointer.x), int32(fPointer.y));
	}

	bool PressButton() override
	{
		return fDesktop->PressButton(test::WaylandDesktop::Button::kLeft);
	}

	bool ReleaseButton() override
	{
		return fDesktop->ReleaseButton(test::WaylandDesktop::Button::kLeft);
	}

	bool Key(const std::string& key) override
	{
		// rfind() from position 0 tests for a prefix. "shift+Tab" loses its first 6 characters and
		// goes to wtype as Tab, with -M holding Shift before it and -m letting it go after.
		if (key.rfind("shift+", 0) == 0)
			return fDesktop->Wtype({"-M", "shift", "-k", key.substr(6), "-m", "shift"});
		return fDesktop->PressKey(key);
	}

	bool Type(const std::string& text) override { return fDesktop->Type(text); }

private:
	test::WaylandDesktop::Options fOptions;
	// Members are destroyed in reverse order, so the sway desktop goes before this X server.
	std::unique_ptr<test::XServer> fServer;
	std::unique_ptr<test::WaylandDesktop> fDesktop;
	BPoint fPointer;
};

} // namespace


// The lambdas capture nothing, which lets them convert to the plain function pointer in PlaceRow.
// A name here must equal the build's ZOLVEX_CONTROLS_PLACE exactly.
const PlaceRow kPlaces[] = {
	{"X11UnderOpenbox", [] { return std::unique_ptr<DesktopPlace>(new X11Place(true)); }},
	{"X11Bare", [] { return std::unique_ptr<DesktopPlace>(new X11Place(false)); }},
	{"Wayland", [] { return std::unique_ptr<DesktopPlace>(new WaylandPlace); }},
};
// Computed beside the array because the header declares kPlaces without a size, so sizeof works
// only here.
const size_t kPlaceCount = sizeof(kPlaces) / sizeof(kPlaces[0]);


const PlaceRow*
this_programs_place()
{
#ifdef ZOLVEX_CONTROLS_PLACE
	for (const PlaceRow& row : kPlaces) {
		if (std::strcmp(row.name, ZOLVEX_CONTROLS_PLACE) == 0)
			return &row;
	}
#endif
	// Reached when the macro is not defined or names no row, so callers must check for null.
	return nullptr;
}

} // namespace desktop
