// SPDX-License-Identifier: MIT
// What every Deskbar test stands on: a home of its own (runtime,
// configuration and state directories, set in this process's environment so
// that BDeskbar calls and every host started from here use them), no display
// unless the test gives one, and an account of every host the test caused.
//
// The test process becomes a subreaper, so a host that BDeskbar starts
// detached still ends up as a child of the test: TearDown ends every host
// still running (SIGTERM, then SIGKILL after a bound), expects each to have
// ended cleanly unless the test said otherwise, and fails when a
// sanitizer wrote a report from any process the test started.
//
// Used on the test's main thread only.
#ifndef TESTS_DESKBAR_FIXTURE_H
#define TESTS_DESKBAR_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include <ScratchDirectory.h>
#include <SupportDefs.h>

#include "XServerFixture.h"

namespace test {

extern const char* const kHostProgram;
// The host's code built with the testing library (deskbar_test_host): its
// items see the processors of $ZOLVEX_TEST_PROCESSOR_LOADS.
extern const char* const kTestHostProgram;
extern const char* const kMeterAddOn;
extern const char* const kMeterName;
// A test add-on's file by its target name ("NullView").
std::string TestAddOn(const char* name);

// Environment changes for a spawned program: a value, or nothing to unset.
typedef std::vector<std::pair<std::string, std::optional<std::string>>> EnvironmentChanges;

struct Spawned {
	pid_t pid = -1;
	std::string outputPath;
	std::string errorPath;
};

class DeskbarFixture : public testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;

	// Sets (value non-NULL) or unsets a variable of this process until the
	// test ends.
	void SetEnvironment(const char* name, const char* value);

	// A private 640 x 480 X server with a window manager into *server, the
	// programs the test starts showing their windows there ($DISPLAY names
	// it) while this process keeps to memory. Skips (fails under CI) when
	// one of `programs` is missing.
	void StartDesktopServer(std::initializer_list<const char*> programs,
		std::unique_ptr<XServer>* server);

	const std::string& Root() const { return fRoot; }
	const std::string& RuntimeDir() const { return fRuntime; }
	const std::string& ConfigDir() const { return fConfig; }
	const std::string& StateDir() const { return fState; }
	std::string SocketPath() const;
	std::string HostLogText() const;

	// The meter's settings file and its icon width as stored on disk.
	std::string MeterSettings() const { return fConfig + "/Zolvex_Mk_7_Settings"; }
	void SetMeterWidthOnDisk(int32 width);
	std::optional<int32> MeterWidthOnDisk() const;

	// What the host remembers, read from its file as it would.
	std::vector<std::string> RememberedPaths() const;
	std::string AutostartPath() const;
	std::optional<std::string> AutostartText() const;

	// Runs a program (found in $PATH when it has no slash) with this
	// process's environment changed as given; its output goes to files.
	Spawned Spawn(const std::vector<std::string>& argv, const EnvironmentChanges& changes = {});
	// The host program run by hand, as a child of the test.
	Spawned StartHost(const std::vector<std::string>& arguments = {},
		const EnvironmentChanges& changes = {});
	// The host program with the kits library it loads, copied under Root()
	// where any user may reach them, for running it as another user from a
	// checkout that user cannot enter (a clone in root's 0700 home). Root()
	// becomes 0711. Counted among RunningHosts like the host itself.
	std::string ReachableHostProgram();
	// The environment for running that copy: the sanitizers' suppression
	// files, which may lie in the same unreachable checkout, copied beside
	// it too.
	EnvironmentChanges ReachableEnvironment() const { return fReachableEnvironment; }

	// A host started some other way (under another user, say) ends with the
	// test like the others.
	void TrackHost(pid_t pid) { fHosts.insert(pid); }
	// The exit status, or -1 when it did not end within the limit.
	int WaitForExit(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(20));
	// The command-line client: exit status (-1 on a hang), and what it said.
	int RunClient(const std::vector<std::string>& arguments, std::string* output = nullptr,
		std::string* errors = nullptr, const EnvironmentChanges& changes = {});
	static std::string ReadFile(const std::string& path);

	// Hosts of this test that are running now.
	std::vector<pid_t> RunningHosts();
	// The one host running, waiting (bounded) for it; -1 if not exactly one.
	pid_t TheHost();
	// The items the running host holds; never starts a host.
	status_t ListItems(std::vector<std::string>* names);

	// Hosts ending badly (a stuck item) are this test's point.
	void AllowHostFailures() { fHostsMayFail = true; }

private:
	void _EndHosts();
	void _CheckSanitizerReports();

	std::unique_ptr<ScratchDirectory> fScratch;
	std::vector<std::unique_ptr<ScopedEnvironmentVariable>> fEnvironment;
	std::string fRoot;
	std::string fRuntime;
	std::string fConfig;
	std::string fState;
	std::set<pid_t> fHosts;
	std::string fReachableProgram;
	EnvironmentChanges fReachableEnvironment;
	std::vector<pid_t> fChildren;
	int fSpawned = 0;
	bool fHostsMayFail = false;
};

} // namespace test

#endif // TESTS_DESKBAR_FIXTURE_H
