// SPDX-License-Identifier: MIT
// BEntry, entry_ref and BDirectory: naming things and finding them again.
#include <gtest/gtest.h>

#include <algorithm>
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

// A scratch tree: dir/, dir/file, file, link -> dir, dangling -> missing.
class EntryTest : public ScratchTest {
protected:
	// Both links get absolute targets, so what they point at does not depend on the working
	// directory.
	void SetUp() override
	{
		ScratchTest::SetUp();
		// A fatal assertion leaves only the function it stands in, so the base SetUp cannot end
		// this one by failing; Ready() has to be asked before fRoot is used.
		if (!Ready())
			return;
		ASSERT_EQ(mkdir((fRoot + "/dir").c_str(), 0755), 0);
		std::ofstream(fRoot + "/dir/file") << "x";
		std::ofstream(fRoot + "/file") << "x";
		ASSERT_EQ(symlink((fRoot + "/dir").c_str(), (fRoot + "/link").c_str()), 0);
		ASSERT_EQ(symlink((fRoot + "/missing").c_str(), (fRoot + "/dangling").c_str()), 0);
	}

	// Ignores the status of GetPath: an unset path becomes a text that matches no expected path,
	// where building a std::string from NULL would be undefined.
	static std::string PathOf(const BEntry& entry)
	{
		BPath path;
		entry.GetPath(&path);
		return path.Path() != NULL ? path.Path() : "(unset)";
	}
};


TEST_F(EntryTest, SetTo)
{
	enum Kind { kNone, kFile, kDirectory, kLink };
	struct Case {
		std::string path;
		bool traverse;
		status_t status;
		std::string resolved;
		Kind kind;
	} cases[] = {
		{fRoot + "/file", false, B_OK, fRoot + "/file", kFile},
		{fRoot + "/dir", false, B_OK, fRoot + "/dir", kDirectory},
		// An entry may name nothing yet, as long as its directory exists.
		{fRoot + "/missing", false, B_OK, fRoot + "/missing", kNone},
		{fRoot + "/nodir/x", false, B_ENTRY_NOT_FOUND, "", kNone},
		{fRoot + "/file/x", false, B_NOT_A_DIRECTORY, "", kNone},
		{fRoot + "/link", false, B_OK, fRoot + "/link", kLink},
		{fRoot + "/link", true, B_OK, fRoot + "/dir", kDirectory},
		{fRoot + "/link/file", false, B_OK, fRoot + "/dir/file", kFile},
		{fRoot + "/dangling", false, B_OK, fRoot + "/dangling", kLink},
		{fRoot + "/dangling", true, B_ENTRY_NOT_FOUND, "", kNone},
		{fRoot + "/dir/../file", false, B_OK, fRoot + "/file", kFile},
		{"", false, B_BAD_VALUE, "", kNone},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << c.path << (c.traverse ? " traversed" : ""));
		BEntry entry(c.path.c_str(), c.traverse);
		ASSERT_EQ(entry.InitCheck(), c.status);
		if (c.status != B_OK)
			continue;
		// Links in the leading directories are resolved even without traverse, which governs the
		// last component alone: link/file comes out as dir/file, while link stays link.
		EXPECT_EQ(PathOf(entry), c.resolved);
		// Exists asks about the entry itself, not its target: the dangling link exists when it is
		// not traversed.
		EXPECT_EQ(entry.Exists(), c.kind != kNone);
		EXPECT_EQ(entry.IsFile(), c.kind == kFile);
		EXPECT_EQ(entry.IsDirectory(), c.kind == kDirectory);
		EXPECT_EQ(entry.IsSymLink(), c.kind == kLink);
	}
}


