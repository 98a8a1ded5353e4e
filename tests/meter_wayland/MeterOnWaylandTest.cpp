// SPDX-License-Identifier: MIT
// The meter in waybar's tray on headless sway: the host's test build (its
// processors those a file says) runs as the desktop's user from a reachable
// copy, its meter shows as a StatusNotifierItem, and the test looks at it
// as a user would (grim screenshots, the virtual pointer) and as the tray
// does (over the desktop's bus).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <Alert.h>
#include <AppDefs.h>
#include <Button.h>
#include <Framebuffer.h>
#include <Messenger.h>
#include <ScratchDirectory.h>
#include <TextControl.h>
#include <TextView.h>
#include <TypeConstants.h>

#include "ConfigWindow.h"

#include "DisplayBackend.h"

#include "Preconditions.h"
#include "ReachableCopy.h"
#include "TrayOnTheBus.h"
#include "Wait.h"
#include "WaylandDesktop.h"

using namespace test;

namespace {

const char* const kMeterName = "Zolvex Mk7";
const char* const kPreferencesTitle = "Zolvex Mark 7 Preferences";
const uint32 kActiveColor = 0x20c020;
// A cell of the preferences window's colour palette (its control at 10, 20;
// cells of six pixels), in the window's content.
const BPoint kPaletteCell(10 + 6 * 5 + 3, 20 + 6 * 3 + 3);


// Where the centre of button `index` of the installer's "already docked"
// alert lies inside the alert: the kit builds the same alert in memory.
BPoint
AlertButtonCentre(int32 index)
{
	DisplayBackend::ForceHeadless();
	BAlert* alert = new BAlert("Error", "Replicant already docked.\nShall I do...", "Remove",
		"Nothing", NULL, B_WIDTH_AS_USUAL, B_OFFSET_SPACING, B_INFO_ALERT);
	const BRect frame = alert->Frame();
	BButton* button = alert->ButtonAt(index);
	const BRect bounds = button->Bounds();
	const BPoint centre = button->ConvertToScreen(BPoint(std::floor(bounds.Width() / 2),
							  std::floor(bounds.Height() / 2)))
		- frame.LeftTop();
	BMessenger messenger(alert);
	alert->Go(nullptr);
	messenger.SendMessage(B_QUIT_REQUESTED);
	WaitFor([&] { return !messenger.IsValid(); });
	return centre;
}


// Where the centre of the text of the preferences window's width field
// lies inside the window: the meter's own window class, built in memory.
BPoint
WidthFieldCentre()
{
	DisplayBackend::ForceHeadless();
	BMessenger nowhere;
	passing_things things{};
	things.icon_width = 8;
	things.messenger = &nowhere;
	ConfigWindow* window = new ConfigWindow(BRect(100, 100, 390, 230), kPreferencesTitle, things);
	BMessenger messenger(window);
	window->Show();
	BPoint centre(-1, -1);
	if (window->Lock()) {
		if (BTextControl* width = dynamic_cast<BTextControl*>(window->FindView("Width"))) {
			BTextView* text = width->TextView();
			const BRect bounds = text->Bounds();
			centre = text->ConvertToScreen(BPoint(std::floor((bounds.left + bounds.right) / 2),
						 std::floor((bounds.top + bounds.bottom) / 2)))
				- window->Frame().LeftTop();
		}
		window->Quit();
	}
	WaitFor([&] { return !messenger.IsValid(); });
	return centre;
}


// The addresses that the peers of process `pid`'s Unix sockets are bound to
// ("*" where a peer is bound to none), from the kernel's socket diagnostics
// (ss): a process's connections to its display servers.
std::vector<std::string>
UnixPeerAddresses(pid_t pid)
{
	std::set<std::string> own;
	std::error_code error;
	for (const auto& entry :
		std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
		const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
		if (target.rfind("socket:[", 0) == 0)
			own.insert(target.substr(8, target.size() - 9));
	}
	// Each socket's inode, its address and its peer's inode.
	std::map<std::string, std::pair<std::string, std::string>> sockets;
	if (FILE* ss = popen("ss -xaH 2>/dev/null", "r")) {
		char line[4096];
		while (fgets(line, sizeof(line), ss) != nullptr) {
			std::istringstream fields(line);
			std::string netid, state, received, sent, address, inode, peer, peerInode;
			if (fields >> netid >> state >> received >> sent >> address >> inode >> peer
				>> peerInode)
				sockets[inode] = {address, peerInode};
		}
		pclose(ss);
	}
	std::vector<std::string> peers;
	for (const std::string& inode : own) {
		const auto socket = sockets.find(inode);
		if (socket == sockets.end())
			continue;
		const auto peer = sockets.find(socket->second.second);
		if (peer != sockets.end())
			peers.push_back(peer->second.first);
	}
	return peers;
}


// The layout position of the content of the window titled `title`, as sway
// has placed it; `shell` is how it reaches sway: "xwayland" for an X client,
// "xdg_shell" for a native one.
bool
SwayWindowAt(WaylandDesktop& desktop, const std::string& title, const char* shell, int32* left,
	int32* top)
{
	WaylandDesktop::SwayWindow shown;
	if (!desktop.FindWindow(title, &shown) || shown.shell != shell)
		return false;
	*left = shown.left;
	*top = shown.top;
	return true;
}


class MeterOnWaylandTest : public testing::Test {
protected:
	void SetUp() override
	{
		WaylandDesktop::Options options;
		options.trayIconSize = 16;
		options.xwayland = WithXwayland();
		const std::string missing = WaylandDesktop::MissingPrograms(options);
		ZOLVEX_REQUIRE(missing.empty(), missing);
		std::string error;
		fCopy = ReachableCopy::Make(&error);
		ASSERT_NE(fCopy, nullptr) << error;
		fHostProgram = fCopy->AddProgram(TEST_HOST_PROGRAM, &error);
		ASSERT_FALSE(fHostProgram.empty()) << error;
		fMeter = fCopy->AddProgram(METER_ADDON, &error);
		ASSERT_FALSE(fMeter.empty()) << error;
		fDesktop = WaylandDesktop::Start(options, &error);
		ASSERT_NE(fDesktop, nullptr) << error;
		ASSERT_TRUE(fBus.Connect(fDesktop->BusAddress()));

		fLoads = fDesktop->Folder() + "/loads";
		WriteLoads("1 0");
		fHostLog = fDesktop->Folder() + "/host.log";
		fHost = fDesktop->Spawn({fHostProgram}, {"ZOLVEX_TEST_PROCESSOR_LOADS=" + fLoads},
			fHostLog);
		ASSERT_GT(fHost, 0);
		ASSERT_TRUE(WaitFor([&] { return HostLog().find("serving display") != std::string::npos; }))
			<< HostLog() << ReadLog();
		std::string said;
		ASSERT_EQ(fDesktop->Run({fHostProgram, "--add", fMeter}, &said), 0)
			<< said << HostLog() << ReadLog();
		ASSERT_TRUE(WaitFor([&] { return !Item().empty(); })) << HostLog();
	}

