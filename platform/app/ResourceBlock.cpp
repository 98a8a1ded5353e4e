// SPDX-License-Identifier: MIT
#include "ResourceBlock.h"

#include <cstring>
#include <set>
#include <utility>

namespace {

// Spelled as single bytes, so there is no closing NUL and sizeof is the 4 bytes both compared and
// written.
const uint8 kMagic[4] = {'Z', 'R', 'S', 'C'};


// Builds the value byte by byte, so neither host byte order nor alignment matters: 0x34 0x12 gives
// 0x1234.
uint16
Get16(const uint8* p)
{
	return uint16(p[0] | (p[1] << 8));
}


uint32
Get32(const uint8* p)
{
	// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would not
	// fit after shifting by 24.
	return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
}


uint64
Get64(const uint8* p)
{
	return uint64(Get32(p)) | (uint64(Get32(p + 4)) << 32);
}


void
Put32(std::vector<uint8>* out, uint32 value)
{
	for (int shift = 0; shift < 32; shift += 8)
		out->push_back(uint8(value >> shift));
}


// Overwrites four bytes that must already exist; unlike Put32 it never grows the vector.
void
Set32(std::vector<uint8>* out, size_t at, uint32 value)
{
	for (int i = 0; i < 4; i++)
		(*out)[at + i] = uint8(value >> (8 * i));
}


// Whether [offset, offset + length) lies inside a span of `size` bytes,
// without overflowing.
bool
Inside(uint64 offset, uint64 length, uint64 size)
{
	// Subtracting only after the first test keeps the difference from wrapping. Offset 90 and
	// length 20 in 100 bytes fail, as 20 > 10; offset 100 with length 0 passes.
	return offset <= size && length <= size - offset;
}

}


// Entries gather in a local vector that replaces *items only once all have passed, so any error
// leaves *items empty. The items keep the table's order.
status_t
parse_resource_block(const uint8* block, size_t length, std::vector<ResourceItem>* items)
{
	items->clear();
	// The length test must come first, since the tests after it read header bytes.
	if (block == nullptr || length < kResourceHeaderSize || length > kResourceMaxBlockSize
		|| std::memcmp(block, kMagic, sizeof(kMagic)) != 0
		|| Get32(block + 4) != kResourceBlockVersion)
		return B_BAD_DATA;
	const uint64 count = Get32(block + 8);
	const uint64 declared = Get32(block + 12);
	// The section may be padded after the block, never cut short of it.
	if (declared > length || declared < kResourceHeaderSize
		|| count > (declared - kResourceHeaderSize) / kResourceEntrySize)
		return B_BAD_DATA;

	std::vector<ResourceItem> parsed;
	// The count is already known to fit the declared size, so a garbled header cannot ask for an
	// outsized reservation here.
	parsed.reserve(count);
	std::set<std::pair<type_code, int32>> seen;
	for (uint64 i = 0; i < count; i++) {
		const uint8* entry = block + kResourceHeaderSize + i * kResourceEntrySize;
		ResourceItem item;
		item.type = Get32(entry);
		item.id = int32(Get32(entry + 4));
		// Both offsets count from the start of the block, not from the end of the table. They are
		// checked against the declared size, so no entry can point into the padding.
		const uint32 nameOffset = Get32(entry + 8);
		const uint32 nameLength = Get32(entry + 12);
		const uint32 dataOffset = Get32(entry + 16);
		const uint32 dataLength = Get32(entry + 20);
		if (nameLength > kResourceMaxNameLength || !Inside(nameOffset, nameLength, declared)
			|| !Inside(dataOffset, dataLength, declared)
			|| !seen.insert({item.type, item.id}).second)
			return B_BAD_DATA;
		item.name.assign(reinterpret_cast<const char*>(block + nameOffset), nameLength);
		if (item.name.find('\0') != std::string::npos)
			return B_BAD_DATA;
		item.data.assign(block + dataOffset, block + dataOffset + dataLength);
		parsed.push_back(std::move(item));
	}
	*items = std::move(parsed);
	return B_OK;
}


// Writes the header, the entry table, then each item's name directly followed by its data. It
// applies the name and duplicate rules of parse_resource_block, and *block changes only on
// success.
status_t
flatten_resource_block(const std::vector<ResourceItem>& items, std::vector<uint8>* block)
{
	std::set<std::pair<type_code, int32>> seen;
	// This total goes into the header before any name or data is written, so it must count exactly
	// what the loop below appends. Names of 3 and 5 bytes with data of 10 and 0 add 18 to the
	// header and table.
	uint64 size = kResourceHeaderSize + uint64(items.size()) * kResourceEntrySize;
	for (const ResourceItem& item : items) {
		if (item.name.size() > kResourceMaxNameLength || item.name.find('\0') != std::string::npos
			|| !seen.insert({item.type, item.id}).second)
			return B_BAD_VALUE;
		size += item.name.size() + item.data.size();
	}
	if (size > kResourceMaxBlockSize)
		return B_BAD_VALUE;

	std::vector<uint8> out;
	out.reserve(size);
	out.insert(out.end(), kMagic, kMagic + sizeof(kMagic));
	Put32(&out, kResourceBlockVersion);
	Put32(&out, uint32(items.size()));
	Put32(&out, uint32(size));
	const size_t table = out.size();
	// Room for the whole table comes first, so that out.size() is then the offset of the next name
	// or data. The entries are filled in as those offsets become known.
	out.resize(table + items.size() * kResourceEntrySize);
	for (size_t i = 0; i < items.size(); i++) {
		const ResourceItem& item = items[i];
		const size_t entry = table + i * kResourceEntrySize;
		Set32(&out, entry, item.type);
		Set32(&out, entry + 4, uint32(item.id));
		// Must be taken before the name is appended. If out holds 64 bytes, a 3-byte name starts
		// at 64 and its data at 67, with no alignment between them.
		Set32(&out, entry + 8, uint32(out.size()));
		Set32(&out, entry + 12, uint32(item.name.size()));
		out.insert(out.end(), item.name.begin(), item.name.end());
		Set32(&out, entry + 16, uint32(out.size()));
		Set32(&out, entry + 20, uint32(item.data.size()));
		out.insert(out.end(), item.data.begin(), item.data.end());
	}
	*block = std::move(out);
	return B_OK;
}


