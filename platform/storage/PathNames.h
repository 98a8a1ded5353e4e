// SPDX-License-Identifier: MIT
// Path-string helpers shared by BPath, BEntry and BDirectory. Private to the
// storage kit.
#ifndef _PATH_NAMES_H
#define _PATH_NAMES_H

#include <string>

#include <SupportDefs.h>

// Makes path absolute against the working directory and removes empty and
// "." components and any trailing slash. ".." is left alone: only the file
// system can say what it means when a symbolic link precedes it.
status_t make_clean_absolute(const char* path, std::string* out);

// True when a clean absolute path still has a ".." component.
bool has_parent_reference(const std::string& path);

// Resolves a clean absolute path through the file system: the directory that
// holds the leaf must exist, and links in it are followed. The leaf itself is
// followed only when traverseLeaf is set and it is a symbolic link. A leaf
// that does not exist is allowed.
status_t resolve_path(const std::string& path, bool traverseLeaf, std::string* out);

// The parts of a clean absolute path. The root "/" has an empty leaf and no
// parent (parent_path() returns false).
const char* leaf_name(const std::string& path);
bool parent_path(const std::string& path, std::string* parent);

#endif // _PATH_NAMES_H
