// SPDX-License-Identifier: MIT
// The settings store on real files with real extended attributes, in a
// settings directory of its own for each test. What reached the disk is read
// back with getfattr(1), not through our own storage kit.
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <map>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <AttributeFaults.h>
#include <ScratchDirectory.h>
#include <SystemInfoSeam.h>
#include <TypeConstants.h>

#include "Preconditions.h"
#include "Prefs.h"

namespace {

typedef std::map<std::string, Bytes> Attributes;

// The type codes as they lie on disk: little-endian 'LONG' and 'RECT'.
Bytes
int_attribute(const Bytes& data)
{
	Bytes value = {0x47, 0x4E, 0x4F, 0x4C};
	value.insert(value.end(), data.begin(), data.end());
	return value;
}


Bytes
rect_attribute(const Bytes& data)
{
	Bytes value = {0x54, 0x43, 0x45, 0x52};
	value.insert(value.end(), data.begin(), data.end());
	return value;
}


// What a first construction writes.
const Attributes kDefaults = {
	{"icon_width", int_attribute({0x08, 0x00, 0x00, 0x00})},
	{"frame", int_attribute({0x00, 0x20, 0x20, 0x20})},
	{"idle", int_attribute({0x00, 0x20, 0x40, 0x20})},
	{"active", int_attribute({0x00, 0x20, 0xC0, 0x20})},
	{"prefs_rect",
		rect_attribute({0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0xC3, 0x43,
			0x00, 0x00, 0x66, 0x43})},
};

const std::vector<std::string> kLoadOrder = {"icon_width", "frame", "idle", "active", "prefs_rect"};
const std::vector<std::string> kSaveOrder = {"prefs_rect", "active", "idle", "frame", "icon_width"};

// Values unlike the defaults, and their bytes: rectangle (1, 2, 300, -1).
const int32 kIconWidth = 20;
const int32 kFrame = 0x11223300;
const int32 kIdle = 0x44556600;
const int32 kActive = -1;
const BRect kRect(1, 2, 300, -1);
const Attributes kChanged = {
	{"icon_width", int_attribute({0x14, 0x00, 0x00, 0x00})},
	{"frame", int_attribute({0x00, 0x33, 0x22, 0x11})},
	{"idle", int_attribute({0x00, 0x66, 0x55, 0x44})},
	{"active", int_attribute({0xFF, 0xFF, 0xFF, 0xFF})},
	{"prefs_rect",
		rect_attribute({0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x96, 0x43,
			0x00, 0x00, 0x80, 0xBF})},
};


// The changed values of the named attributes, and nothing else.
Attributes
changed(const std::vector<std::string>& names)
{
	Attributes stored;
	for (const std::string& name : names)
		stored[name] = kChanged.at(name);
	return stored;
}


class PrefsTest : public testing::Test {
protected:
	void SetUp() override
	{
		ZOLVEX_REQUIRE(fScratch.InitCheck() == B_OK, fScratch.Problem());
		fDirectory = fScratch.Child("config");
		fFile = fDirectory + "/Zolvex_Mk_7_Settings";
		fConfigHome.emplace("XDG_CONFIG_HOME", fDirectory.c_str());
	}

	// A settings file holding exactly these attributes, put there without
	// our storage kit.
	void MakeFile(const Attributes& attributes, const std::string& data = "")
	{
		mkdir(fDirectory.c_str(), 0700);
		// A new file: truncating would keep the old one's attributes.
		unlink(fFile.c_str());
		std::ofstream(fFile, std::ios::binary) << data;
		for (const auto& [name, value] : attributes)
			ASSERT_TRUE(set_raw_attribute(fFile, name.c_str(), value)) << name;
	}

	// The file's attributes as getfattr reports them.
	Attributes OnDisk()
	{
		std::optional<Attributes> attributes = getfattr_attributes(fFile);
		EXPECT_TRUE(attributes.has_value()) << "getfattr could not read " << fFile;
		return attributes.value_or(Attributes());
	}

	static void ExpectMembers(const Prefs& prefs, int32 iconWidth, int32 frame, int32 idle,
		int32 active, BRect rect)
	{
		EXPECT_EQ(prefs.icon_width, iconWidth);
		EXPECT_EQ(prefs.frame_color, frame);
		EXPECT_EQ(prefs.idle_color, idle);
		EXPECT_EQ(prefs.active_color, active);
		EXPECT_EQ(prefs.prefs_rect, rect);
	}

