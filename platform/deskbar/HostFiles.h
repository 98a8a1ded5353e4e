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

// Makes the directory's missing parents and itself (mode 0700) first.
status_t host_write_file(const std::string& path, const std::string& contents, mode_t mode);
// B_ENTRY_NOT_FOUND when there is no file; B_BAD_DATA when it holds more
// than limit bytes.
status_t host_read_file(const std::string& path, size_t limit, std::string* contents);
// B_OK also when there was no file.
status_t host_remove_file(const std::string& path);

#endif // _HOST_FILES_H
