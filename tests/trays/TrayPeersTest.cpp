// SPDX-License-Identifier: MIT
// The meter in the X11 system trays people run, as each really shows it:
// docked by the Deskbar host (its test build, whose processor loads a file
// sets: two processors, a quarter and a half busy) into trayer, tint2 (as
// Debian ships it, and compositing its tray), polybar, i3bar and
// xfce4-panel, and looked at on the screen as another client sees it.
//
// Beside it stands the plainest XEmbed icon there is (ReferenceTrayIcon,
// drawn in the meter's colours with core X requests in the default visual),
// to tell what a tray does to every icon from what it does to ours.
//
// At 9 pixels every tray shows the whole meter, colour for colour. At 49
// pixels the trays that keep an icon's width show it whole; the trays that
// keep icons square (their height) show its left part, from its first
// column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <Deskbar.h>
#include <Entry.h>
#include <Rect.h>

#include "DeskbarFixture.h"
#include "Preconditions.h"
#include "XServerFixture.h"

// Last: Xlib defines macros that clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "ViewableWindows.h"

using namespace test;

namespace {

const char* const kLoads = "0.25 0.5";
const char* const kReferenceName = "reference icon";
const uint32 kFrame = 0x202020;
const uint32 kIdle = 0x204020;
const uint32 kActive = 0x20c020;

struct Tray {
	const char* name;
	// What tests/trays/peers/start-tray calls it.
	const char* peer;
	// What must be installed; "openbox" when it runs under a window manager.
	std::vector<const char*> programs;
	bool keepsWidth;
	// Shows the grey pixels of an icon in the default visual as clear.
	bool losesGrey;
};


const Tray kTrays[] = {
	{"trayer", "trayer", {"openbox", "trayer"}, true, false},
	{"tint2", "tint2", {"openbox", "tint2"}, false, false},
	{"tint2Composited", "tint2-composited", {"openbox", "tint2"}, false, true},
	{"polybar", "polybar", {"openbox", "polybar"}, false, false},
	{"i3bar", "i3bar", {"i3", "i3bar"}, false, false},
	{"xfce4panel", "xfce4-panel", {"openbox", "xfce4-panel", "dbus-run-session"}, true, false},
};


void
PrintTo(const Tray& tray, std::ostream* out)
{
	*out << tray.name;
}


std::string
TrayName(const testing::TestParamInfo<Tray>& info)
{
	return info.param.name;
}


int
IgnoreXError(Display*, XErrorEvent*)
{
	return 0;
}


// Which colour the meter draws at (x, y), for a meter `pixels` wide of two
// bars at the loads above; nothing where the blended row may fall.
std::optional<uint32>
Drawn(int pixels, int x, int y)
{
	const int step = (pixels - 1) / 2;
	if (y == 0 || y == 15 || x % step == 0)
		return kFrame;
	const bool first = x < step;
	if (y <= (first ? 10 : 6))
		return kIdle;
	if (y >= (first ? 12 : 9))
		return kActive;
	return std::nullopt;
}


std::string
Describe(const BRect& frame)
{
	return "(" + std::to_string(int(frame.left)) + ", " + std::to_string(int(frame.top)) + ", "
		+ std::to_string(int(frame.right)) + ", " + std::to_string(int(frame.bottom)) + ")";
}


class TrayPeers : public DeskbarFixture, public testing::WithParamInterface<Tray> {
protected:
	void SetUp() override
	{
		DeskbarFixture::SetUp();
		if (HasFatalFailure())
			return;
		const Tray& tray = GetParam();
		const bool windowManager = std::any_of(tray.programs.begin(), tray.programs.end(),
			[](const char* program) { return std::string(program) == "openbox"; });
		std::vector<const char*> programs = {"Xvfb"};
		programs.insert(programs.end(), tray.programs.begin(), tray.programs.end());
		std::string missing;
		for (const char* program : programs) {
			const std::string reason = MissingPrograms({program});
			missing += reason.empty() || missing.empty() ? reason : "; " + reason;
		}
		ZOLVEX_REQUIRE(missing.empty(), missing);
		XServer::Options options;
		options.width = 320;
		options.height = 120;
		options.windowManager = windowManager;
		std::string error;
		fServer = XServer::Start(options, &error);
		ASSERT_TRUE(fServer) << "cannot start an X server: " << error;
		SetEnvironment("ZOLVEX_DISPLAY", nullptr);
		SetEnvironment("DISPLAY", fServer->Name().c_str());
		XSetErrorHandler(IgnoreXError);

		// In a process group of its own, with whatever it starts (a bus, a
		// bar, a plug-in), so that all of it ends with the test.
		const Spawned started = Spawn({"setsid",
			std::string(ZOLVEX_SOURCE_DIR) + "/tests/trays/peers/start-tray", tray.peer});
		ASSERT_GT(started.pid, 0);
		fTray = started.pid;
		fTrayErrors = started.errorPath;
		ASSERT_TRUE(WaitFor([&] { return TrayOwner() != 0; }, std::chrono::seconds(20)))
			<< tray.name << " never owned the tray:\n"
			<< ReadFile(started.errorPath);

		const Spawned reference = Spawn(
			{REFERENCE_ICON_PROGRAM, "9", "16", "202020", "204020", "20c020"});
		ASSERT_GT(reference.pid, 0);
		const std::string loads = Root() + "/processor-loads";
		std::ofstream(loads) << kLoads << "\n";
		const Spawned host = Spawn({kTestHostProgram}, {{"ZOLVEX_TEST_PROCESSOR_LOADS", loads}});
		ASSERT_GT(host.pid, 0);
		TrackHost(host.pid);
		fHost = host.pid;
		std::vector<std::string> names;
		ASSERT_TRUE(WaitFor([&] { return ListItems(&names) == B_OK; })) << ReadFile(host.errorPath);
	}

