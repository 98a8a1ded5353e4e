// SPDX-License-Identifier: MIT
// Where a user's Deskbar host for a display listens. Private to the deskbar
// kit and the host.
//
// The directory is $XDG_RUNTIME_DIR/zolvex-deskbar when that variable holds
// an absolute path, otherwise zolvex-deskbar-<uid> in the temporary
// directory ($TMPDIR when absolute, else /tmp). Only its user may use it: it
// must be a real directory (not a link), owned by the user, that nobody else
// may read, write or enter. In it each display has a socket and, beside it, a
// lock file that the serving host holds for its life. The display's name
// ($DISPLAY, or "headless" when $ZOLVEX_DISPLAY asks for no display) is
// outside input: it reaches the file names only as letters, digits, '-' and
// '.' after a fixed prefix, every other byte written as "_xx" (hexadecimal).
//
// Plain functions of the environment and the file system; no state.
#ifndef _DESKBAR_ADDRESS_H
#define _DESKBAR_ADDRESS_H

#include <string>

#include <SupportDefs.h>

struct DeskbarAddress {
	std::string display; // what the host serves, for messages
	std::string directory;
	std::string socketPath;
	std::string lockPath;
};

// B_NAME_TOO_LONG when no socket path fits in a sockaddr_un.
status_t deskbar_address(DeskbarAddress* address);

// The part of the file names that names the display.
std::string deskbar_display_key(const std::string& display);

// B_OK when the directory is private to this user; B_ENTRY_NOT_FOUND when it
// does not exist; B_PERMISSION_DENIED (with *problem saying why) when it is
// not a directory, is a link, belongs to someone else or is open to others.
// With create, a missing directory is made (mode 0700) first.
status_t deskbar_check_directory(const std::string& directory, bool create, std::string* problem);

#endif // _DESKBAR_ADDRESS_H
