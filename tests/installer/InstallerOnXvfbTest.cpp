// SPDX-License-Identifier: MIT
// The real, built ZolvexMk7 on an X server with a window manager (and a
// system tray when trayer is installed), answered with real clicks: it docks
// the meter lying beside its real file, offers to take a docked one out,
// reports a missing or unusable add-on, keeps to one copy at a time, and
// ends with status 0 every time.
#include <gtest/gtest.h>

#include <climits>
#include <dirent.h>
#include <fstream>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Roster.h>

#include "InstallerFixture.h"
#include "Preconditions.h"
#include "RosterRecord.h"
#include "Wait.h"

using namespace test;

namespace {

// Wide enough to show eight processors' bars.
const int32 kMeterWidth = 48;


class InstallerOnXvfbTest : public InstallerFixture {
protected:
	// Runs the installer to its end, which it must reach on its own: an
	// alert left waiting would keep it from ending.
	int RunToEnd(const std::string& program = kInstaller, const EnvironmentChanges& changes = {})
	{
		const Spawned installer = RunInstaller(program, changes);
		const int status = WaitForExit(installer.pid);
		if (status == -1)
			ADD_FAILURE() << "the installer did not end on its own:\n"
						  << ReadFile(installer.errorPath);
		return status;
	}

	// The meter docked by the test itself, the host serving it.
	void DockMeter()
	{
		SetMeterWidthOnDisk(kMeterWidth);
		ASSERT_EQ(RunToEnd(), 0);
		ASSERT_EQ(Items(), std::vector<std::string>{kMeterName});
	}

	// A host running before the installer starts.
	void ServeHost()
	{
		StartHost();
		std::vector<std::string> names;
		ASSERT_TRUE(WaitFor([&] { return ListItems(&names) == B_OK; })) << "the host never served";
	}

	// Answers alert `which` of a running installer with button `index` and
	// waits for the installer's end.
	void Answer(const Spawned& installer, InstallerAlert which, int32 index)
	{
		const std::optional<ScreenWindow> alert = AwaitAlert(installer.pid, which);
		ASSERT_TRUE(alert);
		ClickButton(*alert, which, index);
		EXPECT_EQ(WaitForExit(installer.pid), 0) << ReadFile(installer.errorPath);
		EXPECT_TRUE(WaitFor([&] { return !FindWindow("Error"); })) << "the alert stayed";
	}
};


TEST_F(InstallerOnXvfbTest, NotDockedItDocksTheMeterBesideItWithoutAnAlert)
{
	SetMeterWidthOnDisk(kMeterWidth);
	ASSERT_TRUE(RunningHosts().empty());
	EXPECT_EQ(RunToEnd(), 0);
	EXPECT_FALSE(FindWindow("Error"));

	// A host was started for it and outlives it, holding the meter.
	EXPECT_NE(TheHost(), -1);
	EXPECT_EQ(Items(), std::vector<std::string>{kMeterName});
	EXPECT_EQ(RememberedPaths(), std::vector<std::string>{kMeterAddOn});
	EXPECT_TRUE(MeterOnScreen()) << "no meter with its bars on the screen";
}


TEST_F(InstallerOnXvfbTest, DockedItAsksAndNothingKeepsTheMeterWhileRemoveTakesItOut)
{
	DockMeter();
	const pid_t host = TheHost();

	// "Nothing": the meter stays, nothing more is docked.
	Spawned installer = RunInstaller();
	Answer(installer, kAlreadyDocked, 1);
	EXPECT_EQ(Items(), std::vector<std::string>{kMeterName});
	EXPECT_EQ(RememberedPaths().size(), 1u);
	EXPECT_TRUE(MeterOnScreen());

	// What is on disk now is not what the meter holds; taking the meter out
	// saves what it holds.
	SetMeterWidthOnDisk(kMeterWidth - 20);
	installer = RunInstaller();
	Answer(installer, kAlreadyDocked, 0);
	EXPECT_TRUE(Items().empty());
	EXPECT_TRUE(WaitFor([&] { return MeterWidthOnDisk() == kMeterWidth; }))
		<< "width on disk: " << MeterWidthOnDisk().value_or(-1);
	EXPECT_TRUE(WaitFor([&] { return !FindWindow(kMeterName); }));
	EXPECT_EQ(TheHost(), host);
}


TEST_F(InstallerOnXvfbTest, WithoutZViewBesideItItSaysSoAndDocksNothing)
{
	ServeHost();
	const std::string program = InstallerCopy("alone");
	const Spawned installer = RunInstaller(program);
	Answer(installer, kNoAddOn, 0);
	EXPECT_TRUE(Items().empty());
	EXPECT_TRUE(RememberedPaths().empty());
}


TEST_F(InstallerOnXvfbTest, AZViewThatIsNoAddOnCannotBeDockedAndTheHostServesOn)
{
	ServeHost();
	const pid_t host = TheHost();
	const std::string text = Root() + "/addon-text";
	std::ofstream(text) << "not a library\n";
	const std::string empty = Root() + "/addon-empty";
	std::ofstream{empty};
	struct Case {
		const char* folder;
		std::string addon;
	};
	const Case cases[] = {
		{"empty", empty},
		{"text", text},
		{"no-entry-point", TestAddOn("NoEntryPoint")},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.folder);
		const std::string program = InstallerCopy(c.folder, c.addon);
		const Spawned installer = RunInstaller(program);
		Answer(installer, kCannotDock, 0);
		EXPECT_TRUE(Items().empty());
		EXPECT_EQ(TheHost(), host);
	}
}