	static void ExpectDefaults(const Prefs& prefs)
	{
		ExpectMembers(prefs, 8, 0x20202000, 0x20402000, 0x20C02000, BRect(100, 100, 390, 230));
	}

	static void Change(Prefs* prefs)
	{
		prefs->icon_width = kIconWidth;
		prefs->frame_color = kFrame;
		prefs->idle_color = kIdle;
		prefs->active_color = kActive;
		prefs->prefs_rect = kRect;
	}

	ScratchDirectory fScratch{ZOLVEX_BINARY_DIR};
	std::string fDirectory;
	std::string fFile;
	std::optional<ScopedEnvironmentVariable> fConfigHome;
	// One processor, whose bar the default width shows, unless a test says
	// otherwise.
	ScopedSystemInfoOverride fProcessors{make_system_info(1, {0})};
};


TEST_F(PrefsTest, FirstConstructionWritesTheDefaultsInOrder)
{
	for (bool directoryExists : {true, false}) {
		SCOPED_TRACE(directoryExists ? "settings directory present" : "settings directory missing");
		unlink(fFile.c_str());
		rmdir(fDirectory.c_str());
		if (directoryExists) {
			ASSERT_EQ(mkdir(fDirectory.c_str(), 0700), 0);
		}

		ScopedAttributeWriteRecorder recorder;
		auto prefs = std::make_unique<Prefs>();
		ASSERT_NE(prefs->settings_file, nullptr);
		EXPECT_EQ(prefs->settings_file->InitCheck(), B_OK);
		ExpectDefaults(*prefs);

		EXPECT_EQ(recorder.Names(), kLoadOrder);
		for (const AttributeWrite& write : recorder.Writes()) {
			EXPECT_EQ(write.offset, 0);
			EXPECT_EQ(write.result, static_cast<ssize_t>(write.length)) << write.name;
		}
		EXPECT_EQ(OnDisk(), kDefaults);

		// Created empty: the data stream is never used.
		struct stat st;
		ASSERT_EQ(stat(fFile.c_str(), &st), 0);
		EXPECT_EQ(st.st_size, 0);
		prefs.reset();
		EXPECT_EQ(OnDisk(), kDefaults);
	}
}


TEST_F(PrefsTest, OnlyMissingAttributesAreWritten)
{
	struct Case {
		const char* what;
		std::vector<std::string> stored;
	} cases[] = {
		{"frame and rectangle", {"frame", "prefs_rect"}},
		{"all but the width", {"frame", "idle", "active", "prefs_rect"}},
		{"only the width", {"icon_width"}},
		{"everything", kLoadOrder},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		Attributes stored = changed(c.stored);
		MakeFile(stored);

		std::vector<std::string> missing;
		Attributes expected = kDefaults;
		for (const std::string& name : kLoadOrder) {
			if (stored.count(name) != 0)
				expected[name] = stored[name];
			else
				missing.push_back(name);
		}

		ScopedAttributeWriteRecorder recorder;
		Prefs prefs;
		EXPECT_EQ(recorder.Names(), missing);
		EXPECT_EQ(OnDisk(), expected);
		// The stored ones load as stored.
		auto has = [&](const char* name) { return stored.count(name) != 0; };
		ExpectMembers(prefs, has("icon_width") ? kIconWidth : 8, has("frame") ? kFrame : 0x20202000,
			has("idle") ? kIdle : 0x20402000, has("active") ? kActive : 0x20C02000,
			has("prefs_rect") ? kRect : BRect(100, 100, 390, 230));
	}
}


// The store checks and clamps nothing.
TEST_F(PrefsTest, StoredValuesLoadUnchanged)
{
	struct Case {
		const char* name;
		Bytes stored;
		int32 Prefs::*member;
		int32 expected;
	} cases[] = {
		{"frame", int_attribute({0x00, 0x20, 0x20, 0x20}), &Prefs::frame_color, 0x20202000},
		{"idle", int_attribute({0x00, 0x20, 0x20, 0x20}), &Prefs::idle_color, 0x20202000},
		{"icon_width", int_attribute({0x00, 0x00, 0x00, 0x00}), &Prefs::icon_width, 0},
		{"icon_width", int_attribute({0xFB, 0xFF, 0xFF, 0xFF}), &Prefs::icon_width, -5},
		{"icon_width", int_attribute({0xA0, 0x86, 0x01, 0x00}), &Prefs::icon_width, 100000},
		{"icon_width", int_attribute({0x00, 0x00, 0x00, 0x80}), &Prefs::icon_width, INT32_MIN},
		{"active", int_attribute({0xFF, 0xFF, 0xFF, 0xFF}), &Prefs::active_color, -1},
		// A colour's low byte, where alpha would be, is kept too.
		{"active", int_attribute({0x7F, 0x00, 0x00, 0x00}), &Prefs::active_color, 0x7F},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << c.name << " = " << c.expected);
		MakeFile({{c.name, c.stored}});
		ScopedAttributeWriteRecorder recorder;
		Prefs prefs;
		EXPECT_EQ(prefs.*c.member, c.expected);
		EXPECT_EQ(OnDisk()[c.name], c.stored) << "a stored value was rewritten";
		for (const std::string& written : recorder.Names())
			EXPECT_NE(written, c.name);
	}

