// SPDX-License-Identifier: MIT
// The installer's file carries the resources it is meant to, BResources reads
// them back and refuses every damaged copy without reading past its end, and
// the icons written as PNG show the same pixels through the colour map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <png.h>

#include <File.h>
#include <GraphicsDefs.h>
#include <Resources.h>
#include <Roster.h>
#include <ScratchDirectory.h>
#include <TypeConstants.h>

#include "ResourceBlock.h"

namespace {

// Both paths are macros that the build has to define. The installer is opened as plain data here,
// never run.
const std::string kInstaller = INSTALLER_PROGRAM;
const std::string kIconDirectory = ICON_DIRECTORY;

typedef std::vector<uint8> Bytes;


// A file that cannot be opened gives an empty vector and no error. The damage test still stops in
// that case, because BlockOffset() then finds no magic.
Bytes
ReadBytes(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}


// Callers write several contents to the same path in turn, so the old file has to be truncated: a
// shorter copy would otherwise keep the tail of a longer one. The stream closes on return, so the
// bytes are in place before the path is opened for reading.
void
WriteBytes(const std::string& path, const Bytes& bytes)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}


// Failing to open the file is recorded here as a test failure of its own. The status returned is
// that of BResources alone, so a caller can expect B_BAD_DATA for a file that opens well but holds
// the wrong bytes.
status_t
Open(const std::string& path, BFile* file, BResources* resources)
{
	EXPECT_EQ(file->SetTo(path.c_str(), B_READ_ONLY), B_OK) << path;
	return resources->SetTo(file);
}


// Reads eight bytes as a little-endian number: the loop starts at the highest byte, at + 7, and
// shifts it up as the lower ones follow. There is no bounds check, so at + 8 must not exceed the
// size.
uint64
Get64(const Bytes& bytes, size_t at)
{
	uint64 value = 0;
	for (int i = 7; i >= 0; i--)
		value = (value << 8) | bytes[at + size_t(i)];
	return value;
}


// Overwrites four bytes in place, lowest byte first: 0x100000 becomes 00 00 10 00. The vector does
// not grow, so all four bytes must exist already.
void
Put32(Bytes* bytes, size_t at, uint32 value)
{
	for (int i = 0; i < 4; i++)
		(*bytes)[at + size_t(i)] = uint8(value >> (8 * i));
}


// Where the resource block starts in the file: its magic, which nothing
// else in the installer's file holds.
size_t
BlockOffset(const Bytes& file)
{
	const char magic[] = "ZRSC";
	// Adding 4 to i, rather than taking 4 from the size, keeps the unsigned arithmetic from
	// wrapping when the file is shorter than the magic.
	for (size_t i = 0; i + 4 <= file.size(); i++) {
		if (std::memcmp(file.data() + i, magic, 4) == 0)
			return i;
	}
	return std::string::npos;
}


