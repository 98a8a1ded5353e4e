// SPDX-License-Identifier: MIT
// The names the Deskbar makes from outside input: the display's part of its
// socket's name, and the program's path in the autostart entry.
#include <gtest/gtest.h>

#include <set>

#include "DeskbarAddress.h"
#include "HostAutostart.h"

namespace {

// Other bytes become an underscore and two lowercase hex digits, so a slash cannot split the file
// name. The underscore is escaped too, which keeps "a_b" (a_5fb) apart from "a_5fb" (a_5f5fb).
TEST(DeskbarNamesTest, ADisplayNameBecomesAFileNameOfLettersDigitsDotsAndDashes)
{
	const struct {
		// A std::string can hold a NUL byte; the last case gives its length, 3, or the literal
		// would end at the NUL.
		std::string display;
		std::string key;
	} cases[] = {
		{":0", "display-_3a0"},
		{":1.0", "display-_3a1.0"},
		{"localhost:10.0", "display-localhost_3a10.0"},
		{"../..", "display-.._2f.."},
		{"/tmp/.X11-unix/X0", "display-_2ftmp_2f.X11-unix_2fX0"},
		{"a_b", "display-a_5fb"},
		{"a_5fb", "display-a_5f5fb"},
		{"", "display-"},
		{std::string("\n\0x", 3), "display-_0a_00x"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.display);
		EXPECT_EQ(deskbar_display_key(c.display), c.key);
	}
}


TEST(DeskbarNamesTest, ALongDisplayNameIsHashedToAShortDistinctName)
{
	const std::string first(200, 'a');
	// Differs from the first only in its 200th byte, so a key made by plain truncation would
	// collide.
	const std::string second = std::string(199, 'a') + "b";
	const std::string key = deskbar_display_key(first);
	EXPECT_LE(key.size(), 64u);
	EXPECT_EQ(key.find('/'), std::string::npos);
	EXPECT_NE(key, deskbar_display_key(second));
	EXPECT_EQ(key, deskbar_display_key(first));
}


TEST(DeskbarNamesTest, TheProgramIsQuotedForTheAutostartEntry)
{
	const struct {
		std::string program;
		// Two layers: quoting puts a backslash before $, and string escaping then doubles it, so
		// one backslash in the path ends as four. A percent sign is doubled.
		std::string exec;
		// String escaping only: one backslash becomes two, while $ and % stay.
		std::string tryExec;
	} cases[] = {
		{"/usr/bin/deskbar", "\"/usr/bin/deskbar\"", "/usr/bin/deskbar"},
		{"/opt/my apps/deskbar", "\"/opt/my apps/deskbar\"", "/opt/my apps/deskbar"},
		{"/opt/$HOME/deskbar", "\"/opt/\\\\$HOME/deskbar\"", "/opt/$HOME/deskbar"},
		{"/opt/a\\b/deskbar", "\"/opt/a\\\\\\\\b/deskbar\"", "/opt/a\\\\b/deskbar"},
		{"/opt/\"q\"/deskbar", "\"/opt/\\\\\"q\\\\\"/deskbar\"", "/opt/\"q\"/deskbar"},
		{"/opt/`x`/deskbar", "\"/opt/\\\\`x\\\\`/deskbar\"", "/opt/`x`/deskbar"},
		{"/opt/100%/deskbar", "\"/opt/100%%/deskbar\"", "/opt/100%/deskbar"},
		{"/opt/a\nb/deskbar", "\"/opt/a\\nb/deskbar\"", "/opt/a\\nb/deskbar"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.program);
		EXPECT_EQ(desktop_entry_exec_argument(c.program), c.exec);
		EXPECT_EQ(desktop_entry_string(c.program), c.tryExec);
		const std::string entry = host_autostart_entry(c.program);
		// The leading newline stops "Exec=" from matching inside "TryExec=".
		EXPECT_NE(entry.find("\nExec=" + c.exec + " --on-demand\n"), std::string::npos) << entry;
		EXPECT_NE(entry.find("\nTryExec=" + c.tryExec + "\n"), std::string::npos) << entry;
	}
}

} // namespace
