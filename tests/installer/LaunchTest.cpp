// SPDX-License-Identifier: MIT
// The 'APPF' launch rule, on real processes: a program that allows one copy
// ends a second at once (status 0, one line on standard error), judged by
// the file (device and inode) or, for an exclusive one, by signature; any
// other program runs as often as it is started. The roster holds each
// running application's flags and forgets one that died.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Roster.h>

#include "DeskbarFixture.h"
#include "RosterRecord.h"
#include "Wait.h"

using namespace test;

namespace {

std::string
Probe(const char* name)
{
	return std::string(PROBE_DIRECTORY) + "/launch_probe_" + name;
}


class LaunchTest : public DeskbarFixture {
protected:
	// Starts a probe and waits until its application object exists.
	Spawned StartProbe(const std::string& program)
	{
		Spawned probe = Spawn({program, fRelease});
		fProbes.push_back(probe.pid);
		EXPECT_TRUE(WaitFor([&] { return Running(probe); })) << program << " never said it runs";
		return probe;
	}

	static bool Running(const Spawned& probe)
	{
		return ReadFile(probe.outputPath).rfind("running ", 0) == 0;
	}

	// Lets every probe end and expects each to end well.
	void ReleaseProbes()
	{
		std::ofstream(fRelease) << "go";
		for (pid_t pid : fProbes)
			EXPECT_EQ(WaitForExit(pid), 0);
		fProbes.clear();
		unlink(fRelease.c_str());
	}

	std::optional<RosterEntry> Record(pid_t pid)
	{
		std::vector<RosterEntry> entries;
		EXPECT_EQ(roster_list(&entries), B_OK);
		for (const RosterEntry& entry : entries) {
			if (entry.pid == pid)
				return entry;
		}
		return std::nullopt;
	}

	void SetUp() override
	{
		DeskbarFixture::SetUp();
		fRelease = Root() + "/release";
	}

	std::string fRelease;
	std::vector<pid_t> fProbes;
};


TEST_F(LaunchTest, OneCopyAtATimeWhereTheFlagsSayIt)
{
	enum Second { kSameFile, kHardLink, kCopy };
	struct Case {
		const char* probe;
		Second second;
		bool secondRuns;
	};
	const Case cases[] = {
		{"single", kSameFile, false},
		{"single", kHardLink, false},
		{"single", kCopy, true},
		{"background", kSameFile, false},
		{"exclusive", kCopy, false},
		{"multiple", kSameFile, true},
		{"plain", kSameFile, true},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string(c.probe) + " " + std::to_string(c.second));
		const std::string program = Probe(c.probe);
		std::string other = program;
		if (c.second != kSameFile) {
			// Beside the probe, where its run path finds the kits.
			other = std::string(PROBE_DIRECTORY) + "/other-" + std::to_string(getpid()) + "-"
				+ c.probe;
			unlink(other.c_str());
			if (c.second == kHardLink) {
				ASSERT_EQ(link(program.c_str(), other.c_str()), 0);
			} else {
				std::ifstream in(program, std::ios::binary);
				std::ofstream(other, std::ios::binary) << in.rdbuf();
				ASSERT_EQ(chmod(other.c_str(), 0755), 0);
			}
		}
		StartProbe(program);
		if (c.secondRuns) {
			StartProbe(other);
		} else {
			const Spawned second = Spawn({other, fRelease});
			EXPECT_EQ(WaitForExit(second.pid, std::chrono::seconds(10)), 0);
			EXPECT_EQ(ReadFile(second.outputPath), "");
			const std::string said = ReadFile(second.errorPath);
			EXPECT_NE(said.find("already running (process " + std::to_string(fProbes[0]) + ")"),
				std::string::npos)
				<< said;
			EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
		}
		ReleaseProbes();
		if (other != program)
			unlink(other.c_str());
	}
}


TEST_F(LaunchTest, TheRosterKeepsTheFlagsOfEachRunningApplication)
{
	const Spawned background = StartProbe(Probe("background"));
	const Spawned plain = StartProbe(Probe("plain"));
	EXPECT_EQ(ReadFile(background.outputPath),
		"running " + std::to_string(background.pid) + " flags 4\n");

	const std::optional<RosterEntry> record = Record(background.pid);
	ASSERT_TRUE(record);
	EXPECT_EQ(record->flags, uint32(B_SINGLE_LAUNCH | B_BACKGROUND_APP));
	EXPECT_EQ(record->signature, "application/x-vnd.ZolvexMk7-launch-probe");
	EXPECT_EQ(record->path, Probe("background"));
	struct stat st;
	ASSERT_EQ(stat(Probe("background").c_str(), &st), 0);
	EXPECT_EQ(record->inode, uint64(st.st_ino));
	EXPECT_EQ(record->device, uint64(st.st_dev));
	// No 'APPF': any number of copies, in the foreground.
	ASSERT_TRUE(Record(plain.pid));
	EXPECT_EQ(Record(plain.pid)->flags, uint32(B_MULTIPLE_LAUNCH));

	// An application that ends takes its record along.
	ReleaseProbes();
	EXPECT_FALSE(Record(background.pid));
	EXPECT_FALSE(Record(plain.pid));
}


TEST_F(LaunchTest, ACopyThatDiedHoldsNothingBack)
{
	const Spawned first = StartProbe(Probe("single"));
	ASSERT_TRUE(Record(first.pid));
	kill(first.pid, SIGKILL);
	EXPECT_EQ(WaitForExit(first.pid), 128 + SIGKILL);
	fProbes.clear();
	// Its record stayed behind on disk; the listing drops it.
	EXPECT_FALSE(Record(first.pid));
	const Spawned next = StartProbe(Probe("single"));
	EXPECT_TRUE(Record(next.pid));
	ReleaseProbes();
}

// Where no display is (over SSH, on a text console), the installer's alert
// cannot be shown: its text goes to standard error as one line and the
// installer ends with status 0, holding nothing, so the next copy does the
// same instead of saying that one runs already.
TEST_F(LaunchTest, WithNoDisplayTheInstallerSaysWhyAndEnds)
{
	const EnvironmentChanges noDisplay = {{"DISPLAY", std::nullopt},
		{"ZOLVEX_DISPLAY", std::nullopt}};
	for (int run = 0; run < 2; run++) {
		SCOPED_TRACE("run " + std::to_string(run + 1));
		const Spawned installer = Spawn({INSTALLER_PROGRAM}, noDisplay);
		EXPECT_EQ(WaitForExit(installer.pid), 0) << ReadFile(installer.errorPath);
		EXPECT_EQ(ReadFile(installer.errorPath), "Can't create deskbar replicant\n");
	}
}

} // namespace