TEST_F(EntryTest, RefsFindTheEntryAgain)
{
	BEntry entry((fRoot + "/dir/file").c_str());
	entry_ref ref;
	ASSERT_EQ(entry.GetRef(&ref), B_OK);
	EXPECT_STREQ(ref.directory, (fRoot + "/dir").c_str());
	EXPECT_STREQ(ref.name, "file");

	BEntry again(&ref);
	EXPECT_EQ(again.InitCheck(), B_OK);
	EXPECT_TRUE(again == entry);
	char name[B_FILE_NAME_LENGTH];
	ASSERT_EQ(again.GetName(name), B_OK);
	EXPECT_STREQ(name, "file");

	// The copy must own its strings: were the name shared, set_name on the copy would change ref
	// too and the two would still compare equal.
	entry_ref copy = ref;
	EXPECT_TRUE(copy == ref);
	copy.set_name("other");
	EXPECT_TRUE(copy != ref);
	copy = ref;
	EXPECT_TRUE(copy == ref);
	EXPECT_TRUE(entry_ref() == entry_ref());

	// Building an entry_ref reports nothing, so a bad one shows up when a BEntry is made from it.
	// The name must be a single component: dir/file is refused although that file exists below
	// fRoot.
	struct Bad {
		const char* what;
		entry_ref ref;
	} bad[] = {
		{"empty", entry_ref()},
		{"no name", entry_ref(fRoot.c_str(), NULL)},
		{"no directory", entry_ref(NULL, "file")},
		{"name with a slash", entry_ref(fRoot.c_str(), "dir/file")},
		{"empty name", entry_ref(fRoot.c_str(), "")},
	};
	for (const Bad& b : bad) {
		SCOPED_TRACE(b.what);
		EXPECT_EQ(BEntry(&b.ref).InitCheck(), B_BAD_VALUE);
	}
	EXPECT_EQ(BEntry(static_cast<const entry_ref*>(NULL)).InitCheck(), B_BAD_VALUE);
}


TEST_F(EntryTest, ParentsLeadToTheRoot)
{
	BEntry entry((fRoot + "/dir/file").c_str());
	// Counts the successful moves up. With a root of /tmp/ab the start is /tmp/ab/dir/file, four
	// components: the two slashes of the root plus two for dir and file.
	int steps = 0;
	std::string previous = PathOf(entry);
	while (entry.GetParent(&entry) == B_OK) {
		const std::string current = PathOf(entry);
		// Cuts the last component off. For /tmp the last slash is at 0, and the lower bound of 1
		// keeps that slash, giving "/" and not an empty string.
		ASSERT_EQ(current, previous.substr(0, std::max<size_t>(previous.rfind('/'), 1)));
		previous = current;
		// If the root were its own parent, the comparison above would hold forever, "/" against
		// "/"; this limit ends such a loop.
		ASSERT_LT(++steps, 100);
	}
	EXPECT_EQ(previous, "/");
	// One step per component of the path.
	EXPECT_EQ(steps, std::count(fRoot.begin(), fRoot.end(), '/') + 2);

	// The root is "." in itself and has no parent.
	BEntry root("/");
	BEntry parent;
	EXPECT_EQ(root.GetParent(&parent), B_ENTRY_NOT_FOUND);
	entry_ref ref;
	ASSERT_EQ(root.GetRef(&ref), B_OK);
	EXPECT_STREQ(ref.directory, "/");
	EXPECT_STREQ(ref.name, ".");
	EXPECT_EQ(PathOf(BEntry(&ref)), "/");
}


TEST_F(EntryTest, ParentDirectory)
{
	BEntry entry((fRoot + "/dir/file").c_str());
	BDirectory directory;
	ASSERT_EQ(entry.GetParent(&directory), B_OK);
	BEntry directoryEntry;
	ASSERT_EQ(directory.GetEntry(&directoryEntry), B_OK);
	EXPECT_EQ(PathOf(directoryEntry), fRoot + "/dir");
	EXPECT_FALSE(directory.IsRootDirectory());

	BDirectory root;
	EXPECT_EQ(BEntry("/").GetParent(&root), B_ENTRY_NOT_FOUND);
	// The object that just took part in a failed call is used again and must be set by this one.
	EXPECT_EQ(BEntry("/tmp").GetParent(&root), B_OK);
	EXPECT_TRUE(root.IsRootDirectory());
}


TEST_F(EntryTest, UnsetEntriesAnswerNoInit)
{
	BEntry entry;
	entry_ref ref;
	BPath path;
	BEntry parent;
	BDirectory directory;
	char name[B_FILE_NAME_LENGTH];
	EXPECT_EQ(entry.InitCheck(), B_NO_INIT);
	EXPECT_FALSE(entry.Exists());
	EXPECT_EQ(entry.GetRef(&ref), B_NO_INIT);
	EXPECT_EQ(entry.GetPath(&path), B_NO_INIT);
	EXPECT_EQ(entry.GetParent(&parent), B_NO_INIT);
	EXPECT_EQ(entry.GetParent(&directory), B_NO_INIT);
	EXPECT_EQ(entry.GetName(name), B_NO_INIT);
	// The entry is unset here as well, so this shows that the NULL argument is checked before the
	// state.
	EXPECT_EQ(entry.GetRef(NULL), B_BAD_VALUE);
}


