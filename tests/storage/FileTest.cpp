// SPDX-License-Identifier: MIT
// BFile: the open modes and the data calls, on real files.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <Entry.h>
#include <File.h>
#include <TestWatchdog.h>

#include "ScratchTest.h"

namespace {

class FileTest : public ScratchTest {
protected:
	// The temporary stream closes at the end of its statement, so the content is in the file
	// before the path is returned. An existing file is replaced, not extended.
	std::string Write(const char* name, const std::string& content)
	{
		const std::string path = fScratch.Child(name);
		std::ofstream(path, std::ios::binary) << content;
		return path;
	}

	// Reads through a standard stream, so the result does not lean on the BFile under test. A
	// missing file also comes back as an empty string, so its absence has to be checked
	// separately.
	static std::string Content(const std::string& path)
	{
		std::ifstream in(path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}
};


TEST(StorageDefs, OpenModesHaveTheKitsValues)
{
	EXPECT_EQ(B_READ_ONLY, 0x0000u);
	EXPECT_EQ(B_WRITE_ONLY, 0x0001u);
	EXPECT_EQ(B_READ_WRITE, 0x0002u);
	EXPECT_EQ(B_CREATE_FILE, 0x0200u);
	EXPECT_EQ(B_ERASE_FILE, 0x0400u);
	EXPECT_EQ(B_FAIL_IF_EXISTS, 0x0800u);
	EXPECT_EQ(B_OPEN_AT_END, 0x1000u);
	EXPECT_EQ(B_READ_WRITE | B_CREATE_FILE, 0x0202u);
}


TEST_F(FileTest, OpenModes)
{
	struct Case {
		const char* what;
		bool exists;
		uint32 mode;
		status_t status;
		bool readable;
		bool writable;
		// Content afterwards; NULL: the file does not exist.
		const char* content;
	} cases[] = {
		{"read existing", true, B_READ_ONLY, B_OK, true, false, "old"},
		{"read missing", false, B_READ_ONLY, B_ENTRY_NOT_FOUND, false, false, NULL},
		{"write missing", false, B_WRITE_ONLY, B_ENTRY_NOT_FOUND, false, false, NULL},
		{"create missing", false, B_READ_WRITE | B_CREATE_FILE, B_OK, true, true, ""},
		// Creating never truncates what is there.
		{"create existing", true, B_READ_WRITE | B_CREATE_FILE, B_OK, true, true, "old"},
		{"write-only create", false, B_WRITE_ONLY | B_CREATE_FILE, B_OK, false, true, ""},
		{"erase", true, B_READ_WRITE | B_ERASE_FILE, B_OK, true, true, ""},
		{"exclusive new", false, B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS, B_OK, true, true,
			""},
		{"exclusive existing", true, B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS, B_FILE_EXISTS,
			false, false, "old"},
		// Erasing through a read-only descriptor would be undefined.
		{"erase read-only", true, B_READ_ONLY | B_ERASE_FILE, B_BAD_VALUE, false, false, "old"},
		{"no such access", true, 0x0003, B_BAD_VALUE, false, false, "old"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		const std::string path = fScratch.Child("file");
		// Each row starts from no file at all, whatever the last one left. The result is ignored,
		// as there may be nothing to remove.
		unlink(path.c_str());
		if (c.exists)
			Write("file", "old");

		BFile file(path.c_str(), c.mode);
		EXPECT_EQ(file.InitCheck(), c.status);
		EXPECT_EQ(file.IsReadable(), c.readable);
		EXPECT_EQ(file.IsWritable(), c.writable);
		if (c.content == NULL) {
			EXPECT_EQ(access(path.c_str(), F_OK), -1);
		} else {
			EXPECT_EQ(Content(path), c.content);
		}
	}
}


TEST_F(FileTest, OpenAtEndAppends)
{
	const std::string path = Write("log", "abc");
	// Without B_OPEN_AT_END the write would start at 0 and leave "dec".
	BFile file(path.c_str(), B_WRITE_ONLY | B_OPEN_AT_END);
	ASSERT_EQ(file.InitCheck(), B_OK);
	EXPECT_EQ(file.Write("de", 2), 2);
	// The BFile is still open here, so Write must have passed the bytes on and not kept them in a
	// buffer.
	EXPECT_EQ(Content(path), "abcde");
}


TEST_F(FileTest, RefusesWhatIsNotAFile)
{
	// The system lets a directory be opened for reading, so this refusal needs a check beyond the
	// open itself; opening one for writing fails on its own.
	BFile directory(fScratch.Path().c_str(), B_READ_ONLY);
	EXPECT_EQ(directory.InitCheck(), B_IS_A_DIRECTORY);
	BFile writableDirectory(fScratch.Path().c_str(), B_READ_WRITE);
	EXPECT_EQ(writableDirectory.InitCheck(), B_IS_A_DIRECTORY);

	BFile noPath(static_cast<const char*>(NULL), B_READ_ONLY);
	EXPECT_EQ(noPath.InitCheck(), B_BAD_VALUE);
	BFile emptyPath("", B_READ_ONLY);
	EXPECT_EQ(emptyPath.InitCheck(), B_BAD_VALUE);

	// Opening a FIFO that nobody writes must not block.
	const std::string fifo = fScratch.Child("fifo");
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	// Set up before the open: by default, opening a FIFO for reading waits until a writer comes,
	// and the test would hang there.
	TestWatchdog watchdog("opening a FIFO", std::chrono::seconds(10));
	BFile pipe(fifo.c_str(), B_READ_ONLY);
	EXPECT_EQ(pipe.InitCheck(), B_OK);
}


TEST_F(FileTest, CreatesWithTheUsualPermissions)
{
	// The mask belongs to the whole process. It is fixed so that the caller's mask does not decide
	// the result, and put back before the first assertion that could leave the test.
	const mode_t oldMask = umask(022);
	const std::string path = fScratch.Child("new");
	BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE);
	umask(oldMask);
	ASSERT_EQ(file.InitCheck(), B_OK);
	struct stat st;
	ASSERT_EQ(stat(path.c_str(), &st), 0);
	// 0777 drops the file type bits. A request for 0666 under the mask 022 comes out as 0644.
	EXPECT_EQ(st.st_mode & 0777, 0644u);
	EXPECT_EQ(st.st_size, 0);
}


TEST_F(FileTest, DataCalls)
{
	const std::string path = fScratch.Child("data");
	BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE);
	ASSERT_EQ(file.InitCheck(), B_OK);