	// An inside-out rectangle loads as it is too.
	MakeFile({{"prefs_rect", kChanged.at("prefs_rect")}});
	Prefs prefs;
	EXPECT_EQ(prefs.prefs_rect, kRect);
	EXPECT_FALSE(prefs.prefs_rect.IsValid());
}


// A stored attribute of another size or type than its member's is a
// damaged one, not a setting: it loads as a missing one would, its default
// written back over it at once, so that a large one no longer takes the
// file's attribute space. The other attributes load as stored.
TEST_F(PrefsTest, AttributesOfTheWrongSizeOrTypeLoadAsMissing)
{
	struct Case {
		const char* what;
		const char* name;
		Bytes stored;
	} cases[] = {
		{"two-byte width", "icon_width", int_attribute({0x05, 0x01})},
		{"one-byte frame", "frame", int_attribute({0xFF})},
		{"type code alone", "frame", int_attribute({})},
		{"shorter than a type code", "idle", {0x47, 0x4E}},
		{"eight-byte width", "icon_width", int_attribute({1, 0, 0, 0, 2, 0, 0, 0})},
		{"frame stored as a rectangle", "frame", rect_attribute({0x00, 0x33, 0x22, 0x11})},
		{"four-byte rectangle", "prefs_rect", rect_attribute({0x00, 0x00, 0x80, 0x3F})},
		{"rectangle stored as an integer", "prefs_rect",
			int_attribute({0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x96, 0x43,
				0x00, 0x00, 0x80, 0xBF})},
		{"width as a string", "icon_width", attribute_bytes(B_STRING_TYPE, {'4', '0', 0, 0})},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		Attributes stored = kChanged;
		stored[c.name] = c.stored;
		MakeFile(stored);
		ScopedAttributeWriteRecorder recorder;
		Prefs prefs;
		const std::string name = c.name;
		ExpectMembers(prefs, name == "icon_width" ? 8 : kIconWidth,
			name == "frame" ? 0x20202000 : kFrame, name == "idle" ? 0x20402000 : kIdle, kActive,
			name == "prefs_rect" ? BRect(100, 100, 390, 230) : kRect);
		EXPECT_EQ(recorder.Names(), std::vector<std::string>{c.name});
		Attributes expected = kChanged;
		expected[c.name] = kDefaults.at(c.name);
		EXPECT_EQ(OnDisk(), expected);
	}

	// A damaged width of 4,000 bytes fills all the attribute space ext4
	// gives a file. It goes first, so the other defaults then fit, and every
	// later change is saved again.
	MakeFile({{"icon_width", int_attribute(Bytes(4000, 0x7F))}});
	{
		Prefs prefs;
		EXPECT_EQ(prefs.icon_width, 8);
		EXPECT_EQ(OnDisk(), kDefaults);
		Change(&prefs);
		EXPECT_TRUE(prefs.Save());
	}
	EXPECT_EQ(OnDisk(), kChanged);
}


