// SPDX-License-Identifier: MIT
// The window that holds one Deskbar item. The item's view is the window's
// only child and lives on the window's thread from its first line to its
// last: the add-on builds it there (kHostBuildView), it is attached there
// (kHostAdoptView, so AttachedToWindow runs there), and it is detached and
// deleted there when the window goes. The window keeps exactly the view's
// size, following each ResizeTo of the view.
//
// Where the item shows is the window's tray protocol (Tray.h): it chooses
// one from what runs (an XEmbed tray docked it, a StatusNotifierWatcher is
// on the bus, as kHostTrayFacts says) and the host's forced choice, and
// chooses again whenever that changes. Going from one tray to another moves
// only the item's pixels: the view stays attached to this window throughout.
//
// Threads: the window's own. The host's serving thread creates it, runs it
// and posts to it; it ends only when the host quits it (Lock, then Quit),
// never at a window manager's request. It reports to the serving thread
// through the mailbox and never waits for it.
#ifndef _HOST_ITEM_WINDOW_H
#define _HOST_ITEM_WINDOW_H

#include <memory>

#include <Window.h>

#include "Tray.h"

class BView;
class HostMailbox;
class HostTray;

typedef BView* (*deskbar_instantiate_function)();

enum : uint32 {
	// Call the add-on's entry point and report what it returned.
	kHostBuildView = 'DBbv',
	// Attach the view built, size the window to it, and show it in a tray.
	kHostAdoptView = 'DBav',
	// What runs on the desktop changed: "watcher" bool.
	kHostTrayFacts = 'DBtf',
};

class HostItemWindow : public BWindow {
public:
	HostItemWindow(int32 id, deskbar_instantiate_function instantiate, HostTray* row,
		HostMailbox* mailbox, TrayForce force, bool watcher);
	~HostItemWindow() override;

	bool QuitRequested() override;
	void MessageReceived(BMessage* message) override;

	// For the tray protocols, on this window's thread.
	int32 Id() const { return fId; }
	HostTray* Row() const { return fRow; }
	HostMailbox* Mailbox() const { return fMailbox; }
	BView* ItemView() const { return fAdopted ? fView : nullptr; }
	TrayKind CurrentTray() const;

protected:
	void DispatchFinished() override;

private:
	void _BuildView();
	void _AdoptView();
	void _FollowView();
	void _Choose();

	const int32 fId;
	const deskbar_instantiate_function fInstantiate;
	HostTray* const fRow;
	HostMailbox* const fMailbox;
	const TrayForce fForce;
	BView* fView = nullptr; // owned; a child of the window once adopted
	bool fAdopted = false;
	bool fDocked = false;  // an XEmbed tray holds the window
	bool fWatcher = false; // a StatusNotifierWatcher is on the session bus
	std::unique_ptr<TrayProtocol> fTray;
};

#endif // _HOST_ITEM_WINDOW_H
