// SPDX-License-Identifier: MIT
// BPath: joining, normalising and taking paths apart.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <Directory.h>
#include <Entry.h>
#include <Path.h>

#include "ScratchTest.h"

namespace {

// A scratch tree: dir/sub, file, and link -> dir/sub.
class PathTest : public ScratchTest {
protected:
	// The parent is made before its child. The link holds an absolute target, so it resolves the
	// same from any working directory.
	void SetUp() override
	{
		ScratchTest::SetUp();
		if (!Ready())
			return;
		ASSERT_EQ(mkdir((fRoot + "/dir").c_str(), 0755), 0);
		ASSERT_EQ(mkdir((fRoot + "/dir/sub").c_str(), 0755), 0);
		std::ofstream(fRoot + "/file") << "x";
		ASSERT_EQ(symlink((fRoot + "/dir/sub").c_str(), (fRoot + "/link").c_str()), 0);
	}
};


TEST_F(PathTest, SetTo)
{
	const std::string longLeaf(B_FILE_NAME_LENGTH, 'l');
	const std::string longestLeaf(B_FILE_NAME_LENGTH - 1, 'l');
	// Too long both as a path and as a single name; either limit gives the same error.
	const std::string longPath = "/" + std::string(B_PATH_NAME_LENGTH, 'p');
	// On failure the expected text is not used, because the path must then be unset. Without ".."
	// or normalising a path is only tidied as text, so a missing directory is accepted. With
	// either, the directories must exist: "/no/such/dir/../x" fails although "/no/such/x" would be
	// plain text.
	struct Case {
		std::string path;
		const char* leaf;
		bool normalize;
		status_t status;
		std::string expected;
	} cases[] = {
		// Text only: the path need not exist.
		{"/a/b", NULL, false, B_OK, "/a/b"},
		{"/a//b/", NULL, false, B_OK, "/a/b"},
		{"/a/./b/.", NULL, false, B_OK, "/a/b"},
		{"/", NULL, false, B_OK, "/"},
		{"//", NULL, false, B_OK, "/"},
		{"/a", "b/c", false, B_OK, "/a/b/c"},
		{"/a", "", false, B_OK, "/a"},
		{fRoot + "/missing/x", NULL, false, B_OK, fRoot + "/missing/x"},
		{"/a", "/b", false, B_BAD_VALUE, ""},
		{"", NULL, false, B_BAD_VALUE, ""},
		// ".." is resolved through the file system, which follows the link
		// first: link/.. is dir, not the scratch root.
		{fRoot + "/link/..", "file", false, B_OK, fRoot + "/dir/file"},
		{fRoot + "/dir/../file", NULL, false, B_OK, fRoot + "/file"},
		{"/no/such/dir/../x", NULL, false, B_ENTRY_NOT_FOUND, ""},
		{"/..", NULL, false, B_OK, "/"},
		// Normalising resolves the directories but keeps the leaf.
		{fRoot + "/link/x", NULL, true, B_OK, fRoot + "/dir/sub/x"},
		{fRoot + "/link", NULL, true, B_OK, fRoot + "/link"},
		{fRoot + "/missing/x", NULL, true, B_ENTRY_NOT_FOUND, ""},
		{fRoot + "/file/x", NULL, true, B_NOT_A_DIRECTORY, ""},
		// Limits count the terminating NUL.
		{"/a", longestLeaf.c_str(), false, B_OK, "/a/" + longestLeaf},
		{"/a", longLeaf.c_str(), false, B_NAME_TOO_LONG, ""},
		{longPath, NULL, false, B_NAME_TOO_LONG, ""},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << c.path << " + " << (c.leaf ? c.leaf : "(null)")
										<< (c.normalize ? " normalized" : ""));
		BPath path;
		EXPECT_EQ(path.SetTo(c.path.c_str(), c.leaf, c.normalize), c.status);
		// The object remembers the outcome of SetTo, error code included, not just whether it
		// worked.
		EXPECT_EQ(path.InitCheck(), c.status);
		if (c.status == B_OK)
			EXPECT_STREQ(path.Path(), c.expected.c_str());
		else
			EXPECT_EQ(path.Path(), nullptr);
	}

	BPath null;
	// The cast selects the overload that takes text.
	EXPECT_EQ(null.SetTo(static_cast<const char*>(NULL)), B_BAD_VALUE);
}


TEST_F(PathTest, RelativePathsStartAtTheWorkingDirectory)
{
	// The working directory belongs to the whole process, so it is put back before the checks. The
	// paths are compared after the return, which shows that they were made absolute when built.
	char old[PATH_MAX];
	ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
	ASSERT_EQ(chdir((fRoot + "/dir").c_str()), 0);
	BPath relative("sub/x");
	BPath up("../file");
	ASSERT_EQ(chdir(old), 0);

	EXPECT_STREQ(relative.Path(), (fRoot + "/dir/sub/x").c_str());
	EXPECT_STREQ(up.Path(), (fRoot + "/file").c_str());
}