// Only a missing attribute is written back; one that cannot be read for any
// other reason keeps the default in memory and its bytes on disk.
TEST_F(PrefsTest, UnreadableAttributesKeepTheDefault)
{
	MakeFile({{"idle", kChanged.at("idle")}, {"active", kChanged.at("active")}});
	ScopedAttributeReadFailure failIdle("idle", B_IO_ERROR);
	ScopedAttributeReadFailure failActive("active", B_IO_ERROR);
	ScopedAttributeWriteRecorder recorder;
	Prefs prefs;

	ExpectDefaults(prefs);
	EXPECT_EQ(recorder.Names(), (std::vector<std::string>{"icon_width", "frame", "prefs_rect"}));
	Attributes disk = OnDisk();
	EXPECT_EQ(disk["idle"], kChanged.at("idle"));
	EXPECT_EQ(disk["active"], kChanged.at("active"));
}


TEST_F(PrefsTest, FailedWriteBackLeavesDefaultForSave)
{
	Attributes expected = kDefaults;
	expected.erase("frame");
	{
		ScopedAttributeWriteFailure fail("frame", B_IO_ERROR);
		Prefs prefs;
		ExpectDefaults(prefs);
		EXPECT_EQ(OnDisk(), expected);
		EXPECT_FALSE(prefs.Save());
	}
	Prefs prefs;
	EXPECT_TRUE(prefs.Save());
	EXPECT_EQ(OnDisk(), kDefaults);
}


TEST_F(PrefsTest, AttributeOperationResults)
{
	Prefs prefs;
	int32 value = 77;
	BRect rect(5, 6, 7, 8);

	// Missing: written back, true.
	EXPECT_TRUE(prefs.GetInt("extra_int", &value));
	EXPECT_EQ(value, 77);
	EXPECT_EQ(raw_attribute(fFile, "extra_int"), int_attribute({77, 0, 0, 0}));
	EXPECT_TRUE(prefs.GetRect("extra_rect", &rect));
	EXPECT_EQ(rect, BRect(5, 6, 7, 8));

	// Present: loaded, true.
	value = 0;
	EXPECT_TRUE(prefs.GetInt("extra_int", &value));
	EXPECT_EQ(value, 77);
	rect = BRect();
	EXPECT_TRUE(prefs.GetRect("extra_rect", &rect));
	EXPECT_EQ(rect, BRect(5, 6, 7, 8));

	// A read failing otherwise is still true, and changes nothing.
	{
		ScopedAttributeReadFailure fail(NULL, B_IO_ERROR);
		value = 3;
		EXPECT_TRUE(prefs.GetInt("extra_int", &value));
		EXPECT_EQ(value, 3);
		EXPECT_TRUE(prefs.GetInt("never_stored", &value));
	}
	EXPECT_FALSE(raw_attribute(fFile, "never_stored").has_value());

	// Writes report failure as false.
	{
		ScopedAttributeWriteFailure fail(NULL, B_DEVICE_FULL);
		EXPECT_FALSE(prefs.GetInt("never_stored", &value));
		EXPECT_FALSE(prefs.GetRect("never_stored_rect", &rect));
		EXPECT_FALSE(prefs.PutInt("extra_int", &value));
		EXPECT_FALSE(prefs.PutRect("extra_rect", &rect));
	}
	value = -9;
	EXPECT_TRUE(prefs.PutInt("extra_int", &value));
	EXPECT_EQ(raw_attribute(fFile, "extra_int"), int_attribute({0xF7, 0xFF, 0xFF, 0xFF}));
	EXPECT_TRUE(prefs.PutRect("extra_rect", const_cast<BRect*>(&kRect)));
	EXPECT_EQ(raw_attribute(fFile, "extra_rect"), kChanged.at("prefs_rect"));
}


TEST_F(PrefsTest, DeletingWithoutSaveLeavesTheFileUnchanged)
{
	auto prefs = std::make_unique<Prefs>();
	const Attributes before = OnDisk();
	ASSERT_EQ(before, kDefaults);

	ScopedAttributeWriteRecorder recorder;
	Change(prefs.get());
	prefs.reset();
	EXPECT_TRUE(recorder.Names().empty());
	EXPECT_EQ(OnDisk(), before);
	Prefs again;
	ExpectDefaults(again);
}


