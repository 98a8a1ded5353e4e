// SPDX-License-Identifier: MIT
// The tray seam: where a Deskbar item shows itself, one protocol at a time.
//
// Each item window holds one TrayProtocol, made by make_tray_protocol() for
// the protocol choose_tray() names from what runs on the desktop:
//
//   TrayXEmbed          a freedesktop system tray on X11 (XEmbed): exact
//                       pixels and the view's own pop-up menu
//   TrayStatusNotifier  a StatusNotifierItem host on the session bus: the
//                       host draws the item's pixels and its menu
//   TrayOwnWindow       no tray: the host's own row of windows (HostTray)
//
// The window chooses again whenever what runs changes (a tray docks or
// goes, the StatusNotifierWatcher's name gets or loses its owner) and moves
// between protocols without touching its view: the view stays attached to
// the one window for life. Another protocol is one class pair beside these
// and one line in each of choose_tray() and make_tray_protocol().
//
// Threads: a TrayProtocol lives and is called on its item window's thread.
#ifndef _TRAY_H
#define _TRAY_H

#include <memory>
#include <string>

#include <SupportDefs.h>

class HostItemWindow;

enum class TrayKind { kXEmbed, kStatusNotifier, kOwnWindow };

// What the user asked for (an option of the host, remembered with its items).
enum class TrayForce { kAuto, kXEmbed, kStatusNotifier, kOwnWindow };

struct TrayFacts {
	bool x11 = false;        // the item's window is on an X server
	bool xembedTray = false; // and an XEmbed tray has docked it
	bool watcher = false;    // a StatusNotifierWatcher owns its name
};

TrayKind choose_tray(const TrayFacts& facts, TrayForce force);

// "auto", "xembed", "statusnotifier", "window".
const char* tray_force_name(TrayForce force);
bool tray_force_from_name(const std::string& name, TrayForce* force);
const char* tray_kind_name(TrayKind kind);

class TrayProtocol {
public:
	virtual ~TrayProtocol() = default;

	virtual TrayKind Kind() const = 0;
	// The window starts or stops showing its item this way.
	virtual void Enter() = 0;
	virtual void Leave() = 0;
	// The view took a new size (the window has it already).
	virtual void Resized() {}
	// After every message the window dispatched, once it drew.
	virtual void Dispatched() {}
};

// The window owns what this returns and outlives it.
std::unique_ptr<TrayProtocol> make_tray_protocol(TrayKind kind, HostItemWindow& window);

#endif // _TRAY_H