	void TearDown() override
	{
		if (fDesktop != nullptr && fHost > 0)
			fDesktop->Stop(fHost);
	}

	virtual bool WithXwayland() const { return true; }

	std::string ReadLog() const
	{
		std::ifstream in(fDesktop->LogPath());
		return std::string(std::istreambuf_iterator<char>(in), {});
	}

	std::string HostLog() const
	{
		std::ifstream in(fHostLog);
		return std::string(std::istreambuf_iterator<char>(in), {});
	}

	void WriteLoads(const std::string& loads)
	{
		const std::string temporary = fLoads + ".new";
		std::ofstream(temporary) << loads << "\n";
		rename(temporary.c_str(), fLoads.c_str());
	}

	// The meter's bus name, as waybar's watcher holds it.
	std::string Item()
	{
		for (const std::string& entry : fBus.WatchedItems()) {
			if (entry.find("org.kde.StatusNotifierItem-" + std::to_string(fHost)) == 0)
				return entry.substr(0, entry.find('/'));
		}
		return "";
	}

	// Chooses "Preferences" in the meter's menu over the bus and waits
	// until sway shows the window, through this shell ("xwayland",
	// "xdg_shell"); where its content stands in *left and *top.
	void OpenPreferences(const char* shell, int32* left, int32* top)
	{
		const std::string item = Item();
		const std::string path = fBus.MenuPath(item);
		const std::vector<MenuEntry> menu = fBus.Menu(item, path);
		ASSERT_EQ(menu.size(), 4u);
		ASSERT_TRUE(fBus.Click(item, path, menu[0].id));
		ASSERT_TRUE(WaitFor([&] {
			return SwayWindowAt(*fDesktop, kPreferencesTitle, shell, left, top);
		})) << "the preferences window, through "
			<< shell << HostLog();
	}

