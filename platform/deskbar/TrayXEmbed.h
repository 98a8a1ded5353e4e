// SPDX-License-Identifier: MIT
// The item in a freedesktop system tray over XEmbed. The docking itself is
// the display backend's (DisplayWindow::DockInTray, X11Tray.cpp): the
// window asks for it once, and the backend reports each time a tray takes
// the window or lets it go. In the tray, the tray places the window and the
// view's own pop-up menu opens on a right click.
//
// Threads: the item window's.
#ifndef _TRAY_XEMBED_H
#define _TRAY_XEMBED_H

#include "Tray.h"

class TrayXEmbed : public TrayProtocol {
public:
	explicit TrayXEmbed(HostItemWindow& window) :
		fWindow(window)
	{
	}

	TrayKind Kind() const override { return TrayKind::kXEmbed; }
	void Enter() override;
	void Leave() override {}

private:
	HostItemWindow& fWindow;
};

#endif // _TRAY_XEMBED_H
