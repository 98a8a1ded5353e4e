// SPDX-License-Identifier: MIT
// The resources an executable carries: pieces of data found by type code and
// id (or name), written into the file when it is built. A BResources reads
// them all from a file at once and holds its own copy; it keeps no descriptor
// open and writes nothing back. Not locked: use one object from one thread at
// a time.
//
// SetTo() answers B_OK for a file without resources (it then has none),
// B_BAD_DATA for a file whose resources, or whose executable headers, are
// malformed or cut short (nothing of it is then kept), B_BAD_VALUE for a
// NULL or unopened file.
#ifndef _RESOURCES_H
#define _RESOURCES_H

#include <memory>

#include <SupportDefs.h>

class BFile;
struct ResourceItem;

// The types an application's resources use.
enum : type_code {
	B_APP_FLAGS_TYPE = 'APPF',
	B_VERSION_INFO_TYPE = 'APPV',
	B_LARGE_ICON_TYPE = 'ICON',
	B_MINI_ICON_TYPE = 'MICN',
};

// An 'APPV' resource holds two of these, little-endian: the application's
// version, then the version of the system it was made for.
enum version_kind {
	B_APP_VERSION_KIND = 0,
	B_SYSTEM_VERSION_KIND = 1,
};

enum {
	B_APPV_DEVELOPMENT = 0,
	B_APPV_ALPHA = 1,
	B_APPV_BETA = 2,
	B_APPV_GAMMA = 3,
	B_APPV_GOLDEN_MASTER = 4,
	B_APPV_FINAL = 5,
};

struct version_info {
	uint32 major;
	uint32 middle;
	uint32 minor;
	uint32 variety;
	uint32 internal;
	char short_info[64];
	char long_info[256];
};

class BResources {
public:
	BResources();
	explicit BResources(BFile* file);
	~BResources();

	BResources(const BResources&) = delete;
	BResources& operator=(const BResources&) = delete;

	status_t SetTo(BFile* file);
	void Unset();
	status_t InitCheck() const;

	int32 CountResources() const;
	bool HasResource(type_code type, int32 id) const;
	bool HasResource(type_code type, const char* name) const;
	// The resource's bytes, valid until this object is changed or deleted;
	// NULL when there is none.
	const void* LoadResource(type_code type, int32 id, size_t* outSize) const;
	const void* LoadResource(type_code type, const char* name, size_t* outSize) const;
	// Copies up to length bytes from offset; returns how many, or an error.
	ssize_t ReadResource(type_code type, int32 id, void* buffer, off_t offset, size_t length) const;
	// The index-th resource in the order the file holds them; false past
	// the last. name stays valid as LoadResource's bytes do.
	bool GetResourceInfo(int32 index, type_code* type, int32* id, const char** name,
		size_t* length) const;

private:
	const ResourceItem* _Find(type_code type, int32 id) const;
	const ResourceItem* _Find(type_code type, const char* name) const;

	struct Data;
	std::unique_ptr<Data> fData;
	status_t fStatus;
};

#endif // _RESOURCES_H
