// SPDX-License-Identifier: MIT
// The meter as a StatusNotifierItem, over a private session bus: the test
// is the StatusNotifierWatcher and the tray host, the real host (its test
// build, whose processors a file sets) runs the real meter add-on in
// memory, and everything the test sees it reads over the bus as a tray
// would.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <Deskbar.h>
#include <Entry.h>

#include "DeskbarFixture.h"
#include "Preconditions.h"
#include "SessionBus.h"
#include "TrayOnTheBus.h"
#include "Wait.h"

using namespace test;

namespace {

const int32 kMeterWidth = 20;
const int kViewPixels = kMeterWidth + 1;
const int kViewRows = 16;
const uint32 kFrameColor = 0x202020;
const uint32 kIdleColor = 0x204020;
const uint32 kActiveColor = 0x20c020;
// The meter's pace.
const int kTicksPerSecond = 4;


class DeskbarStatusNotifierTest : public DeskbarFixture {
protected:
	void SetUp() override
	{
		ASSERT_NO_FATAL_FAILURE(DeskbarFixture::SetUp());
		ZOLVEX_REQUIRE(SessionBus::Available(), "dbus-daemon is not installed");
		std::string problem;
		ASSERT_TRUE(fBus.Start(Root(), &problem)) << problem;
		ASSERT_TRUE(fTray.Connect());
	}

	void TearDown() override
	{
		fBus.Stop();
		DeskbarFixture::TearDown();
	}

	std::string LoadsPath() const { return Root() + "/processor-loads"; }

	void WriteLoads(const std::string& loads)
	{
		const std::string temporary = LoadsPath() + ".new";
		std::ofstream(temporary) << loads << "\n";
		rename(temporary.c_str(), LoadsPath().c_str());
	}

	// The meter's add-on as the entry the Deskbar adds.
	static entry_ref MeterAddOnRef()
	{
		const std::string path = kMeterAddOn;
		const size_t slash = path.rfind('/');
		return entry_ref(path.substr(0, slash).c_str(), path.substr(slash + 1).c_str());
	}

	// The test host with the meter added, registered with the watcher.
	std::string StartMeter(const std::string& loads, const std::vector<std::string>& options = {})
	{
		SetMeterWidthOnDisk(kMeterWidth);
		WriteLoads(loads);
		std::vector<std::string> argv{kTestHostProgram};
		argv.insert(argv.end(), options.begin(), options.end());
		const Spawned host = Spawn(argv, {{"ZOLVEX_TEST_PROCESSOR_LOADS", LoadsPath()}});
		EXPECT_GT(host.pid, 0);
		TrackHost(host.pid);
		fHost = host.pid;
		fHostErrors = host.errorPath;
		std::vector<std::string> names;
		EXPECT_TRUE(WaitFor([&] { return ListItems(&names) == B_OK; })) << ReadFile(host.errorPath);
		entry_ref ref = MeterAddOnRef();
		EXPECT_EQ(BDeskbar().AddItem(&ref), B_OK);
		std::string service;
		EXPECT_TRUE(fTray.WaitForRegistration(&service, std::chrono::seconds(10))) << HostSays();
		return service;
	}

	// The exact pixmap, once the meter has drawn loads into it.
	bool ShowsLoads(const std::string& service, bool leftBusy, Pixmap* exact)
	{
		fTray.Pump(std::chrono::milliseconds(5));
		const std::vector<Pixmap> pixmaps = fTray.Pixmaps(service);
		if (pixmaps.empty())
			return false;
		*exact = pixmaps[0];
		if (exact->width != kViewPixels || exact->height != kViewRows)
			return false;
		auto count = [&](int32 left, int32 right, uint32 color) {
			int32 n = 0;
			for (int32 y = 1; y < kViewRows - 1; y++) {
				for (int32 x = left; x <= right; x++)
					n += exact->At(x, y) == (0xff000000 | color) ? 1 : 0;
			}
			return n;
		};
		const int32 busy = leftBusy ? count(1, 9, kActiveColor) : count(11, 19, kActiveColor);
		const int32 idle = leftBusy ? count(11, 19, kIdleColor) : count(1, 9, kIdleColor);
		return busy > 60 && idle > 60;
	}

	SessionBus fBus;
	TrayOnTheBus fTray;
	// What the host says (it logs to its standard error when run by hand).
	std::string HostSays() const { return ReadFile(fHostErrors); }
	bool HostSaysSoon(const char* text) const
	{
		return WaitFor([&] { return HostSays().find(text) != std::string::npos; });
	}

