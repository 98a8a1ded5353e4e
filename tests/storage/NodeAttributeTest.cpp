// SPDX-License-Identifier: MIT
// Attributes of nodes: what ReadAttr/WriteAttr/RemoveAttr/GetAttrInfo do on
// real files, checked against the extended attributes themselves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <AttributeFaults.h>
#include <AttributeStore.h>
#include <Directory.h>
#include <File.h>
#include <Node.h>
#include <TestWatchdog.h>
#include <TypeConstants.h>

#include "ScratchTest.h"

namespace {

// Fills a buffer with a pattern that no read produces, to see what a call
// touched.
const uint8 kUntouched = 0xA5;


class NodeAttributeTest : public ScratchTest {
protected:
	// Creates an empty file and opens it again through the kit. The first descriptor is only for
	// creating it and is closed, so later calls depend on fFile alone.
	void SetUp() override
	{
		ScratchTest::SetUp();
		if (!Ready())
			return;
		fPath = fScratch.Child("node");
		const int fd = open(fPath.c_str(), O_CREAT | O_WRONLY, 0644);
		ASSERT_GE(fd, 0);
		close(fd);
		ASSERT_EQ(fFile.SetTo(fPath.c_str(), B_READ_WRITE), B_OK);
	}

	// Puts raw bytes on the file without going through fFile, so a test can also store values that
	// WriteAttr would not produce. The caller supplies the type code as part of the bytes. A
	// failed assertion here returns from this helper only; the test itself goes on.
	void Store(const char* name, const Bytes& raw)
	{
		ASSERT_TRUE(set_raw_attribute(fPath, name, raw)) << name;
	}

