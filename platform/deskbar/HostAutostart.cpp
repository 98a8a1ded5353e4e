// SPDX-License-Identifier: MIT
#include "HostAutostart.h"

#include <FindDirectory.h>
#include <Path.h>

#include "HostFiles.h"


// Builds the autostart entry's text and writes or removes its file through the HostFiles
// functions. The program path is escaped twice for Exec, by the argument's quoting and then by
// this function, but only once for TryExec, which is a plain string value.
std::string
desktop_entry_string(const std::string& value)
{
	std::string escaped;
	for (char c : value) {
		switch (c) {
			case '\\':
				escaped += "\\\\";
				break;
			case '\n':
				escaped += "\\n";
				break;
			case '\t':
				escaped += "\\t";
				break;
			case '\r':
				escaped += "\\r";
				break;
			default:
				escaped += c;
				break;
		}
	}
	return escaped;
}


std::string
desktop_entry_exec_argument(const std::string& argument)
{
	std::string quoted = "\"";
	for (char c : argument) {
		if (c == '"' || c == '`' || c == '$' || c == '\\')
			quoted += '\\';
		if (c == '%')
			quoted += '%';
		quoted += c;
	}
	quoted += '"';
	// The order matters, since the backslashes added by quoting must themselves be escaped: a$b
	// becomes "a\$b" and then "a\\$b", and a single backslash ends up as four.
	return desktop_entry_string(quoted);
}


std::string
host_autostart_path()
{
	BPath config;
	find_directory(B_USER_SETTINGS_DIRECTORY, &config, true);
	return std::string(config.Path() != nullptr ? config.Path() : ".")
		+ "/autostart/zolvex-deskbar.desktop";
}


std::string
host_autostart_entry(const std::string& program)
{
	return "[Desktop Entry]\n"
		   "Type=Application\n"
		   "Name=Zolvex Deskbar\n"
		   "Comment=Holds the tray items of Zolvex programs\n"
		   "Exec="
		+ desktop_entry_exec_argument(program)
		+ " --on-demand\n"
		  "TryExec="
		+ desktop_entry_string(program)
		+ "\n"
		  "NoDisplay=true\n"
		  "Terminal=false\n";
}


status_t
host_update_autostart(bool wanted, const std::string& program)
{
	const std::string path = host_autostart_path();
	// Removing an entry that does not exist succeeds, so this can be repeated freely.
	if (!wanted)
		return host_remove_file(path);
	return host_write_file(path, host_autostart_entry(program), 0644);
}