	void TearDown() override
	{
		if (HasFailure() && !fTrayErrors.empty())
			std::cerr << GetParam().name << " said:\n" << ReadFile(fTrayErrors);
		DeskbarFixture::TearDown();
		if (fTray > 0) {
			kill(-fTray, SIGKILL);
			// Its group's processes that outlived their parents are ours now
			// (the fixture's subreaper): every one is reaped.
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
			while (std::chrono::steady_clock::now() < deadline) {
				if (waitpid(-fTray, nullptr, WNOHANG) < 0 && errno == ECHILD)
					break;
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
			}
		}
		fServer.reset();
	}

	bool WaitFor(const std::function<bool()>& condition,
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

	Display* X() { return fServer->Connection(); }

	Window TrayOwner()
	{
		XSync(X(), False);
		return XGetSelectionOwner(X(), XInternAtom(X(), "_NET_SYSTEM_TRAY_S0", False));
	}

	void DockMeter(int32 pixels)
	{
		SetMeterWidthOnDisk(pixels - 1);
		const std::string path = kMeterAddOn;
		const size_t slash = path.rfind('/');
		entry_ref ref(path.substr(0, slash).c_str(), path.substr(slash + 1).c_str());
		ASSERT_EQ(BDeskbar().AddItem(&ref), B_OK);
	}

	void RemoveMeter()
	{
		ASSERT_EQ(BDeskbar().RemoveItem(kMeterName), B_OK);
		ASSERT_TRUE(WaitFor([&] { return !Find(kMeterName, fHost); })) << "the meter stayed";
	}

	// The innermost viewable window of that name (of that process).
	std::optional<Window> Find(const char* name, pid_t pid = -1)
	{
		std::optional<Window> found;
		XSync(X(), False);
		_Each(DefaultRootWindow(X()), [&](Window window) {
			if (window_title(X(), window) == name && (pid < 0 || _Pid(window) == pid))
				found = window;
		});
		return found;
	}

	// A window's place on the screen and its parent's, clipped to it.
	struct Placed {
		BRect window; // on the screen, inclusive edges
		BRect parent;
		bool viewable = false;
		// Its parent has a parent of its own: an icon that a tray holds.
		bool held = false;
	};

	Placed Place(Window window)
	{
		Placed placed;
		XWindowAttributes attributes;
		Window root = 0;
		Window parent = 0;
		Window* children = nullptr;
		unsigned int count = 0;
		if (!XGetWindowAttributes(X(), window, &attributes)
			|| !XQueryTree(X(), window, &root, &parent, &children, &count))
			return placed;
		if (children != nullptr)
			XFree(children);
		placed.viewable = attributes.map_state == IsViewable;
		placed.window = _OnScreen(window, attributes.width, attributes.height);
		XWindowAttributes outer;
		if (XGetWindowAttributes(X(), parent, &outer))
			placed.parent = _OnScreen(parent, outer.width, outer.height);
		Window holder = 0;
		if (XQueryTree(X(), parent, &root, &holder, &children, &count)) {
			if (children != nullptr)
				XFree(children);
			placed.held = parent != root && holder != root;
		}
		return placed;
	}

	// The screen's pixel (0xRRGGBB) at a point.
	uint32 ScreenPixel(int x, int y)
	{
		XImage* image = XGetImage(X(), DefaultRootWindow(X()), x, y, 1, 1, AllPlanes, ZPixmap);
		if (image == nullptr)
			return 0xffffffff;
		const uint32 pixel = uint32(XGetPixel(image, 0, 0)) & 0xffffff;
		XDestroyImage(image);
		return pixel;
	}

	// The first point where the screen differs from what the meter draws,
	// within the part of it its icon shows; empty when none does.
	std::string FirstDifference(const Placed& meter, int pixels)
	{
		const BRect shown = meter.window & meter.parent;
		if (!shown.IsValid())
			return "nothing of the meter shows";
		const int left = int(shown.left);
		const int top = int(shown.top);
		XImage* image = XGetImage(X(), DefaultRootWindow(X()), left, top,
			unsigned(shown.Width() + 1), unsigned(shown.Height() + 1), AllPlanes, ZPixmap);
		if (image == nullptr)
			return "the screen could not be read";
		std::string difference;
		for (int y = 0; y < image->height && difference.empty(); y++) {
			for (int x = 0; x < image->width && difference.empty(); x++) {
				const int ownX = left + x - int(meter.window.left);
				const int ownY = top + y - int(meter.window.top);
				const std::optional<uint32> drawn = Drawn(pixels, ownX, ownY);
				const uint32 seen = uint32(XGetPixel(image, x, y)) & 0xffffff;
				if (drawn && seen != *drawn) {
					char text[96];
					snprintf(text, sizeof(text), "(%d, %d) of the meter shows %06x, drawn %06x",
						ownX, ownY, seen, *drawn);
					difference = text;
				}
			}
		}
		XDestroyImage(image);
		return difference;
	}

	// Docks the meter at a width, and checks what the tray shows of it.
	void CheckShown(int32 pixels)
	{
		SCOPED_TRACE(std::to_string(pixels) + " pixels wide");
		DockMeter(pixels);
		std::optional<Window> meter;
		Placed placed;
		// In the tray (in an icon of ours, held by a window of the tray's),
		// laid out where the tray settled it, and drawn.
		std::string difference = "never docked";
		EXPECT_TRUE(WaitFor([&] {
			meter = Find(kMeterName, fHost);
			if (!meter)
				return false;
			placed = Place(*meter);
			if (!placed.viewable || !placed.held)
				return false;
			difference = FirstDifference(placed, pixels);
			return difference.empty();
		})) << difference
			<< "; the meter at " << Describe(placed.window) << " in its icon at "
			<< Describe(placed.parent);
		EXPECT_EQ(placed.window.Width() + 1, pixels) << "the meter keeps its own width";
		EXPECT_EQ(placed.window.Height() + 1, 16);
		const BRect icon = placed.parent;
		if (GetParam().keepsWidth || pixels <= icon.Height() + 1) {
			EXPECT_TRUE(icon.Contains(placed.window))
				<< "the whole meter shows: its icon is " << icon.Width() + 1 << " x "
				<< icon.Height() + 1;
		} else {
			EXPECT_EQ(icon.Width(), icon.Height()) << "the tray keeps icons square";
			EXPECT_EQ(placed.window.left, icon.left) << "its left part shows";
		}
	}

	std::unique_ptr<XServer> fServer;
	pid_t fTray = -1;
	pid_t fHost = -1;
	std::string fTrayErrors;

private:
	BRect _OnScreen(Window window, int width, int height)
	{
		int x = 0;
		int y = 0;
		Window child;
		XTranslateCoordinates(X(), window, DefaultRootWindow(X()), 0, 0, &x, &y, &child);
		return BRect(x, y, x + width - 1, y + height - 1);
	}

	template <typename Function> void _Each(Window window, Function&& function)
	{
		each_viewable_window(X(), window, function);
	}

	long _Pid(Window window)
	{
		return test::window_cardinal(X(), window, "_NET_WM_PID").value_or(-1);
	}
};

} // namespace


// The meter's frame, idle and active colours as drawn, whole at 9 pixels
// and at 49 where the tray keeps its width, its left part where the tray
// keeps icons square. The reference icon shows whether the tray does the
// same to every icon of the default visual.
TEST_P(TrayPeers, ShowsTheMeterAsDrawn)
{
	std::optional<Window> reference;
	ASSERT_TRUE(WaitFor([&] { return (reference = Find(kReferenceName)).has_value(); }))
		<< "the reference icon never docked";
	Placed placed;
	ASSERT_TRUE(WaitFor([&] {
		placed = Place(*reference);
		return placed.viewable
			&& ScreenPixel(int(placed.window.left) + 2, int(placed.window.top) + 2) == kIdle;
	})) << "the reference icon never showed its idle colour";
	EXPECT_EQ(ScreenPixel(int(placed.window.left), int(placed.window.top)) == kFrame,
		!GetParam().losesGrey)
		<< "the reference icon's frame shows " << std::hex
		<< ScreenPixel(int(placed.window.left), int(placed.window.top));

	CheckShown(9);
	RemoveMeter();
	CheckShown(49);
}


INSTANTIATE_TEST_SUITE_P(Trays, TrayPeers, testing::ValuesIn(kTrays), TrayName);
