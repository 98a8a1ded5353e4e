// SPDX-License-Identifier: MIT
// The item in the host's own row of windows (HostTray), for a desktop
// without a tray: the window shows where the row puts it and moves when
// the row is laid out again.
//
// Threads: the item window's.
#ifndef _TRAY_OWN_WINDOW_H
#define _TRAY_OWN_WINDOW_H

#include "Tray.h"

class TrayOwnWindow : public TrayProtocol {
public:
	explicit TrayOwnWindow(HostItemWindow& window) :
		fWindow(window)
	{
	}
	~TrayOwnWindow() override;

	TrayKind Kind() const override { return TrayKind::kOwnWindow; }
	void Enter() override;
	void Leave() override;
	void Resized() override;

private:
	void _Place();

	HostItemWindow& fWindow;
	bool fPlaced = false;
};

#endif // _TRAY_OWN_WINDOW_H
