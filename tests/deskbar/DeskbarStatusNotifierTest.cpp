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
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <Deskbar.h>
#include <Entry.h>

#include "DeskbarFixture.h"
#include "Preconditions.h"
#include "SessionBus.h"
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

const char* const kWatcherName = "org.kde.StatusNotifierWatcher";
const char* const kItemInterface = "org.kde.StatusNotifierItem";
const char* const kMenuInterface = "com.canonical.dbusmenu";


struct Pixmap {
	int32 width = 0;
	int32 height = 0;
	std::vector<uint8> argb;

	uint32 At(int32 x, int32 y) const
	{
		const uint8* p = &argb[(size_t(y) * width + x) * 4];
		return (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | p[3];
	}
};


struct MenuEntry {
	int32 id;
	std::string label;
	std::string type;
};


// The tray's side of the bus: a StatusNotifierWatcher that records who
// registers, and a reader of items as hosts read them. Served only when the
// test pumps it.
class TrayOnTheBus {
public:
	~TrayOnTheBus()
	{
		// A slot holds its bus.
		sd_bus_slot_unref(fSlot);
		if (fBus != nullptr)
			sd_bus_flush_close_unref(fBus);
	}

	bool Connect()
	{
		if (sd_bus_open_user(&fBus) < 0)
			return false;
		sd_bus_add_match(fBus, nullptr,
			"type='signal',interface='org.kde.StatusNotifierItem',member='NewIcon'", _NewIcon,
			this);
		return true;
	}

	bool OwnWatcher()
	{
		static const sd_bus_vtable kTable[] = {
			SD_BUS_VTABLE_START(0),
			SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", _Register, 0),
			SD_BUS_VTABLE_END,
		};
		if (fSlot == nullptr
			&& sd_bus_add_object_vtable(fBus, &fSlot, "/StatusNotifierWatcher", kWatcherName,
				   kTable, this)
				< 0)
			return false;
		return sd_bus_request_name(fBus, kWatcherName, 0) >= 0;
	}

	void ReleaseWatcher() { sd_bus_release_name(fBus, kWatcherName); }

	// Serves what came, for a little while.
	void Pump(std::chrono::milliseconds time = std::chrono::milliseconds(20))
	{
		const auto end = std::chrono::steady_clock::now() + time;
		do {
			while (sd_bus_process(fBus, nullptr) > 0) {
			}
			sd_bus_wait(fBus, 5000);
		} while (std::chrono::steady_clock::now() < end);
	}

	bool WaitForRegistration(std::string* name, std::chrono::milliseconds limit)
	{
		const size_t before = fRegistered.size();
		const bool came = WaitFor(
			[&] {
				Pump(std::chrono::milliseconds(5));
				return fRegistered.size() > before;
			},
			limit);
		if (came)
			*name = fRegistered.back();
		return came;
	}

	std::string StringProperty(const std::string& service, const char* property)
	{
		char* value = nullptr;
		sd_bus_error error = SD_BUS_ERROR_NULL;
		std::string text = "<none>";
		if (sd_bus_get_property_string(fBus, service.c_str(), "/StatusNotifierItem", kItemInterface,
				property, &error, &value)
			>= 0)
			text = value;
		free(value);
		sd_bus_error_free(&error);
		return text;
	}

	int BoolProperty(const std::string& service, const char* property)
	{
		sd_bus_message* reply = nullptr;
		int value = -1;
		if (sd_bus_get_property(fBus, service.c_str(), "/StatusNotifierItem", kItemInterface,
				property, nullptr, &reply, "b")
			>= 0)
			sd_bus_message_read(reply, "b", &value);
		sd_bus_message_unref(reply);
		return value;
	}

	std::string MenuPath(const std::string& service)
	{
		sd_bus_message* reply = nullptr;
		const char* path = nullptr;
		std::string text;
		if (sd_bus_get_property(fBus, service.c_str(), "/StatusNotifierItem", kItemInterface,
				"Menu", nullptr, &reply, "o")
				>= 0
			&& sd_bus_message_read(reply, "o", &path) >= 0)
			text = path;
		sd_bus_message_unref(reply);
		return text;
	}

	std::vector<Pixmap> Pixmaps(const std::string& service)
	{
		std::vector<Pixmap> pixmaps;
		sd_bus_message* reply = nullptr;
		if (sd_bus_get_property(fBus, service.c_str(), "/StatusNotifierItem", kItemInterface,
				"IconPixmap", nullptr, &reply, "a(iiay)")
			< 0)
			return pixmaps;
		sd_bus_message_enter_container(reply, 'a', "(iiay)");
		while (sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
			Pixmap pixmap;
			const void* data = nullptr;
			size_t size = 0;
			sd_bus_message_read(reply, "ii", &pixmap.width, &pixmap.height);
			sd_bus_message_read_array(reply, 'y', &data, &size);
			pixmap.argb.assign(static_cast<const uint8*>(data),
				static_cast<const uint8*>(data) + size);
			sd_bus_message_exit_container(reply);
			pixmaps.push_back(std::move(pixmap));
		}
		sd_bus_message_unref(reply);
		return pixmaps;
	}

