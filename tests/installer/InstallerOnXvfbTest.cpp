// The real, built ZolvexMk7 on an X server with a window manager (and a
// system tray when trayer is installed), answered with real clicks: it docks
// the meter lying beside its real file, offers to take a docked one out,
// reports a missing or unusable add-on, keeps to one copy at a time, and
// ends with status 0 every time.
#include <gtest/gtest.h>

#include <fstream>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Roster.h>

#include "InstallerFixture.h"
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

} // namespace
