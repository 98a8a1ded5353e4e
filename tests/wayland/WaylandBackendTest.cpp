// SPDX-License-Identifier: MIT
// The kit's windows on headless sway through the Wayland backend, with an
// Xvfb named by $DISPLAY beside it, so that choosing X11 by mistake shows:
// native opening, pixels as sway shows them (at scale 1 and doubled at
// scale 2), nothing sent for pixels that did not change, the compositor's
// close, pointer and keyboard input, pop-up menus, the installer's alerts
// and the preferences window.
//
// The kit chooses its display once per process: the desktop is started
// before any test runs and lives until the program ends.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <Alert.h>
#include <AppDefs.h>
#include <DisplayBackend.h>
#include <DisplayEvents.h>
#include <Framebuffer.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <View.h>
#include <WaylandBackend.h>
#include <WaylandWindow.h>
#include <Window.h>

#include "../controls/ControlsFixture.h"
#include "ConfigWindow.h"
#include "MeterMessages.h"
#include "Preconditions.h"
#include "Wait.h"
#include "WaylandDesktop.h"
#include "XServerFixture.h"

namespace {

using test::WaylandDesktop;

constexpr uint32 kChosen = 'chos';
constexpr const char* kPreferencesTitle = "Zolvex Mark 7 Preferences";

// Made before the kit's display, so destroyed after the kit has closed it.
std::unique_ptr<test::XServer> gServer;
std::unique_ptr<WaylandDesktop> gDesktop;
std::string gError;
std::string gMissing;


class Environment : public ::testing::Environment {
public:
	void SetUp() override
	{
		WaylandDesktop::Options options;
		options.xwayland = false;
		options.waybar = false;
		gMissing = WaylandDesktop::MissingPrograms(options) + test::MissingPrograms({"Xvfb", "ss"});
		if (!gMissing.empty())
			return;
		test::XServer::Options x11;
		gServer = test::XServer::Start(x11, &gError);
		if (gServer == nullptr)
			return;
		gDesktop = WaylandDesktop::Start(options, &gError);
		if (gDesktop == nullptr)
			return;
		unsetenv("ZOLVEX_DISPLAY");
		setenv("DISPLAY", gServer->Name().c_str(), 1);
		setenv("WAYLAND_DISPLAY", gDesktop->WaylandDisplay().c_str(), 1);
		setenv("XDG_RUNTIME_DIR", gDesktop->RuntimeDirectory().c_str(), 1);
		if (dynamic_cast<WaylandBackend*>(DisplayBackend::Default()) == nullptr)
			gError = "the kit did not choose the Wayland compositor";
	}
};

::testing::Environment* const sEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);


// A view of one colour with a mark in each corner, so that a picture off by
// a pixel, or turned, shows.
class PatternView : public BView {
public:
	explicit PatternView(BRect frame) :
		BView(frame, "pattern", B_FOLLOW_ALL_SIDES, B_WILL_DRAW)
	{
	}

	void Draw(BRect) override
	{
		const BRect bounds = Bounds();
		SetHighColor(fColor);
		FillRect(bounds);
		SetHighColor(rgb_color{255, 0, 0, 255});
		FillRect(BRect(0, 0, 3, 3));
		SetHighColor(rgb_color{0, 0, 255, 255});
		FillRect(BRect(bounds.right - 3, bounds.bottom - 3, bounds.right, bounds.bottom));
	}

	void MouseDown(BPoint where) override
	{
		BMessage record('down');
		record.AddPoint("where", where);
		Window()->CurrentMessage()->FindInt32("buttons", &fButtons);
		record.AddInt32("buttons", fButtons);
		BMessenger(Window()).SendMessage(&record);
	}

	void KeyDown(const char* bytes, int32) override
	{
		BMessage record('key ');
		record.AddString("bytes", bytes);
		BMessenger(Window()).SendMessage(&record);
	}

	rgb_color fColor = {40, 120, 200, 255};
	int32 fButtons = 0;
};


class TestWindow : public RecordingWindow {
public:
	// Not resizable, as the preferences window: it floats at its own size.
	TestWindow(BRect frame, const char* title) :
		RecordingWindow(frame, B_ASYNCHRONOUS_CONTROLS | B_NOT_RESIZABLE)
	{
		SetTitle(title);
		fView = new PatternView(Bounds());
		AddChild(fView);
	}

	bool QuitRequested() override
	{
		// Kept open: the test counts the requests.
		BMessenger(this).SendMessage('quit');
		return false;
	}

	PatternView* fView;
};


// A node of sway's tree: where its content is in the layout.
struct Placed {
	bool found = false;
	BRect content;
};


