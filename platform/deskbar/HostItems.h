// SPDX-License-Identifier: MIT
// The Deskbar host's items: the table of items the host holds, the window
// of each, the remembered list and the autostart entry. An add runs the
// checks that need no add-on code (a regular file that no other user may
// change, in a folder no other user may change), loads the file on a thread
// of its own, then gives the item a window of its own whose thread calls
// the add-on; loader and window report through the mailbox, and the add is
// answered then. Closing a window takes a thread of its own
// (a window's Lock waits for whatever its view is doing, even for a request
// that view is making of the serving thread).
//
// Threads: the host's serving thread only; windows and closers reach it
// through the mailbox.
#ifndef _HOST_ITEMS_H
#define _HOST_ITEMS_H

#include <map>
#include <string>
#include <thread>
#include <vector>

#include <Messenger.h>
#include <Rect.h>

#include "HostItemList.h"
#include "HostRunRecord.h"
#include "HostTray.h"
#include "StatusNotifierItems.h"
#include "Tray.h"

class BMessage;
class HostMailbox;
class HostTransport;
struct HostEvent;

class HostItems {
public:
	// Answers adds through the transport; program is the host's own file,
	// for the autostart entry; screen the frame the items are placed in;
	// tray the tray asked for on the command line (a tray_force_name(), or
	// empty for the one remembered).
	HostItems(HostMailbox* mailbox, HostTransport* transport, const std::string& display,
		const std::string& program, BRect screen, const std::string& tray = "");
	~HostItems();

	HostItems(const HostItems&) = delete;
	HostItems& operator=(const HostItems&) = delete;

	// Reads the remembered list and the tray, follows the session bus, and
	// brings every item on the list back, but for those set aside
	// (HostRunRecord).
	void Restore();
	// The run has lived long enough, or ends in order (HostRunRecord).
	void Survived() { fRun.Survived(); }
	void EndedInOrder() { fRun.EndedInOrder(); }
	// The StatusNotifierItem side, a source of the host's poll().
	HostPollSource* NotifierSource() { return &fNotifiers; }
	// True while a remembered item is still being built.
	bool Restoring() const;

	// Starts an add for the connection `requester` (0 for none); its answer
	// comes through the transport. Not B_OK: nothing started, answer now.
	status_t StartAdd(const std::string& path, uint64 requester, bool remember,
		bool restoring = false);
	status_t Remove(const std::string& name);
	bool Has(const std::string& name) const;
	// The items' names, in the order added.
	std::vector<std::string> Names() const;
	size_t RememberedCount() const { return fList.Paths().size(); }
	const std::vector<std::string>& SetAsidePaths() const { return fList.SetAsidePaths(); }

	// A report from a window or a closer.
	void HandleEvent(HostEvent& event);

	// The end: every window closes; nothing is forgotten.
	void CloseAll();
	bool AllClosed() const { return fWindows.empty() && fLoads.empty(); }
	// Holding nothing, and nothing on its way.
	bool Empty() const { return fItems.empty() && AllClosed(); }
	// The files of the windows still open, for saying which did not end.
	std::string OpenWindowPaths() const;

private:
	struct Item {
		int32 id;
		std::string name;
		std::string path;
	};

	// What an add is for, from its start to its window's report.
	struct AddRequest {
		std::string path;
		uint64 requester = 0; // the connection waiting for the add, or 0
		bool remember = false;
		bool restoring = false; // a remembered item, brought back at start
	};

	// A file being loaded, on a thread of its own: loading runs the
	// library's constructors and may take its time, which only this add
	// waits for.
	struct Load {
		AddRequest add;
		std::thread loader;
	};

	struct ItemWindowRecord {
		BMessenger messenger;
		AddRequest add;
		bool building = true; // until the window reports its view
		bool closing = false;
		std::thread closer;
	};

	void _Loaded(HostEvent& event);
	void _StartWindow(const AddRequest& add, void* entryPoint);
	void _AddFailed(const AddRequest& add, status_t status);
	// The add's client hung up: what it was told, a failure, stays true.
	bool _RequesterGone(const AddRequest& add) const;
	void _CloseWindow(int32 id);
	// Whether a load, a window being built or an item still has the file.
	bool _PathInUse(const std::string& path) const;
	void _SyncAutostart();
	void _ChooseForce();
	void _TellWindows(bool watcher);
	std::vector<Item>::iterator _FindItem(const std::string& name);
	std::vector<Item>::const_iterator _FindItem(const std::string& name) const;

	HostMailbox* const fMailbox;
	HostTransport* const fTransport;
	const std::string fProgram;
	HostTray fTray;
	HostItemList fList;
	HostRunRecord fRun;
	const std::string fTrayAsked;
	TrayForce fForce = TrayForce::kAuto;
	StatusNotifierItems fNotifiers;

	std::vector<Item> fItems; // in the order added
	std::map<int32, Load> fLoads;
	std::map<int32, ItemWindowRecord> fWindows;
	int32 fNextId = 1;
	bool fClosingAll = false;
};

#endif // _HOST_ITEMS_H