	EXPECT_EQ(file.Write("hello world", 11), 11);
	EXPECT_EQ(file.Position(), 11);
	off_t size = -1;
	ASSERT_EQ(file.GetSize(&size), B_OK);
	EXPECT_EQ(size, 11);

	char buffer[16] = {};
	// Sixteen bytes are asked for at offset 6 of 11, and the five that remain are returned: a
	// short read is no error. The zeroed buffer ends the text.
	EXPECT_EQ(file.ReadAt(6, buffer, sizeof(buffer)), 5);
	EXPECT_STREQ(buffer, "world");
	EXPECT_EQ(file.Position(), 11) << "ReadAt moved the position";
	EXPECT_EQ(file.Seek(0, SEEK_SET), 0);
	memset(buffer, 0, sizeof(buffer));
	EXPECT_EQ(file.Read(buffer, 5), 5);
	EXPECT_STREQ(buffer, "hello");
	// Turns the content into "Jello world", which SetSize then cuts to its first five bytes.
	EXPECT_EQ(file.WriteAt(0, "J", 1), 1);
	EXPECT_EQ(file.SetSize(5), B_OK);
	EXPECT_EQ(Content(path), "Jello");

	EXPECT_EQ(file.Seek(0, 99), B_BAD_VALUE);
	EXPECT_EQ(file.ReadAt(-1, buffer, 1), B_BAD_VALUE);
	EXPECT_EQ(file.SetSize(-1), B_BAD_VALUE);
	EXPECT_EQ(file.GetSize(NULL), B_BAD_VALUE);

	// A BFile that was never opened answers B_FILE_ERROR, not the B_NO_INIT of an unset BEntry.
	BFile closed;
	EXPECT_EQ(closed.Read(buffer, 1), B_FILE_ERROR);
	EXPECT_EQ(closed.Write(buffer, 1), B_FILE_ERROR);
	EXPECT_EQ(closed.GetSize(&size), B_FILE_ERROR);
}


TEST_F(FileTest, OpensByEntryRefAndEntry)
{
	const std::string path = Write("byref", "x");
	entry_ref ref(fScratch.Path().c_str(), "byref");
	BFile byRef(&ref, B_READ_ONLY);
	EXPECT_EQ(byRef.InitCheck(), B_OK);
	BEntry entry(path.c_str());
	BFile byEntry(&entry, B_READ_ONLY);
	EXPECT_EQ(byEntry.InitCheck(), B_OK);

	entry_ref empty;
	BFile byEmptyRef(&empty, B_READ_ONLY);
	EXPECT_EQ(byEmptyRef.InitCheck(), B_BAD_VALUE);
	// The cast chooses among the constructors, which a bare NULL would leave ambiguous.
	BFile byNullRef(static_cast<const entry_ref*>(NULL), B_READ_ONLY);
	EXPECT_EQ(byNullRef.InitCheck(), B_BAD_VALUE);
}

} // namespace
