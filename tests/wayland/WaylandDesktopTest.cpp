// SPDX-License-Identifier: MIT
// The Wayland test desktop that the tray and Wayland suites stand on: its bar
// shows at every scale, real pointer and keyboard input reach a client, a
// reachable copy runs for its user, and it leaves nothing running.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <Framebuffer.h>

#include "ChildProcess.h"
#include "Preconditions.h"
#include "ReachableCopy.h"
#include "Wait.h"
#include "WaylandDesktop.h"

namespace {

using test::WaylandDesktop;


std::string
read_all(const std::string& path)
{
	std::ifstream in(path);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}


std::unique_ptr<WaylandDesktop>
start_desktop(const WaylandDesktop::Options& options)
{
	std::string error;
	std::unique_ptr<WaylandDesktop> desktop = WaylandDesktop::Start(options, &error);
	EXPECT_NE(desktop, nullptr) << error;
	return desktop;
}


struct ScaleCase {
	int32 scale;
};


class WaylandDesktopScale : public testing::TestWithParam<ScaleCase> {};


TEST_P(WaylandDesktopScale, ShowsWaybarsBarAcrossTheTopAndItsWatcherOnTheBus)
{
	WaylandDesktop::Options options;
	options.xwayland = false;
	options.scale = GetParam().scale;
	const std::string missing = WaylandDesktop::MissingPrograms(options);
	ZOLVEX_REQUIRE(missing.empty(), missing);
	std::unique_ptr<WaylandDesktop> desktop = start_desktop(options);
	ASSERT_NE(desktop, nullptr);

	EXPECT_TRUE(desktop->NameHasOwner("org.kde.StatusNotifierWatcher"));
	// The test itself, whoever it runs as, may call on the bus.
	test::ChildSpawn call;
	call.argv = {"dbus-send", "--bus=" + desktop->BusAddress(), "--print-reply",
		"--dest=org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
		"org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierWatcher",
		"string:IsStatusNotifierHostRegistered"};
	call.environment = test::current_environment();
	std::string reply;
	EXPECT_EQ(test::run_child(call, std::chrono::seconds(10), &reply), 0) << reply;
	EXPECT_NE(reply.find("boolean true"), std::string::npos) << reply;
	Framebuffer shot;
	std::string error;
	ASSERT_TRUE(desktop->Screenshot(&shot, &error)) << error;
	ASSERT_EQ(shot.Width(), options.width);
	ASSERT_EQ(shot.Height(), options.height);
	// The bar is barHeight layout units high, so barHeight * scale pixels.
	const int32 barRows = options.barHeight * options.scale;
	for (int32 x : {0, options.width / 2, options.width - 1}) {
		EXPECT_EQ(shot.PixelAt(x, 0), WaylandDesktop::kBarColor) << "x " << x;
		EXPECT_EQ(shot.PixelAt(x, barRows - 1), WaylandDesktop::kBarColor) << "x " << x;
		EXPECT_EQ(shot.PixelAt(x, barRows), WaylandDesktop::kBackgroundColor) << "x " << x;
		EXPECT_EQ(shot.PixelAt(x, options.height - 1), WaylandDesktop::kBackgroundColor)
			<< "x " << x;
	}
}


INSTANTIATE_TEST_SUITE_P(Scales, WaylandDesktopScale, testing::Values(ScaleCase{1}, ScaleCase{2}),
	[](const testing::TestParamInfo<ScaleCase>& param) {
		return "Scale" + std::to_string(param.param.scale);
	});


// An X client under Xwayland (xev, its output line by line) sees the virtual
// pointer's buttons where the pointer is, and wtype's keys.
TEST(WaylandDesktop, PointerAndKeyboardReachAClientUnderXwayland)
{
	WaylandDesktop::Options options;
	options.waybar = false;
	std::string missing = WaylandDesktop::MissingPrograms(options);
	if (missing.empty() && system("command -v xev >/dev/null") != 0)
		missing = "xev is not installed (Debian package x11-utils)";
	ZOLVEX_REQUIRE(missing.empty(), missing);
	std::unique_ptr<WaylandDesktop> desktop = start_desktop(options);
	ASSERT_NE(desktop, nullptr);
	ASSERT_FALSE(desktop->XDisplay().empty());

	const std::string events = desktop->Folder() + "/xev.out";
	ASSERT_GT(desktop->Spawn({"stdbuf", "-oL", "xev", "-name", "zolvex-xev"}, {}, events), 0);
	auto saw = [&](const std::string& text) {
		return test::WaitFor([&] { return read_all(events).find(text) != std::string::npos; });
	};
	// Sway tiles the only window over the whole output and focuses it.
	ASSERT_TRUE(saw("MapNotify")) << read_all(events) << read_all(desktop->LogPath());

	// Sway shows the window a little after Xwayland maps it: the pointer
	// moves until the window sees it there, and only then clicks.
	std::string error;
	int32 x = desktop->LayoutWidth() / 2;
	const int32 y = desktop->LayoutHeight() / 2;
	const bool seen = test::WaitFor([&] {
		x ^= 1;
		EXPECT_TRUE(desktop->MovePointer(x, y, &error)) << error;
		return test::WaitFor(
			[&] {
				return read_all(events).find(
						   "root:(" + std::to_string(x) + "," + std::to_string(y) + ")")
					!= std::string::npos;
			},
			std::chrono::milliseconds(200));
	});
	ASSERT_TRUE(seen) << read_all(events);
	ASSERT_TRUE(desktop->Click(WaylandDesktop::Button::kLeft, &error)) << error;
	ASSERT_TRUE(desktop->Click(WaylandDesktop::Button::kRight, &error)) << error;
	EXPECT_TRUE(saw("ButtonPress event")) << read_all(events);
	EXPECT_TRUE(saw("state 0x0, button 1,")) << read_all(events);
	EXPECT_TRUE(saw("state 0x0, button 3,")) << read_all(events);
	EXPECT_TRUE(saw("ButtonRelease event")) << read_all(events);

	ASSERT_TRUE(desktop->Type("z", &error)) << error;
	ASSERT_TRUE(desktop->PressKey("Return", &error)) << error;
	EXPECT_TRUE(saw("(keysym 0x7a, z)")) << read_all(events);
	EXPECT_TRUE(saw("(keysym 0xff0d, Return)")) << read_all(events);

	// A command the pointer does not know is refused, and the pointer still
	// works after it.
	EXPECT_FALSE(desktop->MovePointer(desktop->LayoutWidth() + 1, 0, &error));
	EXPECT_NE(error.find("move needs"), std::string::npos) << error;
	EXPECT_TRUE(desktop->MovePointer(1, 1, &error)) << error;
}


// A program built against the kits, copied with its libraries, runs for the
// desktop's user; the copy goes with its object.
TEST(WaylandDesktop, ReachableCopyRunsForTheDesktopsUser)
{
	WaylandDesktop::Options options;
	options.waybar = false;
	options.xwayland = false;
	const std::string missing = WaylandDesktop::MissingPrograms(options);
	ZOLVEX_REQUIRE(missing.empty(), missing);
	std::unique_ptr<WaylandDesktop> desktop = start_desktop(options);
	ASSERT_NE(desktop, nullptr);

	std::string error;
	std::unique_ptr<test::ReachableCopy> copy = test::ReachableCopy::Make(&error);
	ASSERT_NE(copy, nullptr) << error;
	const std::string program = copy->AddProgram(KITS_PROGRAM, &error);
	ASSERT_FALSE(program.empty()) << error;
	EXPECT_EQ(program, copy->Path() + "/bin/deskbar");
	EXPECT_TRUE(std::filesystem::exists(copy->Path() + "/lib/libkits.so"));

	// The loader, as the desktop's user, finds every library in the copy.
	std::string libraries;
	ASSERT_EQ(desktop->Run({"ldd", program}, &libraries), 0) << libraries;
	EXPECT_EQ(libraries.find("not found"), std::string::npos) << libraries;
	EXPECT_NE(libraries.find(copy->Path() + "/bin/../lib/libkits.so"), std::string::npos)
		<< libraries;
	EXPECT_TRUE(copy->Add(KITS_PROGRAM, "../escape", &error).empty());

	const std::string path = copy->Path();
	copy.reset();
	EXPECT_FALSE(std::filesystem::exists(path));
}


// Everything the desktop started (the bus, sway with Xwayland, waybar, the
// pointer, a client) is gone with it, and so are its folders.
TEST(WaylandDesktop, EndsEveryProcessItStartedAndRemovesItsFolders)
{
	WaylandDesktop::Options options;
	const std::string missing = WaylandDesktop::MissingPrograms(options);
	ZOLVEX_REQUIRE(missing.empty(), missing);
	std::unique_ptr<WaylandDesktop> desktop = start_desktop(options);
	ASSERT_NE(desktop, nullptr);

	// An X client starts Xwayland, which sway starts on demand.
	std::string info;
	ASSERT_EQ(desktop->Run({"xdpyinfo"}, &info), 0) << info;
	const pid_t client = desktop->Spawn({"sleep", "600"});
	ASSERT_GT(client, 0);
	EXPECT_FALSE(desktop->HasEnded(client));

	// Every process in the desktop's process groups, Xwayland among them.
	const std::vector<pid_t> groups = desktop->ProcessGroups();
	std::vector<pid_t> processes;
	bool sawXwayland = false;
	for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
		const std::string name = entry.path().filename().string();
		if (name.find_first_not_of("0123456789") != std::string::npos)
			continue;
		const pid_t pid = pid_t(std::stol(name));
		const pid_t group = getpgid(pid);
		if (std::find(groups.begin(), groups.end(), group) == groups.end())
			continue;
		processes.push_back(pid);
		if (read_all("/proc/" + name + "/comm") == "Xwayland\n")
			sawXwayland = true;
	}
	EXPECT_TRUE(sawXwayland);
	EXPECT_GE(processes.size(), groups.size());

	const std::string runtime = desktop->RuntimeDirectory();
	const std::string folder = desktop->Folder();
	desktop.reset();
	for (pid_t pid : processes) {
		// Reaped or reparented and killed: either way not running.
		const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
		EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos)
			<< "process " << pid << " still runs: " << stat;
	}
	EXPECT_FALSE(std::filesystem::exists(runtime));
	EXPECT_FALSE(std::filesystem::exists(folder));
}

} // namespace