	// Where the exact pixmap stands in the screenshot's bar, pixel for pixel.
	bool FindInBar(const Framebuffer& shot, const Pixmap& pixmap, int32* left, int32* top)
	{
		const int32 rows = fDesktop->GetOptions().barHeight;
		for (int32 y = 0; y + pixmap.height <= rows; y++) {
			for (int32 x = 0; x + pixmap.width <= shot.Width(); x++) {
				bool same = true;
				for (int32 py = 0; same && py < pixmap.height; py++) {
					for (int32 px = 0; same && px < pixmap.width; px++)
						same = shot.PixelAt(x + px, y + py) == (pixmap.At(px, py) & 0xffffff);
				}
				if (same) {
					*left = x;
					*top = y;
					return true;
				}
			}
		}
		return false;
	}

	// The meter's pixels as the bus gives them, shown exactly in the bar.
	bool ShownExactly(Pixmap* pixmap, int32* left, int32* top, Framebuffer* shot)
	{
		const std::string item = Item();
		if (item.empty())
			return false;
		const std::vector<Pixmap> pixmaps = fBus.Pixmaps(item);
		if (pixmaps.empty() || !fDesktop->Screenshot(shot))
			return false;
		*pixmap = pixmaps[0];
		return FindInBar(*shot, *pixmap, left, top);
	}

