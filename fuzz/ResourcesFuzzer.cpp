// SPDX-License-Identifier: MIT
// Feeds the fuzzer's bytes to the resource reader, holding it to what it
// promises: the first byte chooses whether the rest is a whole executable
// file (its section found, then parsed) or a resource block alone; either
// way every read stays inside the bytes given (the sanitizers watch), a
// block either parses or is refused with B_BAD_DATA and nothing kept, and a
// block that parses, written again, parses to the same resources.
#include <cstdio>
#include <cstring>
#include <vector>

#include <ResourceBlock.h>

namespace {

void
Check(bool condition, const char* promise)
{
	if (condition)
		return;
	fprintf(stderr, "fuzz_resources: broken promise: %s\n", promise);
	__builtin_trap();
}


void
CheckBlock(const uint8* data, size_t size)
{
	std::vector<ResourceItem> items;
	const status_t status = parse_resource_block(data, size, &items);
	Check(status == B_OK || status == B_BAD_DATA, "a block parses or is bad data");
	if (status != B_OK) {
		Check(items.empty(), "a refused block leaves nothing");
		return;
	}
	std::vector<uint8> again;
	Check(flatten_resource_block(items, &again) == B_OK, "what was read can be written");
	std::vector<ResourceItem> reread;
	Check(parse_resource_block(again.data(), again.size(), &reread) == B_OK,
		"what was written reads");
	Check(reread.size() == items.size(), "as many resources");
	for (size_t i = 0; i < items.size(); i++) {
		Check(reread[i].type == items[i].type && reread[i].id == items[i].id
				&& reread[i].name == items[i].name && reread[i].data == items[i].data,
			"the same resources");
	}
}

}


extern "C" int
LLVMFuzzerTestOneInput(const uint8* data, size_t size)
{
	if (size == 0)
		return 0;
	const uint8* bytes = data + 1;
	const size_t length = size - 1;
	if (data[0] != 0) {
		CheckBlock(bytes, length);
		return 0;
	}
	// An exact-size copy, so that a read past the end is one the sanitizer
	// sees.
	std::vector<uint8> file(bytes, bytes + length);
	const FileReader read = [&file](uint64 offset, void* buffer, size_t count) -> ssize_t {
		if (offset > file.size())
			return 0;
		const size_t available = file.size() - size_t(offset);
		const size_t copied = count < available ? count : available;
		if (copied == 0)
			return 0;
		std::memcpy(buffer, file.data() + offset, copied);
		return ssize_t(copied);
	};
	std::vector<uint8> section;
	bool found = false;
	const status_t status = read_elf_section(read, file.size(), kResourceSectionName, &section,
		&found);
	Check(status == B_OK || status == B_BAD_DATA, "a file is read or is bad data");
	Check(found || section.empty(), "no section, no contents");
	if (found)
		CheckBlock(section.data(), section.size());
	return 0;
}
