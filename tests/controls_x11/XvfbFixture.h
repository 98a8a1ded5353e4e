// SPDX-License-Identifier: MIT
// The controls on a real X server: one Xvfb for the whole test program (with
// openbox when ZOLVEX_WITH_WINDOW_MANAGER is 1), which the kit's windows use
// as their display; real input through xdotool; looks at windows from
// outside through the fixture's own connection.
//
// The kit picks its display once per process, so the server is started
// before any test runs and lives until the program ends: the kit closes its
// connection at exit, and only then does gServer's destructor stop the
// server (stopping it earlier would have the kit meet a lost server).
#ifndef TESTS_XVFB_FIXTURE_H
#define TESTS_XVFB_FIXTURE_H

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <DisplayBackend.h>
#include <Framebuffer.h>
#include <Message.h>
#include <Messenger.h>
#include <View.h>
#include <Window.h>

#include "../controls/ControlsFixture.h"
#include "Preconditions.h"
#include "Wait.h"
#include "XServerFixture.h"

#ifndef ZOLVEX_WITH_WINDOW_MANAGER
#define ZOLVEX_WITH_WINDOW_MANAGER 1
#endif

// The suites carry the setting in their names, so that the two programs'
// results can be told apart: PopUpMenuUnderOpenbox, PopUpMenuBare, ...
#if ZOLVEX_WITH_WINDOW_MANAGER
#define XVFB_SUITE(name) name##UnderOpenbox
#else
#define XVFB_SUITE(name) name##Bare
#endif

namespace xvfb {

// Made before the kit's display, so destroyed after the kit has closed it.
inline std::unique_ptr<test::XServer> gServer;
inline std::string gError;
// What the suites need that the machine lacks ("" when nothing).
inline std::string gMissing;


class Environment : public ::testing::Environment {
public:
	void SetUp() override
	{
		unsetenv("ZOLVEX_DISPLAY");
		gMissing = ZOLVEX_WITH_WINDOW_MANAGER
			? test::MissingPrograms({"Xvfb", "xdotool", "openbox"})
			: test::MissingPrograms({"Xvfb", "xdotool"});
		if (!gMissing.empty())
			return;
		test::XServer::Options options;
		options.windowManager = ZOLVEX_WITH_WINDOW_MANAGER != 0;
		gServer = test::XServer::Start(options, &gError);
		if (gServer == nullptr)
			return;
		gServer->Export();
		// Opens the kit's connection now, so that its error handler (which
		// counts errors instead of ending the process) covers the fixture's
		// connection too.
		if (DisplayBackend::Default()->IsHeadless())
			gError = "the kit did not take the X server " + gServer->Name();
	}
};


class OnXvfb : public ::testing::Test {
protected:
	void SetUp() override
	{
		ZOLVEX_REQUIRE(gMissing.empty(), gMissing);
		ASSERT_TRUE(gServer != nullptr) << "cannot start an X server: " << gError;
		ASSERT_FALSE(DisplayBackend::Default()->IsHeadless()) << gError;
	}

	void TearDown() override
	{
		for (const BMessenger& window : fWindows) {
			BLooper* looper = nullptr;
			if (window.LockTarget()) {
				window.Target(&looper);
				looper->Quit();
			}
		}
	}

	RecordingWindow* NewWindow(BRect frame)
	{
		RecordingWindow* window = new RecordingWindow(frame);
		fWindows.push_back(BMessenger(window));
		return window;
	}

	// Shows the window and waits until it is on the screen, drawn and has
	// the keyboard.
	void ShowAndWait(BWindow* window)
	{
		window->Show();
		Window id = IdOf(window);
		ASSERT_TRUE(test::WaitFor([&] { return IsOnScreen(id); })) << "never mapped";
		ASSERT_TRUE(test::WaitFor([&] { return IsActive(window); })) << "never activated";
		Settle(window);
	}

	static Window IdOf(BWindow* window) { return Window(window->_Display()->NativeId()); }

	static bool IsActive(BWindow* window)
	{
		if (!window->Lock())
			return false;
		bool active = window->IsActive();
		window->Unlock();
		return active;
	}

	// Waits until everything queued for the window so far has been handled
	// and drawn, then until the server has shown it: a message sent now is
	// handled after all of them.
	static void Settle(BWindow* window)
	{
		RecordingWindow* recording = dynamic_cast<RecordingWindow*>(window);
		ASSERT_NE(recording, nullptr);
		SettleWindow(recording);
		ASSERT_TRUE(window->Lock());
		window->Sync();
		window->Unlock();
	}