TEST_F(PrefsTest, SaveWritesAllFiveInReverseOrder)
{
	{
		Prefs prefs;
		Change(&prefs);
		ScopedAttributeWriteRecorder recorder;
		EXPECT_TRUE(prefs.Save());
		EXPECT_EQ(recorder.Names(), kSaveOrder);
		EXPECT_EQ(OnDisk(), kChanged);
	}
	ScopedAttributeWriteRecorder recorder;
	Prefs loaded;
	EXPECT_TRUE(recorder.Names().empty());
	ExpectMembers(loaded, kIconWidth, kFrame, kIdle, kActive, kRect);
}


// Whichever write fails, the ones before it are on disk, it and the ones
// after it are not attempted or not written, and Save() says false.
TEST_F(PrefsTest, SaveStopsAtTheFirstFailure)
{
	for (size_t failing = 0; failing < kSaveOrder.size(); failing++) {
		SCOPED_TRACE(kSaveOrder[failing]);
		MakeFile(kDefaults);
		Prefs prefs;
		Change(&prefs);

		ScopedAttributeWriteFailure fail(kSaveOrder[failing].c_str(), B_IO_ERROR);
		ScopedAttributeWriteRecorder recorder;
		EXPECT_FALSE(prefs.Save());
		EXPECT_EQ(recorder.Names(),
			std::vector<std::string>(kSaveOrder.begin(),
				kSaveOrder.begin() + static_cast<long>(failing) + 1));

		Attributes expected = kDefaults;
		for (size_t i = 0; i < failing; i++)
			expected[kSaveOrder[i]] = kChanged.at(kSaveOrder[i]);
		EXPECT_EQ(OnDisk(), expected);
	}
}


TEST_F(PrefsTest, SettingsDirectoryThatCannotExist)
{
	// A regular file where the settings directory's parent should be.
	const std::string blocker = fScratch.Child("blocker");
	std::ofstream(blocker) << "in the way";
	ScopedEnvironmentVariable configHome("XDG_CONFIG_HOME", (blocker + "/config").c_str());

	ScopedAttributeWriteRecorder recorder;
	auto prefs = std::make_unique<Prefs>();
	ExpectDefaults(*prefs);
	ASSERT_NE(prefs->settings_file, nullptr);
	EXPECT_NE(prefs->settings_file->InitCheck(), B_OK);
	EXPECT_TRUE(recorder.Names().empty()) << "nothing can be written, so nothing is tried";

	Change(prefs.get());
	EXPECT_FALSE(prefs->Save());
	ASSERT_EQ(recorder.Writes().size(), 1u);
	EXPECT_EQ(recorder.Writes()[0].name, "prefs_rect");
	EXPECT_LT(recorder.Writes()[0].result, 0);
	prefs.reset();

	// Nothing was made or marked.
	struct stat st;
	ASSERT_EQ(stat(blocker.c_str(), &st), 0);
	EXPECT_TRUE(S_ISREG(st.st_mode));
	EXPECT_EQ(st.st_size, 10);
	EXPECT_TRUE(raw_attribute_names(blocker).empty());
	std::vector<std::string> entries;
	DIR* directory = opendir(fScratch.Path().c_str());
	ASSERT_NE(directory, nullptr);
	while (struct dirent* entry = readdir(directory)) {
		if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
			entries.push_back(entry->d_name);
	}
	closedir(directory);
	EXPECT_EQ(entries, std::vector<std::string>{"blocker"});
}


TEST_F(PrefsTest, DataStreamIsNeverTouched)
{
	MakeFile({}, "someone else's data");
	{
		Prefs prefs;
		Change(&prefs);
		EXPECT_TRUE(prefs.Save());
	}
	std::ifstream in(fFile, std::ios::binary);
	const std::string content((std::istreambuf_iterator<char>(in)),
		std::istreambuf_iterator<char>());
	EXPECT_EQ(content, "someone else's data");
	EXPECT_EQ(OnDisk(), kChanged);
}


// What a store saw, as a process that may not write the settings file
// reports it.
struct ReadOnlyOutcome {
	bool dropped;   // the process could not override permissions
	bool reachable; // and could still reach the settings directory
	int32 iconWidth;
	int32 frame;
	int32 idle;
	int32 active;
	float rect[4];
	bool opened;
	bool saved;
};


