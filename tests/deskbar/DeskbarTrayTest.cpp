// SPDX-License-Identifier: MIT
// The host docking its items into a real freedesktop system tray (trayer)
// on an X server of the test's own, as another client sees it: the icon in
// trayer's window at the item's width, what it shows, how it comes and goes
// with the tray, and how the host lives through windows destroyed, a
// connection cut and a server lost.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/wait.h>
#include <thread>

#include <Deskbar.h>
#include <Entry.h>
#include <Framebuffer.h>
#include <Rect.h>

#include "DeskbarFixture.h"
#include "Preconditions.h"
#include "Wait.h"
#include "XServerFixture.h"

// Last: Xlib defines macros that clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace test;

namespace {

// The meter at width 20: 21 pixels wide, 16 high.
const int32 kMeterWidth = 20;
const int kViewPixels = kMeterWidth + 1;
const int kViewRows = 16;
// trayer's height on the screen's top edge, and the meter's colours.
const int kTrayHeight = 24;
const uint32 kFrameColor = 0x202020;
const uint32 kIdleColor = 0x204020;
const uint32 kActiveColor = 0x20c020;
const char* const kResizer = "Test Resizer";


int
ignore_x_errors(Display*, XErrorEvent*)
{
	return 0; // windows of other clients come and go under our questions
}


status_t
add_item(const std::string& path)
{
	const size_t slash = path.rfind('/');
	entry_ref ref(path.substr(0, slash).c_str(), path.substr(slash + 1).c_str());
	return BDeskbar().AddItem(&ref);
}


struct Placed {
	Window id = 0;
	BRect frame; // on the screen, pixels, edges inclusive
};


class DeskbarTrayTest : public DeskbarFixture {
protected:
	void SetUp() override
	{
		DeskbarFixture::SetUp();
		if (HasFatalFailure())
			return;
		const std::string missing = MissingPrograms({"Xvfb", "trayer", "xdotool"});
		ZOLVEX_REQUIRE(missing.empty(), missing);
		XServer::Options options;
		options.width = 320;
		options.height = 240;
		options.windowManager = WithWindowManager();
		if (options.windowManager) {
			const std::string wm = MissingPrograms({"openbox"});
			ZOLVEX_REQUIRE(wm.empty(), wm);
		}
		std::string error;
		fServer = XServer::Start(options, &error);
		ASSERT_TRUE(fServer) << "cannot start an X server: " << error;
		SetEnvironment("ZOLVEX_DISPLAY", nullptr);
		SetEnvironment("DISPLAY", fServer->Name().c_str());
		XSetErrorHandler(ignore_x_errors);
		ASSERT_NE(fServer->Connection(), nullptr);
	}

	void TearDown() override
	{
		DeskbarFixture::TearDown();
		fServer.reset();
	}

	virtual bool WithWindowManager() const { return false; }

	Display* X() { return fServer->Connection(); }

	// trayer on the screen's top edge, once it owns the tray.
	pid_t StartTrayer()
	{
		const Spawned trayer = Spawn({"trayer", "--edge", "top", "--align", "left", "--widthtype",
			"pixel", "--width", "200", "--height", std::to_string(kTrayHeight), "--SetDockType",
			"true", "--SetPartialStrut", "false", "--expand", "false"});
		EXPECT_GT(trayer.pid, 0);
		EXPECT_TRUE(WaitFor([&] { return TrayOwner() != 0; })) << "trayer never owned the tray";
		return trayer.pid;
	}

	void KillTrayer(pid_t trayer)
	{
		kill(trayer, SIGKILL);
		waitpid(trayer, nullptr, 0);
		EXPECT_TRUE(WaitFor([&] { return TrayOwner() == 0; }));
	}

	Window TrayOwner()
	{
		XSync(X(), False);
		return XGetSelectionOwner(X(), XInternAtom(X(), "_NET_SYSTEM_TRAY_S0", False));
	}