TEST_F(EntryTest, FindEntry)
{
	// Names are looked up relative to this directory. Unlike a BEntry built from a path, a search
	// needs the last component to exist, so missing gives B_ENTRY_NOT_FOUND; file/x gives the
	// same, not B_NOT_A_DIRECTORY.
	BDirectory directory(fRoot.c_str());
	ASSERT_EQ(directory.InitCheck(), B_OK);
	struct Case {
		const char* name;
		bool traverse;
		status_t status;
		std::string found;
	} cases[] = {
		{"file", false, B_OK, fRoot + "/file"},
		{"dir/file", false, B_OK, fRoot + "/dir/file"},
		{"link", false, B_OK, fRoot + "/link"},
		{"link", true, B_OK, fRoot + "/dir"},
		{"dangling", false, B_OK, fRoot + "/dangling"},
		{"dangling", true, B_ENTRY_NOT_FOUND, ""},
		{"missing", false, B_ENTRY_NOT_FOUND, ""},
		{"file/x", false, B_ENTRY_NOT_FOUND, ""},
		{"nodir/x", false, B_ENTRY_NOT_FOUND, ""},
		{"", false, B_BAD_VALUE, ""},
		{NULL, false, B_BAD_VALUE, ""},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(
			testing::Message() << (c.name ? c.name : "(null)") << (c.traverse ? " traversed" : ""));
		// Starts out set, since a fresh BEntry answers B_NO_INIT anyway and could not show that a
		// failed search resets it.
		BEntry entry("/tmp");
		EXPECT_EQ(directory.FindEntry(c.name, &entry, c.traverse), c.status);
		if (c.status == B_OK) {
			EXPECT_EQ(PathOf(entry), c.found);
		} else {
			// A failed search leaves no stale entry behind.
			EXPECT_EQ(entry.InitCheck(), B_NO_INIT);
		}
	}
	EXPECT_EQ(directory.FindEntry("file", NULL), B_BAD_VALUE);
	BDirectory unset;
	BEntry entry;
	EXPECT_EQ(unset.FindEntry("file", &entry), B_NO_INIT);
}


TEST_F(EntryTest, Directories)
{
	EXPECT_EQ(BDirectory((fRoot + "/file").c_str()).InitCheck(), B_NOT_A_DIRECTORY);
	EXPECT_EQ(BDirectory((fRoot + "/missing").c_str()).InitCheck(), B_ENTRY_NOT_FOUND);
	// A BDirectory follows a link to its target, where a BEntry keeps the link unless told to
	// traverse.
	EXPECT_EQ(BDirectory((fRoot + "/link").c_str()).InitCheck(), B_OK);
	entry_ref ref(fRoot.c_str(), "dir");
	EXPECT_EQ(BDirectory(&ref).InitCheck(), B_OK);

	BDirectory directory(fRoot.c_str());
	// flags is a set of accepted types, and one match is enough. The type is that of the entry
	// itself: link matches B_SYMLINK_NODE but not B_DIRECTORY_NODE, although it leads to dir.
	struct Case {
		const char* name;
		int32 flags;
		bool contained;
	} cases[] = {
		{"file", B_ANY_NODE, true},
		{"file", B_FILE_NODE, true},
		{"file", B_DIRECTORY_NODE, false},
		{"dir", B_DIRECTORY_NODE, true},
		{"dir", B_FILE_NODE | B_SYMLINK_NODE, false},
		{"link", B_SYMLINK_NODE, true},
		{"link", B_DIRECTORY_NODE, false},
		{"dir/file", B_FILE_NODE, true},
		{"missing", B_ANY_NODE, false},
		{NULL, B_ANY_NODE, false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name ? c.name : "(null)");
		EXPECT_EQ(directory.Contains(c.name, c.flags), c.contained);
	}
}

} // namespace
