// SPDX-License-Identifier: MIT
// Limits and open modes shared by the storage kit's classes.
#ifndef _STORAGE_DEFS_H
#define _STORAGE_DEFS_H

#include <SupportDefs.h>

// Longest leaf name, and longest whole path, each counting the terminating NUL.
#define B_FILE_NAME_LENGTH 256
#define B_PATH_NAME_LENGTH 1024
// Longest attribute name, counting the terminating NUL. On our platform an
// attribute lives as an extended attribute "user.<name>", whose whole name
// Linux limits to 255 bytes.
#define B_ATTR_NAME_LENGTH 251

// Open modes of BFile. The low two bits choose the access; the flags add to it,
// so B_READ_WRITE | B_CREATE_FILE is 0x0202.
enum : uint32 {
	B_READ_ONLY = 0x0000,
	B_WRITE_ONLY = 0x0001,
	B_READ_WRITE = 0x0002,
	B_CREATE_FILE = 0x0200,
	B_ERASE_FILE = 0x0400,
	B_FAIL_IF_EXISTS = 0x0800,
	B_OPEN_AT_END = 0x1000,
};

constexpr uint32 B_ACCESS_MODE_MASK = 0x0003;

// Kinds of node, for BDirectory::Contains().
enum node_flavor {
	B_FILE_NODE = 0x01,
	B_SYMLINK_NODE = 0x02,
	B_DIRECTORY_NODE = 0x04,
	B_ANY_NODE = 0x07,
};

#endif // _STORAGE_DEFS_H