class OnWayland : public ::testing::Test {
protected:
	void SetUp() override
	{
		ZOLVEX_REQUIRE(gMissing.empty(), gMissing);
		ASSERT_NE(gDesktop, nullptr) << gError;
		ASSERT_TRUE(gError.empty()) << gError;
	}

	void TearDown() override
	{
		QuitWindows(fWindows);
		std::string error;
		EXPECT_TRUE(gDesktop->SetScale(1, &error)) << error;
	}

	TestWindow* ShowWindow(const char* title, BRect frame = BRect(100, 100, 299, 219))
	{
		TestWindow* window = new TestWindow(frame, title);
		fWindows.push_back(BMessenger(window));
		window->Show();
		EXPECT_TRUE(test::WaitFor([&] { return Find(title).found; })) << "never shown";
		Settle(window);
		return window;
	}

	static void Settle(TestWindow* window)
	{
		SettleWindow(window);
		ASSERT_TRUE(window->Lock());
		window->Sync();
		window->Unlock();
	}

	// The content of the window of this title in sway's tree.
	static Placed Find(const std::string& title)
	{
		WaylandDesktop::SwayWindow shown;
		if (!gDesktop->FindWindow(title, &shown))
			return {};
		Placed placed;
		placed.found = true;
		placed.content = BRect(shown.left, shown.top, shown.left + shown.width - 1,
			shown.top + shown.height - 1);
		return placed;
	}

	// Moves the pointer onto a point of the window until the window knows
	// it is there (sway shows a window a moment after it maps).
	static void PointAt(BWindow* window, BPoint local)
	{
		ASSERT_TRUE(test::WaitFor([&] {
			// Asked each time: sway places a new window again once it has
			// drawn.
			const Placed placed = Find(window->Title());
			const BPoint target = placed.content.LeftTop() + local;
			std::string error;
			EXPECT_TRUE(gDesktop->MovePointer(int32(target.x), int32(target.y), &error)) << error;
			BPoint where;
			uint32 buttons;
			return test::WaitFor(
				[&] {
					// Within a pixel: the virtual pointer may land on a
					// pixel's edge.
					return window->_Display()->GetPointer(&where, &buttons) == B_OK
						&& std::fabs(where.x - local.x) <= 1 && std::fabs(where.y - local.y) <= 1;
				},
				std::chrono::milliseconds(200));
		})) << "the pointer never reached the window";
	}

	static void Click()
	{
		std::string error;
		ASSERT_TRUE(gDesktop->Click(WaylandDesktop::Button::kLeft, &error)) << error;
	}

	// The part of the screen that shows the window's content.
	// False when sway does not show the window (yet).
	static bool ShotOf(const std::string& title, int32 scale, Framebuffer* out)
	{
		const Placed placed = Find(title);
		if (!placed.found)
			return false;
		// The pointer out of the picture: sway draws it into the output.
		std::string error;
		Framebuffer screen;
		if (!gDesktop->MovePointer(gDesktop->LayoutWidth() - 1, gDesktop->LayoutHeight() - 1,
				&error)
			|| !gDesktop->Screenshot(&screen, &error)) {
			ADD_FAILURE() << error;
			return false;
		}
		const int32 width = (placed.content.IntegerWidth() + 1) * scale;
		const int32 height = (placed.content.IntegerHeight() + 1) * scale;
		out->Resize(width, height);
		for (int32 y = 0; y < height; y++) {
			for (int32 x = 0; x < width; x++) {
				out->SetPixel(x, y,
					screen.PixelAt(int32(placed.content.left) * scale + x,
						int32(placed.content.top) * scale + y));
			}
		}
		return true;
	}

	// The first pixel where the two pictures differ, at a scale of the
	// first ("" when none does).
	static std::string Difference(const Framebuffer& shown, const Framebuffer& kit, int32 scale)
	{
		if (shown.Width() != kit.Width() * scale || shown.Height() != kit.Height() * scale) {
			return "sizes " + std::to_string(shown.Width()) + "x" + std::to_string(shown.Height())
				+ " and " + std::to_string(kit.Width()) + "x" + std::to_string(kit.Height());
		}
		for (int32 y = 0; y < shown.Height(); y++) {
			for (int32 x = 0; x < shown.Width(); x++) {
				if (shown.PixelAt(x, y) != kit.PixelAt(x / scale, y / scale))
					return "pixel " + std::to_string(x) + "," + std::to_string(y);
			}
		}
		return "";
	}

	static bool ShowsKitPixels(BWindow* window, int32 scale, std::string* difference)
	{
		return ShowsPixelsOf(*window->_Display(), window->Title(), scale, difference);
	}