// Only the headers needed to find a section by name are read: the file
// header, the section header table and the section-name string table.
status_t
read_elf_section(const FileReader& read, uint64 fileSize, const char* name,
	std::vector<uint8>* contents, bool* found)
{
	*found = false;
	contents->clear();
	// Room for the 64-byte header of a 64-bit file. Only the 52 bytes of the 32-bit form are read
	// at first, since a 32-bit file need not be longer.
	uint8 header[64];
	// The magic is split in two literals because the E would otherwise be taken as another hex
	// digit of the escape.
	if (fileSize < 52 || read(0, header, 52) != 52
		|| std::memcmp(header,
			   "\x7f"
			   "ELF",
			   4)
			!= 0
		|| header[5] != 1 /* little endian */)
		return B_BAD_DATA;
	// The class byte is 2 for 64-bit files and 1 for 32-bit ones; it decides the field offsets and
	// widths used from here on.
	const bool wide = header[4] == 2;
	if (!wide && header[4] != 1)
		return B_BAD_DATA;
	if (wide && (fileSize < 64 || read(52, header + 52, 12) != 12))
		return B_BAD_DATA;

	const uint64 tableOffset = wide ? Get64(header + 0x28) : Get32(header + 0x20);
	const uint16 entrySize = Get16(header + (wide ? 0x3a : 0x2e));
	const uint16 count = Get16(header + (wide ? 0x3c : 0x30));
	const uint16 namesIndex = Get16(header + (wide ? 0x3e : 0x32));
	const uint16 wantedSize = wide ? 64 : 40;
	// A file without sections is well formed, so this is success with *found still false.
	if (count == 0)
		return B_OK;
	// Extended numbering (count or index kept in section 0) is for files
	// with tens of thousands of sections; not ours.
	if (entrySize != wantedSize || namesIndex >= count
		|| !Inside(tableOffset, uint64(count) * entrySize, fileSize))
		return B_BAD_DATA;
	// A 16-bit count of entries of at most 64 bytes keeps this table under 4 MiB.
	std::vector<uint8> table(size_t(count) * entrySize);
	if (read(tableOffset, table.data(), table.size()) != ssize_t(table.size()))
		return B_BAD_DATA;

	struct Section {
		uint32 nameOffset;
		uint32 type;
		uint64 offset;
		uint64 size;
	};
	// Brings both entry layouts to one shape. The index must be below count, as nothing is checked
	// here.
	auto section = [&](uint16 index) {
		const uint8* p = table.data() + size_t(index) * entrySize;
		return wide ? Section{Get32(p), Get32(p + 4), Get64(p + 0x18), Get64(p + 0x20)}
					: Section{Get32(p), Get32(p + 4), Get32(p + 0x10), Get32(p + 0x14)};
	};
	// A section of this type takes no bytes in the file, so its offset and size describe nothing
	// that could be read.
	const uint32 kNoBits = 8;
	const Section names = section(namesIndex);
	if (names.type == kNoBits || !Inside(names.offset, names.size, fileSize)
		|| names.size > kResourceMaxBlockSize)
		return B_BAD_DATA;
	std::vector<char> strings(names.size);
	if (read(names.offset, strings.data(), strings.size()) != ssize_t(strings.size()))
		return B_BAD_DATA;

	// The comparison below takes one byte more than this, the closing NUL, so "abc" does not match
	// a section named "abcd".
	const size_t wantedLength = std::strlen(name);
	for (uint16 i = 0; i < count; i++) {
		const Section candidate = section(i);
		// The name must end inside the string table.
		if (candidate.nameOffset >= strings.size()
			|| strings.size() - candidate.nameOffset <= wantedLength
			|| std::memcmp(strings.data() + candidate.nameOffset, name, wantedLength + 1) != 0)
			continue;
		// The first section with the name settles the result: if its range is bad the call fails
		// instead of looking further.
		if (candidate.type == kNoBits || !Inside(candidate.offset, candidate.size, fileSize)
			|| candidate.size > kResourceMaxBlockSize)
			return B_BAD_DATA;
		contents->resize(candidate.size);
		if (read(candidate.offset, contents->data(), contents->size())
			!= ssize_t(contents->size())) {
			// A short read may have filled part of the buffer; the caller gets no partial
			// contents.
			contents->clear();
			return B_BAD_DATA;
		}
		*found = true;
		return B_OK;
	}
	// No match is not an error, so callers must look at *found as well as the status.
	return B_OK;
}
