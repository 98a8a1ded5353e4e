// SPDX-License-Identifier: MIT
// What an item window shows a tray that draws the item itself (a
// StatusNotifierItem host): its title, its pixels and its pop-up menu, as
// they were at one moment. The item's window makes one on its own thread and
// hands it over as a shared_ptr to const: nobody changes it after, so the
// serving thread reads it without a lock while the window makes the next.
#ifndef _TRAY_SNAPSHOT_H
#define _TRAY_SNAPSHOT_H

#include <string>
#include <vector>

#include <SupportDefs.h>

struct TrayPicture {
	int32 width = 0;
	int32 height = 0;
	std::vector<uint32> pixels; // 0x00RRGGBB, row after row, as the framebuffer keeps them

	bool operator==(const TrayPicture&) const = default;
};

struct TrayMenuEntry {
	std::string label;
	bool separator = false;
	bool enabled = true;
	bool marked = false;

	bool operator==(const TrayMenuEntry&) const = default;
};

struct TraySnapshot {
	std::string title;
	TrayPicture picture;
	std::vector<TrayMenuEntry> menu; // in the menu's order, separators included
};

#endif // _TRAY_SNAPSHOT_H