	// WM_CLASS as "instance/class".
	std::string ClassOf(Window window)
	{
		XClassHint hint{};
		if (!XGetClassHint(X(), window, &hint))
			return std::string();
		const std::string text = std::string(hint.res_name != nullptr ? hint.res_name : "") + "/"
			+ (hint.res_class != nullptr ? hint.res_class : "");
		if (hint.res_name != nullptr)
			XFree(hint.res_name);
		if (hint.res_class != nullptr)
			XFree(hint.res_class);
		return text;
	}

	// trayer's own window on the screen (WM_CLASS "panel", "trayer").
	std::optional<Placed> TrayPanel()
	{
		for (Window window : TopLevels()) {
			if (ClassOf(window) == "panel/trayer" && Viewable(window))
				return Placed{window, ScreenFrame(window)};
		}
		return std::nullopt;
	}

	// The icon window named `name` inside trayer's window, mapped.
	std::optional<Placed> IconInTray(const char* name)
	{
		const std::optional<Placed> panel = TrayPanel();
		if (!panel)
			return std::nullopt;
		const Window icon = FindNamed(panel->id, name);
		if (icon == 0 || !Viewable(icon))
			return std::nullopt;
		return Placed{icon, ScreenFrame(icon)};
	}

	// Icons named `name` in trayer's window.
	int32 IconsInTray(const char* name)
	{
		const std::optional<Placed> panel = TrayPanel();
		return panel ? CountNamed(panel->id, name) : 0;
	}

	// A window of that name on the root window that nobody shows: an icon
	// no tray has taken.
	Window UnmappedTopLevel(const char* name)
	{
		for (Window window : TopLevels()) {
			if (Name(window) == name && !Viewable(window))
				return window;
		}
		return 0;
	}

	// The kit's window inside an icon: the icon's child of the same name.
	std::optional<Placed> ViewInIcon(Window icon, const char* name)
	{
		for (Window child : Children(icon)) {
			if (Name(child) == name && Viewable(child))
				return Placed{child, ScreenFrame(child)};
		}
		return std::nullopt;
	}

	// The icon and the view in it once the tray has laid it out: the view
	// in the icon's middle.
	bool Settled(const char* name, std::optional<Placed>* icon, std::optional<Placed>* view)
	{
		*icon = IconInTray(name);
		*view = *icon ? ViewInIcon((*icon)->id, name) : std::nullopt;
		if (!*icon || !*view)
			return false;
		const BRect outer = (*icon)->frame;
		const BRect inner = (*view)->frame;
		return std::abs((inner.top - outer.top) - (outer.bottom - inner.bottom)) <= 1
			&& std::abs((inner.left - outer.left) - (outer.right - inner.right)) <= 1;
	}

	// The host's own top-level window named `name`, mapped (in a window
	// manager's frame, if one runs).
	std::optional<Placed> StandingWindow(const char* name)
	{
		for (Window window : TopLevels()) {
			if (Name(window) == name && Viewable(window))
				return Placed{window, ScreenFrame(window)};
		}
		return std::nullopt;
	}

	// Where a window of the meter's size stands alone: the corner.
	BRect Corner() const
	{
		return BRect(fServer->Width() - kViewPixels, fServer->Height() - kViewRows,
			fServer->Width() - 1, fServer->Height() - 1);
	}

	bool StandsAtTheCorner(const char* name)
	{
		const std::optional<Placed> standing = StandingWindow(name);
		return standing && standing->frame == Corner() && !IconInTray(name);
	}

	bool Docked(const char* name) { return IconInTray(name) && !StandingWindow(name); }

	// A trayer, and the meter at its test width docked in it.
	void DockMeterInTrayer()
	{
		StartTrayer();
		SetMeterWidthOnDisk(kMeterWidth);
		ASSERT_EQ(add_item(kMeterAddOn), B_OK);
		ASSERT_TRUE(WaitFor([&] { return Docked(kMeterName); }));
	}

