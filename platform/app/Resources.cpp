// SPDX-License-Identifier: MIT
#include <Resources.h>

#include <cstring>
#include <vector>

#include <File.h>

#include "ResourceBlock.h"

// Reads an executable's resources in one pass and answers lookups from that copy. SetTo() reads
// the named ELF section through a callback on the caller's file, and the parser turns its bytes
// into the item list kept here. Lookups by id or name walk that list through _Find(). The pointers
// handed out point into the list, so SetTo() and Unset() make them stale.
struct BResources::Data {
	std::vector<ResourceItem> items;
};


BResources::BResources() :
	fData(std::make_unique<Data>()),
	fStatus(B_NO_INIT)
{
}


// The delegated constructor makes fData before SetTo() touches it. SetTo()'s result is dropped
// here, so callers learn it from InitCheck().
BResources::BResources(BFile* file) :
	BResources()
{
	SetTo(file);
}


BResources::~BResources() = default;


status_t
BResources::SetTo(BFile* file)
{
	Unset();
	off_t size = 0;
	if (file == nullptr || file->InitCheck() != B_OK || file->GetSize(&size) != B_OK) {
		fStatus = B_BAD_VALUE;
		return fStatus;
	}
	const FileReader read = [file](uint64 offset, void* buffer, size_t length) -> ssize_t {
		return file->ReadAt(off_t(offset), buffer, length);
	};
	std::vector<uint8> block;
	bool found = false;
	status_t status = read_elf_section(read, uint64(size), kResourceSectionName, &block, &found);
	if (status == B_OK && found)
		status = parse_resource_block(block.data(), block.size(), &fData->items);
	// A file without the section leaves status at B_OK and the list empty. Whatever error either
	// step gives comes out as B_BAD_DATA.
	fStatus = status == B_OK ? B_OK : B_BAD_DATA;
	return fStatus;
}


void
BResources::Unset()
{
	fData->items.clear();
	fStatus = B_NO_INIT;
}


status_t
BResources::InitCheck() const
{
	return fStatus;
}


int32
BResources::CountResources() const
{
	return int32(fData->items.size());
}


bool
BResources::HasResource(type_code type, int32 id) const
{
	return _Find(type, id) != nullptr;
}


bool
BResources::HasResource(type_code type, const char* name) const
{
	return _Find(type, name) != nullptr;
}


const void*
BResources::LoadResource(type_code type, int32 id, size_t* outSize) const
{
	const ResourceItem* item = _Find(type, id);
	if (outSize != nullptr)
		*outSize = item != nullptr ? item->data.size() : 0;
	return item != nullptr ? item->data.data() : nullptr;
}


const void*
BResources::LoadResource(type_code type, const char* name, size_t* outSize) const
{
	const ResourceItem* item = _Find(type, name);
	if (outSize != nullptr)
		*outSize = item != nullptr ? item->data.size() : 0;
	return item != nullptr ? item->data.data() : nullptr;
}


ssize_t
BResources::ReadResource(type_code type, int32 id, void* buffer, off_t offset, size_t length) const
{
	const ResourceItem* item = _Find(type, id);
	if (item == nullptr)
		return B_ENTRY_NOT_FOUND;
	if (offset < 0 || (buffer == nullptr && length > 0))
		return B_BAD_VALUE;
	// An offset at or past the end reads nothing and is no error. This also keeps the subtraction
	// below from wrapping.
	if (uint64(offset) >= item->data.size())
		return 0;
	// With 10 bytes of data, offset 8 and length 5, 2 bytes are available and 2 are copied.
	const size_t available = item->data.size() - size_t(offset);
	const size_t copied = length < available ? length : available;
	std::memcpy(buffer, item->data.data() + offset, copied);
	return ssize_t(copied);
}


bool
BResources::GetResourceInfo(int32 index, type_code* type, int32* id, const char** name,
	size_t* length) const
{
	if (index < 0 || size_t(index) >= fData->items.size())
		return false;
	const ResourceItem& item = fData->items[size_t(index)];
	if (type != nullptr)
		*type = item.type;
	if (id != nullptr)
		*id = item.id;
	if (name != nullptr)
		*name = item.name.c_str();
	if (length != nullptr)
		*length = item.data.size();
	return true;
}


const ResourceItem*
BResources::_Find(type_code type, int32 id) const
{
	for (const ResourceItem& item : fData->items) {
		if (item.type == type && item.id == id)
			return &item;
	}
	return nullptr;
}


const ResourceItem*
BResources::_Find(type_code type, const char* name) const
{
	// A null name must stop here, since comparing a std::string with a null pointer is undefined.
	if (name == nullptr)
		return nullptr;
	for (const ResourceItem& item : fData->items) {
		if (item.type == type && item.name == name)
			return &item;
	}
	return nullptr;
}
