// SPDX-License-Identifier: MIT
// The controls on a real display, at the place this program is built for
// (DesktopPlace.h): the place's servers are started for the whole program
// and the kit's windows use them; input is real, and windows are looked at
// from outside, as the display server has them.
//
// The kit picks its display once per process, so the place is started
// before any test runs and lives until the program ends: the kit closes its
// connection at exit, and only then does gPlace's destructor stop the
// servers (stopping them earlier would have the kit meet a lost server).
#ifndef TESTS_DESKTOP_FIXTURE_H
#define TESTS_DESKTOP_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <DisplayBackend.h>
#include <Framebuffer.h>
#include <Message.h>
#include <Messenger.h>
#include <View.h>
#include <Window.h>

#include "../controls/ControlsFixture.h"
#include "DesktopPlace.h"
#include "Preconditions.h"
#include "Wait.h"

// The suites carry the place in their names, so that the programs' results
// can be told apart: PopUpMenuOnX11UnderOpenbox, PopUpMenuOnWayland, ...
#define DESKTOP_SUITE_NAME(name, place) name##On##place
#define DESKTOP_SUITE_AT(name, place) DESKTOP_SUITE_NAME(name, place)
#define DESKTOP_SUITE(name) DESKTOP_SUITE_AT(name, ZOLVEX_CONTROLS_PLACE_SUFFIX)

namespace desktop {

// Made before the kit's display, so destroyed after the kit has closed it.
inline std::unique_ptr<DesktopPlace> gPlace;
inline std::string gError;
// What the suites need that the machine lacks ("" when nothing).
inline std::string gMissing;


class Environment : public ::testing::Environment {
public:
	void SetUp() override
	{
		const PlaceRow* row = this_programs_place();
		if (row == nullptr) {
			gError = "the program names no place of the table";
			return;
		}
		std::unique_ptr<DesktopPlace> place = row->make();
		gMissing = place->Missing();
		if (!gMissing.empty())
			return;
		if (!place->Start(&gError))
			return;
		gPlace = std::move(place);
		// Opens the kit's connection now, so that on X11 its error handler
		// (which counts errors instead of ending the process) covers the
		// fixture's connection too.
		gPlace->KitChoseIt(&gError);
	}
};


class OnDesktop : public ::testing::Test {
protected:
	void SetUp() override
	{
		ZOLVEX_REQUIRE(gMissing.empty(), gMissing);
		ASSERT_TRUE(gPlace != nullptr) << "cannot start the place: " << gError;
		ASSERT_TRUE(gError.empty()) << gError;
	}

	void TearDown() override { QuitWindows(fWindows); }

	RecordingWindow* NewWindow(BRect frame) { return Adopt(new RecordingWindow(frame)); }

	// Gives a new window a title of its own, which is how sway tells
	// windows apart, and quits it when the test ends.
	template <typename SomeWindow> SomeWindow* Adopt(SomeWindow* window)
	{
		static int count = 0;
		window->SetTitle(("controls " + std::to_string(++count)).c_str());
		fWindows.push_back(BMessenger(window));
		return window;
	}

	// Shows the window and waits until it is on the screen where its frame
	// says, drawn, and has the keyboard.
	void ShowAndWait(BWindow* window)
	{
		window->Show();
		const PlacedWindow placed = Placed(window);
		ASSERT_TRUE(test::WaitFor([&] { return gPlace->IsShown(placed); })) << "never shown";
		gPlace->Arrange(placed);
		ASSERT_TRUE(test::WaitFor([&] { return IsActive(window); })) << "never activated";
		Settle(window);
	}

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

	static PlacedWindow Placed(BWindow* window)
	{
		return Locked(window, [&] { return placed_window(window); });
	}

	// Whether the window has the keyboard as the server sees it and as the
	// window itself knows it. A message sent from the test's thread is not
	// ordered with the window's own events: sent on the server's word alone,
	// it may be handled before the window has heard that it is active.
	static bool HasKeyboard(BWindow* window)
	{
		return gPlace->HasKeyboard(Placed(window)) && IsActive(window);
	}

	// Where a window's content begins on the screen.
	static BPoint ScreenOrigin(const PlacedWindow& window)
	{
		BPoint origin;
		EXPECT_TRUE(gPlace->IsShown(window, &origin)) << window.title << " is not shown";
		return origin;
	}

	// A point of a view in its window's coordinates.
	static BPoint InWindow(BView* view, BPoint local)
	{
		BWindow* window = view->Window();
		return Locked(window,
			[&] { return view->ConvertToScreen(local) - window->Frame().LeftTop(); });
	}

	// A point of a view on the screen.
	static BPoint OnScreen(BView* view, BPoint local)
	{
		return ScreenOrigin(Placed(view->Window())) + InWindow(view, local);
	}

	static void Key(const std::string& key) { ASSERT_TRUE(gPlace->Key(key)) << key; }
	static void Type(const std::string& text) { ASSERT_TRUE(gPlace->Type(text)) << text; }

	// Moves the pointer onto a point of a view until its window knows it
	// is there: sway shows a window a moment after it maps, and input
	// before that reaches nothing.
	static void MoveTo(BView* view, BPoint local)
	{
		BWindow* window = view->Window();
		PointAt(*Locked(window, [&] { return window->_Display(); }), Placed(window),
			InWindow(view, local));
	}

	// The same for a point of a window that another thread may be running
	// (an alert in Go), known by what was read of it before.
	static void PointAt(const DisplayWindow& display, const PlacedWindow& window, BPoint target)
	{
		ASSERT_TRUE(test::WaitFor([&] {
			EXPECT_TRUE(gPlace->MovePointer(ScreenOrigin(window) + target));
			return test::WaitFor(
				[&] {
					BPoint where;
					uint32 buttons = 0;
					// Within a pixel: a virtual pointer may land on a pixel's
					// edge.
					return display.GetPointer(&where, &buttons) == B_OK
						&& std::fabs(where.x - std::floor(target.x)) <= 1
						&& std::fabs(where.y - std::floor(target.y)) <= 1;
				},
				std::chrono::milliseconds(200));
		})) << "the pointer never reached the window";
	}

	static void ClickOnScreen(BPoint screen)
	{
		ASSERT_TRUE(gPlace->MovePointer(screen));
		ASSERT_TRUE(gPlace->Click());
	}

	static void ClickAt(BView* view, BPoint local)
	{
		MoveTo(view, local);
		ASSERT_TRUE(gPlace->Click());
	}

	// The colour on the screen at a point of a view.
	static rgb_color ScreenColor(BView* view, BPoint local)
	{
		Framebuffer screen;
		EXPECT_TRUE(gPlace->Screenshot(&screen));
		BPoint where = OnScreen(view, local);
		return Framebuffer::Unpack(screen.PixelAt(int32(where.x), int32(where.y)));
	}

	std::vector<BMessenger> fWindows;
};

} // namespace desktop

#endif // TESTS_DESKTOP_FIXTURE_H
