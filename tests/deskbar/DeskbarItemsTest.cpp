// SPDX-License-Identifier: MIT
// The Deskbar's items through the real host and real BDeskbar calls: adding
// the built meter, every way an add can fail, removing (also from the item's
// own thread), what the host remembers and the autostart entry, and the
// meter's settings reaching the disk when its item goes, by RemoveItem or by
// the host's orderly end.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Deskbar.h>
#include <Entry.h>

#include "DeskbarFixture.h"
#include "Wait.h"

using namespace test;

namespace {

entry_ref
ref_for(const std::string& path)
{
	const size_t slash = path.rfind('/');
	return entry_ref(path.substr(0, slash).c_str(), path.substr(slash + 1).c_str());
}


status_t
add_item(const std::string& path, int32* id = nullptr)
{
	entry_ref ref = ref_for(path);
	return BDeskbar().AddItem(&ref, id);
}


class DeskbarItemsTest : public DeskbarFixture {
protected:
	std::vector<std::string> Items()
	{
		std::vector<std::string> names;
		EXPECT_EQ(ListItems(&names), B_OK);
		return names;
	}
};


TEST_F(DeskbarItemsTest, AddsTheMeterFindsItByNameAndRefusesItTwice)
{
	int32 id = -1;
	ASSERT_EQ(add_item(kMeterAddOn, &id), B_OK);
	EXPECT_GT(id, 0);
	EXPECT_TRUE(BDeskbar().HasItem(kMeterName));
	EXPECT_FALSE(BDeskbar().HasItem("Zolvex"));
	EXPECT_EQ(Items(), std::vector<std::string>{kMeterName});

	int32 secondId = -1;
	EXPECT_EQ(add_item(kMeterAddOn, &secondId), B_NAME_IN_USE);
	EXPECT_EQ(secondId, -1);
	EXPECT_EQ(Items(), std::vector<std::string>{kMeterName});
	EXPECT_EQ(RememberedPaths(), std::vector<std::string>{kMeterAddOn});
	EXPECT_EQ(RunningHosts().size(), 1u);

	// Whatever ids the host hands out, they differ.
	int32 blockId = -1;
	ASSERT_EQ(add_item(TestAddOn("Block"), &blockId), B_OK);
	EXPECT_NE(blockId, id);
	EXPECT_EQ(Items(), (std::vector<std::string>{kMeterName, "Test Block"}));
}


TEST_F(DeskbarItemsTest, RemovingForgetsTheItemAndTheLastTakesTheAutostartEntry)
{
	ASSERT_EQ(add_item(kMeterAddOn), B_OK);
	ASSERT_EQ(add_item(TestAddOn("Block")), B_OK);
	const std::optional<std::string> entry = AutostartText();
	ASSERT_TRUE(entry.has_value());
	EXPECT_NE(entry->find(std::string("\nExec=\"") + kHostProgram + "\" --on-demand\n"),
		std::string::npos)
		<< *entry;
	EXPECT_NE(entry->find(std::string("\nTryExec=") + kHostProgram + "\n"), std::string::npos)
		<< *entry;

	EXPECT_EQ(BDeskbar().RemoveItem(kMeterName), B_OK);
	EXPECT_FALSE(BDeskbar().HasItem(kMeterName));
	EXPECT_EQ(RememberedPaths(), std::vector<std::string>{TestAddOn("Block")});
	EXPECT_TRUE(AutostartText().has_value());

	// An unknown name changes nothing.
	EXPECT_EQ(BDeskbar().RemoveItem(kMeterName), B_NAME_NOT_FOUND);
	EXPECT_EQ(Items(), std::vector<std::string>{"Test Block"});

	EXPECT_EQ(BDeskbar().RemoveItem("Test Block"), B_OK);
	EXPECT_TRUE(Items().empty());
	EXPECT_TRUE(RememberedPaths().empty());
	EXPECT_FALSE(AutostartText().has_value());
}


// Each refusal has its own answer, and leaves the host as it was: serving,
// holding the meter, remembering only the meter.
TEST_F(DeskbarItemsTest, EachFailedAddAnswersItsOwnErrorAndChangesNothing)
{
	const std::string textFile = Root() + "/notes.txt";
	{
		const int fd = open(textFile.c_str(), O_WRONLY | O_CREAT, 0644);
		ASSERT_GE(fd, 0);
		ASSERT_EQ(write(fd, "not a library\n", 14), 14);
		close(fd);
	}
	ASSERT_EQ(add_item(kMeterAddOn), B_OK);

	const struct {
		const char* what;
		std::string path;
		status_t expected;
	} cases[] = {
		{"no such file", Root() + "/missing.so", B_ENTRY_NOT_FOUND},
		{"a file in a missing directory", Root() + "/missing/ZView", B_ENTRY_NOT_FOUND},
		{"not a shared library", textFile, B_DESKBAR_NOT_AN_ADD_ON},
		{"a directory", Root(), B_DESKBAR_NOT_A_FILE},
		{"no entry point", TestAddOn("NoEntryPoint"), B_DESKBAR_NO_ENTRY_POINT},
		{"no view", TestAddOn("NullView"), B_DESKBAR_NO_VIEW},
		{"a view without a name", TestAddOn("UnnamedView"), B_DESKBAR_UNNAMED_VIEW},
		{"a name in the tray already", kMeterAddOn, B_NAME_IN_USE},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		int32 id = -1;
		EXPECT_EQ(add_item(c.path, &id), c.expected);
		EXPECT_EQ(id, -1);
		EXPECT_EQ(Items(), std::vector<std::string>{kMeterName});
		EXPECT_EQ(RememberedPaths(), std::vector<std::string>{kMeterAddOn});
	}
	EXPECT_EQ(RunningHosts().size(), 1u);
}


TEST_F(DeskbarItemsTest, RemoveItemDeletesTheMeterWhichSavesItsSettings)
{
	SetMeterWidthOnDisk(20);
	ASSERT_EQ(add_item(kMeterAddOn), B_OK);
	// The meter read 20 when it was built; what is on disk now differs.
	SetMeterWidthOnDisk(30);

	ASSERT_EQ(BDeskbar().RemoveItem(kMeterName), B_OK);
	EXPECT_TRUE(WaitFor([&] { return MeterWidthOnDisk() == 20; }))
		<< "on disk: " << MeterWidthOnDisk().value_or(-1);
	EXPECT_EQ(RunningHosts().size(), 1u);
}


// The meter's own "Quit" removes it from its own window's thread: the call
// returns, the item is gone from the table at once, and the view is deleted
// only after the handler that asked has returned.
TEST_F(DeskbarItemsTest, AnItemRemovesItselfFromItsOwnHandler)
{
	ASSERT_EQ(add_item(TestAddOn("SelfRemoving")), B_OK);
	const std::string log = ConfigDir() + "/SelfRemoving_log";
	EXPECT_TRUE(WaitFor([&] { return ReadFile(log).find("destroyed") != std::string::npos; }));
	EXPECT_EQ(ReadFile(log), "removed: 0\nstill there: 0\nhandler returned\ndestroyed\n");
	EXPECT_FALSE(BDeskbar().HasItem("Self Removing"));
	EXPECT_TRUE(RememberedPaths().empty());
	EXPECT_EQ(RunningHosts().size(), 1u);
}


// SIGTERM, SIGINT and SIGHUP each end the host in order: the meter saves,
// nothing is forgotten, and a host started again brings the meter back.
class DeskbarEndTest : public DeskbarItemsTest, public testing::WithParamInterface<int> {};


TEST_P(DeskbarEndTest, EndingSavesTheMeterAndForgetsNothing)
{
	SetMeterWidthOnDisk(20);
	ASSERT_EQ(add_item(kMeterAddOn), B_OK);
	SetMeterWidthOnDisk(30);
	const pid_t host = TheHost();
	ASSERT_GT(host, 0);

	ASSERT_EQ(kill(host, GetParam()), 0);
	EXPECT_EQ(WaitForExit(host), 0);
	EXPECT_EQ(MeterWidthOnDisk(), 20);
	EXPECT_EQ(RememberedPaths(), std::vector<std::string>{kMeterAddOn});
	EXPECT_TRUE(AutostartText().has_value());

	// The first request of a new host already finds the meter back.
	EXPECT_TRUE(BDeskbar().HasItem(kMeterName));
	EXPECT_NE(TheHost(), host);
	EXPECT_EQ(BDeskbar().RemoveItem(kMeterName), B_OK);
	EXPECT_FALSE(AutostartText().has_value());
}


INSTANTIATE_TEST_SUITE_P(Signals, DeskbarEndTest, testing::Values(SIGTERM, SIGINT, SIGHUP),
	[](const testing::TestParamInfo<int>& signal) {
		return std::string(signal.param == SIGTERM ? "SIGTERM"
				: signal.param == SIGINT           ? "SIGINT"
												   : "SIGHUP");
	});


TEST_F(DeskbarItemsTest, QuitRequestEndsInOrderAndKeepsTheItems)
{
	SetMeterWidthOnDisk(20);
	ASSERT_EQ(add_item(kMeterAddOn), B_OK);
	SetMeterWidthOnDisk(30);
	const pid_t host = TheHost();

	std::string errors;
	EXPECT_EQ(RunClient({"--quit"}, nullptr, &errors), 0) << errors;
	// The client returns once the host has let go of everything.
	EXPECT_EQ(WaitForExit(host, std::chrono::seconds(2)), 0);
	EXPECT_EQ(MeterWidthOnDisk(), 20);
	EXPECT_EQ(RememberedPaths(), std::vector<std::string>{kMeterAddOn});

	// With no host, --quit has nothing to do.
	EXPECT_EQ(RunClient({"--quit"}, nullptr, &errors), 0);
	EXPECT_NE(errors.find("no Deskbar host is running"), std::string::npos) << errors;
	EXPECT_TRUE(RunningHosts().empty());
}


// A remembered add-on that cannot be loaded now (a home not mounted yet)
// is passed over with a word in the log, and stays remembered.
TEST_F(DeskbarItemsTest, ARememberedAddOnThatFailsStaysRemembered)
{
	const std::string copy = Root() + "/ZViewCopy";
	ASSERT_EQ(symlink(kMeterAddOn, copy.c_str()), 0);
	ASSERT_EQ(add_item(copy), B_OK);
	const pid_t host = TheHost();
	ASSERT_EQ(kill(host, SIGTERM), 0);
	ASSERT_EQ(WaitForExit(host), 0);
	ASSERT_EQ(unlink(copy.c_str()), 0);

	EXPECT_FALSE(BDeskbar().HasItem(kMeterName));
	EXPECT_EQ(RememberedPaths(), std::vector<std::string>{copy});
	EXPECT_TRUE(AutostartText().has_value());
	EXPECT_NE(HostLogText().find("cannot bring back " + copy + ": no such file"), std::string::npos)
		<< HostLogText();
}


// An item whose destructor never returns keeps the host no longer than its
// bound; the host says so and leaves with a failure status.
TEST_F(DeskbarItemsTest, AnItemThatNeverEndsDoesNotKeepTheHost)
{
	AllowHostFailures();
	ASSERT_EQ(add_item(TestAddOn("StuckOnEnd")), B_OK);
	const pid_t host = TheHost();
	ASSERT_EQ(kill(host, SIGTERM), 0);
	EXPECT_EQ(WaitForExit(host, std::chrono::seconds(30)), 1);
	EXPECT_NE(HostLogText().find("did not end within 5 seconds"), std::string::npos)
		<< HostLogText();
	EXPECT_EQ(RememberedPaths(), std::vector<std::string>{TestAddOn("StuckOnEnd")});
}

} // namespace