TEST(InstallerResources, TheBuiltFileCarriesExactlyItsSixResources)
{
	BFile file;
	BResources resources;
	ASSERT_EQ(Open(kInstaller, &file, &resources), B_OK);
	ASSERT_EQ(resources.CountResources(), 6);

	struct Expected {
		type_code type;
		int32 id;
		const char* name;
		size_t length;
	};
	// Resources are compared by index, so their order in the file is checked as well. The string
	// lengths come from sizeof and thus count the NUL: 34 characters and one NUL make 35 for the
	// first.
	const Expected table[] = {
		{B_MIME_STRING_TYPE, 2, "BEOS:TYPE", sizeof("application/x-vnd.Be-elfexecutable")},
		{B_MIME_STRING_TYPE, 1, "BEOS:APP_SIG", sizeof("application/x-vnd.ZolvexMk7")},
		{B_VERSION_INFO_TYPE, 1, "BEOS:APP_VERSION", 2 * sizeof(version_info)},
		{B_LARGE_ICON_TYPE, 101, "BEOS:L:STD_ICON", 1024},
		{B_MINI_ICON_TYPE, 101, "BEOS:M:STD_ICON", 256},
		{B_APP_FLAGS_TYPE, 1, "BEOS:APP_FLAGS", 4},
	};
	for (int32 i = 0; i < 6; i++) {
		SCOPED_TRACE(table[i].name);
		type_code type;
		int32 id;
		const char* name;
		size_t length;
		// This has to be an ASSERT: the four variables are uninitialised, and the checks below
		// would read them after a failed call.
		ASSERT_TRUE(resources.GetResourceInfo(i, &type, &id, &name, &length));
		EXPECT_EQ(type, table[i].type);
		EXPECT_EQ(id, table[i].id);
		EXPECT_STREQ(name, table[i].name);
		EXPECT_EQ(length, table[i].length);
		EXPECT_TRUE(resources.HasResource(type, id));
		EXPECT_TRUE(resources.HasResource(type, name));
	}
	// Valid indexes run from 0 to 5, so 6 is the first one past the end.
	EXPECT_FALSE(resources.GetResourceInfo(6, nullptr, nullptr, nullptr, nullptr));

	// Both strings with their NUL.
	size_t size = 0;
	const char* type = static_cast<const char*>(resources.LoadResource('MIMS', 2, &size));
	ASSERT_NE(type, nullptr);
	// The explicit length takes the literal's own NUL into the string. Without it the expected
	// string would have 34 characters and could not equal the 35 bytes loaded.
	EXPECT_EQ(std::string(type, size), std::string("application/x-vnd.Be-elfexecutable", 35));
	const char* signature = static_cast<const char*>(
		resources.LoadResource('MIMS', "BEOS:APP_SIG", &size));
	ASSERT_NE(signature, nullptr);
	EXPECT_EQ(std::string(signature, size), std::string("application/x-vnd.ZolvexMk7", 28));

	// 1.0.0 final, internal 0, no infos; then a system version of zeros.
	version_info versions[2];
	ASSERT_EQ(resources.ReadResource('APPV', 1, versions, 0, sizeof(versions)),
		ssize_t(sizeof(versions)));
	EXPECT_EQ(versions[0].major, 1u);
	EXPECT_EQ(versions[0].middle, 0u);
	EXPECT_EQ(versions[0].minor, 0u);
	EXPECT_EQ(versions[0].variety, uint32(B_APPV_FINAL));
	EXPECT_EQ(versions[0].variety, 5u);
	EXPECT_EQ(versions[0].internal, 0u);
	// The whole fixed-size array is compared, not just the text up to the first NUL, so stray
	// bytes behind an empty string would fail too.
	EXPECT_EQ(std::string(versions[0].short_info, sizeof(versions[0].short_info)),
		std::string(sizeof(versions[0].short_info), '\0'));
	EXPECT_EQ(std::string(versions[0].long_info, sizeof(versions[0].long_info)),
		std::string(sizeof(versions[0].long_info), '\0'));
	const Bytes zero(sizeof(version_info), 0);
	EXPECT_EQ(std::memcmp(&versions[1], zero.data(), zero.size()), 0);

	// Starts at a value other than the expected one, so a read that leaves the buffer alone cannot
	// pass.
	int32 flags = -1;
	ASSERT_EQ(resources.ReadResource('APPF', 1, &flags, 0, sizeof(flags)), 4);
	EXPECT_EQ(flags, 4);
	// Together with the line before, this pins both the number stored in the file and the
	// constants: changing either one alone fails.
	EXPECT_EQ(uint32(flags), uint32(B_SINGLE_LAUNCH | B_BACKGROUND_APP));
}