	std::unique_ptr<ReachableCopy> fCopy;
	std::unique_ptr<WaylandDesktop> fDesktop;
	TrayOnTheBus fBus;
	std::string fHostProgram;
	std::string fMeter;
	std::string fLoads;
	std::string fHostLog;
	pid_t fHost = -1;
};


// In waybar's tray at icon size 16 and scale 1 the meter shows its own
// pixels exactly, its bars follow the processors, and a waybar that dies
// and comes back has it again within two seconds, the same view throughout.
TEST_F(MeterOnWaylandTest, WaybarShowsTheMetersExactPixelsAndHasThemBackAfterARestart)
{
	Pixmap pixmap;
	Framebuffer shot;
	int32 left = 0;
	int32 top = 0;
	// The busy processor's bar (the left one) is up, exactly as drawn.
	auto busyRows = [](const Pixmap& shown) {
		int32 active = 0;
		for (int32 y = 0; y < shown.height; y++)
			active += (shown.At(2, y) & 0xffffff) == kActiveColor ? 1 : 0;
		return active;
	};
	ASSERT_TRUE(WaitFor([&] {
		return ShownExactly(&pixmap, &left, &top, &shot) && busyRows(pixmap) > pixmap.height / 2;
	})) << HostLog();
	// For the README: the bar's right end, each pixel four times over.
	const int32 barRows = fDesktop->GetOptions().barHeight;
	const int32 width = std::min<int32>(120, shot.Width());
	const int32 zoom = 4;
	Framebuffer bar(width * zoom, barRows * zoom);
	for (int32 y = 0; y < barRows * zoom; y++) {
		for (int32 x = 0; x < width * zoom; x++)
			bar.SetPixel(x, y, shot.PixelAt(shot.Width() - width + x / zoom, y / zoom));
	}
	bar.WritePNG(SCREENSHOT_DIRECTORY "/meter-in-waybar.png");

	WriteLoads("0 0");
	Pixmap idle;
	EXPECT_TRUE(WaitFor([&] {
		return ShownExactly(&idle, &left, &top, &shot) && idle.argb != pixmap.argb;
	})) << "the bars follow the processors";

	fDesktop->StopWaybar(SIGKILL);
	std::string error;
	ASSERT_TRUE(fDesktop->StartWaybar(&error)) << error;
	EXPECT_TRUE(
		WaitFor([&] { return ShownExactly(&idle, &left, &top, &shot); }, std::chrono::seconds(2)))
		<< "back in the tray within two seconds";
	const std::string log = HostLog();
	size_t added = 0;
	for (size_t at = log.find("added \""); at != std::string::npos;
		 at = log.find("added \"", at + 1))
		added++;
	EXPECT_EQ(added, 1u) << "no new view: " << log;
}


// A right click on the icon opens waybar's menu of the meter's items;
// "Preferences" opens the preferences window through Xwayland, and "Quit"
// takes the meter out of the tray, saving its settings.
TEST_F(MeterOnWaylandTest, TheMenuOpensOnARightClickAndItsItemsWork)
{
	Pixmap pixmap;
	Framebuffer before;
	int32 left = 0;
	int32 top = 0;
	ASSERT_TRUE(WaitFor([&] { return ShownExactly(&pixmap, &left, &top, &before); }));
	const std::string item = Item();
	const std::string path = fBus.MenuPath(item);
	std::vector<MenuEntry> menu = fBus.Menu(item, path);
	ASSERT_EQ(menu.size(), 4u);
	EXPECT_EQ(menu[0].label, "Preferences");
	EXPECT_EQ(menu[1].type, "separator");
	EXPECT_EQ(menu[2].label, "About...");
	EXPECT_EQ(menu[3].label, "Quit");

	std::string error;
	ASSERT_TRUE(fDesktop->MovePointer(left + pixmap.width / 2, top + pixmap.height / 2, &error))
		<< error;
	ASSERT_TRUE(fDesktop->Click(WaylandDesktop::Button::kRight, &error)) << error;
	const int32 barRows = fDesktop->GetOptions().barHeight;
	Framebuffer shot;
	auto menuShows = [&] {
		if (!fDesktop->Screenshot(&shot))
			return false;
		int32 changed = 0;
		for (int32 y = barRows; y < shot.Height(); y++) {
			for (int32 x = 0; x < shot.Width(); x++)
				changed += shot.PixelAt(x, y) != WaylandDesktop::kBackgroundColor ? 1 : 0;
		}
		return changed > 500;
	};
	EXPECT_TRUE(WaitFor(menuShows)) << "waybar's menu below the bar";
	shot.WritePNG(SCREENSHOT_DIRECTORY "/meter-menu-in-waybar.png");
	fDesktop->PressKey("Escape");

	// Chosen in the host's menu as waybar sends it.
	ASSERT_TRUE(fBus.Click(item, path, menu[0].id));
	auto hasWindow = [&](const char* title) {
		std::string tree;
		return fDesktop->SwayMsg({"-t", "get_tree"}, &tree) == 0
			&& tree.find(std::string("\"name\": \"") + title + "\"") != std::string::npos
			&& tree.find("\"shell\": \"xwayland\"") != std::string::npos;
	};
	EXPECT_TRUE(WaitFor([&] { return hasWindow(kPreferencesTitle); }))
		<< "the preferences window, through Xwayland";

	// An attribute overwritten on disk while the meter runs: "Quit" saves
	// what the meter holds in memory over it.
	const std::string settings = fDesktop->Home() + "/.config/Zolvex_Mk_7_Settings";
	const std::optional<Bytes> held = raw_attribute(settings, "frame");
	ASSERT_TRUE(held.has_value()) << settings;
	ASSERT_TRUE(set_raw_attribute(settings, "frame", attribute_bytes(B_INT32_TYPE, {1, 2, 3, 4})));

	ASSERT_TRUE(fBus.Click(item, path, menu[3].id));
	EXPECT_TRUE(WaitFor([&] { return Item().empty(); })) << HostLog();
	std::string listed;
	EXPECT_EQ(fDesktop->Run({fHostProgram, "--list"}, &listed), 0);
	EXPECT_EQ(listed.find(kMeterName), std::string::npos) << listed;
	EXPECT_TRUE(WaitFor([&] { return raw_attribute(settings, "frame") == held; }))
		<< "the meter's settings saved as it went";
}


// A colour chosen in the preferences window (opened from the tray's menu,
// through Xwayland) shows in the tray's icon at the next tick: the busy
// bar's pixels take the new colour, and the bar shows them exactly.
TEST_F(MeterOnWaylandTest, AColourChosenInThePreferencesShowsInTheTraysIcon)
{
	Pixmap pixmap;
	Framebuffer shot;
	int32 left = 0;
	int32 top = 0;
	auto busyColour = [](const Pixmap& shown) {
		return shown.At(2, shown.height * 3 / 4) & 0xffffff;
	};
	ASSERT_TRUE(WaitFor([&] {
		return ShownExactly(&pixmap, &left, &top, &shot) && busyColour(pixmap) == kActiveColor;
	})) << HostLog();
	int32 windowLeft = 0;
	int32 windowTop = 0;
	OpenPreferences("xwayland", &windowLeft, &windowTop);
	if (HasFatalFailure())
		return;

	// A cell of the colour control's palette, the active colour chosen.
	std::string error;
	EXPECT_TRUE(WaitFor([&] {
		EXPECT_TRUE(fDesktop->MovePointer(windowLeft + int32(kPaletteCell.x),
			windowTop + int32(kPaletteCell.y), &error))
			<< error;
		EXPECT_TRUE(fDesktop->Click(WaylandDesktop::Button::kLeft, &error)) << error;
		return WaitFor(
			[&] {
				return ShownExactly(&pixmap, &left, &top, &shot)
					&& busyColour(pixmap) != kActiveColor;
			},
			std::chrono::milliseconds(1500));
	})) << HostLog();
	// The whole busy bar in the one new colour, the rest as it was.
	const uint32 chosen = busyColour(pixmap);
	int32 busy = 0;
	for (int32 y = 0; y < pixmap.height; y++)
		busy += (pixmap.At(2, y) & 0xffffff) == chosen ? 1 : 0;
	EXPECT_GT(busy, pixmap.height / 2);
	EXPECT_NE(chosen, kActiveColor);
}


// A Wayland session without Xwayland: the host's windows are the
// compositor's own. "Preferences", chosen in the tray's menu, opens the
// preferences window as a native Wayland window.
class MeterOnWaylandWithoutXTest : public MeterOnWaylandTest {
protected:
	bool WithXwayland() const override { return false; }
};


TEST_F(MeterOnWaylandWithoutXTest, PreferencesOpensAsANativeWindow)
{
	int32 left = 0;
	int32 top = 0;
	OpenPreferences("xdg_shell", &left, &top);
	EXPECT_EQ(HostLog().find("stay unseen"), std::string::npos) << HostLog();
}


// A width typed into the native preferences window's field and entered with
// Return resizes the tray's icon: the item's pixmap takes it, drawn across
// all of it; waybar's bar shows exactly those pixels and no more; and the
// meter keeps it, in coordinate units, in its settings. Meanwhile the host
// stays off X: no DISPLAY, and none of its sockets reaches an X server.
TEST_F(MeterOnWaylandWithoutXTest, AWidthTypedInThePreferencesResizesTheTraysIcon)
{
	const int32 kTypedWidth = 12;
	Pixmap pixmap;
	Framebuffer shot;
	int32 left = 0;
	int32 top = 0;
	ASSERT_TRUE(WaitFor([&] { return ShownExactly(&pixmap, &left, &top, &shot); })) << HostLog();
	ASSERT_NE(pixmap.width, kTypedWidth);
	const int32 height = pixmap.height;

	int32 windowLeft = 0;
	int32 windowTop = 0;
	OpenPreferences("xdg_shell", &windowLeft, &windowTop);
	if (HasFatalFailure())
		return;

	const BPoint field = WidthFieldCentre();
	ASSERT_GE(field.x, 0) << "the window has its width field";
	auto widthShown = [&] {
		return ShownExactly(&pixmap, &left, &top, &shot) && pixmap.width == kTypedWidth;
	};
	// Sway shows the window a little after it maps, and a click before that
	// reaches nothing: click into the field and type until the icon changes.
	// End and two BackSpaces empty the two-digit field.
	std::string error;
	EXPECT_TRUE(WaitFor([&] {
		SwayWindowAt(*fDesktop, kPreferencesTitle, "xdg_shell", &windowLeft, &windowTop);
		EXPECT_TRUE(
			fDesktop->MovePointer(windowLeft + int32(field.x), windowTop + int32(field.y), &error))
			<< error;
		EXPECT_TRUE(fDesktop->Click(WaylandDesktop::Button::kLeft, &error)) << error;
		EXPECT_TRUE(fDesktop->Wtype({"-k", "End", "-k", "BackSpace", "-k", "BackSpace",
										std::to_string(kTypedWidth), "-k", "Return"},
			&error))
			<< error;
		return WaitFor(widthShown, std::chrono::milliseconds(1500));
	})) << "the icon "
		<< kTypedWidth << " pixels wide, shown exactly; it is " << pixmap.width << "\n"
		<< HostLog();
	ASSERT_EQ(pixmap.width, kTypedWidth);
	EXPECT_EQ(pixmap.height, height) << "only the width changes";
	// Drawn across the new width: the frame's right edge in the last column,
	// the idle processor's bar just inside it.
	const uint32 frame = pixmap.At(0, 0) & 0xffffff;
	for (int32 y = 0; y < pixmap.height; y++)
		EXPECT_EQ(pixmap.At(kTypedWidth - 1, y) & 0xffffff, frame) << "row " << y;
	EXPECT_NE(pixmap.At(kTypedWidth - 2, 1) & 0xffffff, frame);
	// The bar shows these pixels and no more: its own colour on either side,
	// or the output's edge (where waybar puts the tray's last icon).
	ASSERT_GE(left, 1);
	for (int32 y = top; y < top + pixmap.height; y++) {
		EXPECT_EQ(shot.PixelAt(left - 1, y), WaylandDesktop::kBarColor) << "row " << y;
		if (left + kTypedWidth < shot.Width()) {
			EXPECT_EQ(shot.PixelAt(left + kTypedWidth, y), WaylandDesktop::kBarColor)
				<< "row " << y;
		}
	}
	shot.WritePNG(SCREENSHOT_DIRECTORY "/meter-wider-in-waybar.png");

	// The kits reach an X server only through DISPLAY. The host's sockets
	// that reach sway show that its connections are seen at all.
	std::ifstream environment("/proc/" + std::to_string(fHost) + "/environ");
	const std::string variables(std::istreambuf_iterator<char>(environment), {});
	ASSERT_FALSE(variables.empty());
	EXPECT_EQ((std::string(1, '\0') + variables).find(std::string("\0DISPLAY=", 9)),
		std::string::npos);
	const std::string wayland = fDesktop->WaylandDisplay()[0] == '/'
		? fDesktop->WaylandDisplay()
		: fDesktop->RuntimeDirectory() + "/" + fDesktop->WaylandDisplay();
	const std::vector<std::string> peers = UnixPeerAddresses(fHost);
	EXPECT_NE(std::find(peers.begin(), peers.end(), wayland), peers.end())
		<< "the host's connection to sway at " << wayland << ", as ss (iproute2) lists it";
	for (const std::string& peer : peers)
		EXPECT_EQ(peer.find(".X11-unix"), std::string::npos) << peer;

	// "Quit" saves the width as the meter holds it: the pixel width less one.
	const std::string settings = fDesktop->Home() + "/.config/Zolvex_Mk_7_Settings";
	const std::string item = Item();
	const std::string path = fBus.MenuPath(item);
	const std::vector<MenuEntry> menu = fBus.Menu(item, path);
	ASSERT_EQ(menu.size(), 4u);
	ASSERT_TRUE(fBus.Click(item, path, menu[3].id));
	EXPECT_TRUE(WaitFor([&] { return Item().empty(); })) << HostLog();
	const int32 units = kTypedWidth - 1;
	Bytes stored(sizeof(units));
	memcpy(stored.data(), &units, sizeof(units));
	EXPECT_TRUE(WaitFor([&] {
		return raw_attribute(settings, "icon_width") == attribute_bytes(B_INT32_TYPE, stored);
	})) << settings;
}


// The installed ZolvexMk7, run by the desktop's user from an install into
// a folder that user reaches: the first run docks the meter into waybar's
// tray at its own width; the second offers to remove it (its alert a native
// Wayland window: the installer's kits choose the compositor), and a click on "Remove" takes it out
// of the tray.
TEST(InstalledMeterOnWaylandTest, ItDocksTheMeterAndRunAgainRemovesIt)
{
	WaylandDesktop::Options options;
	const std::string missing = WaylandDesktop::MissingPrograms(options);
	ZOLVEX_REQUIRE(missing.empty(), missing);
	std::string error;
	std::unique_ptr<ReachableCopy> copy = ReachableCopy::Make(&error);
	ASSERT_NE(copy, nullptr) << error;
	const std::string prefix = copy->Path() + "/prefix";
	ASSERT_EQ(system(
				  ("cmake --install '" ZOLVEX_BINARY_DIR "' --prefix '" + prefix + "' >/dev/null")
					  .c_str()),
		0);
	ASSERT_EQ(system(("chmod -R a+rX '" + prefix + "'").c_str()), 0);
	const std::string installer = prefix + "/bin/ZolvexMk7";
	const std::string host = prefix + "/lib/zolvex-mk7/deskbar";
	std::unique_ptr<WaylandDesktop> desktop = WaylandDesktop::Start(options, &error);
	ASSERT_NE(desktop, nullptr) << error;
	TrayOnTheBus bus;
	ASSERT_TRUE(bus.Connect(desktop->BusAddress()));
	struct EndHost {
		WaylandDesktop* desktop;
		std::string host;
		~EndHost() { desktop->Run({host, "--quit"}); }
	} endHost{desktop.get(), host};

	auto item = [&] {
		for (const std::string& entry : bus.WatchedItems()) {
			if (entry.find("org.kde.StatusNotifierItem-") == 0)
				return entry.substr(0, entry.find('/'));
		}
		return std::string();
	};
	std::string said;
	ASSERT_EQ(desktop->Run({installer}, &said), 0) << said << desktop->LogPath();
	ASSERT_TRUE(WaitFor([&] { return !item().empty(); })) << said;

	// The meter's bars at its own width, exactly as drawn, in the bar.
	Framebuffer shot;
	Pixmap pixmap;
	auto shown = [&] {
		const std::vector<Pixmap> pixmaps = bus.Pixmaps(item());
		if (pixmaps.empty() || !desktop->Screenshot(&shot))
			return false;
		pixmap = pixmaps[0];
		for (int32 y = 0; y + pixmap.height <= options.barHeight; y++) {
			for (int32 x = 0; x + pixmap.width <= shot.Width(); x++) {
				bool same = true;
				for (int32 py = 0; same && py < pixmap.height; py++) {
					for (int32 px = 0; same && px < pixmap.width; px++)
						same = shot.PixelAt(x + px, y + py) == (pixmap.At(px, py) & 0xffffff);
				}
				if (same)
					return true;
			}
		}
		return false;
	};
	ASSERT_TRUE(WaitFor(shown));
	std::string listed;
	EXPECT_EQ(desktop->Run({host, "--list"}, &listed), 0);
	EXPECT_EQ(listed, std::string(kMeterName) + "\n");

	// Run again, it asks; "Remove" (the alert's first button) answers.
	const pid_t again = desktop->Spawn({installer});
	ASSERT_GT(again, 0);
	int32 left = -1;
	int32 top = -1;
	ASSERT_TRUE(WaitFor([&] { return SwayWindowAt(*desktop, "Error", "xdg_shell", &left, &top); }))
		<< "the installer's alert, a native Wayland window";
	const BPoint remove = AlertButtonCentre(0);
	// Sway shows the alert a little after it maps: click until it goes.
	EXPECT_TRUE(WaitFor([&] {
		if (desktop->HasEnded(again))
			return true;
		// Asked each time: sway places a new window again once it has drawn.
		SwayWindowAt(*desktop, "Error", "xdg_shell", &left, &top);
		EXPECT_TRUE(desktop->MovePointer(left + int32(remove.x), top + int32(remove.y), &error))
			<< error;
		EXPECT_TRUE(desktop->Click(WaylandDesktop::Button::kLeft, &error)) << error;
		return WaitFor([&] { return desktop->HasEnded(again); }, std::chrono::milliseconds(500));
	})) << "the alert answered";
	EXPECT_TRUE(WaitFor([&] { return item().empty(); })) << "the icon leaves the tray";
	EXPECT_TRUE(WaitFor([&] { return !shown(); }));
	EXPECT_EQ(desktop->Run({host, "--list"}, &listed), 0);
	EXPECT_EQ(listed, "");
	desktop->Stop(again);
}

} // namespace