	std::string fPath;
	BFile fFile;
};


TEST_F(NodeAttributeTest, WriteStoresTypeCodeThenBytes)
{
	// The bytes differ when reversed: big-endian order would store 20 C0 20 00, so a slip in byte
	// order is seen.
	const int32 value = 0x20C02000;
	EXPECT_EQ(fFile.WriteAttr("active", B_INT32_TYPE, 0, &value, sizeof(value)), 4);

	// 'LONG' little-endian, then the integer's bytes.
	const Bytes expected = {0x47, 0x4E, 0x4F, 0x4C, 0x00, 0x20, 0xC0, 0x20};
	EXPECT_EQ(raw_attribute(fPath, "active"), expected);
	// A second reader, independent of the helper above, so that a mistake in the helper cannot
	// hide one in the kit.
	auto dumped = getfattr_attributes(fPath);
	ASSERT_TRUE(dumped.has_value()) << "getfattr could not be run";
	EXPECT_EQ((*dumped)["active"], expected);
	// The type lives inside the value; no second attribute is made for it.
	EXPECT_EQ(raw_attribute_names(fPath), std::vector<std::string>{"active"});
}


TEST_F(NodeAttributeTest, ReadReturnsStoredBytesWhateverTypeIsAsked)
{
	Store("rect", attribute_bytes(B_RECT_TYPE, {1, 2, 3, 4, 5, 6, 7, 8}));

	uint8 buffer[8];
	// The type asked for neither converts nor limits anything: all 8 bytes come back, not the 4 of
	// an int32.
	EXPECT_EQ(fFile.ReadAttr("rect", B_INT32_TYPE, 0, buffer, sizeof(buffer)), 8);
	EXPECT_EQ(Bytes(buffer, buffer + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}


TEST_F(NodeAttributeTest, ReadCopiesAtMostLengthFromOffset)
{
	Store("data",
		attribute_bytes(B_RAW_TYPE, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));

	// The count is what remains after the offset, limited by the length and never below zero. With
	// 16 bytes stored, offset 12 and length 8 give 16 - 12 = 4. Starting at or past the end is no
	// error and gives 0.
	struct Case {
		off_t offset;
		size_t length;
		ssize_t copied;
	} cases[] = {
		{0, 16, 16},
		{0, 4, 4},
		{0, 64, 16},
		{4, 8, 8},
		{12, 8, 4},
		{15, 1, 1},
		{16, 4, 0},
		{1000, 4, 0},
		{3, 0, 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << "offset " << c.offset << " length " << c.length);
		uint8 buffer[64];
		memset(buffer, kUntouched, sizeof(buffer));
		ASSERT_EQ(fFile.ReadAttr("data", B_RAW_TYPE, c.offset, buffer, c.length), c.copied);
		// Each stored byte equals its own position, so a read from offset 4 must begin with 4.
		for (ssize_t i = 0; i < c.copied; i++)
			EXPECT_EQ(buffer[i], c.offset + i);
		// Starts at the count copied, not at the length asked for. For offset 12 and length 8 that
		// covers bytes 4 to 63, so a short read may not pad the rest of the request.
		for (size_t i = static_cast<size_t>(c.copied); i < sizeof(buffer); i++)
			ASSERT_EQ(buffer[i], kUntouched) << "byte " << i << " written";
	}
}


TEST_F(NodeAttributeTest, FailuresLeaveBufferUntouched)
{
	// attribute_bytes puts the type code in front, so this value is four bytes long. The three
	// after it are stored raw and are shorter than that.
	Store("empty", attribute_bytes(B_INT32_TYPE, {}));
	Store("none", {});
	Store("one", {0x47});
	Store("three", {0x47, 0x4E, 0x4F});

	struct Case {
		const char* name;
		ssize_t result;
	} cases[] = {
		// Missing means exactly B_ENTRY_NOT_FOUND, nothing else.
		{"missing", B_ENTRY_NOT_FOUND},
		// Shorter than a type code: corrupt, and not mistaken for missing.
		{"none", B_BAD_DATA},
		{"one", B_BAD_DATA},
		{"three", B_BAD_DATA},
		// A type code and no data reads as zero bytes.
		{"empty", 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		uint8 buffer[8];
		memset(buffer, kUntouched, sizeof(buffer));
		EXPECT_EQ(fFile.ReadAttr(c.name, B_INT32_TYPE, 0, buffer, sizeof(buffer)), c.result);
		EXPECT_EQ(Bytes(buffer, buffer + 8), Bytes(8, kUntouched));

		attr_info info{};
		const status_t infoResult = fFile.GetAttrInfo(c.name, &info);
		// GetAttrInfo must agree with ReadAttr on every error. Only success differs: a read gives
		// a byte count, here 0, and the info call gives B_OK.
		EXPECT_EQ(infoResult, c.result < 0 ? c.result : static_cast<ssize_t>(B_OK));
	}
}


TEST_F(NodeAttributeTest, BadArgumentsAreRefused)
{
	// The limit counts the terminating NUL, so a name of exactly B_ATTR_NAME_LENGTH characters is
	// one too long and the next shorter one fits.
	const std::string longName(B_ATTR_NAME_LENGTH, 'n');
	const std::string longestName(B_ATTR_NAME_LENGTH - 1, 'n');
	uint8 buffer[4] = {1, 2, 3, 4};
	// Linux allows 65536 bytes per value and the type code takes four. 65533 + 4 = 65537 is just
	// over, and so is 65530 + 4 + 4 = 65538. A read has no such bound, so it goes on to look for
	// the attribute and finds none. The buffer holds only 4 bytes, so the oversized write must be
	// refused before any data is copied.
	struct Case {
		const char* what;
		const char* name;
		off_t offset;
		void* buffer;
		size_t length;
		ssize_t writeResult;
		ssize_t readResult;
	} cases[] = {
		{"NULL name", NULL, 0, buffer, 4, B_BAD_VALUE, B_BAD_VALUE},
		{"empty name", "", 0, buffer, 4, B_BAD_VALUE, B_BAD_VALUE},
		{"name too long", longName.c_str(), 0, buffer, 4, B_NAME_TOO_LONG, B_NAME_TOO_LONG},
		{"negative offset", "x", -1, buffer, 4, B_BAD_VALUE, B_BAD_VALUE},
		{"NULL buffer", "x", 0, NULL, 4, B_BAD_VALUE, B_BAD_VALUE},
		// Only a write is bounded by what an extended attribute can hold.
		{"too large", "x", 0, buffer, 65533, B_BAD_VALUE, B_ENTRY_NOT_FOUND},
		{"too far", "x", 65530, buffer, 4, B_BAD_VALUE, B_ENTRY_NOT_FOUND},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		// The write goes first: had it stored anything under "x", the read after it would no
		// longer report a missing attribute.
		EXPECT_EQ(fFile.WriteAttr(c.name, B_INT32_TYPE, c.offset, c.buffer, c.length),
			c.writeResult);
		EXPECT_EQ(fFile.ReadAttr(c.name, B_INT32_TYPE, c.offset, c.buffer, c.length), c.readResult);
	}
	EXPECT_TRUE(raw_attribute_names(fPath).empty());

	// The longest name that fits works.
	EXPECT_EQ(fFile.WriteAttr(longestName.c_str(), B_INT32_TYPE, 0, buffer, 4), 4);
	EXPECT_EQ(fFile.ReadAttr(longestName.c_str(), B_INT32_TYPE, 0, buffer, 4), 4);
}


TEST_F(NodeAttributeTest, WriteAtZeroReplacesTypeAndData)
{
	const uint8 rect[16] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
	ASSERT_EQ(fFile.WriteAttr("x", B_RECT_TYPE, 0, rect, sizeof(rect)), 16);
	const uint8 small[2] = {9, 8};
	// At offset 0 a write replaces instead of patching: 2 bytes over 16 leave 2, not 16 with the
	// first two changed.
	ASSERT_EQ(fFile.WriteAttr("x", B_INT8_TYPE, 0, small, sizeof(small)), 2);

	EXPECT_EQ(raw_attribute(fPath, "x"), attribute_bytes(B_INT8_TYPE, {9, 8}));
	attr_info info{};
	ASSERT_EQ(fFile.GetAttrInfo("x", &info), B_OK);
	EXPECT_EQ(info.type, B_INT8_TYPE);
	EXPECT_EQ(info.size, 2);

	// Zero bytes make an attribute that exists and is empty.
	ASSERT_EQ(fFile.WriteAttr("x", B_RAW_TYPE, 0, NULL, 0), 0);
	// The four bytes of type code remain, which tells an empty attribute from a removed one. A
	// NULL buffer is accepted because the length is zero; with length 4 it is B_BAD_VALUE.
	EXPECT_EQ(raw_attribute(fPath, "x"), attribute_bytes(B_RAW_TYPE, {}));
}


TEST_F(NodeAttributeTest, WriteAtOffsetModifiesStoredData)
{
	// The result is as long as the larger of the old size and offset plus length, and any gap is
	// filled with zeros. For "past the end", 2 stored bytes and one byte written at 4 give 5, with
	// bytes 2 and 3 zero. A missing attribute counts as empty, so writing 2 bytes at offset 3
	// starts with three zeros.
	struct Case {
		const char* what;
		std::optional<Bytes> stored;
		off_t offset;
		Bytes written;
		Bytes result;
	} cases[] = {
		{"inside", Bytes{1, 2, 3, 4, 5, 6}, 2, {9, 9}, {1, 2, 9, 9, 5, 6}},
		{"over the end", Bytes{1, 2, 3}, 2, {9, 9}, {1, 2, 9, 9}},
		{"past the end", Bytes{1, 2}, 4, {9}, {1, 2, 0, 0, 9}},
		{"missing", std::nullopt, 3, {9, 9}, {0, 0, 0, 9, 9}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		// All cases share one name, so each sets its own starting state. Without the removal,
		// "missing" would find the value left by the case before it.
		if (c.stored)
			Store("x", attribute_bytes(B_RAW_TYPE, *c.stored));
		else
			fFile.RemoveAttr("x");
		EXPECT_EQ(fFile.WriteAttr("x", B_STRING_TYPE, c.offset, c.written.data(), c.written.size()),
			static_cast<ssize_t>(c.written.size()));
		// The type becomes the one written.
		EXPECT_EQ(raw_attribute(fPath, "x"), attribute_bytes(B_STRING_TYPE, c.result));
	}

	// A corrupt value is not silently rebuilt.
	Store("x", {1, 2});
	const uint8 byte = 7;
	// A write at a non-zero offset has to merge with the old value, and two bytes are too few to
	// hold a type code. The error must also leave them as they were.
	EXPECT_EQ(fFile.WriteAttr("x", B_RAW_TYPE, 1, &byte, 1), B_BAD_DATA);
	EXPECT_EQ(raw_attribute(fPath, "x"), (Bytes{1, 2}));
}


TEST_F(NodeAttributeTest, LargeValuesRoundTrip)
{
	// Larger than any buffer kept inline, to take the allocating path, and
	// within the one block that ext4 gives a file's attributes.
	Bytes data(2000);
	// Neighbouring bytes differ and the pattern repeats only every 256 bytes, so data shifted by a
	// few bytes does not compare equal.
	for (size_t i = 0; i < data.size(); i++)
		data[i] = static_cast<uint8>(i * 7);
	ASSERT_EQ(fFile.WriteAttr("big", B_RAW_TYPE, 0, data.data(), data.size()), 2000);
	EXPECT_EQ(raw_attribute(fPath, "big"), attribute_bytes(B_RAW_TYPE, data));

	// Longer than the stored value, so the read must stop at 2000 and leave byte 2000 alone.
	Bytes read(3000, kUntouched);
	EXPECT_EQ(fFile.ReadAttr("big", B_RAW_TYPE, 0, read.data(), read.size()), 2000);
	EXPECT_TRUE(std::equal(data.begin(), data.end(), read.begin()));
	EXPECT_EQ(read[2000], kUntouched);
	// Only 2000 - 1990 = 10 bytes remain. They go to the start of the buffer, not to position
	// 1990.
	EXPECT_EQ(fFile.ReadAttr("big", B_RAW_TYPE, 1990, read.data(), 100), 10);
	EXPECT_EQ(read[0], data[1990]);

	attr_info info{};
	ASSERT_EQ(fFile.GetAttrInfo("big", &info), B_OK);
	EXPECT_EQ(info.type, B_RAW_TYPE);
	// The size is that of the data alone; the four bytes of type code are not counted.
	EXPECT_EQ(info.size, 2000);

	// Shrinking back below the inline size works too.
	ASSERT_EQ(fFile.WriteAttr("big", B_RAW_TYPE, 0, data.data(), 3), 3);
	EXPECT_EQ(fFile.ReadAttr("big", B_RAW_TYPE, 0, read.data(), read.size()), 3);
	// A large value grown by a write at an offset keeps its bytes.
	ASSERT_EQ(fFile.WriteAttr("big", B_RAW_TYPE, 0, data.data(), 1000), 1000);
	// The offset equals the stored size, so this appends: 1000 + 500 = 1500 bytes with no gap. The
	// first 1000 have to be read back and written again with the new ones.
	ASSERT_EQ(fFile.WriteAttr("big", B_RAW_TYPE, 1000, data.data() + 1000, 500), 500);
	EXPECT_EQ(raw_attribute(fPath, "big"),
		attribute_bytes(B_RAW_TYPE, Bytes(data.begin(), data.begin() + 1500)));
}


TEST_F(NodeAttributeTest, RemoveAttr)
{
	int32 value = 1;
	ASSERT_EQ(fFile.WriteAttr("gone", B_INT32_TYPE, 0, &value, 4), 4);
	EXPECT_EQ(fFile.RemoveAttr("gone"), B_OK);
	EXPECT_FALSE(raw_attribute(fPath, "gone").has_value());
	EXPECT_EQ(fFile.RemoveAttr("gone"), B_ENTRY_NOT_FOUND);
	// A length of zero does not skip the lookup, so a missing attribute is still reported and not
	// taken for an empty one.
	EXPECT_EQ(fFile.ReadAttr("gone", B_INT32_TYPE, 0, &value, 0), B_ENTRY_NOT_FOUND);
}


TEST_F(NodeAttributeTest, NodeKeepsItsFileThroughRename)
{
	const std::string moved = fScratch.Child("moved");
	// The open file is moved away under the node. A write that went by the old path would now find
	// nothing there, so success shows that the node works through its descriptor.
	ASSERT_EQ(rename(fPath.c_str(), moved.c_str()), 0);
	const int32 value = 42;
	EXPECT_EQ(fFile.WriteAttr("after", B_INT32_TYPE, 0, &value, 4), 4);
	EXPECT_EQ(raw_attribute(moved, "after"), attribute_bytes(B_INT32_TYPE, {42, 0, 0, 0}));
}


TEST_F(NodeAttributeTest, DirectoriesAndPlainNodesHaveAttributes)
{
	const int32 value = 7;
	BDirectory directory(fScratch.Path().c_str());
	ASSERT_EQ(directory.InitCheck(), B_OK);
	EXPECT_EQ(directory.WriteAttr("dir", B_INT32_TYPE, 0, &value, 4), 4);
	EXPECT_EQ(raw_attribute(fScratch.Path(), "dir"), attribute_bytes(B_INT32_TYPE, {7, 0, 0, 0}));

	// A node opened on its own reads what the file holds.
	ASSERT_EQ(fFile.WriteAttr("file", B_INT32_TYPE, 0, &value, 4), 4);
	BNode node(fPath.c_str());
	ASSERT_EQ(node.InitCheck(), B_OK);
	// Starts at 0, so the 7 below can only come from the file.
	int32 read = 0;
	EXPECT_EQ(node.ReadAttr("file", B_INT32_TYPE, 0, &read, 4), 4);
	EXPECT_EQ(read, 7);
}


// A node that is not open must never answer B_ENTRY_NOT_FOUND: callers take
// that to mean "write the default", and there is nowhere to write it.
TEST_F(NodeAttributeTest, UnopenedNodesFailWithOtherErrors)
{
	// Three ways for an open to fail: the leaf is missing, its parent directory is missing, and
	// the parent is a regular file. B_CREATE_FILE helps with neither of the last two, since it
	// makes the file and not its parents.
	const std::string missing = fScratch.Child("missing");
	const std::string inMissingDirectory = fScratch.Child("no/such/file");
	const std::string throughFile = fPath + "/child";

	BNode neverSet;
	BFile openFailed(missing.c_str(), B_READ_ONLY);
	// The open itself reports why it failed, which is B_ENTRY_NOT_FOUND here.
	EXPECT_EQ(openFailed.InitCheck(), B_ENTRY_NOT_FOUND);
	BFile createFailed(inMissingDirectory.c_str(), B_READ_WRITE | B_CREATE_FILE);
	BFile notADirectory(throughFile.c_str(), B_READ_WRITE | B_CREATE_FILE);
	BNode nodeFailed(missing.c_str());
	// This one opens successfully and is then closed by Unset, so it must forget a file it once
	// had.
	BFile unset(fPath.c_str(), B_READ_WRITE);
	unset.Unset();

	struct Case {
		const char* what;
		BNode* node;
	} cases[] = {
		{"never set", &neverSet},
		{"open failed", &openFailed},
		{"create failed", &createFailed},
		{"parent not a directory", &notADirectory},
		{"node open failed", &nodeFailed},
		{"unset", &unset},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_NE(c.node->InitCheck(), B_OK);
		// Must survive the failed read, so that a caller's default is not overwritten.
		int32 value = 1234;
		const ssize_t read = c.node->ReadAttr("x", B_INT32_TYPE, 0, &value, 4);
		EXPECT_LT(read, 0);
		EXPECT_NE(read, B_ENTRY_NOT_FOUND);
		EXPECT_EQ(value, 1234);
		const ssize_t written = c.node->WriteAttr("x", B_INT32_TYPE, 0, &value, 4);
		EXPECT_LT(written, 0);
		EXPECT_NE(written, B_ENTRY_NOT_FOUND);
		const status_t removed = c.node->RemoveAttr("x");
		EXPECT_LT(removed, 0);
		EXPECT_NE(removed, B_ENTRY_NOT_FOUND);
		attr_info info{};
		const status_t infoResult = c.node->GetAttrInfo("x", &info);
		EXPECT_LT(infoResult, 0);
		EXPECT_NE(infoResult, B_ENTRY_NOT_FOUND);
	}
	// A node that was never set and one whose open failed are told apart by their codes. NULL with
	// length 0 is a valid buffer, so the node's state is what gets reported.
	EXPECT_EQ(neverSet.ReadAttr("x", B_INT32_TYPE, 0, NULL, 0), B_NO_INIT);
	EXPECT_EQ(openFailed.ReadAttr("x", B_INT32_TYPE, 0, NULL, 0), B_FILE_ERROR);
	EXPECT_EQ(access(missing.c_str(), F_OK), -1) << "a failed open created the file";
}


TEST(NodeAttributes, FileSystemWithoutUserAttributesIsUnsupported)
{
	// procfs keeps no user attributes. The file is one its owner may write,
	// so that a user other than root is told the same as root, not refused.
	BNode node("/proc/self/comm");
	if (node.InitCheck() != B_OK)
		GTEST_SKIP() << "/proc/self/comm cannot be opened";
	int32 value = 5;
	// This must differ from B_ENTRY_NOT_FOUND, so that a file system without attributes is not
	// taken for one where only this attribute is missing.
	EXPECT_EQ(node.ReadAttr("x", B_INT32_TYPE, 0, &value, 4), B_UNSUPPORTED);
	EXPECT_EQ(value, 5);
	EXPECT_EQ(node.WriteAttr("x", B_INT32_TYPE, 0, &value, 4), B_UNSUPPORTED);
}


TEST_F(NodeAttributeTest, WriteFailureSeam)
{
	const int32 value = 3;
	{
		// Applies to "a" only and only until the end of this block; "b" must still reach the file.
		ScopedAttributeWriteFailure fail("a", B_IO_ERROR);
		EXPECT_EQ(fFile.WriteAttr("a", B_INT32_TYPE, 0, &value, 4), B_IO_ERROR);
		EXPECT_EQ(fFile.WriteAttr("b", B_INT32_TYPE, 0, &value, 4), 4);
		{
			// The newest that matches wins; NULL matches every name.
			ScopedAttributeWriteFailure failAll(NULL, B_DEVICE_FULL);
			EXPECT_EQ(fFile.WriteAttr("a", B_INT32_TYPE, 0, &value, 4), B_DEVICE_FULL);
			EXPECT_EQ(fFile.WriteAttr("c", B_INT32_TYPE, 0, &value, 4), B_DEVICE_FULL);
		}
		// With the inner failure gone, "c" is written again while "a" is still under the outer
		// one.
		EXPECT_EQ(fFile.WriteAttr("c", B_INT32_TYPE, 0, &value, 4), 4);
	}
	// The failed writes left nothing behind: "a" is absent although it was tried twice.
	EXPECT_EQ(raw_attribute_names(fPath), (std::vector<std::string>{"b", "c"}));
	EXPECT_EQ(fFile.WriteAttr("a", B_INT32_TYPE, 0, &value, 4), 4);
}


TEST_F(NodeAttributeTest, ReadFailureSeamLeavesBufferUntouched)
{
	const int32 stored = 3;
	ASSERT_EQ(fFile.WriteAttr("a", B_INT32_TYPE, 0, &stored, 4), 4);
	int32 value = 99;
	{
		ScopedAttributeReadFailure fail("a", B_IO_ERROR);
		EXPECT_EQ(fFile.ReadAttr("a", B_INT32_TYPE, 0, &value, 4), B_IO_ERROR);
		EXPECT_EQ(value, 99);
	}
	// The stored value was never touched, so the same read works once the failure has ended.
	EXPECT_EQ(fFile.ReadAttr("a", B_INT32_TYPE, 0, &value, 4), 4);
	EXPECT_EQ(value, 3);
}


TEST_F(NodeAttributeTest, RecorderSeesEveryWriteInOrder)
{
	ScopedAttributeWriteRecorder recorder;
	const uint8 bytes[16] = {};
	// The recorder is already in place when this failure begins, and it must still see the failed
	// call along with its result.
	ScopedAttributeWriteFailure fail("second", B_IO_ERROR);
	fFile.WriteAttr("first", B_INT32_TYPE, 0, bytes, 4);
	fFile.WriteAttr("second", B_RECT_TYPE, 0, bytes, 16);
	// The offset is not zero, so the record can show that offsets are kept.
	fFile.WriteAttr("third", B_RAW_TYPE, 2, bytes, 1);

	const std::vector<AttributeWrite> writes = recorder.Writes();
	ASSERT_EQ(writes.size(), 3u);
	EXPECT_EQ(recorder.Names(), (std::vector<std::string>{"first", "second", "third"}));
	EXPECT_EQ(writes[0].type, B_INT32_TYPE);
	EXPECT_EQ(writes[0].result, 4);
	EXPECT_EQ(writes[1].length, 16u);
	EXPECT_EQ(writes[1].result, B_IO_ERROR);
	EXPECT_EQ(writes[2].offset, 2);
	recorder.Clear();
	EXPECT_TRUE(recorder.Writes().empty());
}


// A failure strikes where the file system would: after the kit has checked
// the node and the arguments, whose own errors come first.
TEST_F(NodeAttributeTest, InjectedFailuresComeAfterTheKitsChecks)
{
	// The two codes differ, so a read that met the failure meant for writes would show.
	ScopedAttributeWriteFailure failWrites(NULL, B_IO_ERROR);
	ScopedAttributeReadFailure failReads(NULL, B_DEVICE_FULL);
	BNode neverSet;
	int32 value = 1;
	// The fourth case separates the two calls. 65530 + 4 + 4 = 65538 is beyond what a value can
	// hold, so the kit refuses the write itself. The read has no such bound, gets as far as the
	// file and meets the injected failure.
	struct Case {
		const char* what;
		BNode* node;
		const char* name;
		off_t offset;
		ssize_t writeResult;
		ssize_t readResult;
	} cases[] = {
		{"node not open", &neverSet, "x", 0, B_NO_INIT, B_NO_INIT},
		{"no name", &fFile, NULL, 0, B_BAD_VALUE, B_BAD_VALUE},
		{"negative offset", &fFile, "x", -1, B_BAD_VALUE, B_BAD_VALUE},
		{"beyond what an attribute holds", &fFile, "x", 65530, B_BAD_VALUE, B_DEVICE_FULL},
		{"a call that reaches the file", &fFile, "x", 0, B_IO_ERROR, B_DEVICE_FULL},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(c.node->WriteAttr(c.name, B_INT32_TYPE, c.offset, &value, 4), c.writeResult);
		EXPECT_EQ(c.node->ReadAttr(c.name, B_INT32_TYPE, c.offset, &value, 4), c.readResult);
	}
	// Removing and asking for the type are not faked.
	EXPECT_EQ(fFile.GetAttrInfo("x", NULL), B_BAD_VALUE);
	attr_info info;
	// No write got through, so the honest answer is that "x" is missing, not one of the injected
	// codes.
	EXPECT_EQ(fFile.GetAttrInfo("x", &info), B_ENTRY_NOT_FOUND);
	EXPECT_TRUE(raw_attribute_names(fPath).empty());
}


// Attributes kept in memory, by name, for every node alike: enough to see
// that each call reaches the store installed, with the node's descriptor.
class MemoryStore final : public AttributeStore {
public:
	// Type and offset are ignored: a read copies from the start, at most length bytes. The
	// descriptor is noted before the lookup, so a call that finds nothing is counted too.
	ssize_t ReadAttr(const AttributeNode& node, const char* name, type_code, off_t, void* buffer,
		size_t length) override
	{
		std::lock_guard<std::mutex> guard(fLock);
		fDescriptors.push_back(node.fd);
		auto found = fValues.find(name);
		if (found == fValues.end())
			return B_ENTRY_NOT_FOUND;
		const size_t count = std::min(length, found->second.size());
		memcpy(buffer, found->second.data(), count);
		return static_cast<ssize_t>(count);
	}

	// Replaces the whole value whatever the offset, and does not keep the type.
	ssize_t WriteAttr(const AttributeNode& node, const char* name, type_code, off_t,
		const void* buffer, size_t length) override
	{
		std::lock_guard<std::mutex> guard(fLock);
		fDescriptors.push_back(node.fd);
		const uint8* bytes = static_cast<const uint8*>(buffer);
		fValues[name] = Bytes(bytes, bytes + length);
		return static_cast<ssize_t>(length);
	}

	status_t RemoveAttr(const AttributeNode& node, const char* name) override
	{
		std::lock_guard<std::mutex> guard(fLock);
		fDescriptors.push_back(node.fd);
		return fValues.erase(name) != 0 ? B_OK : B_ENTRY_NOT_FOUND;
	}

	// Looks nothing up. Its fixed answer differs from what the scratch file would give, so a test
	// can tell that the store replied.
	status_t GetAttrInfo(const AttributeNode& node, const char*, attr_info*) override
	{
		std::lock_guard<std::mutex> guard(fLock);
		fDescriptors.push_back(node.fd);
		return B_UNSUPPORTED;
	}

	// Returns a copy taken under the lock, so the caller holds no reference into a vector that may
	// still grow.
	std::vector<int> Descriptors()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fDescriptors;
	}

private:
	// Guards both containers below; every method takes it first.
	std::mutex fLock;
	std::map<std::string, Bytes> fValues;
	// One entry for each call, in order, successful or not.
	std::vector<int> fDescriptors;
};


TEST_F(NodeAttributeTest, AnInstalledStoreTakesEveryCall)
{
	auto store = std::make_shared<MemoryStore>();
	// Installing returns the store that was there before; nullptr shows that none was left over
	// from another test.
	ASSERT_EQ(install_attribute_store(store), nullptr);
	const int32 value = 42;
	EXPECT_EQ(fFile.WriteAttr("kept", B_INT32_TYPE, 0, &value, 4), 4);
	int32 read = 0;
	EXPECT_EQ(fFile.ReadAttr("kept", B_INT32_TYPE, 0, &read, 4), 4);
	EXPECT_EQ(read, 42);
	attr_info info;
	EXPECT_EQ(fFile.GetAttrInfo("kept", &info), B_UNSUPPORTED);
	EXPECT_EQ(fFile.RemoveAttr("kept"), B_OK);
	BNode neverSet;
	// "kept" has just been removed, so this is the store's own answer. The kit alone would have
	// said B_NO_INIT, so the store is asked before the node is checked.
	EXPECT_EQ(neverSet.ReadAttr("kept", B_INT32_TYPE, 0, &read, 4), B_ENTRY_NOT_FOUND)
		<< "an unopened node's call goes to the store too";

	EXPECT_EQ(install_attribute_store(nullptr), store);
	// Four calls on the file and one on the unopened node, which comes last with descriptor -1.
	EXPECT_EQ(store->Descriptors().size(), 5u);
	EXPECT_EQ(store->Descriptors().back(), -1);
	EXPECT_TRUE(raw_attribute_names(fPath).empty()) << "nothing reached the file";
	// Calls go to the file again, which never had the attribute.
	EXPECT_EQ(fFile.ReadAttr("kept", B_INT32_TYPE, 0, &read, 4), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(store.use_count(), 1) << "the kit keeps no share once it is taken out";
}


// Failures begin and end while another thread reads: every read gives the
// stored value or the failure, and a store taken out is never used after it
// was freed (the sanitizers would say).
TEST_F(NodeAttributeTest, FailuresComeAndGoWhileAnotherThreadReads)
{
	TestWatchdog watchdog("failures coming and going", std::chrono::seconds(60));
	const int32 stored = 7;
	ASSERT_EQ(fFile.WriteAttr("shared", B_INT32_TYPE, 0, &stored, 4), 4);
	// The reader only sets these flags; the expectations are checked by the main thread after the
	// join.
	std::atomic<bool> stop{false};
	std::atomic<bool> wrong{false};
	std::atomic<long> failed{0};
	// No fatal assertion may stand between here and the join: leaving the test with a thread still
	// joinable ends the whole program.
	std::thread reader([&] {
		// A node of its own: nodes are used from one thread at a time.
		BNode node(fPath.c_str());
		while (!stop) {
			// Reset on each pass, so a 7 left from an earlier read cannot pass for a fresh one.
			int32 value = 0;
			const ssize_t result = node.ReadAttr("shared", B_INT32_TYPE, 0, &value, 4);
			if (result == B_IO_ERROR)
				failed++;
			else if (result != 4 || value != 7)
				wrong = true;
		}
	});
	for (int round = 0; round < 2000; round++) {
		// Begins and ends once a round, giving 2000 chances for a read to overlap the change.
		ScopedAttributeReadFailure fail("shared", B_IO_ERROR);
		// Every hundredth round holds the failure for a millisecond, 20 times in all. Without
		// these pauses the reader might never meet one, and the last check would fail by chance.
		if (round % 100 == 0)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	// Must come before the join, or the reader would loop for ever.
	stop = true;
	reader.join();
	EXPECT_FALSE(wrong);
	EXPECT_GT(failed.load(), 0) << "the reader never met a failure";
}

} // namespace