	template <typename Function> static auto Locked(BWindow* window, Function&& function)
	{
		EXPECT_TRUE(window->Lock());
		struct Unlocker {
			BWindow* window;
			~Unlocker() { window->Unlock(); }
		} unlocker{window};
		return function();
	}

	// Whether the X window exists and is shown; a window that is gone
	// answers false (the kit's error handler takes the BadWindow).
	static bool IsOnScreen(Window id)
	{
		Display* display = gServer->Connection();
		XWindowAttributes attributes;
		XSync(display, False);
		if (XGetWindowAttributes(display, id, &attributes) == 0)
			return false;
		return attributes.map_state == IsViewable;
	}

	// The window with the keyboard, as the server sees it.
	static Window FocusWindow()
	{
		Display* display = gServer->Connection();
		Window focus = 0;
		int revert = 0;
		XGetInputFocus(display, &focus, &revert);
		return focus;
	}

	// Whether the window has the keyboard as the server sees it and as the
	// window itself knows it. A message sent from the test's thread is not
	// ordered with the window's own events: sent on the server's word alone,
	// it may be handled before the window has heard that it is active.
	static bool HasKeyboard(BWindow* window)
	{
		return FocusWindow() == IdOf(window) && IsActive(window);
	}

	// A shown override-redirect window (a pop-up menu) with its top-left
	// corner at a screen point; 0 when there is none.
	static Window PopUpAt(BPoint leftTop)
	{
		Display* display = gServer->Connection();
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
			if (XGetWindowAttributes(display, children[i], &attributes) == 0)
				continue;
			if (attributes.override_redirect && attributes.map_state == IsViewable
				&& attributes.x == int(leftTop.x) && attributes.y == int(leftTop.y))
				found = children[i];
		}
		if (children != nullptr)
			XFree(children);
		return found;
	}

	// Where a window's (0, 0) is on the screen.
	static BPoint ScreenOrigin(Window id)
	{
		Display* display = gServer->Connection();
		int x = 0;
		int y = 0;
		Window child;
		XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child);
		return BPoint(x, y);
	}

	// A point of a view in its window's coordinates.
	static BPoint InWindow(BView* view, BPoint local)
	{
		BWindow* window = view->Window();
		return Locked(window,
			[&] { return view->ConvertToScreen(local) - window->Frame().LeftTop(); });
	}

	static std::string Number(float value) { return std::to_string(int(std::floor(value))); }

	static void Xdo(std::vector<std::string> arguments)
	{
		arguments.insert(arguments.begin(), "xdotool");
		ASSERT_EQ(gServer->Run(arguments), 0) << "xdotool failed";
	}

	// Pointer commands for a point of a view, for chaining into one xdotool
	// run.
	static std::vector<std::string> MoveTo(BView* view, BPoint local)
	{
		BPoint where = InWindow(view, local);
		return {"mousemove", "--window", std::to_string(IdOf(view->Window())), Number(where.x),
			Number(where.y)};
	}

	// Presses Escape once the pop-up menu at a point has the keyboard (it
	// takes it a moment after it shows).
	static void EscapeFromPopUpAt(BPoint leftTop)
	{
		ASSERT_TRUE(test::WaitFor([&] {
			Window menu = PopUpAt(leftTop);
			return menu != 0 && FocusWindow() == menu;
		})) << "the menu never took the keyboard";
		Xdo({"key", "Escape"});
	}

	static void ClickAt(BView* view, BPoint local)
	{
		std::vector<std::string> command = MoveTo(view, local);
		command.insert(command.end(), {"click", "1"});
		Xdo(command);
	}

	// The colour on the screen at a point of a view.
	static rgb_color ScreenColor(BView* view, BPoint local)
	{
		Framebuffer screen;
		EXPECT_TRUE(gServer->Screenshot(&screen));
		BPoint where = ScreenOrigin(IdOf(view->Window())) + InWindow(view, local);
		return Framebuffer::Unpack(screen.PixelAt(int32(where.x), int32(where.y)));
	}

	std::vector<BMessenger> fWindows;
};

} // namespace xvfb

#endif // TESTS_XVFB_FIXTURE_H
