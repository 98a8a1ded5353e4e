// SPDX-License-Identifier: MIT
// The meter in waybar's tray on headless sway: the host's test build (its
// processors those a file says) runs as the desktop's user from a reachable
// copy, its meter shows as a StatusNotifierItem, and the test looks at it
// as a user would (grim screenshots, the virtual pointer) and as the tray
// does (over the desktop's bus).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <Framebuffer.h>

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


class MeterOnWaylandTest : public testing::Test {
protected:
	void SetUp() override
	{
		WaylandDesktop::Options options;
		options.trayIconSize = 16;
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
// takes the meter out of the tray.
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

	ASSERT_TRUE(fBus.Click(item, path, menu[3].id));
	EXPECT_TRUE(WaitFor([&] { return Item().empty(); })) << HostLog();
	std::string listed;
	EXPECT_EQ(fDesktop->Run({fHostProgram, "--list"}, &listed), 0);
	EXPECT_EQ(listed.find(kMeterName), std::string::npos) << listed;
}

} // namespace
