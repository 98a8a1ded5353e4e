// SPDX-License-Identifier: MIT
// The XDG autostart entry that brings the Deskbar host back at login:
// autostart/zolvex-deskbar.desktop in the user's configuration directory
// ($XDG_CONFIG_HOME, else ~/.config). It exists exactly while the host
// remembers an item, and names the host's program by its absolute path.
//
// Plain functions; the host's serving thread calls them.
#ifndef _HOST_AUTOSTART_H
#define _HOST_AUTOSTART_H

#include <string>

#include <SupportDefs.h>

std::string host_autostart_path();
// The entry for this program file.
std::string host_autostart_entry(const std::string& program);
// Writes the entry (atomically) when wanted, removes it otherwise.
status_t host_update_autostart(bool wanted, const std::string& program);

// One argument of an Exec key, quoted as the desktop entry format asks:
// inside double quotes, with '"', '`', '$' and '\' escaped and '%' doubled,
// then with the escapes of a string value applied over it.
std::string desktop_entry_exec_argument(const std::string& argument);
// A string value: '\', newline, tab and carriage return escaped.
std::string desktop_entry_string(const std::string& value);

#endif // _HOST_AUTOSTART_H