	static bool ShowsPixelsOf(const DisplayWindow& display, const std::string& title, int32 scale,
		std::string* difference)
	{
		Framebuffer kit;
		display.CopyPresented(&kit);
		Framebuffer shown;
		if (!ShotOf(title, scale, &shown)) {
			*difference = "sway does not show the window";
			return false;
		}
		*difference = Difference(shown, kit, scale);
		return difference->empty();
	}

	// Shows the preferences window and waits until sway shows its pixels
	// exactly; a fatal failure when it does not.
	void ShowPreferences(BRect frame, const passing_things& things, ConfigWindow** shown = nullptr)
	{
		ConfigWindow* window = new ConfigWindow(frame, kPreferencesTitle, things);
		fWindows.push_back(BMessenger(window));
		window->Show();
		if (shown != nullptr)
			*shown = window;
		std::string difference;
		ASSERT_TRUE(test::WaitFor([&] { return ShowsKitPixels(window, 1, &difference); }))
			<< difference;
	}

	std::vector<BMessenger> fWindows;
};


// Whether this process has a socket connected to an X server, as `ss -xp`
// shows it: one of our sockets whose peer is a socket of /tmp/.X11-unix
// (the server's end of a connection carries the server's path).
bool
holds_x_connection()
{
	FILE* listing = popen("ss -xpn 2>/dev/null", "r");
	if (listing == nullptr)
		return true;
	struct Socket {
		std::string local;
		std::string inode;
		std::string peer;
		bool ours;
	};
	std::vector<Socket> sockets;
	const std::string pid = "pid=" + std::to_string(getpid()) + ",";
	char line[2048];
	while (fgets(line, sizeof(line), listing) != nullptr) {
		std::istringstream fields(line);
		std::string netid, state, received, sent, local, inode, peer, peerInode;
		if (!(fields >> netid >> state >> received >> sent >> local >> inode >> peer >> peerInode))
			continue;
		sockets.push_back(
			{local, inode, peerInode, std::string(line).find(pid) != std::string::npos});
	}
	pclose(listing);
	for (const Socket& ours : sockets) {
		if (!ours.ours)
			continue;
		for (const Socket& other : sockets) {
			if (other.inode == ours.peer && other.local.find(".X11-unix") != std::string::npos)
				return true;
		}
	}
	return false;
}


TEST_F(OnWayland, OpensNativelyWithItsTitleAndShowsTheKitsPixels)
{
	TestWindow* window = ShowWindow("Zolvex Wayland native");
	EXPECT_FALSE(holds_x_connection()) << "the process talks to the X server at $DISPLAY";
	std::string difference;
	EXPECT_TRUE(test::WaitFor([&] { return ShowsKitPixels(window, 1, &difference); }))
		<< difference;
	// A window the user may not resize floats at the size it asked for.
	const Placed placed = Find("Zolvex Wayland native");
	EXPECT_EQ(placed.content.IntegerWidth(), 199);
	EXPECT_EQ(placed.content.IntegerHeight(), 119);
}


TEST_F(OnWayland, SendsNothingWhenNothingChangedAndOnlyWhatDid)
{
	TestWindow* window = ShowWindow("Zolvex Wayland presents");
	auto* display = dynamic_cast<WaylandWindow*>(window->_Display());
	ASSERT_NE(display, nullptr);
	const int32 before = display->CommitCount();
	// The same pixels again: nothing for the compositor.
	ASSERT_TRUE(window->Lock());
	window->fView->Invalidate();
	window->Unlock();
	Settle(window);
	EXPECT_EQ(display->CommitCount(), before);

	ASSERT_TRUE(window->Lock());
	window->fView->fColor = rgb_color{200, 60, 30, 255};
	window->fView->Invalidate();
	window->Unlock();
	Settle(window);
	EXPECT_EQ(display->CommitCount(), before + 1);
	std::string difference;
	EXPECT_TRUE(test::WaitFor([&] { return ShowsKitPixels(window, 1, &difference); }))
		<< difference;
}


TEST_F(OnWayland, AtScaleTwoEveryPixelIsDoubled)
{
	TestWindow* window = ShowWindow("Zolvex Wayland scale");
	std::string error;
	ASSERT_TRUE(gDesktop->SetScale(2, &error)) << error;
	// Where it stood lies outside the smaller layout now.
	ASSERT_EQ(gDesktop->SwayMsg({"[title=\"Zolvex Wayland scale\"] move position 10 10"}), 0);
	std::string difference;
	EXPECT_TRUE(test::WaitFor([&] { return ShowsKitPixels(window, 2, &difference); }))
		<< difference;
	// The kit's coordinates stay as they were.
	ASSERT_TRUE(window->Lock());
	EXPECT_EQ(window->Bounds(), BRect(0, 0, 199, 119));
	window->Unlock();
}