// Builds a store in a child process that file permissions bind. Mode bits
// stop no root, so a child of a test run as root first becomes the
// unprivileged user "nobody": the kernel then refuses it the writing of a
// 0444 file as it would refuse any user.
ReadOnlyOutcome
BuildStoreWithoutPrivilege(const std::string& directory)
{
	int channel[2];
	ReadOnlyOutcome outcome{};
	if (pipe(channel) != 0)
		return outcome;
	const pid_t child = fork();
	if (child == 0) {
		close(channel[0]);
		ReadOnlyOutcome seen{};
		const gid_t nobody = 65534;
		if (geteuid() != 0
			|| (setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0))
			seen.dropped = geteuid() != 0;
		seen.reachable = seen.dropped && access(directory.c_str(), X_OK) == 0;
		if (seen.reachable) {
			Prefs prefs;
			seen.iconWidth = prefs.icon_width;
			seen.frame = prefs.frame_color;
			seen.idle = prefs.idle_color;
			seen.active = prefs.active_color;
			seen.rect[0] = prefs.prefs_rect.left;
			seen.rect[1] = prefs.prefs_rect.top;
			seen.rect[2] = prefs.prefs_rect.right;
			seen.rect[3] = prefs.prefs_rect.bottom;
			seen.opened = prefs.settings_file->InitCheck() == B_OK;
			// A value unlike any stored one, so a save that got through shows.
			prefs.icon_width = 77;
			seen.saved = prefs.Save();
		}
		const ssize_t written = write(channel[1], &seen, sizeof(seen));
		_exit(written == sizeof(seen) ? 0 : 1);
	}
	close(channel[1]);
	if (child > 0) {
		ssize_t length;
		do {
			length = read(channel[0], &outcome, sizeof(outcome));
		} while (length < 0 && errno == EINTR);
		int status = 0;
		waitpid(child, &status, 0);
		if (length != sizeof(outcome) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
			outcome = ReadOnlyOutcome{};
	}
	close(channel[0]);
	return outcome;
}


// A settings file that may be read but not written still gives the meter
// the user's settings; what the file lacks stays at the default, in memory
// only, and Save() fails without touching the file.
TEST_F(PrefsTest, ReadOnlyFileLoadsTheStoredValues)
{
	struct Case {
		const char* what;
		std::vector<std::string> stored;
	} cases[] = {
		{"every value stored", kLoadOrder},
		{"some stored", {"frame", "prefs_rect"}},
		{"none stored", {}},
	};
	// The child may be another user: it must reach the file.
	ASSERT_EQ(chmod(fScratch.Path().c_str(), 0755), 0);
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		Attributes stored = changed(c.stored);
		MakeFile(stored);
		ASSERT_EQ(chmod(fDirectory.c_str(), 0755), 0);
		ASSERT_EQ(chmod(fFile.c_str(), 0444), 0);

		const ReadOnlyOutcome outcome = BuildStoreWithoutPrivilege(fDirectory);
		ASSERT_TRUE(outcome.dropped) << "no child process bound by file permissions";
		ZOLVEX_REQUIRE(outcome.reachable,
			"a process without privileges cannot reach " << fDirectory);
		EXPECT_TRUE(outcome.opened);
		auto has = [&](const char* name) { return stored.count(name) != 0; };
		EXPECT_EQ(outcome.iconWidth, has("icon_width") ? kIconWidth : 8);
		EXPECT_EQ(outcome.frame, has("frame") ? kFrame : 0x20202000);
		EXPECT_EQ(outcome.idle, has("idle") ? kIdle : 0x20402000);
		EXPECT_EQ(outcome.active, has("active") ? kActive : 0x20C02000);
		const BRect rect = has("prefs_rect") ? kRect : BRect(100, 100, 390, 230);
		EXPECT_EQ(BRect(outcome.rect[0], outcome.rect[1], outcome.rect[2], outcome.rect[3]), rect);
		EXPECT_FALSE(outcome.saved);
		EXPECT_EQ(OnDisk(), stored) << "nothing was written back or saved";
	}

	// With no file and a directory it may not write, nothing is made.
	unlink(fFile.c_str());
	ASSERT_EQ(chmod(fDirectory.c_str(), 0555), 0);
	const ReadOnlyOutcome outcome = BuildStoreWithoutPrivilege(fDirectory);
	ASSERT_TRUE(outcome.reachable);
	EXPECT_FALSE(outcome.opened);
	EXPECT_EQ(outcome.iconWidth, 8);
	EXPECT_FALSE(outcome.saved);
	EXPECT_EQ(access(fFile.c_str(), F_OK), -1);
	chmod(fDirectory.c_str(), 0755);
}