TEST_F(PathTest, Append)
{
	BPath path("/a");
	EXPECT_EQ(path.Append("b"), B_OK);
	EXPECT_STREQ(path.Path(), "/a/b");
	EXPECT_EQ(path.Append("c/d/"), B_OK);
	EXPECT_STREQ(path.Path(), "/a/b/c/d");

	// A failed Append leaves the path as it was.
	EXPECT_EQ(path.Append("/e"), B_BAD_VALUE);
	EXPECT_EQ(path.Append(NULL), B_BAD_VALUE);
	// Normalising needs the directory "/a/b/c/d" to exist, and it does not. The earlier appends
	// worked because they treated the path as text only.
	EXPECT_EQ(path.Append("e", true), B_ENTRY_NOT_FOUND);
	EXPECT_STREQ(path.Path(), "/a/b/c/d");
	EXPECT_EQ(path.InitCheck(), B_OK);

	BPath unset;
	// There is nothing to append to, and the leaf must not become a path by itself.
	EXPECT_EQ(unset.Append("x"), B_NO_INIT);
	EXPECT_EQ(unset.Path(), nullptr);

	BPath settings(fRoot.c_str());
	EXPECT_EQ(settings.Append("Zolvex_Mk_7_Settings", false), B_OK);
	EXPECT_STREQ(settings.Path(), (fRoot + "/Zolvex_Mk_7_Settings").c_str());
}


TEST(Path, LeafAndParent)
{
	// The root is the odd one: its leaf is an empty string, not NULL, and it has no parent. NULL
	// as a leaf is kept for a path that is not set, as checked below.
	struct Case {
		const char* path;
		const char* leaf;
		status_t parentStatus;
		const char* parent;
	} cases[] = {
		{"/a/b/c", "c", B_OK, "/a/b"},
		{"/a", "a", B_OK, "/"},
		{"/", "", B_ENTRY_NOT_FOUND, NULL},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.path);
		BPath path(c.path);
		EXPECT_STREQ(path.Leaf(), c.leaf);
		// New for each case, so after a failed GetParent it must still be unset.
		BPath parent;
		EXPECT_EQ(path.GetParent(&parent), c.parentStatus);
		if (c.parent != NULL)
			EXPECT_STREQ(parent.Path(), c.parent);
		else
			EXPECT_EQ(parent.Path(), nullptr);
	}

	BPath unset;
	BPath parent;
	EXPECT_EQ(unset.Leaf(), nullptr);
	EXPECT_EQ(unset.GetParent(&parent), B_NO_INIT);
	BPath path("/a/b");
	EXPECT_EQ(path.GetParent(NULL), B_BAD_VALUE);
	// A path may be its own parent's target.
	EXPECT_EQ(path.GetParent(&path), B_OK);
	EXPECT_STREQ(path.Path(), "/a");
}


TEST_F(PathTest, FromEntriesRefsAndDirectories)
{
	entry_ref ref(fRoot.c_str(), "file");
	EXPECT_STREQ(BPath(&ref).Path(), (fRoot + "/file").c_str());
	// A ref that names nothing is a bad argument, while the unset entry below reports its own
	// B_NO_INIT.
	entry_ref incomplete;
	EXPECT_EQ(BPath(&incomplete).InitCheck(), B_BAD_VALUE);

	BEntry entry((fRoot + "/dir/sub").c_str());
	EXPECT_STREQ(BPath(&entry).Path(), (fRoot + "/dir/sub").c_str());
	BEntry unsetEntry;
	EXPECT_EQ(BPath(&unsetEntry).InitCheck(), B_NO_INIT);

	BDirectory directory((fRoot + "/dir").c_str());
	// The leaf is joined as text: dir/leaf does not exist.
	EXPECT_STREQ(BPath(&directory, "leaf").Path(), (fRoot + "/dir/leaf").c_str());
	BDirectory unsetDirectory;
	// Only failure is required here; the exact code is left open.
	EXPECT_NE(BPath(&unsetDirectory, "leaf").InitCheck(), B_OK);
}


TEST(Path, Comparison)
{
	EXPECT_TRUE(BPath("/a/b") == "/a/b");
	// Both sides are tidied when built, so differences in slashes are gone before they are
	// compared.
	EXPECT_TRUE(BPath("/a//b/") == BPath("/a/b"));
	EXPECT_TRUE(BPath("/a") != BPath("/b"));
	// Two unset paths are equal, an unset one differs from any set one here, and comparing it with
	// NULL text counts as equal.
	EXPECT_TRUE(BPath() == BPath());
	EXPECT_TRUE(BPath() != BPath("/a"));
	EXPECT_TRUE(BPath() == static_cast<const char*>(NULL));
	BPath copy = BPath("/c");
	EXPECT_STREQ(copy.Path(), "/c");
}

} // namespace