TEST_F(OnWayland, TheCompositorsCloseRequestsQuit)
{
	TestWindow* window = ShowWindow("Zolvex Wayland close");
	ASSERT_EQ(gDesktop->SwayMsg({"[title=\"Zolvex Wayland close\"] kill"}), 0);
	EXPECT_TRUE(test::WaitFor([&] { return window->Count('quit') == 1; }));
}


TEST_F(OnWayland, PointerAndKeyboardReachTheView)
{
	TestWindow* window = ShowWindow("Zolvex Wayland input");
	PointAt(window, BPoint(30, 40));
	Click();
	ASSERT_TRUE(test::WaitFor([&] { return window->Count('down') == 1; }));
	BMessage down = window->Messages('down').front();
	BPoint where;
	int32 buttons = 0;
	EXPECT_EQ(down.FindPoint("where", &where), B_OK);
	EXPECT_LE(std::fabs(where.x - 30), 1);
	EXPECT_LE(std::fabs(where.y - 40), 1);
	EXPECT_EQ(down.FindInt32("buttons", &buttons), B_OK);
	EXPECT_EQ(buttons, B_PRIMARY_MOUSE_BUTTON);

	ASSERT_TRUE(window->Lock());
	window->fView->MakeFocus(true);
	window->Unlock();
	// The last two keys are what counts: a plain letter, and one that
	// takes the keymap wtype sends.
	std::string error;
	ASSERT_TRUE(gDesktop->Type("xaé", &error)) << error;
	std::vector<std::string> typed;
	ASSERT_TRUE(test::WaitFor([&] {
		typed.clear();
		for (const BMessage& key : window->Messages('key ')) {
			const char* bytes = nullptr;
			if (key.FindString("bytes", &bytes) == B_OK)
				typed.push_back(bytes);
		}
		return typed.size() >= 2 && typed[typed.size() - 2] == "a" && typed.back() == "é";
	})) << typed.size()
		<< " keys";
}


struct MenuCase {
	const char* name;
	// How the menu ends: Escape, a click outside it, a click on its item.
	enum { kEscape, kClickOutside, kChoose } how;
	bool delivers;
};


class PopUpMenuOnWayland : public OnWayland, public testing::WithParamInterface<MenuCase> {};


TEST_P(PopUpMenuOnWayland, OpensAtTheClickAndCloses)
{
	TestWindow* window = ShowWindow("Zolvex Wayland menu", BRect(100, 100, 399, 299));
	auto menu = std::make_unique<BPopUpMenu>("menu", false, false);
	menu->AddItem(new BMenuItem("Chosen", new BMessage(kChosen)));
	menu->AddItem(new BMenuItem("Other", new BMessage('othr')));
	menu->SetTargetForItems(window);

	// Opened from a click, as the meter opens its menu from MouseDown: the
	// menu is a pop-up of the window at the click.
	PointAt(window, BPoint(40, 50));
	Click();
	ASSERT_TRUE(test::WaitFor([&] { return window->Count('down') == 1; }));
	menu->Go(window->Frame().LeftTop() + BPoint(40, 50), true, false, true);
	// Read here, where the menu was put in it, before it can close; the
	// menu's looper locked once after, so that its thread, which holds the
	// lock as it closes the menu, comes after this read.
	const BMessenger shownIn(menu->Window());
	if (shownIn.LockTarget()) {
		BLooper* looper = nullptr;
		shownIn.Target(&looper);
		looper->Unlock();
	}
	const BPoint inItem(40 + 30, 50 + 6);
	auto menuShown = [&] {
		const Placed placed = Find("Zolvex Wayland menu");
		Framebuffer screen;
		if (!placed.found || !gDesktop->Screenshot(&screen))
			return false;
		const BPoint at = placed.content.LeftTop() + inItem;
		return Framebuffer::Unpack(screen.PixelAt(int32(at.x), int32(at.y)))
			!= window->fView->fColor;
	};
	ASSERT_TRUE(test::WaitFor(menuShown)) << "the menu never showed at the click";
	std::string error;
	switch (GetParam().how) {
		case MenuCase::kEscape:
			ASSERT_TRUE(gDesktop->PressKey("Escape", &error)) << error;
			break;
		case MenuCase::kClickOutside:
			ASSERT_TRUE(gDesktop->MovePointer(5, 5, &error)) << error;
			Click();
			break;
		case MenuCase::kChoose:
		{
			const BPoint at = Find("Zolvex Wayland menu").content.LeftTop() + inItem;
			ASSERT_TRUE(gDesktop->MovePointer(int32(at.x), int32(at.y), &error)) << error;
			Click();
			break;
		}
	}
	EXPECT_TRUE(test::WaitFor([&] { return !shownIn.IsValid(); })) << "the menu never closed";
	// The pointer away from where the menu was: sway draws it into the output.
	ASSERT_TRUE(gDesktop->MovePointer(5, 5, &error)) << error;
	EXPECT_TRUE(test::WaitFor([&] { return !menuShown(); })) << "the menu stays on the screen";
	Settle(window);
	EXPECT_EQ(window->Count(kChosen), GetParam().delivers ? 1u : 0u);
}