TEST_F(InstallerOnXvfbTest, RunThroughALinkItFindsZViewBesideItsRealFile)
{
	SetMeterWidthOnDisk(kMeterWidth);
	const std::string links = Root() + "/links";
	ASSERT_EQ(mkdir(links.c_str(), 0755), 0);
	ASSERT_EQ(symlink(kInstaller, (links + "/ZolvexMk7").c_str()), 0);
	// By name, from $PATH, as from a terminal.
	const std::string path = links + ":" + getenv("PATH");
	SetEnvironment("PATH", path.c_str());
	EXPECT_EQ(RunToEnd("ZolvexMk7"), 0);
	EXPECT_EQ(Items(), std::vector<std::string>{kMeterName});
	EXPECT_EQ(RememberedPaths(), std::vector<std::string>{kMeterAddOn});
	EXPECT_TRUE(MeterOnScreen());
}


TEST_F(InstallerOnXvfbTest, ASecondCopyEndsAtOnceWhileTheFirstAsks)
{
	DockMeter();
	const Spawned first = RunInstaller();
	ASSERT_TRUE(WaitFor([&] { return FindWindow("Error", first.pid).has_value(); }));

	// The roster has the first as its GetAppInfo sees itself.
	std::vector<RosterEntry> running;
	ASSERT_EQ(roster_list(&running), B_OK);
	bool recorded = false;
	for (const RosterEntry& entry : running) {
		if (entry.pid != first.pid)
			continue;
		recorded = true;
		EXPECT_EQ(entry.flags, 4u);
		EXPECT_EQ(entry.flags & B_BACKGROUND_APP, uint32(B_BACKGROUND_APP));
		EXPECT_EQ(entry.signature, "application/x-vnd.ZolvexMk7");
		EXPECT_EQ(entry.path, kInstaller);
	}
	EXPECT_TRUE(recorded) << "no roster record of the running installer";

	const Spawned second = RunInstaller();
	EXPECT_EQ(WaitForExit(second.pid), 0);
	const std::string said = ReadFile(second.errorPath);
	EXPECT_NE(said.find("already running"), std::string::npos) << said;
	EXPECT_EQ(FindWindows("Error").size(), 1u);

	Answer(first, kAlreadyDocked, 1);
	EXPECT_EQ(Items(), std::vector<std::string>{kMeterName});
}


// The processes of this test (it is their subreaper) running `program`.
std::vector<pid_t>
ProcessesOf(const std::string& program)
{
	std::vector<pid_t> found;
	DIR* proc = opendir("/proc");
	if (proc == nullptr)
		return found;
	while (const dirent* entry = readdir(proc)) {
		char* end = nullptr;
		const long pid = strtol(entry->d_name, &end, 10);
		if (end == entry->d_name || *end != '\0')
			continue;
		char exe[PATH_MAX];
		const std::string link = "/proc/" + std::string(entry->d_name) + "/exe";
		const ssize_t length = readlink(link.c_str(), exe, sizeof(exe) - 1);
		if (length > 0 && std::string(exe, size_t(length)) == program)
			found.push_back(pid_t(pid));
	}
	closedir(proc);
	return found;
}


TEST_F(InstallerOnXvfbTest, InstalledAndMovedItDocksTheInstalledMeter)
{
	const std::string prefix = Root() + "/prefix";
	ASSERT_EQ(fServer->Run({"cmake", "--install", ZOLVEX_BINARY_DIR, "--prefix", prefix},
				  std::chrono::seconds(60)),
		0);
	const std::string entry = prefix + "/share/applications/org.example.zolvexmk7.desktop";
	ZOLVEX_REQUIRE(FindProgram("desktop-file-validate"),
		"desktop-file-validate (Debian package desktop-file-utils) is missing");
	const Spawned validate = Spawn({"desktop-file-validate", entry});
	EXPECT_EQ(WaitForExit(validate.pid), 0);
	EXPECT_EQ(ReadFile(validate.outputPath) + ReadFile(validate.errorPath), "");
	struct stat st;
	EXPECT_EQ(stat((prefix + "/share/icons/hicolor/32x32/apps/zolvex-mk7.png").c_str(), &st), 0);
	// The manual pages name the files under the prefix given at install
	// time, not under the one the build was configured with.
	for (const char* page : {"ZolvexMk7.1", "deskbar.1"}) {
		const std::string text = ReadFile(prefix + "/share/man/man1/" + page);
		EXPECT_NE(text.find(prefix + "/lib/zolvex-mk7/"), std::string::npos) << page;
		EXPECT_EQ(text.find("@"), std::string::npos) << page;
	}
	char target[PATH_MAX] = {};
	ASSERT_GT(readlink((prefix + "/bin/ZolvexMk7").c_str(), target, sizeof(target) - 1), 0);
	EXPECT_STREQ(target, "../lib/zolvex-mk7/ZolvexMk7");

	// Run paths are relative: the whole prefix may move.
	const std::string moved = Root() + "/moved";
	ASSERT_EQ(rename(prefix.c_str(), moved.c_str()), 0);
	const std::string folder = moved + "/lib/zolvex-mk7";
	SetMeterWidthOnDisk(kMeterWidth);
	EXPECT_EQ(RunToEnd(moved + "/bin/ZolvexMk7"), 0);

	// The installed host, started from beside the installed installer,
	// holds the installed meter.
	std::vector<pid_t> hosts;
	EXPECT_TRUE(WaitFor([&] { return (hosts = ProcessesOf(folder + "/deskbar")).size() == 1; }));
	EXPECT_EQ(Items(), std::vector<std::string>{kMeterName});
	EXPECT_EQ(RememberedPaths(), std::vector<std::string>{folder + "/ZView"});
	EXPECT_TRUE(MeterOnScreen());
	for (pid_t host : hosts) {
		kill(host, SIGTERM);
		EXPECT_EQ(WaitForExit(host), 0);
	}
}

} // namespace