	std::vector<MenuEntry> Menu(const std::string& service, const std::string& path)
	{
		std::vector<MenuEntry> entries;
		sd_bus_message* reply = nullptr;
		sd_bus_error error = SD_BUS_ERROR_NULL;
		if (sd_bus_call_method(fBus, service.c_str(), path.c_str(), kMenuInterface, "GetLayout",
				&error, &reply, "iias", 0, -1, 0)
			< 0) {
			sd_bus_error_free(&error);
			return entries;
		}
		uint32_t revision = 0;
		int32_t id = 0;
		sd_bus_message_read(reply, "u", &revision);
		sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
		sd_bus_message_read(reply, "i", &id);
		sd_bus_message_skip(reply, "a{sv}");
		sd_bus_message_enter_container(reply, 'a', "v");
		while (sd_bus_message_enter_container(reply, 'v', "(ia{sv}av)") > 0) {
			sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
			MenuEntry entry;
			sd_bus_message_read(reply, "i", &entry.id);
			sd_bus_message_enter_container(reply, 'a', "{sv}");
			while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
				const char* key = nullptr;
				sd_bus_message_read(reply, "s", &key);
				const std::string name = key;
				char type = 0;
				const char* contents = nullptr;
				sd_bus_message_peek_type(reply, &type, &contents);
				if ((name == "label" || name == "type") && std::string(contents) == "s") {
					const char* value = nullptr;
					sd_bus_message_read(reply, "v", "s", &value);
					(name == "label" ? entry.label : entry.type) = value;
				} else {
					sd_bus_message_skip(reply, "v");
				}
				sd_bus_message_exit_container(reply);
			}
			sd_bus_message_exit_container(reply);
			sd_bus_message_skip(reply, "av");
			sd_bus_message_exit_container(reply);
			sd_bus_message_exit_container(reply);
			entries.push_back(entry);
		}
		sd_bus_message_unref(reply);
		return entries;
	}

	bool Click(const std::string& service, const std::string& path, int32 id)
	{
		sd_bus_error error = SD_BUS_ERROR_NULL;
		const int result = sd_bus_call_method(fBus, service.c_str(), path.c_str(), kMenuInterface,
			"Event", &error, nullptr, "isvu", id, "clicked", "i", 0, 0u);
		sd_bus_error_free(&error);
		return result >= 0;
	}

	bool NameHasOwner(const std::string& name)
	{
		sd_bus_message* reply = nullptr;
		int has = 0;
		if (sd_bus_call_method(fBus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
				"org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s", name.c_str())
			>= 0)
			sd_bus_message_read(reply, "b", &has);
		sd_bus_message_unref(reply);
		return has != 0;
	}

	int NewIcons() const { return fNewIcons; }
	const std::vector<std::string>& Registered() const { return fRegistered; }

private:
	static int _Register(sd_bus_message* message, void* data, sd_bus_error*)
	{
		const char* name = nullptr;
		sd_bus_message_read(message, "s", &name);
		static_cast<TrayOnTheBus*>(data)->fRegistered.push_back(name != nullptr ? name : "");
		return sd_bus_reply_method_return(message, "");
	}

	static int _NewIcon(sd_bus_message*, void* data, sd_bus_error*)
	{
		static_cast<TrayOnTheBus*>(data)->fNewIcons++;
		return 0;
	}

	sd_bus* fBus = nullptr;
	sd_bus_slot* fSlot = nullptr;
	std::vector<std::string> fRegistered;
	int fNewIcons = 0;
};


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
		const size_t slash = std::string(kMeterAddOn).rfind('/');
		const std::string path = kMeterAddOn;
		entry_ref ref(path.substr(0, slash).c_str(), path.substr(slash + 1).c_str());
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
	fTray.Pump(std::chrono::seconds(3));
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
	const size_t slash = std::string(kMeterAddOn).rfind('/');
	const std::string path = kMeterAddOn;
	entry_ref ref(path.substr(0, slash).c_str(), path.substr(slash + 1).c_str());
	ASSERT_EQ(BDeskbar().AddItem(&ref), B_OK);
	EXPECT_TRUE(HostSaysSoon("shows in the host's own window")) << HostSays();

	ASSERT_TRUE(fTray.OwnWatcher());
	std::string service;
	EXPECT_TRUE(fTray.WaitForRegistration(&service, std::chrono::seconds(5))) << HostSays();

	fBus.Stop();
	EXPECT_TRUE(HostSaysSoon("the session bus went away")) << HostSays();
	const std::string log = HostSays();
	EXPECT_GE(log.rfind("shows in the host's own window"), log.find("the session bus went away"));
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
	const size_t slash = std::string(kMeterAddOn).rfind('/');
	const std::string path = kMeterAddOn;
	entry_ref ref(path.substr(0, slash).c_str(), path.substr(slash + 1).c_str());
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