	// Pixels of the area on the screen of each colour.
	int32 CountColor(const Framebuffer& screen, BRect area, uint32 color)
	{
		int32 count = 0;
		for (int32 y = int32(area.top); y <= int32(area.bottom); y++) {
			for (int32 x = int32(area.left); x <= int32(area.right); x++)
				count += screen.PixelAt(x, y) == color ? 1 : 0;
		}
		return count;
	}

	bool Shot(Framebuffer* screen) { return fServer->Screenshot(screen); }

	bool HasStringProperty(Window window, const char* property, const char* value)
	{
		Atom type;
		int format;
		unsigned long count, after;
		unsigned char* data = nullptr;
		bool has = false;
		if (XGetWindowProperty(X(), window, XInternAtom(X(), property, False), 0, 256, False,
				AnyPropertyType, &type, &format, &count, &after, &data)
				== Success
			&& data != nullptr && format == 8)
			has = std::string(reinterpret_cast<char*>(data), count) == value;
		if (data != nullptr)
			XFree(data);
		return has;
	}

	// The test host, its processors those written to a file of the test's.
	pid_t StartTestHost(const std::string& loads)
	{
		WriteLoads(loads);
		const Spawned host = Spawn({kTestHostProgram},
			{{"ZOLVEX_TEST_PROCESSOR_LOADS", LoadsPath()}});
		EXPECT_GT(host.pid, 0);
		TrackHost(host.pid);
		std::vector<std::string> names;
		EXPECT_TRUE(WaitFor([&] { return ListItems(&names) == B_OK; })) << ReadFile(host.errorPath);
		return host.pid;
	}

	std::string LoadsPath() const { return Root() + "/processor-loads"; }

	void WriteLoads(const std::string& loads)
	{
		const std::string temporary = LoadsPath() + ".new";
		std::ofstream(temporary) << loads << "\n";
		rename(temporary.c_str(), LoadsPath().c_str());
	}

	std::unique_ptr<XServer> fServer;

private:
	// The root window's children and, under a window manager, the windows
	// in its frames.
	std::vector<Window> TopLevels()
	{
		std::vector<Window> windows;
		for (Window child : Children(DefaultRootWindow(X()))) {
			windows.push_back(child);
			if (fServer->HasWindowManager() && Viewable(child)) {
				for (Window framed : Children(child))
					windows.push_back(framed);
			}
		}
		return windows;
	}

	std::vector<Window> Children(Window window)
	{
		Window root, parent;
		Window* children = nullptr;
		unsigned int count = 0;
		std::vector<Window> result;
		if (XQueryTree(X(), window, &root, &parent, &children, &count))
			result.assign(children, children + count);
		if (children != nullptr)
			XFree(children);
		return result;
	}

	std::string Name(Window window)
	{
		char* name = nullptr;
		std::string result;
		if (XFetchName(X(), window, &name) && name != nullptr)
			result = name;
		if (name != nullptr)
			XFree(name);
		return result;
	}

	bool Viewable(Window window)
	{
		XWindowAttributes attributes;
		return XGetWindowAttributes(X(), window, &attributes) && attributes.map_state == IsViewable;
	}

	BRect ScreenFrame(Window window)
	{
		XWindowAttributes attributes;
		int x = 0;
		int y = 0;
		Window child;
		if (!XGetWindowAttributes(X(), window, &attributes)
			|| !XTranslateCoordinates(X(), window, DefaultRootWindow(X()), 0, 0, &x, &y, &child))
			return BRect();
		return BRect(x, y, x + attributes.width - 1, y + attributes.height - 1);
	}

	// Windows so named below `under`, not counting those inside them.
	int32 CountNamed(Window under, const char* name)
	{
		int32 count = 0;
		for (Window child : Children(under))
			count += Name(child) == name ? 1 : CountNamed(child, name);
		return count;
	}