TEST(InstallerResources, IconsAreTransparentAroundAPictureAndMatchTheirPngFiles)
{
	BFile file;
	BResources resources;
	ASSERT_EQ(Open(kInstaller, &file, &resources), B_OK);
	const color_map* map = system_colors();
	struct Icon {
		type_code type;
		int32 side;
		const char* png;
	};
	for (const Icon& icon :
		{Icon{'ICON', 32, "zolvex-mk7-32.png"}, Icon{'MICN', 16, "zolvex-mk7-16.png"}}) {
		SCOPED_TRACE(icon.png);
		size_t size = 0;
		const uint8* pixels = static_cast<const uint8*>(
			resources.LoadResource(icon.type, 101, &size));
		ASSERT_NE(pixels, nullptr);
		// One byte per pixel: 32 * 32 gives 1024 and 16 * 16 gives 256. The loops below rely on
		// this size to stay inside the icon's data.
		ASSERT_EQ(size, size_t(icon.side * icon.side));
		// The corner is ground; the picture covers some of the rest.
		EXPECT_EQ(pixels[0], B_TRANSPARENT_MAGIC_CMAP8);
		const size_t opaque = size_t(std::count_if(pixels, pixels + size,
			[](uint8 index) { return index != B_TRANSPARENT_MAGIC_CMAP8; }));
		// For the large icon this means more than 512 and fewer than 1024 picture pixels, so
		// neither a nearly blank icon nor one without any ground passes.
		EXPECT_GT(opaque, size / 2);
		EXPECT_LT(opaque, size);

		png_image image;
		// libpng's simplified API requires the structure to be zeroed and its version set before
		// the first call.
		std::memset(&image, 0, sizeof(image));
		image.version = PNG_IMAGE_VERSION;
		const std::string path = kIconDirectory + "/" + icon.png;
		ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
		// Set after the header is read, since that call fills in the file's own format. The final
		// read then converts to four bytes per pixel, and PNG_IMAGE_SIZE below depends on this
		// choice: 32 * 32 * 4 is 4096 bytes.
		image.format = PNG_FORMAT_RGBA;
		ASSERT_EQ(image.width, png_uint_32(icon.side));
		ASSERT_EQ(image.height, png_uint_32(icon.side));
		Bytes rgba(PNG_IMAGE_SIZE(image));
		ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
		for (size_t i = 0; i < size; i++) {
			const rgb_color expected = map->color_list[pixels[i]];
			const rgb_color read{rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]};
			// Under a transparent pixel only the alpha counts; whatever colour the PNG stores
			// there is not compared. Every other pixel must match in all four channels.
			if (pixels[i] == B_TRANSPARENT_MAGIC_CMAP8)
				EXPECT_EQ(read.alpha, 0) << "pixel " << i;
			else
				EXPECT_EQ(read, expected) << "pixel " << i;
		}
	}
}


TEST(ColorMap, CubeGreysNamedColoursAndTheTransparentIndex)
{
	const color_map* map = system_colors();
	// Both calls must give the same pointer: the map is one shared table, not a new one per call.
	ASSERT_EQ(map, system_colors());
	struct Case {
		uint8 index;
		rgb_color color;
	};
	// The cube's index is 36 * red + 6 * green + blue, each from 0 to 5 in steps of 51: 36 * 5 + 6
	// * 2 + 1 is 193 and gives 255, 102, 51. The greys run from 216 to 247, and step 16 of 31 is
	// 16 * 255 / 31, about 131.6, hence 132. Black and white each appear in both ranges, so a
	// colour does not identify one index.
	const Case cases[] = {
		{0, make_color(0, 0, 0)},
		{36 * 5 + 6 * 2 + 1, make_color(255, 102, 51)},
		{215, make_color(255, 255, 255)},
		{216, make_color(0, 0, 0)},
		{216 + 16, make_color(132, 132, 132)},
		{247, make_color(255, 255, 255)},
		{B_CMAP8_METER_ACTIVE, make_color(0x20, 0xc0, 0x20)},
		{B_CMAP8_METER_IDLE, make_color(0x20, 0x40, 0x20)},
		{B_CMAP8_METER_FRAME, make_color(0x20, 0x20, 0x20)},
		{B_CMAP8_METER_BLEND, make_color(0x20, 0x80, 0x20)},
		{B_CMAP8_DARK_SHADOW, make_color(0x60, 0x60, 0x60)},
		{B_TRANSPARENT_MAGIC_CMAP8, make_color(255, 255, 255, 0)},
	};
	for (const Case& c : cases) {
		const rgb_color got = map->color_list[c.index];
		EXPECT_EQ(got, c.color) << "index " << int(c.index) << ": " << int(got.red) << ","
								<< int(got.green) << "," << int(got.blue) << "," << int(got.alpha);
	}
	// Stops before 255, the transparent index, whose alpha is 0.
	for (int i = 0; i < 255; i++)
		EXPECT_EQ(map->color_list[i].alpha, 255) << "index " << i;
}


