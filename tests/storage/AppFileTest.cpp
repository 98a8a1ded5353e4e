// SPDX-License-Identifier: MIT
// The application kit and the storage kit together find the running
// program's own file and the files beside it, as the installer does to find
// the add-on it hands to the Deskbar.
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include <Application.h>
#include <Directory.h>
#include <Entry.h>
#include <Path.h>
#include <Roster.h>

namespace {

class AppFileTest : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(fApplication.InitCheck(), B_OK);
		ASSERT_EQ(fApplication.GetAppInfo(&fInfo), B_OK);
	}

	BApplication fApplication{"application/x-vnd.test"};
	app_info fInfo;
};


TEST_F(AppFileTest, RefNamesTheRunningProgram)
{
	ASSERT_NE(fInfo.ref.directory, nullptr);
	ASSERT_NE(fInfo.ref.name, nullptr);
	EXPECT_STREQ(fInfo.ref.name, "storage_app_tests");

	BEntry entry(&fInfo.ref);
	ASSERT_EQ(entry.InitCheck(), B_OK);
	EXPECT_TRUE(entry.Exists());
	EXPECT_TRUE(entry.IsFile());

	// The same file the kernel runs.
	char self[PATH_MAX];
	const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
	ASSERT_GT(length, 0);
	self[length] = '\0';
	BPath path;
	ASSERT_EQ(entry.GetPath(&path), B_OK);
	EXPECT_STREQ(path.Path(), self);
}


TEST_F(AppFileTest, FindsFilesBesideTheProgram)
{
	BEntry self(&fInfo.ref);
	BDirectory directory;
	ASSERT_EQ(self.GetParent(&directory), B_OK);
	ASSERT_EQ(directory.InitCheck(), B_OK);

	// The program itself, found again by name in its directory.
	BEntry found;
	ASSERT_EQ(directory.FindEntry(fInfo.ref.name, &found), B_OK);
	entry_ref ref;
	ASSERT_EQ(found.GetRef(&ref), B_OK);
	EXPECT_TRUE(ref == fInfo.ref);

	// A file put beside it.
	const std::string neighbour = std::string(fInfo.ref.directory) + "/AppFileTest.neighbour";
	std::ofstream(neighbour) << "beside";
	BEntry beside;
	const status_t status = directory.FindEntry("AppFileTest.neighbour", &beside);
	entry_ref besideRef;
	beside.GetRef(&besideRef);
	unlink(neighbour.c_str());
	ASSERT_EQ(status, B_OK);
	EXPECT_STREQ(besideRef.directory, fInfo.ref.directory);
	EXPECT_STREQ(besideRef.name, "AppFileTest.neighbour");

	BEntry missing;
	EXPECT_EQ(directory.FindEntry("no such neighbour", &missing), B_ENTRY_NOT_FOUND);
	EXPECT_FALSE(missing.Exists());
}

} // namespace
