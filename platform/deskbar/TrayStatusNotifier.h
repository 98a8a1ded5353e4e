// SPDX-License-Identifier: MIT
// The item as a StatusNotifierItem, the window's side of it. The window
// stays off the screen while its view goes on drawing into its framebuffer;
// after each message it dispatched, when the pixels (or the menu) differ
// from what it handed over last, it hands the serving thread a new
// TraySnapshot through the mailbox, and the serving thread's
// StatusNotifierItem tells the bus. A view whose pixels stay put hands over
// nothing.
//
// The menu is the view's own pop-up menu: a secondary click on the view,
// dispatched here with a PopUpMenuCapture in place, makes the view call
// BPopUpMenu::Go as a user's click does, and the capture reads the menu
// instead of opening it. Choosing item N (kTrayMenuChoose, from the bus)
// captures again and chooses it there, so the item's message reaches its
// target exactly as from the menu itself; kTrayMenuOpen lets the menu open
// on the screen at a point.
//
// Threads: the item window's.
#ifndef _TRAY_STATUS_NOTIFIER_H
#define _TRAY_STATUS_NOTIFIER_H

#include <memory>

#include <Point.h>

#include "Tray.h"
#include "TraySnapshot.h"

class BMessage;

enum : uint32 {
	// Choose the menu's entry "index" (in TraySnapshot::menu's order).
	kTrayMenuChoose = 'DBmc',
	// Open the view's own menu at "where" (screen coordinates).
	kTrayMenuOpen = 'DBmo',
	// Read the menu again, which may have changed.
	kTrayMenuRead = 'DBmr',
};

class TrayStatusNotifier : public TrayProtocol {
public:
	explicit TrayStatusNotifier(HostItemWindow& window) :
		fWindow(window)
	{
	}

	static bool Handles(uint32 what);

	TrayKind Kind() const override { return TrayKind::kStatusNotifier; }
	void Enter() override;
	void Leave() override;
	void Dispatched() override;
	void MessageReceived(BMessage* message);

private:
	// A secondary click on the view under a capture: chooses entry `choose`
	// (-1: none) or, with openAt, lets the menu open there.
	void _Click(int32 choose, const BPoint* openAt);
	void _Publish();

	HostItemWindow& fWindow;
	std::vector<TrayMenuEntry> fMenu;
	std::shared_ptr<const TraySnapshot> fLast;
};

#endif // _TRAY_STATUS_NOTIFIER_H