TEST(InstallerResources, FilesWithoutResourcesHaveNoneAndOthersAreRefused)
{
	ScratchDirectory scratch;
	BFile file;
	BResources resources;
	// A program of ours built without a definition.
	ASSERT_EQ(Open("/proc/self/exe", &file, &resources), B_OK);
	EXPECT_EQ(resources.CountResources(), 0);
	EXPECT_EQ(resources.LoadResource('APPF', 1, nullptr), nullptr);
	EXPECT_EQ(resources.ReadResource('APPF', 1, nullptr, 0, 0), B_ENTRY_NOT_FOUND);

	// An empty file and a script are not ELF at all and give B_BAD_DATA, unlike the valid program
	// above, which opens with B_OK and simply has no resources.
	for (const std::string& text : {std::string(), std::string("#!/bin/sh\necho hello\n")}) {
		const std::string path = scratch.Child("not-elf");
		WriteBytes(path, Bytes(text.begin(), text.end()));
		EXPECT_EQ(Open(path, &file, &resources), B_BAD_DATA);
		EXPECT_EQ(resources.CountResources(), 0);
	}
	// A null or unopened file is the caller's mistake and gives B_BAD_VALUE, kept apart from
	// B_BAD_DATA for unusable contents.
	EXPECT_EQ(resources.SetTo(nullptr), B_BAD_VALUE);
	BFile unopened;
	EXPECT_EQ(resources.SetTo(&unopened), B_BAD_VALUE);
}