TEST_F(PrefsTest, TwoStoresDoNotCoordinateAndTheLastSaveWins)
{
	Prefs first;
	Prefs second;
	first.icon_width = 30;
	second.icon_width = 40;
	EXPECT_TRUE(second.Save());
	EXPECT_TRUE(first.Save());
	EXPECT_EQ(OnDisk()["icon_width"], int_attribute({30, 0, 0, 0}));
}

// Where the file holds no width, the meter takes 8 while that gives every
// bar an inside, and two units a bar beyond four processors (eight bars at
// most); it is written back with the bytes any width has. A stored width is
// taken as it is, whatever the processors.
TEST_F(PrefsTest, TheDefaultWidthFitsTheProcessors)
{
	struct Case {
		int32 processors;
		int32 width;
	} cases[] = {{1, 8}, {4, 8}, {5, 10}, {8, 16}, {64, 16}};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::to_string(c.processors) + " processors");
		fProcessors.Set(make_system_info(c.processors, {}));
		unlink(fFile.c_str());
		{
			ScopedAttributeWriteRecorder recorder;
			Prefs prefs;
			EXPECT_EQ(prefs.icon_width, c.width);
			EXPECT_EQ(recorder.Names(), kLoadOrder);
		}
		Attributes expected = kDefaults;
		expected["icon_width"] = int_attribute({uint8(c.width), 0, 0, 0});
		EXPECT_EQ(OnDisk(), expected);

		MakeFile({{"icon_width", int_attribute({0x08, 0x00, 0x00, 0x00})}});
		Prefs stored;
		EXPECT_EQ(stored.icon_width, 8);
		EXPECT_EQ(OnDisk()["icon_width"], int_attribute({0x08, 0x00, 0x00, 0x00}));
	}
}


// How the settings file is made unwritable, as the test sets it up.
enum class Unwritable {
	kReadOnlyFile,     // mode 0444, and a user the mode bits bind
	kDirectory,        // a directory where the file should be
	kFifo,             // a named pipe where the file should be
	kReadOnlyFolder,   // no file yet, in a folder that user may not write
	kNoUserAttributes, // on a file system that keeps no user attributes
};


// What a store in a child process did, and what it said on standard error.
struct SaveOutcome {
	bool finished = false; // the child ran to its end and exited 0
	bool saved = true;
	std::string errors;
};