INSTANTIATE_TEST_SUITE_P(Endings, PopUpMenuOnWayland,
	testing::Values(MenuCase{"Escape", MenuCase::kEscape, false},
		MenuCase{"ClickOutside", MenuCase::kClickOutside, false},
		MenuCase{"ChooseItem", MenuCase::kChoose, true}),
	[](const testing::TestParamInfo<MenuCase>& each) { return std::string(each.param.name); });

} // namespace


namespace {

// The installer's three alerts, each answered with Enter, which presses the
// last button.
TEST_F(OnWayland, TheInstallersAlertsShowAndEnterPressesTheDefaultButton)
{
	struct Case {
		const char* text;
		const char* first;
		const char* second;
	};
	const Case cases[] = {
		{"Replicant already docked.\nShall I do...", "Remove", "Nothing"},
		{"Can't find deskbar addon.\nReinstalling would be a good idea...", "Ok", nullptr},
		{"Can't create deskbar replicant", "Ok", nullptr},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.text);
		BAlert* alert = new BAlert("Error", c.text, c.first, c.second, nullptr, B_WIDTH_AS_USUAL,
			B_OFFSET_SPACING, B_INFO_ALERT);
		const int32 last = alert->CountButtons() - 1;
		const DisplayWindow* display = alert->_Display();
		const BMessenger messenger(alert);
		auto answer = std::async(std::launch::async, [alert] { return alert->Go(); });
		std::string difference;
		EXPECT_TRUE(test::WaitFor([&] { return ShowsPixelsOf(*display, "Error", 1, &difference); }))
			<< difference;
		std::string error;
		EXPECT_TRUE(gDesktop->PressKey("Return", &error)) << error;
		if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
			messenger.SendMessage(B_QUIT_REQUESTED);
			ADD_FAILURE() << "Go() did not return";
		}
		EXPECT_EQ(answer.get(), last);
		EXPECT_TRUE(test::WaitFor([] { return !Find("Error").found; })) << "the alert stayed";
	}
}

} // namespace


namespace {

// Stands in for the meter's view: what the preferences window sends it.
class ViewStandIn : public BLooper {
public:
	ViewStandIn() :
		BLooper("view stand-in")
	{
	}

	void MessageReceived(BMessage* message) override
	{
		std::lock_guard<std::mutex> guard(fLock);
		fMessages.push_back(*message);
	}