TEST(InstallerResources, EveryDamagedCopyIsRefusedWhole)
{
	ScratchDirectory scratch;
	const Bytes original = ReadBytes(kInstaller);
	const size_t block = BlockOffset(original);
	ASSERT_NE(block, std::string::npos);
	const size_t entries = block + kResourceHeaderSize;
	// In a 64-bit ELF header, the eight bytes at 0x28 hold the file offset of the section header
	// table.
	const size_t sectionTable = size_t(Get64(original, 0x28));
	ASSERT_LT(sectionTable, original.size());

	struct Case {
		const char* name;
		std::function<void(Bytes*)> damage;
	};
	// The offsets used here follow the block's layout: the header has its version at 4, entry
	// count at 8 and length at 12; each 24-byte entry has its id at 4, name offset and length at 8
	// and 12, data offset and length at 16 and 20. A change of format has to be carried over here.
	// The length 0xffffffff is chosen because adding it to an offset in 32 bits wraps to offset -
	// 1, which a plain end check would accept.
	const Case cases[] = {
		{"cut inside the block", [&](Bytes* b) { b->resize(block + 40); }},
		{"cut before the section headers", [&](Bytes* b) { b->resize(sectionTable + 10); }},
		{"bad magic", [&](Bytes* b) { (*b)[block] = 'X'; }},
		{"unknown format version", [&](Bytes* b) { Put32(b, block + 4, 2); }},
		{"more entries than the block holds", [&](Bytes* b) { Put32(b, block + 8, 1000); }},
		{"block longer than its section", [&](Bytes* b) { Put32(b, block + 12, 0x100000); }},
		{"name past the end", [&](Bytes* b) { Put32(b, entries + 8, 0xfffffff0); }},
		{"name too long", [&](Bytes* b) { Put32(b, entries + 12, 4000); }},
		{"data offset past the end", [&](Bytes* b) { Put32(b, entries + 16, 0x7fffffff); }},
		{"data length wrapping around",
			[&](Bytes* b) { Put32(b, entries + 24 * 3 + 20, 0xffffffff); }},
		{"a type and id given twice",
			[&](Bytes* b) { Put32(b, entries + 24 + 4, 2); }}, // 'MIMS' 1 becomes 'MIMS' 2
		{"section headers past the end",
			[&](Bytes* b) {
				// Eight bytes of 0x7f make an offset that is huge yet still positive as a signed
				// 64-bit number, so a check for negative values alone would not catch it.
				for (int i = 0; i < 8; i++)
					(*b)[0x28 + size_t(i)] = 0x7f;
			}},
		{"section name table out of range",
			[&](Bytes* b) {
				(*b)[0x3e] = 0xff;
				(*b)[0x3f] = 0x7f;
			}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// Each case starts from a fresh copy, so it fails for one kind of damage only.
		Bytes damaged = original;
		c.damage(&damaged);
		const std::string path = scratch.Child("damaged");
		WriteBytes(path, damaged);
		BFile file;
		BResources resources;
		EXPECT_EQ(Open(path, &file, &resources), B_BAD_DATA);
		EXPECT_EQ(resources.CountResources(), 0);
		// Most cases leave this entry itself intact. It must be gone all the same, because one bad
		// entry refuses the whole block.
		EXPECT_FALSE(resources.HasResource('APPF', 1));
	}

	// The undamaged copy reads, so the cases above fail for their damage.
	const std::string path = scratch.Child("intact");
	WriteBytes(path, original);
	BFile file;
	BResources resources;
	EXPECT_EQ(Open(path, &file, &resources), B_OK);
	EXPECT_EQ(resources.CountResources(), 6);
}


TEST(ResourceBlock, WritesWhatItReadsAndRefusesWhatItCannotRead)
{
	// The items cover the edges: data with a NUL in it, an empty name with empty data, a negative
	// id, and a name of exactly the longest length allowed.
	const std::vector<ResourceItem> items = {
		{'TEXT', 1, "one", {'a', 'b', 0}},
		{'TEXT', 2, "", {}},
		{'RAWT', -7, std::string(kResourceMaxNameLength, 'n'), Bytes(300, 0xab)},
	};
	Bytes block;
	ASSERT_EQ(flatten_resource_block(items, &block), B_OK);
	std::vector<ResourceItem> read;
	ASSERT_EQ(parse_resource_block(block.data(), block.size(), &read), B_OK);
	ASSERT_EQ(read.size(), items.size());
	for (size_t i = 0; i < items.size(); i++) {
		EXPECT_EQ(read[i].type, items[i].type);
		EXPECT_EQ(read[i].id, items[i].id);
		EXPECT_EQ(read[i].name, items[i].name);
		EXPECT_EQ(read[i].data, items[i].data);
	}
	// Padding after the block, as a section may have, is ignored.
	Bytes padded = block;
	padded.resize(block.size() + 13, 0);
	EXPECT_EQ(parse_resource_block(padded.data(), padded.size(), &read), B_OK);
	// Every shorter prefix is refused.
	for (size_t length = 0; length < block.size(); length++)
		ASSERT_EQ(parse_resource_block(block.data(), length, &read), B_BAD_DATA) << length;
	// The padded block had just filled the vector with three items, so this shows that a refused
	// parse also empties its output.
	EXPECT_TRUE(read.empty());

	// In turn: one type and id used twice under different names, a name one character too long,
	// and a name with a NUL inside. The last needs its explicit length of 8, or the string would
	// end at "with" and be a valid name.
	const std::vector<std::vector<ResourceItem>> refused = {
		{{'TEXT', 1, "a", {}}, {'TEXT', 1, "b", {}}},
		{{'TEXT', 1, std::string(kResourceMaxNameLength + 1, 'n'), {}}},
		{{'TEXT', 1, std::string("with\0nul", 8), {}}},
	};
	for (const auto& bad : refused)
		EXPECT_EQ(flatten_resource_block(bad, &block), B_BAD_VALUE);
}

} // namespace
