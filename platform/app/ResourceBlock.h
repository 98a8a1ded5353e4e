// SPDX-License-Identifier: MIT
// The resource block our executables carry: typed, numbered, named pieces of
// data (an application's signature, version, icons and launch flags), kept
// in an ELF section of its own (kResourceSectionName) that the loader never
// maps. A build step writes the block and adds the section; BResources
// reads it back. Private to the app kit and its tools.
//
// The block, all numbers little-endian:
//   header   "ZRSC", format version (uint32, 1), entry count (uint32),
//            block length in bytes (uint32)
//   entries  count times: type code (uint32), id (int32), name offset and
//            length (uint32 each), data offset and length (uint32 each)
//   then the names (no NUL) and the data, anywhere after the entries.
// Offsets count from the start of the block. Parsing treats every byte as
// hostile: a field that points outside the block, a name too long, an entry
// count beyond what the block can hold, or a type and id given twice makes
// the whole block refused with B_BAD_DATA.
//
// Plain values and functions; no state, no locks.
#ifndef _RESOURCE_BLOCK_H
#define _RESOURCE_BLOCK_H

#include <functional>
#include <string>
#include <vector>

#include <SupportDefs.h>

constexpr char kResourceSectionName[] = ".zolvex.resources";
constexpr uint32 kResourceBlockVersion = 1;
constexpr size_t kResourceHeaderSize = 16;
constexpr size_t kResourceEntrySize = 24;
// Bounds on what a block may hold; far above what a program carries.
constexpr size_t kResourceMaxBlockSize = 16 * 1024 * 1024;
constexpr size_t kResourceMaxNameLength = 255;

struct ResourceItem {
	type_code type = 0;
	int32 id = 0;
	std::string name;
	std::vector<uint8> data;
};

// B_OK with items filled, or B_BAD_DATA (items then empty).
status_t parse_resource_block(const uint8* block, size_t length, std::vector<ResourceItem>* items);

// B_BAD_VALUE when an item breaks a rule the parser enforces.
status_t flatten_resource_block(const std::vector<ResourceItem>& items, std::vector<uint8>* block);

// The bytes of the named section of an ELF file (32- or 64-bit, little
// endian), read through read(offset, buffer, length) → bytes read.
// B_OK with *found false when the file has no such section; B_BAD_DATA when
// the file is not a well-formed ELF file or the section lies outside it.
typedef std::function<ssize_t(uint64 offset, void* buffer, size_t length)> FileReader;
status_t read_elf_section(const FileReader& read, uint64 fileSize, const char* name,
	std::vector<uint8>* contents, bool* found);

#endif // _RESOURCE_BLOCK_H
