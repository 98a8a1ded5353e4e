// SPDX-License-Identifier: MIT
// The Deskbar as a program sees it: the tray that holds replicant views of
// add-ons, run by a host process of its own (the `deskbar` program), one per
// user and display.
//
// Each call is one request to the host, answered within a few seconds or
// failed: no call waits forever. When no host answers, the call starts one
// (the `deskbar` program beside the calling program's file, else the
// installed one) and waits, bounded, until it answers. A BDeskbar holds no
// connection and no lock; any thread may use one.
//
// Failures of the call itself: B_TIMED_OUT (a host is there but did not
// answer in time), B_LAUNCH_FAILED (no host could be started),
// B_BAD_REPLY (what listens is not a Deskbar host), B_MISMATCHED_VALUES (a
// host of another version), B_PERMISSION_DENIED (the host's directory is not
// private to this user).
#ifndef _DESKBAR_H
#define _DESKBAR_H

#include <Entry.h>
#include <Errors.h>
#include <SupportDefs.h>

// Why the host refused an add-on, beyond B_ENTRY_NOT_FOUND (no such file)
// and B_NAME_IN_USE (the tray holds an item of that name already).
#define B_DESKBAR_ERROR_BASE (B_GENERAL_ERROR_BASE + 0xd000)
enum : status_t {
	// The file cannot be loaded as a shared library.
	B_DESKBAR_NOT_AN_ADD_ON = B_DESKBAR_ERROR_BASE + 0,
	// The library has no instantiate_deskbar_item.
	B_DESKBAR_NO_ENTRY_POINT = B_DESKBAR_ERROR_BASE + 1,
	// instantiate_deskbar_item returned no view.
	B_DESKBAR_NO_VIEW = B_DESKBAR_ERROR_BASE + 2,
	// The view has no name, so it could never be found again.
	B_DESKBAR_UNNAMED_VIEW = B_DESKBAR_ERROR_BASE + 3,
	// The file is not a regular file (a FIFO, a device, a directory).
	B_DESKBAR_NOT_A_FILE = B_DESKBAR_ERROR_BASE + 4,
	// The file, or the folder that holds it, may be changed by another user
	// than the host's (writable by group or others, or owned by someone
	// else than the user or root): its code would run as this user.
	B_DESKBAR_UNSAFE_FILE = B_DESKBAR_ERROR_BASE + 5,
	// instantiate_deskbar_item, or the view's constructor, threw.
	B_DESKBAR_ADD_ON_THREW = B_DESKBAR_ERROR_BASE + 6,
};

class BDeskbar {
public:
	BDeskbar();
	~BDeskbar();

	// False as well when no host could be reached.
	bool HasItem(const char* name) const;
	// B_NAME_NOT_FOUND when the tray has no item of that name. The host
	// answers once the item is out of its table; the view is deleted on its
	// window's thread after that, so a view may remove itself.
	status_t RemoveItem(const char* name);
	// Loads the add-on into the host, which puts the view that the add-on's
	// instantiate_deskbar_item returns into its tray and remembers the file,
	// so that the item comes back when the host starts again. id, when
	// given, receives a number unique within the host.
	status_t AddItem(entry_ref* addon, int32* id = NULL);

private:
	BDeskbar(const BDeskbar&) = delete;
	BDeskbar& operator=(const BDeskbar&) = delete;
};

#endif // _DESKBAR_H
