// The window that holds one Deskbar item. The item's view is the window's
// only child and lives on the window's thread from its first line to its
// last: the add-on builds it there (kHostBuildView), it is attached there
// (kHostAdoptView, so AttachedToWindow runs there), and it is detached and
// deleted there when the window goes. The window keeps exactly the view's
// size, following each ResizeTo of the view. Its display window docks into
// the desktop's system tray whenever one runs (DisplayWindow::DockInTray);
// while none does, the window stands where the host's row (HostTray) puts
// it. Going in and out of the tray moves only the X window: the view stays
// attached to this window throughout.
//
// Threads: the window's own. The host's serving thread creates it, runs it
// and posts to it; it ends only when the host quits it (Lock, then Quit),
// never at a window manager's request. It reports to the serving thread
// through the mailbox and never waits for it.
#ifndef _HOST_ITEM_WINDOW_H
#define _HOST_ITEM_WINDOW_H

#include <Window.h>

class BView;
class HostMailbox;
class HostTray;

typedef BView* (*deskbar_instantiate_function)();

enum : uint32 {
	// Call the add-on's entry point and report what it returned.
	kHostBuildView = 'DBbv',
	// Attach the view built, size the window to it, place it and show it.
	kHostAdoptView = 'DBav',
};

class HostItemWindow : public BWindow {
public:
	HostItemWindow(int32 id, deskbar_instantiate_function instantiate, HostTray* tray,
		HostMailbox* mailbox);
	~HostItemWindow() override;

	bool QuitRequested() override;
	void MessageReceived(BMessage* message) override;

protected:
	void DispatchFinished() override;

private:
	void _BuildView();
	void _AdoptView();
	void _FollowView();
	void _SetDocked(bool docked);

	const int32 fId;
	const deskbar_instantiate_function fInstantiate;
	HostTray* const fTray;
	HostMailbox* const fMailbox;
	BView* fView = nullptr; // owned; a child of the window once adopted
	bool fAdopted = false;
	bool fPlaced = false; // in the host's row
	bool fDocked = false; // in the desktop's tray
};

#endif // _HOST_ITEM_WINDOW_H
