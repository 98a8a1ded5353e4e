// SPDX-License-Identifier: MIT
// Whole-file reads and writes for the Deskbar host's own files (its list of
// items, the autostart entry). A write replaces the file atomically: the new
// contents go to a temporary file beside it, reach the disk, and are renamed
// over the old, so a crash leaves the old file or the new, never half of one.
//
// Plain functions; callers keep each file to one thread.
#ifndef _HOST_FILES_H
#define _HOST_FILES_H

#include <string>
#include <sys/types.h>

#include <SupportDefs.h>

// Opens path for reading without ever waiting (a FIFO with no writer, a
// device): O_NONBLOCK, then fstat on the descriptor opened. B_OK with *fd
// set only for a regular file; B_DESKBAR_NOT_A_FILE for anything else;
// B_ENTRY_NOT_FOUND when there is none. Symbolic links are followed unless
// flags has O_NOFOLLOW.
status_t host_open_regular(const std::string& path, int flags, int* fd);

// Makes the directory's missing parents and itself (mode 0700) first.
status_t host_write_file(const std::string& path, const std::string& contents, mode_t mode);
// B_ENTRY_NOT_FOUND when there is no file; B_DESKBAR_NOT_A_FILE when it is
// not a regular one; B_BAD_DATA when it holds more than limit bytes.
status_t host_read_file(const std::string& path, size_t limit, std::string* contents);
// B_OK also when there was no file.
status_t host_remove_file(const std::string& path);

#endif // _HOST_FILES_H