	pid_t fHost = -1;
	std::string fHostErrors;
};


TEST_F(DeskbarStatusNotifierTest, TheMeterIsAnItemWhosePixmapIsItsPixels)
{
	ASSERT_TRUE(fTray.OwnWatcher());
	const std::string service = StartMeter("1 0");
	EXPECT_EQ(service.rfind("org.kde.StatusNotifierItem-" + std::to_string(fHost) + "-", 0), 0u)
		<< service;

	EXPECT_EQ(fTray.StringProperty(service, "Category"), "Hardware");
	EXPECT_EQ(fTray.StringProperty(service, "Title"), "Zolvex Mk7");
	EXPECT_EQ(fTray.StringProperty(service, "Status"), "Active");
	EXPECT_EQ(fTray.BoolProperty(service, "ItemIsMenu"), 0);
	EXPECT_EQ(fTray.MenuPath(service), "/MenuBar");

	Pixmap exact;
	ASSERT_TRUE(WaitFor([&] { return ShowsLoads(service, true, &exact); }));
	EXPECT_EQ(exact.At(0, 0), 0xff000000 | kFrameColor);
	// The copies: every pixel doubled, and a square with transparent rows.
	const std::vector<Pixmap> pixmaps = fTray.Pixmaps(service);
	ASSERT_EQ(pixmaps.size(), 3u);
	const Pixmap& doubled = pixmaps[1];
	ASSERT_EQ(doubled.width, kViewPixels * 2);
	ASSERT_EQ(doubled.height, kViewRows * 2);
	const Pixmap& square = pixmaps[2];
	ASSERT_EQ(square.width, kViewPixels);
	ASSERT_EQ(square.height, kViewPixels);
	const Pixmap& shown = pixmaps[0];
	const int32 top = (kViewPixels - kViewRows) / 2;
	for (int32 y = 0; y < kViewRows * 2; y++) {
		for (int32 x = 0; x < kViewPixels * 2; x++)
			ASSERT_EQ(doubled.At(x, y), shown.At(x / 2, y / 2)) << x << "," << y;
	}
	for (int32 y = 0; y < kViewPixels; y++) {
		for (int32 x = 0; x < kViewPixels; x++) {
			const bool inside = y >= top && y < top + kViewRows;
			ASSERT_EQ(square.At(x, y), inside ? shown.At(x, y - top) : 0u) << x << "," << y;
		}
	}

	WriteLoads("0 1");
	EXPECT_TRUE(WaitFor([&] { return ShowsLoads(service, false, &exact); }));
}


TEST_F(DeskbarStatusNotifierTest, BarsThatStayPutSendNoNewIconAndMovingOnesOneATickAtMost)
{
	ASSERT_TRUE(fTray.OwnWatcher());
	// Idle processors: the bars stay exactly where they are.
	const std::string service = StartMeter("0 0");
	fTray.Pump(std::chrono::milliseconds(1000));
	const int before = fTray.NewIcons();
	fTray.Pump(std::chrono::seconds(10));
	EXPECT_EQ(fTray.NewIcons(), before) << "an idle meter costs the bus nothing";

	// Loads that change faster than the meter ticks: one NewIcon a tick at
	// most.
	const auto start = std::chrono::steady_clock::now();
	const int moving = fTray.NewIcons();
	for (int i = 0; i < 30; i++) {
		WriteLoads(i % 2 == 0 ? "1 0" : "0 1");
		fTray.Pump(std::chrono::milliseconds(100));
	}
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
							   .count();
	const int sent = fTray.NewIcons() - moving;
	EXPECT_GT(sent, 0);
	EXPECT_LE(sent, int(seconds * kTicksPerSecond) + 1) << sent << " in " << seconds << " s";
}


TEST_F(DeskbarStatusNotifierTest, TheMenuIsTheViewsOwnAndQuitRemovesTheMeterWhichSaves)
{
	ASSERT_TRUE(fTray.OwnWatcher());
	const std::string service = StartMeter("0 0");
	const std::string path = fTray.MenuPath(service);
	std::vector<MenuEntry> menu;
	ASSERT_TRUE(WaitFor([&] {
		menu = fTray.Menu(service, path);
		return menu.size() == 4;
	}));
	EXPECT_EQ(menu[0].label, "Preferences");
	EXPECT_EQ(menu[1].type, "separator");
	EXPECT_EQ(menu[2].label, "About...");
	EXPECT_EQ(menu[3].label, "Quit");

	// Changed on disk while the meter runs; the meter saves its own.
	SetMeterWidthOnDisk(30);
	ASSERT_TRUE(fTray.Click(service, path, menu[3].id));
	EXPECT_TRUE(WaitFor([&] { return !BDeskbar().HasItem(kMeterName); })) << HostSays();
	EXPECT_TRUE(WaitFor([&] { return MeterWidthOnDisk() == kMeterWidth; }))
		<< MeterWidthOnDisk().value_or(-1);
	EXPECT_TRUE(WaitFor([&] { return !fTray.NameHasOwner(service); }))
		<< "the item leaves the bus with the meter";
}


TEST_F(DeskbarStatusNotifierTest, AWatcherThatComesBackGetsTheItemAgainWithinASecond)
{
	ASSERT_TRUE(fTray.OwnWatcher());
	const std::string service = StartMeter("0 0");
	fTray.ReleaseWatcher();
	fTray.Pump(std::chrono::milliseconds(200));
	ASSERT_TRUE(fTray.OwnWatcher());
	std::string again;
	ASSERT_TRUE(fTray.WaitForRegistration(&again, std::chrono::seconds(1)));
	EXPECT_EQ(again, service) << "the same item, not a new one";
	EXPECT_TRUE(BDeskbar().HasItem(kMeterName));
}


// Without a watcher the meter stands in the host's own window; one that
// comes takes it; a bus that goes gives it back to the window, and the host
// says so and goes on.
TEST_F(DeskbarStatusNotifierTest, TheTrayFollowsTheWatcherAndTheBus)
{
	const std::string loads = "0 0";
	SetMeterWidthOnDisk(kMeterWidth);
	WriteLoads(loads);
	const Spawned host = Spawn({kTestHostProgram}, {{"ZOLVEX_TEST_PROCESSOR_LOADS", LoadsPath()}});
	TrackHost(host.pid);
	fHostErrors = host.errorPath;
	std::vector<std::string> names;
	ASSERT_TRUE(WaitFor([&] { return ListItems(&names) == B_OK; }));
	entry_ref ref = MeterAddOnRef();
	ASSERT_EQ(BDeskbar().AddItem(&ref), B_OK);
	EXPECT_TRUE(HostSaysSoon("shows in the host's own window")) << HostSays();

	ASSERT_TRUE(fTray.OwnWatcher());
	std::string service;
	EXPECT_TRUE(fTray.WaitForRegistration(&service, std::chrono::seconds(5))) << HostSays();

	fBus.Stop();
	EXPECT_TRUE(HostSaysSoon("the session bus went away")) << HostSays();
	// The host says where the meter went once it has moved it, a moment
	// after it says why.
	EXPECT_TRUE(WaitFor([&] {
		const std::string log = HostSays();
		const size_t gone = log.find("the session bus went away");
		const size_t shown = log.rfind("shows in the host's own window");
		return gone != std::string::npos && shown != std::string::npos && shown >= gone;
	})) << HostSays();
	EXPECT_TRUE(BDeskbar().HasItem(kMeterName));
}


// A Wayland session with no X server at all: the host says so in one line
// and the meter still shows in the tray.
TEST_F(DeskbarStatusNotifierTest, OnAWaylandSessionWithoutXTheMeterStillShowsInTheTray)
{
	SetEnvironment("ZOLVEX_DISPLAY", nullptr);
	SetEnvironment("WAYLAND_DISPLAY", "wayland-test");
	ASSERT_TRUE(fTray.OwnWatcher());
	const std::string service = StartMeter("1 0");
	EXPECT_TRUE(HostSaysSoon("no X server on this Wayland session")) << HostSays();
	Pixmap exact;
	EXPECT_TRUE(WaitFor([&] { return ShowsLoads(service, true, &exact); }));
}


// A forced tray is remembered with the items: the next host, started
// without the option, keeps it.
TEST_F(DeskbarStatusNotifierTest, AForcedTrayIsRemembered)
{
	ASSERT_TRUE(fTray.OwnWatcher());
	SetMeterWidthOnDisk(kMeterWidth);
	const Spawned first = StartHost({"--tray", "window"});
	fHostErrors = first.errorPath;
	std::vector<std::string> names;
	ASSERT_TRUE(WaitFor([&] { return ListItems(&names) == B_OK; }));
	entry_ref ref = MeterAddOnRef();
	ASSERT_EQ(BDeskbar().AddItem(&ref), B_OK);
	EXPECT_TRUE(HostSaysSoon("shows in the host's own window")) << HostSays();
	fTray.Pump(std::chrono::milliseconds(300));
	EXPECT_TRUE(fTray.Registered().empty()) << "forced to the host's window, it stays off the bus";
	ASSERT_EQ(RunClient({"--quit"}), 0);
	ASSERT_EQ(WaitForExit(first.pid), 0);

	StartHost();
	ASSERT_TRUE(WaitFor([&] { return ListItems(&names) == B_OK && names.size() == 1; }));
	fTray.Pump(std::chrono::milliseconds(500));
	EXPECT_TRUE(fTray.Registered().empty());

	const int status = RunClient({"--tray", "nowhere"});
	EXPECT_EQ(status, 2) << "a tray of no such name is refused";
}

} // namespace