	std::vector<BMessage> Messages(uint32 what)
	{
		std::lock_guard<std::mutex> guard(fLock);
		std::vector<BMessage> found;
		for (const BMessage& message : fMessages) {
			if (message.what == what)
				found.push_back(message);
		}
		return found;
	}

private:
	std::mutex fLock;
	std::vector<BMessage> fMessages;
};


// What the meter hands its preferences window: its colours, a width of 9
// pixels, and where to report.
passing_things
PreferencesThings(BMessenger* to)
{
	passing_things things;
	things.frame_color = {32, 32, 32, 255};
	things.idle_color = {32, 64, 32, 255};
	things.active_color = {32, 192, 32, 255};
	things.icon_width = 8;
	things.messenger = to;
	return things;
}


TEST_F(OnWayland, PreferencesFollowADragTakeATypedWidthAndReportAFrameThatOpensAgain)
{
	ViewStandIn* view = new ViewStandIn;
	view->Run();
	BMessenger toView(view);
	const passing_things things = PreferencesThings(&toView);
	const BRect asked(100, 100, 390, 230);
	ConfigWindow* window = nullptr;
	ShowPreferences(asked, things, &window);
	if (HasFatalFailure())
		return;
	std::string difference;

	// A drag along the red ramp: every step reports a colour, redder.
	BView* control = nullptr;
	BPoint from;
	BPoint to;
	ASSERT_TRUE(window->Lock());
	control = window->FindView("ColorControl");
	ASSERT_NE(control, nullptr);
	from = control->ConvertToScreen(BPoint(20, 3)) - window->Frame().LeftTop();
	to = control->ConvertToScreen(BPoint(150, 3)) - window->Frame().LeftTop();
	window->Unlock();
	from = BPoint(std::floor(from.x), std::floor(from.y));
	PointAt(window, from);
	const BPoint content = Find(kPreferencesTitle).content.LeftTop();
	std::string error;
	ASSERT_TRUE(gDesktop->PressButton(WaylandDesktop::Button::kLeft, &error)) << error;
	for (int32 step = 1; step <= 4; step++) {
		const BPoint at = from + BPoint((to.x - from.x) * step / 4, 0);
		ASSERT_TRUE(gDesktop->MovePointer(int32(content.x + at.x), int32(content.y + at.y), &error))
			<< error;
	}
	ASSERT_TRUE(gDesktop->ReleaseButton(WaylandDesktop::Button::kLeft, &error)) << error;
	std::vector<int32> reds;
	ASSERT_TRUE(test::WaitFor([&] {
		reds.clear();
		for (const BMessage& report : view->Messages(kColorMessage)) {
			int32 value = 0;
			if (report.FindInt32("active_color", &value) == B_OK)
				reds.push_back(int32(uint32(value) >> 24));
		}
		return reds.size() >= 2 && reds.back() > reds.front();
	})) << reds.size()
		<< " colours reported";
	EXPECT_TRUE(test::WaitFor([&] { return ShowsKitPixels(window, 1, &difference); }))
		<< difference;

	// The width typed into its field and entered.
	BPoint field;
	ASSERT_TRUE(window->Lock());
	BView* width = window->FindView("Width");
	ASSERT_NE(width, nullptr);
	field = width->ConvertToScreen(BPoint(width->Bounds().right - 3, 8))
		- window->Frame().LeftTop();
	window->Unlock();
	ASSERT_TRUE(
		gDesktop->MovePointer(int32(content.x + field.x), int32(content.y + field.y), &error))
		<< error;
	ASSERT_TRUE(gDesktop->Click(WaylandDesktop::Button::kLeft, &error)) << error;
	ASSERT_TRUE(gDesktop->Wtype({"-k", "End", "-k", "BackSpace", "12", "-k", "Return"}, &error))
		<< error;
	ASSERT_TRUE(test::WaitFor([&] {
		std::vector<BMessage> widths = view->Messages(kWidthMessage);
		int8 value = 0;
		return !widths.empty() && widths.back().FindInt8("width", &value) == B_OK && value == 11;
	})) << "the typed width never reached the view";

	// Closed through the compositor: the frame it reports keeps the place it
	// was given (Wayland leaves the place to the compositor) and its size.
	ASSERT_EQ(gDesktop->SwayMsg({std::string("[title=\"") + kPreferencesTitle + "\"] kill"}), 0);
	BRect stored;
	ASSERT_TRUE(test::WaitFor([&] {
		std::vector<BMessage> closed = view->Messages(kWindowClosedMessage);
		return !closed.empty() && closed.front().FindRect("prefs_rect", &stored) == B_OK;
	}));
	EXPECT_EQ(stored, asked);
	EXPECT_TRUE(test::WaitFor([] { return !Find(kPreferencesTitle).found; }));

	// Opened again with what was stored: at that size.
	ShowPreferences(stored, things);
	if (HasFatalFailure())
		return;
	const Placed placed = Find(kPreferencesTitle);
	EXPECT_EQ(placed.content.IntegerWidth(), stored.IntegerWidth());
	EXPECT_EQ(placed.content.IntegerHeight(), stored.IntegerHeight());
	if (toView.LockTarget())
		view->Quit();
}


// On an output of scale 2 the preferences window shows what it shows at
// scale 1, each pixel doubled, with the kit's coordinates as they were.
TEST_F(OnWayland, AtScaleTwoThePreferencesWindowIsItsScaleOnePictureDoubled)
{
	BMessenger nowhere;
	const passing_things things = PreferencesThings(&nowhere);
	const BRect asked(100, 100, 390, 230);
	ConfigWindow* window = nullptr;
	ShowPreferences(asked, things, &window);
	if (HasFatalFailure())
		return;
	std::string difference;
	Framebuffer single;
	ASSERT_TRUE(ShotOf(kPreferencesTitle, 1, &single));

	std::string error;
	ASSERT_TRUE(gDesktop->SetScale(2, &error)) << error;
	// Where it stood lies outside the smaller layout now.
	ASSERT_EQ(gDesktop->SwayMsg({std::string("[title=\"") + kPreferencesTitle
				  + "\"] move absolute position 10 10"}),
		0);
	EXPECT_TRUE(test::WaitFor([&] {
		Framebuffer doubled;
		if (!ShotOf(kPreferencesTitle, 2, &doubled)) {
			difference = "sway does not show the window";
			return false;
		}
		difference = Difference(doubled, single, 2);
		return difference.empty();
	})) << difference;
	// Drawn at twice the pixels, not stretched by the compositor.
	auto* display = dynamic_cast<WaylandWindow*>(window->_Display());
	ASSERT_NE(display, nullptr);
	EXPECT_EQ(display->CommittedScale(), 2);
	ASSERT_TRUE(window->Lock());
	EXPECT_EQ(window->Bounds(), asked.OffsetToCopy(0, 0));
	window->Unlock();
}

} // namespace