// Builds a store in a child process (as user nobody, when asked and when
// running as root, so that mode bits bind it), changes the width and saves;
// the child's standard error is caught in a file.
SaveOutcome
SaveInChild(const std::string& errorPath, bool unprivileged)
{
	SaveOutcome outcome;
	const int errors = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (errors < 0)
		return outcome;
	const pid_t child = fork();
	if (child == 0) {
		dup2(errors, STDERR_FILENO);
		const gid_t nobody = 65534;
		if (unprivileged && geteuid() == 0
			&& (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
			_exit(3);
		Prefs prefs;
		prefs.icon_width = 77;
		_exit(prefs.Save() ? 0 : 2);
	}
	close(errors);
	int status = 0;
	if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
		return outcome;
	outcome.finished = WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2;
	outcome.saved = WEXITSTATUS(status) == 0;
	std::ifstream in(errorPath);
	outcome.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	return outcome;
}


// Whether every folder above `path` lets other users pass, so that a child
// that has become user nobody can reach it.
bool
OthersCanReach(const std::string& path)
{
	for (std::string folder = path; !folder.empty();
		 folder = folder.substr(0, folder.find_last_of('/'))) {
		struct stat st;
		if (stat(folder.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
			return false;
	}
	return true;
}


// Mounts a file system without user extended attributes on `path` for its
// lifetime. Tmpfs keeps them on current kernels; ramfs never does.
class ScopedMountWithoutUserAttributes {
public:
	explicit ScopedMountWithoutUserAttributes(const std::string& path) :
		fPath(path)
	{
		for (const char* type : {"tmpfs", "ramfs"}) {
			if (mount("none", path.c_str(), type, 0, "mode=0755") != 0)
				continue;
			const std::string probe = path + "/probe";
			std::ofstream(probe) << "";
			const bool keeps = set_raw_attribute(probe, "probe", {1});
			unlink(probe.c_str());
			if (!keeps) {
				fMounted = true;
				return;
			}
			umount(path.c_str());
		}
	}
	~ScopedMountWithoutUserAttributes()
	{
		if (fMounted)
			umount(fPath.c_str());
	}

	bool Mounted() const { return fMounted; }

private:
	std::string fPath;
	bool fMounted = false;
};


// A save that cannot reach the file says so, once, on standard error,
// naming the file and why; nothing crashes, and the next start loads what
// was there before.
TEST_F(PrefsTest, AFailedSaveSaysWhereAndWhy)
{
	struct Case {
		Unwritable how;
		const char* what;
		const char* reason;
	} cases[] = {
		{Unwritable::kReadOnlyFile, "read-only file", "permission denied"},
		{Unwritable::kDirectory, "directory", "it is a directory"},
		{Unwritable::kFifo, "named pipe", "permission denied"},
		{Unwritable::kReadOnlyFolder, "read-only folder", "permission denied"},
		{Unwritable::kNoUserAttributes, "no user attributes",
			"the file system keeps no extended attributes"},
	};
	// The unprivileged child must reach the settings.
	ASSERT_EQ(chmod(fScratch.Path().c_str(), 0755), 0);
	ZOLVEX_REQUIRE(OthersCanReach(fScratch.Path()),
		"an unprivileged user cannot reach " << fScratch.Path() << "; set TMPDIR");
	const std::string errorPath = fScratch.Child("errors");
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		std::optional<ScopedMountWithoutUserAttributes> mounted;
		bool unprivileged = false;
		Attributes before = kChanged;
		switch (c.how) {
			case Unwritable::kReadOnlyFile:
				MakeFile(kChanged);
				ASSERT_EQ(chmod(fDirectory.c_str(), 0755), 0);
				ASSERT_EQ(chmod(fFile.c_str(), 0444), 0);
				unprivileged = true;
				break;
			case Unwritable::kDirectory:
				ASSERT_EQ(mkdir(fFile.c_str(), 0755), 0);
				break;
			case Unwritable::kFifo:
				ASSERT_EQ(mkfifo(fFile.c_str(), 0644), 0);
				break;
			case Unwritable::kReadOnlyFolder:
				mkdir(fDirectory.c_str(), 0755);
				ASSERT_EQ(chmod(fDirectory.c_str(), 0555), 0);
				unprivileged = true;
				break;
			case Unwritable::kNoUserAttributes:
				mkdir(fDirectory.c_str(), 0755);
				mounted.emplace(fDirectory);
				ZOLVEX_REQUIRE(mounted->Mounted(),
					"cannot mount a file system without user attributes (needs root)");
				std::ofstream(fFile) << "";
				break;
		}

		const SaveOutcome outcome = SaveInChild(errorPath, unprivileged);
		EXPECT_TRUE(outcome.finished) << outcome.errors;
		EXPECT_FALSE(outcome.saved);
		const std::string line = std::string("Zolvex Mk7: the settings were not saved to ") + fFile
			+ ": " + c.reason + "\n";
		EXPECT_EQ(outcome.errors, line);

		// The next start finds what was last saved.
		if (c.how == Unwritable::kReadOnlyFile) {
			EXPECT_EQ(OnDisk(), kChanged);
			const SaveOutcome again = SaveInChild(errorPath, true);
			EXPECT_FALSE(again.saved);
			EXPECT_EQ(OnDisk(), kChanged);
		}

		mounted.reset();
		chmod(fDirectory.c_str(), 0755);
		unlink(fFile.c_str());
		rmdir(fFile.c_str());
	}
}

} // namespace
