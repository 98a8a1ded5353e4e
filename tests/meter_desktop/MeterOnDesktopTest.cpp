// SPDX-License-Identifier: MIT
// The meter as a user meets it: docked by the real Deskbar host on Xvfb
// under a window manager, clicked and typed at with real input (xdotool),
// and looked at from outside, as another client sees the screen.
//
// Each test runs for every place the meter can stand (MeterPlace): docked
// in trayer on the screen's top edge, and the host's own window at the
// screen's bottom-right corner, where no system tray runs. Another place
// adds itself to kPlaces, starts what it needs in StartDesktop and says
// where the meter stands in MeterIsPlaced.
//
// The host is the test build of it, whose items see the processor loads of
// a file the test writes, so the bars hold still: two processors, a
// quarter and a half busy.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ColorControl.h>
#include <Deskbar.h>
#include <Entry.h>
#include <Font.h>
#include <Rect.h>
#include <ScratchDirectory.h>
#include <TypeConstants.h>

#include "DeskbarFixture.h"
#include "Preconditions.h"
#include "Prefs.h"
#include "Wait.h"
#include "XServerFixture.h"

// Last: Xlib defines macros that clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "ViewableWindows.h"

using namespace test;

namespace {

enum class MeterPlace {
	kTrayer,    // docked in trayer, on the screen's top edge
	kOwnWindow, // the host's own window, bottom-right, no tray
};

const MeterPlace kPlaces[] = {MeterPlace::kTrayer, MeterPlace::kOwnWindow};

const int kTrayHeight = 24;
const char* const kLoads = "0.25 0.5";

const char* const kPreferencesTitle = "Zolvex Mark 7 Preferences";
const char* const kAboutTitle = "About Zolvex Mk7";
const BRect kDefaultFrame(100, 100, 390, 230);
const uint32 kDefaultIdle = 0x204020;
const uint32 kDefaultFrameColor = 0x202020;
// Wide enough that eight bars each have an inside to show idle rows in.
const int32 kWideIconWidth = 49;
// The last column of the colour control's ramps (32 cells of 6 pixels inside
// a one-pixel border), from the control's left.
const float kRampEnd = 32 * 6;


// Windows come and go while the tests look at them from outside: asking
// about one that has just gone is an answer, not a reason to end the test.
int
IgnoreXError(Display*, XErrorEvent*)
{
	return 0;
}


std::string
PlaceName(const testing::TestParamInfo<MeterPlace>& info)
{
	switch (info.param) {
		case MeterPlace::kTrayer:
			return "InTrayer";
		case MeterPlace::kOwnWindow:
			return "HostsOwnWindow";
	}
	return "Unknown";
}


// Waits, bounded, as WaitFor does, but asks less often: every question
// here is a round trip (or many) to the X server, and eight sessions at
// once must leave the servers, window managers and trays time to work.
bool
Poll(const std::function<bool()>& condition,
	std::chrono::milliseconds limit = std::chrono::seconds(10))
{
	const auto deadline = std::chrono::steady_clock::now() + limit;
	while (!condition()) {
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	return true;
}


std::string
Describe(const std::optional<BRect>& frame)
{
	if (!frame)
		return "nowhere";
	return "(" + std::to_string(int(frame->left)) + ", " + std::to_string(int(frame->top)) + ", "
		+ std::to_string(int(frame->right)) + ", " + std::to_string(int(frame->bottom)) + ")";
}


std::string
Number(float value)
{
	return std::to_string(int(std::floor(value)));
}


// Where the preferences window's controls are, in its own coordinates, by
// the rules it lays them out with: what the user aims at.
struct PreferencesLayout {
	BRect colors;
	BRect idleRadio;
	BRect field;
	BRect reset;

	PreferencesLayout()
	{
		BColorControl probe(BPoint(10, 20), B_CELLS_32x8, 6, "probe");
		colors = probe.Frame();
		const float activeRight = colors.left + be_plain_font->StringWidth("Active color") + 20;
		const float idleLeft = activeRight + 5;
		idleRadio = BRect(idleLeft, colors.bottom + 10,
			idleLeft + be_plain_font->StringWidth("Idle color") + 20, colors.bottom + 25);
		const float label = be_plain_font->StringWidth("Width of icon:");
		field = BRect(10, colors.bottom + 26, 10 + label + 5 + 30, colors.bottom + 41);
		field.left = field.left + label + 5;
		const float resetLeft = 10 + label + 5 + 30 + 35;
		reset = BRect(resetLeft, colors.bottom + 23,
			resetLeft + be_plain_font->StringWidth("Reset To Defaults") + 30, colors.bottom + 35);
	}
};


class MeterOnDesktop : public DeskbarFixture, public testing::WithParamInterface<MeterPlace> {
protected:
	void SetUp() override
	{
		DeskbarFixture::SetUp();
		if (HasFatalFailure())
			return;
		StartDesktopServer({"Xvfb", "openbox", "xdotool", "trayer"}, &fServer);
		if (HasFatalFailure() || IsSkipped())
			return;
		XSetErrorHandler(IgnoreXError);
		StartDesktop();
	}

	void TearDown() override
	{
		if (HasFailure() && !fHostErrors.empty())
			std::cerr << "host said:\n" << ReadFile(fHostErrors) << HostLogText();
		DeskbarFixture::TearDown();
		EndDesktop();
		fServer.reset();
	}

	// What runs on the desktop besides the window manager, and the host.
	void StartDesktop()
	{
		switch (GetParam()) {
			case MeterPlace::kTrayer:
			{
				const Spawned trayer = Spawn(
					{"trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel",
						"--width", "200", "--height", std::to_string(kTrayHeight), "--SetDockType",
						"true", "--SetPartialStrut", "false", "--expand", "false"});
				ASSERT_GT(trayer.pid, 0);
				fTrayer = trayer.pid;
				// Owning the tray, and on the screen: a tray that takes no icon
				// within a few seconds has the host stand the icon on its own.
				ASSERT_TRUE(Poll([&] { return TrayOwner() != 0 && TrayShown(); }))
					<< "trayer never owned the tray";
				break;
			}
			case MeterPlace::kOwnWindow:
				break;
		}

		const std::string loads = Root() + "/processor-loads";
		std::ofstream(loads) << kLoads << "\n";
		const Spawned host = Spawn({kTestHostProgram}, {{"ZOLVEX_TEST_PROCESSOR_LOADS", loads}});
		ASSERT_GT(host.pid, 0);
		TrackHost(host.pid);
		std::vector<std::string> names;
		ASSERT_TRUE(Poll([&] { return ListItems(&names) == B_OK; })) << ReadFile(host.errorPath);
		fHost = host.pid;
		fHostErrors = host.errorPath;
	}

	void EndDesktop()
	{
		if (fTrayer > 0) {
			kill(fTrayer, SIGKILL);
			WaitForExit(fTrayer);
			fTrayer = -1;
		}
	}

	// Whether trayer's own window (WM_CLASS "panel", "trayer") is mapped,
	// in a window manager's frame or not.
	bool TrayShown()
	{
		bool shown = false;
		XSync(X(), False);
		_Each(DefaultRootWindow(X()), [&](Window window) {
			XClassHint hint{};
			if (!XGetClassHint(X(), window, &hint))
				return;
			shown = shown
				|| (hint.res_name != nullptr && std::string(hint.res_name) == "panel"
					&& hint.res_class != nullptr && std::string(hint.res_class) == "trayer");
			if (hint.res_name != nullptr)
				XFree(hint.res_name);
			if (hint.res_class != nullptr)
				XFree(hint.res_class);
		});
		return shown;
	}

	Window TrayOwner()
	{
		XSync(X(), False);
		return XGetSelectionOwner(X(), XInternAtom(X(), "_NET_SYSTEM_TRAY_S0", False));
	}

	// Docks the meter at a given stored width and waits until it shows.
	void DockMeter(int32 iconWidth)
	{
		SetMeterWidthOnDisk(iconWidth);
		const std::string path = kMeterAddOn;
		const size_t slash = path.rfind('/');
		entry_ref ref(path.substr(0, slash).c_str(), path.substr(slash + 1).c_str());
		ASSERT_EQ(BDeskbar().AddItem(&ref), B_OK);
		ASSERT_TRUE(Poll([&] { return MeterIsPlaced() && MeterIsWide(iconWidth + 1); }))
			<< "the meter never showed where its place puts it; it stands at "
			<< Describe(MeterFrame()) << ", tray owner " << TrayOwner();
	}

	// The meter on the screen, in pixels with inclusive edges: its view's
	// window, wherever the place put it. A tray holds it in an icon window
	// of the same name; the view's is the innermost, found last.
	std::optional<BRect> MeterFrame()
	{
		const std::vector<Window> windows = FindWindows(kMeterName, fHost);
		if (windows.empty())
			return std::nullopt;
		return ScreenFrame(windows.back());
	}

	// Whether the meter stands where its place puts it, at its stored size.
	bool MeterIsPlaced()
	{
		const std::optional<BRect> meter = MeterFrame();
		if (!meter)
			return false;
		switch (GetParam()) {
			case MeterPlace::kTrayer:
				// In the tray on the top edge, laid out inside it.
				return TrayOwner() != 0 && meter->top >= 0 && meter->bottom < kTrayHeight;
			case MeterPlace::kOwnWindow:
				return meter->right == fServer->Width() - 1
					&& meter->bottom == fServer->Height() - 1 && meter->Height() == 15;
		}
		return false;
	}

	Display* X() { return fServer->Connection(); }

	// Every viewable window named `title` (of the host, when a pid is
	// given), anywhere in the tree: a managed window sits inside its frame.
	std::vector<Window> FindWindows(const char* title, pid_t pid = -1)
	{
		std::vector<Window> found;
		XSync(X(), False);
		_Collect(DefaultRootWindow(X()), title, pid, &found);
		return found;
	}

	std::optional<Window> FindWindow(const char* title, pid_t pid = -1)
	{
		const std::vector<Window> windows = FindWindows(title, pid);
		if (windows.size() != 1)
			return std::nullopt;
		return windows[0];
	}

	BRect ScreenFrame(Window window)
	{
		XWindowAttributes attributes;
		if (!XGetWindowAttributes(X(), window, &attributes))
			return BRect();
		int x = 0;
		int y = 0;
		Window child;
		XTranslateCoordinates(X(), window, DefaultRootWindow(X()), 0, 0, &x, &y, &child);
		return BRect(x, y, x + attributes.width - 1, y + attributes.height - 1);
	}

	// The shown pop-up menus: override-redirect windows at the top.
	std::vector<BRect> PopUps()
	{
		std::vector<BRect> menus;
		XSync(X(), False);
		Window root, parent;
		Window* children = nullptr;
		unsigned int count = 0;
		if (!XQueryTree(X(), DefaultRootWindow(X()), &root, &parent, &children, &count))
			return menus;
		for (unsigned int i = 0; i < count; i++) {
			XWindowAttributes attributes;
			if (XGetWindowAttributes(X(), children[i], &attributes) && attributes.override_redirect
				&& attributes.map_state == IsViewable && _Pid(children[i]) == fHost)
				menus.push_back(BRect(attributes.x, attributes.y,
					attributes.x + attributes.width - 1, attributes.y + attributes.height - 1));
		}
		if (children != nullptr)
			XFree(children);
		return menus;
	}

	Window FocusWindow()
	{
		Window focus = 0;
		int revert = 0;
		XSync(X(), False);
		XGetInputFocus(X(), &focus, &revert);
		return focus;
	}

	void Xdo(std::vector<std::string> arguments)
	{
		arguments.insert(arguments.begin(), "xdotool");
		ASSERT_EQ(fServer->Run(arguments), 0) << "xdotool failed";
	}

	void Click(BPoint screen, int button)
	{
		Xdo({"mousemove", Number(screen.x), Number(screen.y), "click", std::to_string(button)});
	}

	// Right-clicks the meter and waits for its menu to have the keyboard;
	// returns the menu's frame.
	BRect OpenMenu(BPoint* clicked = nullptr)
	{
		const std::optional<BRect> meter = MeterFrame();
		EXPECT_TRUE(meter);
		if (!meter)
			return BRect();
		const BPoint where(std::floor(meter->left + meter->Width() / 2), meter->top + 8);
		if (clicked != nullptr)
			*clicked = where;
		Click(where, 3);
		EXPECT_TRUE(Poll([&] { return PopUps().size() == 1; })) << "no menu";
		const std::vector<BRect> menus = PopUps();
		if (menus.size() != 1)
			return BRect();
		// It takes the keyboard a moment after it shows.
		EXPECT_TRUE(Poll([&] {
			const Window focus = FocusWindow();
			XWindowAttributes attributes;
			return focus > PointerRoot && XGetWindowAttributes(X(), focus, &attributes)
				&& attributes.override_redirect;
		})) << "the menu never took the keyboard";
		return menus[0];
	}

	// Picks the menu's n-th command (0 "Preferences", 1 "About...",
	// 2 "Quit") from the keyboard, the separator skipped.
	void Choose(int command)
	{
		const BRect menu = OpenMenu();
		// The pointer off the menu, so that it highlights nothing and the
		// keys start from the top.
		const BPoint away(menu.left > fServer->Width() / 2 ? 10 : fServer->Width() - 10,
			menu.top > fServer->Height() / 2 ? 10 : fServer->Height() - 10);
		std::vector<std::string> keys = {"mousemove", Number(away.x), Number(away.y), "key"};
		for (int i = 0; i <= command; i++)
			keys.push_back("Down");
		keys.push_back("Return");
		Xdo(keys);
		EXPECT_TRUE(Poll([&] { return PopUps().empty(); })) << "the menu stayed open";
	}

	Window OpenPreferences()
	{
		Choose(0);
		std::optional<Window> window;
		EXPECT_TRUE(Poll([&] { return (window = FindWindow(kPreferencesTitle)).has_value(); }))
			<< "no preferences window";
		if (!window)
			return 0;
		// Typing goes nowhere until it has the keyboard.
		EXPECT_TRUE(Poll([&] { return FocusWindow() == *window; }));
		return *window;
	}

	// A point of the preferences window, on the screen.
	BPoint OnScreen(Window preferences, BPoint local)
	{
		return ScreenFrame(preferences).LeftTop() + local;
	}

	// Whether the server has passed on every pointer event: no client
	// holds the pointer. From a press in a client, the window manager's
	// click-to-focus grab holds (freezes) the pointer's events until it lets
	// the press through to the window, which a loaded one does late.
	// xdotool's moves warp the pointer at once all the same, and the held
	// events are then reported where the pointer has got to: the rest of a
	// drag, or a click's release, lands on the next control aimed at.
	bool PointerIsFree()
	{
		const int grab = XGrabPointer(X(), DefaultRootWindow(X()), False, 0, GrabModeAsync,
			GrabModeAsync, None, None, CurrentTime);
		if (grab == GrabSuccess)
			XUngrabPointer(X(), CurrentTime);
		XSync(X(), False);
		return grab == GrabSuccess;
	}

	// Clicks in the preferences window, and waits until the click has been
	// let through, so that no input that follows can overtake it.
	void ClickIn(Window preferences, BPoint local)
	{
		Click(OnScreen(preferences, local), 1);
		EXPECT_TRUE(Poll([&] { return PointerIsFree(); })) << "the click was never let through";
	}

	// Replaces the width field's text by typing (or, with no keys, leaves
	// it), then presses Enter.
	void TypeWidth(Window preferences, const std::vector<std::string>& keys)
	{
		const BRect field = fLayout.field;
		ClickIn(preferences, BPoint(field.left + 10, field.top + field.Height() / 2));
		std::vector<std::string> command = {"key", "End"};
		if (!keys.empty())
			command.insert(command.end(), {"BackSpace", "BackSpace"});
		command.insert(command.end(), keys.begin(), keys.end());
		command.push_back("Return");
		Xdo(command);
	}

	// Drags the idle colour along the red ramp of the colour control, left
	// to right, from a point whose level is not the default idle's red.
	void DragRed(Window preferences, float fromX, float toX)
	{
		const BPoint from = OnScreen(preferences, BPoint(fLayout.colors.left + fromX, 26));
		const BPoint to = OnScreen(preferences, BPoint(fLayout.colors.left + toX, 26));
		Xdo({"mousemove", Number(from.x), Number(from.y), "mousedown", "1"});
		// The moves wait for the control to have the press (see
		// PointerIsFree): the idle rows leave the default's red for the
		// level pressed on.
		EXPECT_NE(IdleWithRed([](uint32 red) { return red != kDefaultIdle >> 16; }), 0u)
			<< "the press never reached the colour control";
		std::vector<std::string> command;
		for (int step = 1; step <= 8; step++) {
			const float x = from.x + (to.x - from.x) * step / 8;
			command.insert(command.end(), {"mousemove", Number(x), Number(from.y)});
		}
		command.insert(command.end(), {"mouseup", "1"});
		Xdo(command);
		EXPECT_TRUE(Poll([&] { return PointerIsFree(); })) << "the release was never let through";
	}

	// The meter's pixels as the server has them (0xRRGGBB, row by row),
	// read from the root window as another client sees the screen; empty
	// when the meter is not shown.
	std::vector<uint32> MeterPixels(BRect* frame)
	{
		std::vector<uint32> pixels;
		const std::optional<BRect> meter = MeterFrame();
		if (!meter)
			return pixels;
		*frame = *meter;
		const int width = int(meter->Width()) + 1;
		const int height = int(meter->Height()) + 1;
		XImage* image = XGetImage(X(), DefaultRootWindow(X()), int(meter->left), int(meter->top),
			unsigned(width), unsigned(height), AllPlanes, ZPixmap);
		if (image == nullptr)
			return pixels;
		for (int y = 0; y < height; y++) {
			for (int x = 0; x < width; x++)
				pixels.push_back(uint32(XGetPixel(image, x, y)) & 0xffffff);
		}
		XDestroyImage(image);
		return pixels;
	}

	// Whether the meter's bars show `color` somewhere inside its frame.
	bool MeterShows(uint32 color)
	{
		BRect frame;
		const std::vector<uint32> pixels = MeterPixels(&frame);
		const int width = int(frame.Width()) + 1;
		for (size_t i = 0; i < pixels.size(); i++) {
			const int x = int(i) % width;
			const int y = int(i) / width;
			if (x > 0 && y > 0 && x < width - 1 && y < int(frame.Height()) && pixels[i] == color)
				return true;
		}
		return false;
	}

	// Waits for the top row of the bars to show an idle colour whose red
	// `wanted` accepts, green and blue staying the default's; returns it, or
	// 0. Idle rows are at the top of each bar that is not full.
	uint32 IdleWithRed(const std::function<bool(uint32)>& wanted)
	{
		uint32 found = 0;
		Poll([&] {
			BRect frame;
			const std::vector<uint32> pixels = MeterPixels(&frame);
			const int width = int(frame.Width()) + 1;
			for (int x = 1; x < width - 1 && size_t(width + x) < pixels.size(); x++) {
				const uint32 top = pixels[size_t(width + x)];
				if (wanted(top >> 16) && (top & 0xffff) == (kDefaultIdle & 0xffff)) {
					found = top;
					return true;
				}
			}
			return false;
		});
		return found;
	}

	// The idle colour whose red the drag along the red ramp raised.
	uint32 RedIdle()
	{
		return IdleWithRed([](uint32 red) { return red >= 0xc0; });
	}

	// The meter's pixel at a point of its own.
	uint32 MeterPixel(int x, int y)
	{
		BRect frame;
		const std::vector<uint32> pixels = MeterPixels(&frame);
		const size_t index = size_t(y * (int(frame.Width()) + 1) + x);
		return index < pixels.size() ? pixels[index] : 0xffffffff;
	}

	bool MeterIsWide(float pixels)
	{
		const std::optional<BRect> meter = MeterFrame();
		return meter && meter->Width() + 1 == pixels && meter->Height() + 1 == 16;
	}

	// Asks the window manager to close the window, as its close button
	// does, and waits until it has gone.
	void CloseWindow(Window window)
	{
		EXPECT_TRUE(Poll([&] { return FocusWindow() == window; }));
		Xdo({"key", "alt+F4"});
		EXPECT_TRUE(Poll([&] { return !FindWindow(kPreferencesTitle).has_value(); }));
	}

	std::unique_ptr<XServer> fServer;
	pid_t fHost = -1;
	pid_t fTrayer = -1;
	std::string fHostErrors;
	PreferencesLayout fLayout;

private:
	// Calls `function` on every viewable window of the tree under `window`.
	template <typename Function> void _Each(Window window, Function&& function)
	{
		each_viewable_window(X(), window, function);
	}

	void _Collect(Window window, const char* title, pid_t pid, std::vector<Window>* found)
	{
		_Each(window, [&](Window each) {
			if (window_title(X(), each) == title && (pid < 0 || _Pid(each) == pid))
				found->push_back(each);
		});
	}

	long _Pid(Window window)
	{
		return test::window_cardinal(X(), window, "_NET_WM_PID").value_or(-1);
	}
};


// The settings file as a meter starting now would read it.
struct SettingsOnDisk {
	int32 iconWidth;
	int32 idle;
	int32 frame;
	int32 active;
	BRect window;
};


SettingsOnDisk
ReadSettings()
{
	Prefs prefs;
	return {prefs.icon_width, prefs.idle_color, prefs.frame_color, prefs.active_color,
		prefs.prefs_rect};
}

} // namespace


// Only the secondary button opens the menu; it opens at the click point
// less (2, 2), moved inside the screen just enough where it would pass an
// edge, and Escape or a click elsewhere closes it choosing nothing.
TEST_P(MeterOnDesktop, TheMenuOpensOnTheSecondaryButtonFullyOnTheScreen)
{
	DockMeter(kWideIconWidth);
	const BRect meter = *MeterFrame();
	const BPoint where(meter.left + 5, meter.top + 8);

	Click(where, 1);
	// Long enough for a menu to have shown, were one coming.
	EXPECT_FALSE(Poll([&] { return !PopUps().empty(); }, std::chrono::milliseconds(500)))
		<< "a primary click opened a menu";

	BPoint clicked;
	const BRect menu = OpenMenu(&clicked);
	const float width = menu.Width();
	const float height = menu.Height();
	const BPoint wanted = clicked - BPoint(2, 2);
	EXPECT_EQ(menu.left, std::min(wanted.x, fServer->Width() - 1 - width));
	EXPECT_EQ(menu.top, std::min(wanted.y, fServer->Height() - 1 - height));
	EXPECT_GE(menu.left, 0);
	EXPECT_GE(menu.top, 0);
	EXPECT_LE(menu.right, fServer->Width() - 1);
	EXPECT_LE(menu.bottom, fServer->Height() - 1);

	Xdo({"key", "Escape"});
	EXPECT_TRUE(Poll([&] { return PopUps().empty(); }));

	// A click elsewhere closes it too; neither sent anything.
	OpenMenu();
	Click(BPoint(20, 20), 1);
	EXPECT_TRUE(Poll([&] { return PopUps().empty(); }));
	Choose(1);
	EXPECT_TRUE(Poll([&] { return FindWindows(kAboutTitle).size() == 1; }));
	EXPECT_TRUE(FindWindows(kPreferencesTitle).empty());
	EXPECT_TRUE(MeterFrame().has_value());
}


TEST_P(MeterOnDesktop, AboutOpensAnotherAlertEachTime)
{
	DockMeter(8);
	Choose(1);
	EXPECT_TRUE(Poll([&] { return FindWindows(kAboutTitle).size() == 1; }));
	Choose(1);
	EXPECT_TRUE(Poll([&] { return FindWindows(kAboutTitle).size() == 2; }));
}


// One window, at the stored frame, whose every change shows in the meter
// while the window is open.
TEST_P(MeterOnDesktop, PreferencesEditTheMeterAsTheUserWorks)
{
	DockMeter(kWideIconWidth);
	const Window window = OpenPreferences();
	ASSERT_NE(window, 0u);
	EXPECT_EQ(ScreenFrame(window), kDefaultFrame);

	Choose(0);
	EXPECT_EQ(FindWindows(kPreferencesTitle).size(), 1u)
		<< "a second choice opens no second window";
	ASSERT_TRUE(Poll([&] { return FocusWindow() == window; }));

	// The idle rows follow a drag along the red ramp.
	EXPECT_TRUE(Poll([&] { return MeterShows(kDefaultIdle); }));
	const BRect idle = fLayout.idleRadio;
	ClickIn(window, BPoint(idle.left + 7, idle.top + idle.Height() / 2));
	DragRed(window, 20, kRampEnd);
	EXPECT_NE(RedIdle(), 0u) << "the idle rows never turned red";
	EXPECT_FALSE(MeterShows(kDefaultIdle));

	const struct {
		const char* name;
		std::vector<std::string> keys;
		float pixels;
	} widths[] = {
		{"25", {"2", "5"}, 25},
		{"letters, signs and a third digit refused", {"a", "minus", "1", "2", "3"}, 12},
		{"0 becomes 3", {"0"}, 3},
	};
	for (const auto& width : widths) {
		SCOPED_TRACE(width.name);
		TypeWidth(window, width.keys);
		EXPECT_TRUE(Poll([&] { return MeterIsWide(width.pixels); }))
			<< MeterFrame().value_or(BRect()).Width() + 1;
	}

	// The reset brings back the default colours and a field reading "9".
	const BRect reset = fLayout.reset;
	ClickIn(window, BPoint(reset.left + reset.Width() / 2, reset.top + reset.Height() / 2));
	EXPECT_TRUE(Poll([&] { return MeterIsWide(9); }));
	TypeWidth(window, {});
	EXPECT_TRUE(Poll([&] { return MeterIsWide(9); })) << "the field did not read 9";
	EXPECT_EQ(MeterPixel(0, 8), kDefaultFrameColor);
}


// The window opens where it was last closed, and "Quit" with the window
// open takes the meter and the window away, every change saved.
TEST_P(MeterOnDesktop, QuitWithTheWindowOpenSavesEveryChange)
{
	DockMeter(kWideIconWidth);
	Window window = OpenPreferences();
	ASSERT_NE(window, 0u);
	Xdo({"windowmove", std::to_string(window), "150", "170"});
	ASSERT_TRUE(Poll([&] { return ScreenFrame(window).LeftTop() == BPoint(150, 170); }));
	const BRect moved = ScreenFrame(window);
	CloseWindow(window);

	window = OpenPreferences();
	ASSERT_NE(window, 0u);
	EXPECT_EQ(ScreenFrame(window), moved);

	const BRect idle = fLayout.idleRadio;
	ClickIn(window, BPoint(idle.left + 7, idle.top + idle.Height() / 2));
	DragRed(window, 20, kRampEnd);
	TypeWidth(window, {"2", "5"});
	EXPECT_TRUE(Poll([&] { return MeterIsWide(25); }));
	// The window moves again but stays open: its frame as of its last
	// close is the one kept.
	Xdo({"windowmove", std::to_string(window), "60", "80"});
	ASSERT_TRUE(Poll([&] { return ScreenFrame(window).LeftTop() == BPoint(60, 80); }));

	const uint32 idleOnScreen = RedIdle();
	ASSERT_NE(idleOnScreen, 0u) << "the idle colour never changed";

	Choose(2);
	EXPECT_TRUE(Poll([&] { return !MeterFrame().has_value(); })) << "the meter stayed";
	EXPECT_TRUE(Poll([&] { return FindWindows(kPreferencesTitle).empty(); }))
		<< "the window stayed";
	std::vector<std::string> items;
	EXPECT_TRUE(Poll([&] { return ListItems(&items) == B_OK && items.empty(); }));

	// The view saves as it is destroyed, after its window has left the
	// screen.
	EXPECT_TRUE(Poll([] { return ReadSettings().iconWidth == 24; }));
	const SettingsOnDisk saved = ReadSettings();
	EXPECT_EQ(saved.iconWidth, 24);
	EXPECT_EQ(static_cast<uint32>(saved.idle) >> 8, idleOnScreen);
	EXPECT_EQ(saved.frame, 0x20202000);
	EXPECT_EQ(saved.active, 0x20C02000);
	EXPECT_EQ(saved.window, moved);
}


INSTANTIATE_TEST_SUITE_P(Places, MeterOnDesktop, testing::ValuesIn(kPlaces), PlaceName);


namespace {

Bytes
LittleEndian(uint32 value)
{
	return {uint8(value), uint8(value >> 8), uint8(value >> 16), uint8(value >> 24)};
}


Bytes
IntAttribute(int32 value)
{
	return attribute_bytes(B_INT32_TYPE, LittleEndian(uint32(value)));
}


Bytes
RectAttribute(float left, float top, float right, float bottom)
{
	Bytes data;
	for (float edge : {left, top, right, bottom}) {
		uint32 bits;
		memcpy(&bits, &edge, sizeof(bits));
		const Bytes bytes = LittleEndian(bits);
		data.insert(data.end(), bytes.begin(), bytes.end());
	}
	return attribute_bytes(B_RECT_TYPE, data);
}

} // namespace


// Settings damaged by hand or by a broken disk never lock the user out:
// the meter still docks and its menu opens, and the preferences window
// opens on the screen, no larger than it, with "Reset To Defaults" where a
// click reaches it. One place is enough: how the meter mends what it reads
// does not depend on where it stands.
class MeterWithDamagedSettings : public MeterOnDesktop {};


TEST_P(MeterWithDamagedSettings, NeverLocksTheUserOut)
{
	const float inf = std::numeric_limits<float>::infinity();
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const struct {
		const char* what;
		const char* name;
		Bytes stored;
	} cases[] = {
		{"frame not a number", "prefs_rect", RectAttribute(nan, 100, 390, 230)},
		{"frame infinite", "prefs_rect", RectAttribute(100, 100, inf, 230)},
		{"frame minus infinite", "prefs_rect", RectAttribute(-inf, -inf, 390, 230)},
		{"frame inside out", "prefs_rect", RectAttribute(390, 230, 100, 100)},
		{"frame of 1e9", "prefs_rect", RectAttribute(0, 0, 1e9f, 1e9f)},
		{"width -1", "icon_width", IntAttribute(-1)},
		{"width -2^31", "icon_width", IntAttribute(INT32_MIN)},
		{"width 0", "icon_width", IntAttribute(0)},
		{"width 200", "icon_width", IntAttribute(200)},
		{"width of 4,000 bytes", "icon_width", attribute_bytes(B_INT32_TYPE, Bytes(4000, 0x7F))},
		{"width of another type", "icon_width", attribute_bytes(B_STRING_TYPE, {'4', '0', 0, 0})},
	};
	// Red idle rows, so that the reset shows; two processors take the
	// default width of 8, a 9-pixel icon.
	const Bytes redIdle = IntAttribute(int32(0xFF000000));
	const uint32 kRed = 0xFF0000;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		unlink(MeterSettings().c_str());
		const int fd = open(MeterSettings().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
		ASSERT_GE(fd, 0);
		close(fd);
		ASSERT_TRUE(set_raw_attribute(MeterSettings(), "idle", redIdle));
		ASSERT_TRUE(set_raw_attribute(MeterSettings(), c.name, c.stored));

		const std::string path = kMeterAddOn;
		const size_t slash = path.rfind('/');
		entry_ref ref(path.substr(0, slash).c_str(), path.substr(slash + 1).c_str());
		ASSERT_EQ(BDeskbar().AddItem(&ref), B_OK);
		ASSERT_TRUE(Poll([&] { return MeterIsPlaced(); }))
			<< "the meter stands at " << Describe(MeterFrame());
		EXPECT_GE(MeterFrame()->Width() + 1, 3) << "too narrow to click";

		const Window window = OpenPreferences();
		ASSERT_NE(window, 0u);
		const BRect frame = ScreenFrame(window);
		EXPECT_GE(frame.left, 0) << Describe(frame);
		EXPECT_GE(frame.top, 0) << Describe(frame);
		EXPECT_LE(frame.right, fServer->Width() - 1) << Describe(frame);
		EXPECT_LE(frame.bottom, fServer->Height() - 1) << Describe(frame);
		const BRect reset = fLayout.reset;
		EXPECT_LE(reset.right, frame.Width()) << "the reset button is cut off";
		EXPECT_LE(reset.bottom, frame.Height()) << "the reset button is cut off";

		if (MeterIsWide(9)) {
			EXPECT_TRUE(Poll([&] { return MeterShows(kRed); }));
		}
		ClickIn(window, BPoint(reset.left + reset.Width() / 2, reset.top + reset.Height() / 2));
		EXPECT_TRUE(Poll([&] { return MeterIsWide(9) && MeterShows(kDefaultIdle); }))
			<< "the reset never reached the meter";

		ASSERT_EQ(BDeskbar().RemoveItem(kMeterName), B_OK);
		std::vector<std::string> items;
		ASSERT_TRUE(Poll([&] {
			return !MeterFrame().has_value() && FindWindows(kPreferencesTitle).empty()
				&& ListItems(&items) == B_OK && items.empty();
		})) << "the meter stayed";
	}
}


// A save that cannot reach the file is told on the host's standard error,
// and in its log when it runs on demand (its standard error then goes
// nowhere of its own), naming the file and why.
TEST_P(MeterWithDamagedSettings, AFailedSaveIsReportedByTheHost)
{
	ASSERT_EQ(mkdir(MeterSettings().c_str(), 0700), 0) << "a folder in the file's place";
	const std::string said = "Zolvex Mk7: the settings were not saved to " + MeterSettings()
		+ ": it is a directory\n";
	const std::string path = kMeterAddOn;
	const size_t slash = path.rfind('/');
	entry_ref ref(path.substr(0, slash).c_str(), path.substr(slash + 1).c_str());
	auto dockAndRemove = [&] {
		ASSERT_EQ(BDeskbar().AddItem(&ref), B_OK);
		fHost = TheHost();
		ASSERT_TRUE(Poll([&] { return MeterIsPlaced(); }))
			<< "the meter stands at " << Describe(MeterFrame());
		ASSERT_EQ(BDeskbar().RemoveItem(kMeterName), B_OK);
		ASSERT_TRUE(Poll([&] { return !MeterFrame().has_value(); }));
	};

	dockAndRemove();
	EXPECT_TRUE(Poll([&] { return ReadFile(fHostErrors).find(said) != std::string::npos; }))
		<< ReadFile(fHostErrors);

	// The host the test started ends; the next item starts one on demand.
	ASSERT_EQ(kill(fHost, SIGTERM), 0);
	ASSERT_EQ(WaitForExit(fHost), 0);
	dockAndRemove();
	EXPECT_TRUE(Poll([&] { return HostLogText().find(said) != std::string::npos; }))
		<< HostLogText();
}


INSTANTIATE_TEST_SUITE_P(Places, MeterWithDamagedSettings, testing::Values(MeterPlace::kOwnWindow),
	PlaceName);