namespace {

// Where the compositor decorates nothing, the window draws its own title
// bar above the kit's pixels; its close box asks the window to quit. (Sway
// offers decorations, so the test asks for the bar as a user would, on a
// connection of its own, opened with the setting.)
TEST_F(OnWayland, AnOwnTitleBarSitsAboveTheKitsPixelsAndItsCloseBoxRequestsQuit)
{
	setenv("ZOLVEX_WAYLAND_OWN_TITLE_BAR", "1", 1);
	std::unique_ptr<DisplayBackend> backend = DisplayBackend::OpenWayland(nullptr);
	unsetenv("ZOLVEX_WAYLAND_OWN_TITLE_BAR");
	ASSERT_NE(backend, nullptr);
	std::mutex lock;
	std::vector<uint32> events;
	DisplayWindowParams params;
	params.frame = BRect(50, 50, 249, 169);
	params.title = "Zolvex Wayland own bar";
	params.resizable = false;
	std::unique_ptr<DisplayWindow> window = backend->CreateWindow(params, [&](BMessage& event) {
		std::lock_guard<std::mutex> guard(lock);
		events.push_back(event.what);
	});
	auto count = [&](uint32 what) {
		std::lock_guard<std::mutex> guard(lock);
		return std::count(events.begin(), events.end(), what);
	};
	Framebuffer& pixels = window->Buffer();
	pixels.Fill(0x2878c8);
	pixels.SetPixel(0, 0, 0xff0000);
	pixels.SetPixel(199, 119, 0x0000ff);
	window->Present(pixel_bounds(200, 120));
	window->Show();
	ASSERT_EQ(window->Sync(), B_OK);

	constexpr int32 kBar = 22;
	Framebuffer kit;
	window->CopyPresented(&kit);
	std::string difference = "never shown";
	EXPECT_TRUE(test::WaitFor([&] {
		Framebuffer shown;
		if (!ShotOf(params.title, 1, &shown) || shown.Height() != kit.Height() + kBar) {
			difference = "not the kit's height and the bar's";
			return false;
		}
		Framebuffer below(kit.Width(), kit.Height());
		for (int32 y = 0; y < kit.Height(); y++) {
			for (int32 x = 0; x < kit.Width(); x++)
				below.SetPixel(x, y, shown.PixelAt(x, y + kBar));
		}
		difference = Difference(below, kit, 1);
		// The bar shows the tab's colour, paler without the keyboard.
		const rgb_color tab = Framebuffer::Unpack(shown.PixelAt(kit.Width() - 2, 2));
		return difference.empty() && tab.red > tab.blue;
	})) << difference;

	// The close box, a little inside its frame; a click there is not the
	// window's.
	const BPoint box = Find(params.title).content.LeftTop() + BPoint(10, 10);
	std::string error;
	ASSERT_TRUE(gDesktop->MovePointer(int32(box.x), int32(box.y), &error)) << error;
	ASSERT_TRUE(test::WaitFor([&] {
		EXPECT_TRUE(gDesktop->Click(WaylandDesktop::Button::kLeft, &error)) << error;
		return test::WaitFor([&] { return count(B_QUIT_REQUESTED) >= 1; },
			std::chrono::milliseconds(300));
	}));
	EXPECT_EQ(count(B_MOUSE_DOWN), 0);
	window.reset();
}

} // namespace


