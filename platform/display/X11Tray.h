// SPDX-License-Identifier: MIT
// Docking into a freedesktop system tray (XEmbed) for one X11Connection.
//
// The connection owns one X11Tray and calls it on the X thread, its only
// thread: to dock a window, with every X event the connection does not
// handle itself, for the time its poll() may wait and when that time is up.
// The tray keeps what docking needs (the tray's selection and owner, our
// icon windows, the colormaps of the icons' visuals) and reaches the
// display, the atoms and the window table through the connection that owns
// it, which outlives it.
#ifndef _X11_TRAY_H
#define _X11_TRAY_H

#include <memory>
#include <unordered_map>

#include <X11/Xlib.h>

#include <SupportDefs.h>

class X11Connection;
struct X11WindowState;


// What an icon window is made with: the 32-bit visual a tray asks for, or
// else the connection's own.
struct IconVisual {
	Visual* visual;
	int depth;
	Colormap colormap;
	unsigned long opaque; // the alpha bits of an opaque pixel; 0 at depth 24
};


class X11Tray {
public:
	explicit X11Tray(X11Connection& connection);

	X11Tray(const X11Tray&) = delete;
	X11Tray& operator=(const X11Tray&) = delete;

	// The window docks from now on, shown on background where the tray's
	// icon is larger than the window; a window that docks already only
	// takes the new background.
	void Dock(const std::shared_ptr<X11WindowState>& state, uint32 background);
	// Watches the root window for trays and docks every window that docks
	// into the tray there is.
	void Watch();
	bool HasTray() const { return fTrayOwner != 0; }
	void Embed(const std::shared_ptr<X11WindowState>& state);
	// The window's server side is going: its icons go with it.
	void Forget(X11WindowState& state);
	// The connection was opened again: nothing of the lost one is ours.
	void Reset();
	// The colormaps of ours, freed with the display that is closing.
	void FreeColormaps();

	// Events: true when the event was the tray's (the root window's, the
	// tray owner's, an icon's).
	bool HandleEvent(XEvent& event);
	void OnReparent(X11WindowState& state, const XReparentEvent& event);
	void CenterInIcon(X11WindowState& state);
	bool CenteredInIcon(const X11WindowState& state, int x, int y) const;

	// A tray that has not taken an icon within its time does not get it:
	// the window stands on its own until a tray starts (again). Timeout()
	// is how long poll() may wait for that (-1: forever).
	int Timeout() const;
	void CheckDockTimes();

private:
	void _WatchRoot();
	void _FindTray();
	IconVisual _IconVisual();
	void _Release(const std::shared_ptr<X11WindowState>& state, bool destroyIcon = true);
	void _StandAside(const std::shared_ptr<X11WindowState>& state);
	void _DropWaitingIcon(X11WindowState& state);
	void _FillIcon(const std::shared_ptr<X11WindowState>& state);
	void _TrayGone();
	void _OnIconEvent(const std::shared_ptr<X11WindowState>& state, XEvent& event);
	void _TrackScreenPosition(X11WindowState& state);

	X11Connection& fConnection;
	// The tray's selection, the window that owns it (0: none), and our icon
	// windows in it, each with the kit window it holds.
	Atom fTraySelection = 0;
	Window fTrayOwner = 0;
	bool fWatchingRoot = false;
	std::unordered_map<Window, std::shared_ptr<X11WindowState>> fIcons;
	// Colormaps of ours for the 32-bit visuals trays have asked icons for
	// (_NET_SYSTEM_TRAY_VISUAL), by visual.
	std::unordered_map<VisualID, Colormap> fIconColormaps;
};

#endif // _X11_TRAY_H
