// SPDX-License-Identifier: MIT
// find_directory(): where the settings directory is, and that it exists.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <FindDirectory.h>
#include <Path.h>

#include "ScratchTest.h"

namespace {

// HOME points into the scratch directory and XDG_CONFIG_HOME is unset, unless
// a test says otherwise.
class FindDirectoryTest : public ScratchTest {
protected:
	// The base set-up has to come first, since it provides fRoot. If Ready() is false the rest is
	// left undone and HOME keeps its own value.
	void SetUp() override
	{
		ScratchTest::SetUp();
		if (!Ready())
			return;
		fHome = fRoot + "/home";
		ASSERT_EQ(mkdir(fHome.c_str(), 0755), 0);
		fHomeVariable.emplace("HOME", fHome.c_str());
	}

	// Gives the whole st_mode, file type included. A failed stat gives 0, which is neither a
	// directory nor a regular file, so a missing path fails the type checks below without a
	// separate test.
	static mode_t ModeOf(const std::string& path)
	{
		struct stat st;
		if (stat(path.c_str(), &st) != 0)
			return 0;
		return st.st_mode;
	}

	std::string fHome;
	// Optional because its value is known only after SetUp has made the directory.
	std::optional<ScopedEnvironmentVariable> fHomeVariable;
	ScopedEnvironmentVariable fConfigVariable{"XDG_CONFIG_HOME", NULL};
};


TEST_F(FindDirectoryTest, SettingsDirectoryFollowsXdgConfigHome)
{
	struct Case {
		const char* what;
		std::optional<std::string> configHome;
		std::string expected;
	} cases[] = {
		{"unset", std::nullopt, fHome + "/.config"},
		{"empty", std::string(), fHome + "/.config"},
		// The convention says to ignore a relative value.
		{"relative", std::string("relative/config"), fHome + "/.config"},
		{"absolute", fRoot + "/xdg", fRoot + "/xdg"},
		{"deep", fRoot + "/deep/er/xdg", fRoot + "/deep/er/xdg"},
		{"untidy", fRoot + "//untidy/", fRoot + "/untidy"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		// A missing option becomes NULL while an empty string stays a pointer to "", so unset and
		// empty reach find_directory as two different states.
		ScopedEnvironmentVariable variable("XDG_CONFIG_HOME",
			c.configHome ? c.configHome->c_str() : NULL);
		BPath path;
		EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path, false, NULL), B_OK);
		EXPECT_STREQ(path.Path(), c.expected.c_str());
		// Made even though create was false: on the kit's home system it
		// always exists.
		EXPECT_TRUE(S_ISDIR(ModeOf(c.expected)));
	}
	// A relative value must not be taken as relative to HOME either.
	EXPECT_FALSE(S_ISDIR(ModeOf(fHome + "/relative/config")));
}


TEST_F(FindDirectoryTest, CreatesPrivateDirectoriesWhateverTheUmask)
{
	// 0277 is the hard case: mkdir with 0700 would leave 0700 & ~0277 = 0500, a parent its owner
	// cannot create anything in. Mask 0 shows the opposite slip, a mode that is too wide.
	for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077), mode_t(0277)}) {
		SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
		// Each mask gets a tree of its own, so every pass really creates both levels. The number
		// is decimal: 022 gives "mask18".
		const std::string configHome = fRoot + "/mask" + std::to_string(mask) + "/config";
		ScopedEnvironmentVariable variable("XDG_CONFIG_HOME", configHome.c_str());
		// The umask belongs to the whole process, so it is changed only around the one call.
		const mode_t old = umask(mask);
		BPath path;
		const status_t status = find_directory(B_USER_SETTINGS_DIRECTORY, &path);
		umask(old);
		EXPECT_EQ(status, B_OK);
		EXPECT_EQ(ModeOf(configHome) & 07777, 0700u);
		// Missing parents are made the same way.
		EXPECT_EQ(ModeOf(fRoot + "/mask" + std::to_string(mask)) & 07777, 0700u);
	}
}


TEST_F(FindDirectoryTest, LeavesAnExistingDirectoryAlone)
{
	const std::string configHome = fRoot + "/existing";
	ASSERT_EQ(mkdir(configHome.c_str(), 0755), 0);
	// mkdir is subject to the umask and chmod is not. Under 077 the directory would start as 0700,
	// the very mode find_directory gives new ones, and the check below would prove nothing.
	ASSERT_EQ(chmod(configHome.c_str(), 0755), 0);
	ScopedEnvironmentVariable variable("XDG_CONFIG_HOME", configHome.c_str());
	BPath path;
	EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path, true), B_OK);
	EXPECT_EQ(ModeOf(configHome) & 07777, 0755u);
}


TEST_F(FindDirectoryTest, DirectoryThatCannotExist)
{
	const std::string file = fRoot + "/file";
	std::ofstream(file) << "not a directory";
	struct Case {
		const char* what;
		std::string configHome;
	} cases[] = {
		{"parent is a regular file", file + "/config"},
		{"deeper below a regular file", file + "/a/b"},
		{"the directory is a regular file", file},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		ScopedEnvironmentVariable variable("XDG_CONFIG_HOME", c.configHome.c_str());
		BPath path;
		EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path, false, NULL), B_NOT_A_DIRECTORY);
		// The path is still where the directory would be.
		EXPECT_STREQ(path.Path(), c.configHome.c_str());
		// The regular file must survive, not be replaced by a directory.
		EXPECT_TRUE(S_ISREG(ModeOf(file)));
	}
}


TEST_F(FindDirectoryTest, UserDirectoryIsHome)
{
	BPath path;
	EXPECT_EQ(find_directory(B_USER_DIRECTORY, &path), B_OK);
	EXPECT_STREQ(path.Path(), fHome.c_str());

	// Without HOME, the password database says where home is.
	ScopedEnvironmentVariable noHome("HOME", NULL);
	const struct passwd* entry = getpwuid(getuid());
	if (entry == NULL || entry->pw_dir == NULL || entry->pw_dir[0] != '/')
		GTEST_SKIP() << "no home directory in the password database";
	EXPECT_EQ(find_directory(B_USER_DIRECTORY, &path), B_OK);
	// The database's text goes through BPath as well, so that a trailing slash there does not
	// count as a difference.
	EXPECT_STREQ(path.Path(), BPath(entry->pw_dir).Path());
}


TEST_F(FindDirectoryTest, BadArguments)
{
	// Starts with a value, to show that a refused call clears the path instead of leaving the old
	// one.
	BPath path("/previous");
	EXPECT_EQ(find_directory(static_cast<directory_which>(12345), &path), B_BAD_VALUE);
	EXPECT_EQ(path.Path(), nullptr);
	EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, NULL), B_BAD_VALUE);
	// Pins the constant's number, so renumbering it fails here.
	EXPECT_EQ(B_USER_SETTINGS_DIRECTORY, 3006);
}

} // namespace