	// Depth first, parents before children.
	Window FindNamed(Window under, const char* name)
	{
		for (Window child : Children(under)) {
			if (Name(child) == name)
				return child;
			if (const Window found = FindNamed(child, name))
				return found;
		}
		return 0;
	}
};


// What a screenshot shows: the meter in trayer's window, one icon at the
// view's width and trayer's height, the view in its middle, the rest in the
// view's colour, and the bars following the processors.
TEST_F(DeskbarTrayTest, TheMeterDocksAtItsWidthAndItsBarsFollowTheProcessors)
{
	StartTrayer();
	SetMeterWidthOnDisk(kMeterWidth);
	const pid_t host = StartTestHost("1 0");
	ASSERT_EQ(add_item(kMeterAddOn), B_OK);

	std::optional<Placed> icon;
	std::optional<Placed> view;
	ASSERT_TRUE(WaitFor([&] {
		return Settled(kMeterName, &icon, &view) && icon->frame.IntegerWidth() + 1 == kViewPixels
			&& icon->frame.IntegerHeight() + 1 > kViewRows;
	})) << (icon ? icon->frame.IntegerWidth() + 1 : -1)
		<< " x " << (icon ? icon->frame.IntegerHeight() + 1 : -1);
	const std::optional<Placed> panel = TrayPanel();
	ASSERT_TRUE(panel);
	EXPECT_TRUE(panel->frame.Contains(icon->frame)) << "icon outside trayer's window";
	EXPECT_EQ(icon->frame.IntegerWidth() + 1, kViewPixels);
	EXPECT_GT(icon->frame.IntegerHeight() + 1, kViewRows) << "trayer makes icons its own height";
	EXPECT_FALSE(StandingWindow(kMeterName)) << "a docked item has no window of its own";
	EXPECT_TRUE(HasStringProperty(icon->id, "_NET_WM_NAME", kMeterName));
	EXPECT_EQ(ClassOf(icon->id), "zolvex/Zolvex");

	EXPECT_EQ(view->frame.IntegerWidth() + 1, kViewPixels);
	EXPECT_EQ(view->frame.IntegerHeight() + 1, kViewRows);
	// Centred; the rows above and below show the view's colour.
	const float above = view->frame.top - icon->frame.top;
	const float below = icon->frame.bottom - view->frame.bottom;
	EXPECT_LE(std::abs(above - below), 1) << above << " above, " << below << " below";

	// Two processors: the left one busy, the right one idle, then the other
	// way round.
	const BRect left(view->frame.left + 1, view->frame.top + 1, view->frame.left + 9,
		view->frame.bottom - 1);
	const BRect right(view->frame.left + 11, view->frame.top + 1, view->frame.right - 1,
		view->frame.bottom - 1);
	Framebuffer screen;
	auto shows = [&](bool leftBusy) {
		if (!Shot(&screen))
			return false;
		const BRect busy = leftBusy ? left : right;
		const BRect idle = leftBusy ? right : left;
		return CountColor(screen, busy, kActiveColor) > 60
			&& CountColor(screen, idle, kIdleColor) > 60
			&& CountColor(screen, busy, kIdleColor) < 20
			&& CountColor(screen, idle, kActiveColor) < 20;
	};
	EXPECT_TRUE(WaitFor([&] { return shows(true); }))
		<< "left: " << CountColor(screen, left, kActiveColor) << " active, "
		<< "right: " << CountColor(screen, right, kIdleColor) << " idle";
	if (above >= 1) {
		EXPECT_EQ(screen.PixelAt(int32(view->frame.left + 5), int32(icon->frame.top)), kFrameColor);
	}
	screen.WritePNG((std::string(ZOLVEX_BINARY_DIR) + "/deskbar-tray-busy-idle.png").c_str());

	WriteLoads("0 1");
	EXPECT_TRUE(WaitFor([&] { return shows(false); }));
	screen.WritePNG((std::string(ZOLVEX_BINARY_DIR) + "/deskbar-tray-idle-busy.png").c_str());

	EXPECT_TRUE(BDeskbar().HasItem(kMeterName));
	// A second meter is refused and docks nothing.
	EXPECT_EQ(add_item(kMeterAddOn), B_NAME_IN_USE);
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_EQ(IconsInTray(kMeterName), 1);
	EXPECT_EQ(TheHost(), host);
}


TEST_F(DeskbarTrayTest, RemovingTakesTheIconOutAndTheMeterSaves)
{
	ASSERT_NO_FATAL_FAILURE(DockMeterInTrayer());

	// Changed on disk while the meter runs; the meter saves its own.
	SetMeterWidthOnDisk(30);
	ASSERT_EQ(BDeskbar().RemoveItem(kMeterName), B_OK);
	EXPECT_TRUE(WaitFor([&] { return !IconInTray(kMeterName) && !StandingWindow(kMeterName); }));
	EXPECT_TRUE(WaitFor([&] { return MeterWidthOnDisk() == kMeterWidth; }))
		<< MeterWidthOnDisk().value_or(-1);
	EXPECT_FALSE(BDeskbar().HasItem(kMeterName));
}


// No tray: the host's own window at the corner. A tray that comes takes
// the meter; one that goes gives it back; the next takes it again.
TEST_F(DeskbarTrayTest, WithoutATrayTheMeterStandsAloneUntilOneComesAndAfterItGoes)
{
	SetMeterWidthOnDisk(kMeterWidth);
	ASSERT_EQ(add_item(kMeterAddOn), B_OK);
	EXPECT_TRUE(WaitFor([&] { return StandsAtTheCorner(kMeterName); }));

	const pid_t trayer = StartTrayer();
	EXPECT_TRUE(WaitFor([&] { return Docked(kMeterName); }));
	if (const std::optional<Placed> icon = IconInTray(kMeterName)) {
		EXPECT_EQ(icon->frame.IntegerWidth() + 1, kViewPixels);
	}

	KillTrayer(trayer);
	EXPECT_TRUE(WaitFor([&] { return StandsAtTheCorner(kMeterName); }));
	// What it draws is there again.
	Framebuffer screen;
	EXPECT_TRUE(WaitFor([&] {
		return Shot(&screen)
			&& screen.PixelAt(int32(Corner().left), int32(Corner().top + 8)) == kFrameColor;
	}));

	StartTrayer();
	EXPECT_TRUE(WaitFor([&] { return Docked(kMeterName); }));
	EXPECT_TRUE(BDeskbar().HasItem(kMeterName));
}


TEST_F(DeskbarTrayTest, EndedBySigtermInTheTrayTheMeterSaves)
{
	ASSERT_NO_FATAL_FAILURE(DockMeterInTrayer());
	const pid_t host = TheHost();
	ASSERT_GT(host, 0);

	SetMeterWidthOnDisk(30);
	kill(host, SIGTERM);
	EXPECT_EQ(WaitForExit(host, std::chrono::seconds(10)), 0);
	EXPECT_EQ(MeterWidthOnDisk(), kMeterWidth);
	EXPECT_TRUE(WaitFor([&] { return !IconInTray(kMeterName); }));
	EXPECT_TRUE(AutostartText().has_value());

	// Started again, it brings the meter back into the tray by itself.
	StartHost();
	EXPECT_TRUE(WaitFor([&] { return Docked(kMeterName); }));
}


// A click in the icon reaches the item in its own coordinates, and it
// knows where on the screen it is; its ResizeTo widens the icon in the tray.
TEST_F(DeskbarTrayTest, ClicksReachTheItemWhereItIsAndItsResizeWidensTheIcon)
{
	StartTrayer();
	ASSERT_EQ(add_item(TestAddOn("Resizer")), B_OK);
	std::optional<Placed> icon;
	std::optional<Placed> view;
	ASSERT_TRUE(WaitFor([&] {
		return Settled(kResizer, &icon, &view) && icon->frame.IntegerWidth() + 1 == 10
			&& icon->frame.IntegerHeight() + 1 > kViewRows;
	}));

	const int x = int(view->frame.left) + 3;
	const int y = int(view->frame.top) + 5;
	ASSERT_EQ(fServer->Run(
				  {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}),
		0);
	const std::string log = ConfigDir() + "/Resizer_log";
	ASSERT_TRUE(WaitFor([&] { return !ReadFile(log).empty(); }));
	std::istringstream line(ReadFile(log));
	std::string word;
	float whereX = -1, whereY = -1, screenX = -1, screenY = -1, frameX = -1, frameY = -1;
	line >> word >> whereX >> whereY >> word >> screenX >> screenY >> word >> frameX >> frameY;
	EXPECT_EQ(whereX, 3);
	EXPECT_EQ(whereY, 5);
	EXPECT_EQ(screenX, x);
	EXPECT_EQ(screenY, y);
	EXPECT_EQ(frameX, view->frame.left);
	EXPECT_EQ(frameY, view->frame.top);

	// ResizeTo(24, 15): 25 pixels wide in the tray, the view too.
	EXPECT_TRUE(WaitFor([&] {
		return Settled(kResizer, &icon, &view) && icon->frame.IntegerWidth() + 1 == 25
			&& view->frame.IntegerWidth() + 1 == 25;
	})) << (icon ? icon->frame.IntegerWidth() + 1 : -1);
	if (view) {
		EXPECT_EQ(view->frame.IntegerHeight() + 1, 16);
	}
}


// Another client destroys the icon, or cuts the host's connection
// (xdotool windowkill kills the client that owns the window): the icon is
// made again and docks again, and the host serves on.
TEST_F(DeskbarTrayTest, AnIconDestroyedByAnotherClientComesBack)
{
	StartTrayer();
	SetMeterWidthOnDisk(kMeterWidth);
	ASSERT_EQ(add_item(kMeterAddOn), B_OK);
	const pid_t host = TheHost();
	for (const char* how : {"windowclose", "windowkill"}) {
		SCOPED_TRACE(how);
		std::optional<Placed> icon;
		ASSERT_TRUE(WaitFor([&] { return (icon = IconInTray(kMeterName)).has_value(); }));
		const Window before = icon->id;
		EXPECT_EQ(fServer->Run({"xdotool", how, std::to_string(before)}), 0);
		EXPECT_TRUE(WaitFor([&] {
			icon = IconInTray(kMeterName);
			return icon && icon->id != before && ViewInIcon(icon->id, kMeterName);
		}));
		EXPECT_FALSE(StandingWindow(kMeterName));
		EXPECT_TRUE(BDeskbar().HasItem(kMeterName));
		EXPECT_EQ(TheHost(), host);
	}
}


// Something owns the tray's selection but never takes an icon: after a few
// seconds the meter stands in its own window again.
TEST_F(DeskbarTrayTest, ATrayThatNeverTakesTheIconLeavesTheMeterInItsOwnWindow)
{
	const Window fake = XCreateSimpleWindow(X(), DefaultRootWindow(X()), -1, -1, 1, 1, 0, 0, 0);
	XSetSelectionOwner(X(), XInternAtom(X(), "_NET_SYSTEM_TRAY_S0", False), fake, CurrentTime);
	ASSERT_EQ(TrayOwner(), fake);
	SetMeterWidthOnDisk(kMeterWidth);
	ASSERT_EQ(add_item(kMeterAddOn), B_OK);
	EXPECT_TRUE(WaitFor([&] { return StandsAtTheCorner(kMeterName); }, std::chrono::seconds(8)));
	XDestroyWindow(X(), fake);
	XSync(X(), False);
}


// A tray slow to take the icon (a loaded machine) gets the meter all the
// same once it does, after the meter has stood on its own meanwhile.
TEST_F(DeskbarTrayTest, ATraySlowToTakeTheIconStillGetsTheMeter)
{
	const Window slow = XCreateSimpleWindow(X(), DefaultRootWindow(X()), 0, 0, 100, 30, 0, 0, 0);
	XMapWindow(X(), slow);
	XSetSelectionOwner(X(), XInternAtom(X(), "_NET_SYSTEM_TRAY_S0", False), slow, CurrentTime);
	ASSERT_EQ(TrayOwner(), slow);
	SetMeterWidthOnDisk(kMeterWidth);
	ASSERT_EQ(add_item(kMeterAddOn), B_OK);
	ASSERT_TRUE(WaitFor([&] { return StandsAtTheCorner(kMeterName); }, std::chrono::seconds(8)));

	// The icon it asked the tray to take is still there, empty; the tray
	// takes it now, as an embedder does.
	const Window icon = UnmappedTopLevel(kMeterName);
	ASSERT_NE(icon, 0u) << "no icon waits for the tray";
	XReparentWindow(X(), icon, slow, 0, 0);
	XMapWindow(X(), icon);
	XSync(X(), False);
	EXPECT_TRUE(
		WaitFor([&] { return ViewInIcon(icon, kMeterName) && !StandingWindow(kMeterName); }));
	XDestroyWindow(X(), slow);
	XSync(X(), False);
}

// The X server dies under the host: it ends in order within a few seconds,
// the meter saving its settings, and forgets nothing.
TEST_F(DeskbarTrayTest, LosingTheXServerEndsTheHostInOrder)
{
	ASSERT_NO_FATAL_FAILURE(DockMeterInTrayer());
	const pid_t host = TheHost();
	ASSERT_GT(host, 0);

	SetMeterWidthOnDisk(30);
	const auto start = std::chrono::steady_clock::now();
	fServer->Kill();
	EXPECT_EQ(WaitForExit(host, std::chrono::seconds(5)), 0);
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
	EXPECT_EQ(MeterWidthOnDisk(), kMeterWidth);
	EXPECT_EQ(RememberedPaths().size(), 1u);
	EXPECT_TRUE(AutostartText().has_value());
	EXPECT_TRUE(HostLogText().find("the display went away") != std::string::npos) << HostLogText();
}

// Under a window manager the meter's own window is managed while it stands
// alone; the manager lets go of it before it docks, and takes it again when
// the tray goes.
class DeskbarTrayWithWindowManagerTest : public DeskbarTrayTest {
protected:
	bool WithWindowManager() const override { return true; }
};


TEST_F(DeskbarTrayWithWindowManagerTest, EachTrayThatComesTakesTheMeterAndItsWindowTakesItBack)
{
	SetMeterWidthOnDisk(kMeterWidth);
	ASSERT_EQ(add_item(kMeterAddOn), B_OK);
	EXPECT_TRUE(WaitFor([&] { return StandingWindow(kMeterName).has_value(); }));
	for (int round = 0; round < 2; round++) {
		SCOPED_TRACE(round);
		const pid_t trayer = StartTrayer();
		EXPECT_TRUE(WaitFor([&] { return Docked(kMeterName); }));
		std::optional<Placed> icon = IconInTray(kMeterName);
		ASSERT_TRUE(icon);
		EXPECT_EQ(icon->frame.IntegerWidth() + 1, kViewPixels);
		// It stays there: the manager does not take it back.
		std::this_thread::sleep_for(std::chrono::milliseconds(300));
		EXPECT_TRUE(Docked(kMeterName));
		KillTrayer(trayer);
		EXPECT_TRUE(WaitFor([&] { return StandingWindow(kMeterName).has_value(); }));
	}
	EXPECT_TRUE(BDeskbar().HasItem(kMeterName));
}

} // namespace