namespace {

// A compositor that goes away: the loss is reported once, and the window
// goes on in memory, drawing and presenting without a crash.
TEST_F(OnWayland, ALostCompositorIsReportedOnceAndWindowsGoOnInMemory)
{
	WaylandDesktop::Options options;
	options.xwayland = false;
	options.waybar = false;
	std::string error;
	std::unique_ptr<WaylandDesktop> doomed = WaylandDesktop::Start(options, &error);
	ASSERT_NE(doomed, nullptr) << error;
	const std::string socket = doomed->RuntimeDirectory() + "/" + doomed->WaylandDisplay();
	std::unique_ptr<DisplayBackend> backend = DisplayBackend::OpenWayland(socket.c_str());
	ASSERT_NE(backend, nullptr);
	std::atomic<int32> losses{0};
	backend->SetLossHandler([&] { losses++; });
	DisplayWindowParams params;
	params.title = "Zolvex Wayland lost";
	std::unique_ptr<DisplayWindow> window = backend->CreateWindow(params, nullptr);
	window->Buffer().Fill(0x336699);
	window->Present(pixel_bounds(100, 100));
	window->Show();
	ASSERT_EQ(window->Sync(), B_OK);

	doomed.reset();
	EXPECT_TRUE(test::WaitFor([&] { return losses.load() == 1; }));
	window->Buffer().Fill(0x996633);
	window->Present(pixel_bounds(100, 100));
	Framebuffer presented;
	window->CopyPresented(&presented);
	EXPECT_EQ(presented.PixelAt(50, 50), 0x996633u);
	EXPECT_NE(window->Sync(), B_OK);
	// A handler set after the loss hears of it at once.
	int32 late = 0;
	backend->SetLossHandler([&] { late++; });
	EXPECT_EQ(late, 1);
	backend->SetLossHandler(nullptr);
	window.reset();
	EXPECT_EQ(losses.load(), 1);
}

} // namespace


namespace {

// A key held past the compositor's repeat delay (sway's: 600 ms, then 25 a
// second) repeats, and stops with its release.
TEST_F(OnWayland, AHeldKeyRepeatsUntilReleased)
{
	TestWindow* window = ShowWindow("Zolvex Wayland repeat");
	PointAt(window, BPoint(20, 20));
	Click();
	ASSERT_TRUE(window->Lock());
	window->fView->MakeFocus(true);
	window->Unlock();
	std::string error;
	ASSERT_TRUE(gDesktop->Wtype({"-P", "b", "-s", "1200", "-p", "b"}, &error)) << error;
	auto typed = [&] {
		size_t count = 0;
		for (const BMessage& key : window->Messages('key ')) {
			const char* bytes = nullptr;
			if (key.FindString("bytes", &bytes) == B_OK && std::string(bytes) == "b")
				count++;
		}
		return count;
	};
	EXPECT_TRUE(test::WaitFor([&] { return typed() >= 3; })) << typed() << " presses of b";
	Settle(window);
	const size_t released = typed();
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	Settle(window);
	EXPECT_EQ(typed(), released) << "the key went on repeating after its release";
}

} // namespace


namespace {

// A window that goes while its menu is open takes the menu with it first:
// the compositor ends a connection whose pop-up outlives its parent.
TEST_F(OnWayland, AWindowThatGoesWithItsMenuOpenClosesTheMenuAndKeepsTheConnection)
{
	TestWindow* window = ShowWindow("Zolvex Wayland parent");
	auto menu = std::make_unique<BPopUpMenu>("menu", false, false);
	menu->AddItem(new BMenuItem("Chosen", new BMessage(kChosen)));
	PointAt(window, BPoint(40, 50));
	Click();
	ASSERT_TRUE(test::WaitFor([&] { return window->Count('down') == 1; }));
	menu->Go(window->Frame().LeftTop() + BPoint(40, 50), true, false, true);
	// Read where the menu was put in it; its lock then orders the menu's
	// own thread after this read.
	const BMessenger shownIn(menu->Window());
	ASSERT_TRUE(shownIn.LockTarget());
	BLooper* menuLooper = nullptr;
	shownIn.Target(&menuLooper);
	BWindow* menuWindow = dynamic_cast<BWindow*>(menuLooper);
	ASSERT_NE(menuWindow, nullptr);
	ASSERT_EQ(menuWindow->_Display()->Sync(), B_OK);
	menuLooper->Unlock();

	ASSERT_TRUE(window->Lock());
	window->Quit();
	fWindows.clear();
	EXPECT_TRUE(test::WaitFor([&] { return !shownIn.IsValid(); })) << "the menu stayed";
	auto* backend = dynamic_cast<WaylandBackend*>(DisplayBackend::Default());
	ASSERT_NE(backend, nullptr);
	TestWindow* after = ShowWindow("Zolvex Wayland after");
	EXPECT_TRUE(backend->IsConnected());
	ASSERT_TRUE(after->Lock());
	EXPECT_EQ(after->_Display()->Sync(), B_OK);
	after->Unlock();
}

} // namespace
