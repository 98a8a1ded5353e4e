// SPDX-License-Identifier: MIT
// Docking into a freedesktop system tray (XEmbed), on the X thread.
//
// A window that docks (DisplayWindow::DockInTray) keeps its own X window,
// the kit's, at the frame's size for life. While a tray owns
// _NET_SYSTEM_TRAY_S<screen>, that window sits in an icon window of ours,
// the one the tray embeds, sizes and maps: the kit's window in its middle,
// the rest of it the background colour. While no tray does, the kit's window
// is a top-level window again, where SetFrame() last put it. Going from one
// to the other reparents the kit's window; its owner sees the same window
// throughout, told only kTrayDockChanged and, as B_WINDOW_MOVED, where on
// the screen the window now is.
//
// Trays come and go: a MANAGER message on the root window announces a new
// one, the owner's DestroyNotify (or our icon put back on the root window by
// the server's save-set) says it went.
#include "X11Tray.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "DisplayEvents.h"
#include "X11Connection.h"
#include "X11Window.h"


namespace {

// The system tray protocol's request, and XEmbed's version and flag.
constexpr long kSystemTrayRequestDock = 0;
constexpr long kXEmbedVersion = 0;
constexpr long kXEmbedMapped = 1;

// How long a tray has to take an icon it was asked to.
constexpr auto kDockTime = std::chrono::seconds(3);

} // namespace


// #pragma mark - jobs


X11Tray::X11Tray(X11Connection& connection) :
	fConnection(connection)
{
}


void
X11Tray::Dock(const std::shared_ptr<X11WindowState>& state, uint32 background)
{
	state->background = background & 0xffffff;
	if (state->docks) {
		if (state->icon != 0) {
			XSetWindowBackground(fConnection.fDisplay, state->icon,
				state->background | state->iconOpaque);
			XClearWindow(fConnection.fDisplay, state->icon);
		}
		return;
	}
	state->docks = true;
	_WatchRoot();
	if (fTrayOwner == 0)
		_FindTray();
	else
		Embed(state);
}


void
X11Tray::Watch()
{
	_WatchRoot();
	_FindTray();
}


void
X11Tray::Forget(X11WindowState& state)
{
	if (state.icon != 0) {
		XDestroyWindow(fConnection.fDisplay, state.icon);
		fIcons.erase(state.icon);
		state.icon = 0;
	}
	_DropWaitingIcon(state);
}


void
X11Tray::Reset()
{
	fIcons.clear();
	fIconColormaps.clear(); // the lost connection's, gone with it
	fTrayOwner = 0;
	fWatchingRoot = false;
}


void
X11Tray::FreeColormaps()
{
	for (const auto& [visual, colormap] : fIconColormaps)
		XFreeColormap(fConnection.fDisplay, colormap);
	fIconColormaps.clear();
}


// #pragma mark - the tray


void
X11Tray::_WatchRoot()
{
	if (fWatchingRoot)
		return;
	fWatchingRoot = true;
	char name[64];
	snprintf(name, sizeof(name), "_NET_SYSTEM_TRAY_S%d", fConnection.fScreen);
	fTraySelection = XInternAtom(fConnection.fDisplay, name, False);
	// MANAGER comes to the root window with StructureNotifyMask.
	XWindowAttributes attributes;
	long mask = 0;
	if (XGetWindowAttributes(fConnection.fDisplay, fConnection.fRoot, &attributes))
		mask = attributes.your_event_mask;
	XSelectInput(fConnection.fDisplay, fConnection.fRoot, mask | StructureNotifyMask);
}


// Asks who owns the tray now and docks every window that docks there. The
// server is held meanwhile, so the owner cannot go between the question and
// our watching it.
void
X11Tray::_FindTray()
{
	XGrabServer(fConnection.fDisplay);
	const Window owner = XGetSelectionOwner(fConnection.fDisplay, fTraySelection);
	if (owner != None && owner != fTrayOwner)
		XSelectInput(fConnection.fDisplay, owner, StructureNotifyMask);
	XUngrabServer(fConnection.fDisplay);
	if (owner == None || owner == fTrayOwner)
		return;
	fTrayOwner = owner;
	for (const std::shared_ptr<X11WindowState>& state : fConnection._Windows()) {
		if (state->docks)
			Embed(state);
	}
}


void
X11Tray::_TrayGone()
{
	fTrayOwner = 0;
	for (const std::shared_ptr<X11WindowState>& state : fConnection._Windows()) {
		if (state->icon != 0 || state->waitingIcon != 0)
			_Release(state);
	}
	// A tray that took over at once announced itself, or is found here.
	_FindTray();
}


// The kit's window into a new icon window, and the icon to the tray.
void
X11Tray::Embed(const std::shared_ptr<X11WindowState>& state)
{
	const Window window = Window(state->xid.load());
	if (!state->docks || fTrayOwner == 0 || window == 0)
		return;
	_DropWaitingIcon(*state);
	if (state->icon != 0) {
		if (state->iconTray == fTrayOwner)
			return;
		_Release(state); // held by a tray that has gone
	}

	// A window manager's frame holds it: the manager lets go of a withdrawn
	// window, putting it back on the root window, and it docks from there.
	Window root = 0;
	Window parent = 0;
	Window* children = nullptr;
	unsigned int count = 0;
	if (XQueryTree(fConnection.fDisplay, window, &root, &parent, &children, &count)
		&& children != nullptr)
		XFree(children);
	if (parent != 0 && parent != fConnection.fRoot) {
		if (!state->awaitingRelease) {
			state->awaitingRelease = true;
			XWithdrawWindow(fConnection.fDisplay, window, fConnection.fScreen);
		}
		return;
	}
	state->awaitingRelease = false;

	const PixelRect frame = state->ownFrame;
	const int32 width = std::max<int32>(frame.Width(), 1);
	const int32 height = std::max<int32>(frame.Height(), 1);
	const IconVisual visual = _IconVisual();
	XSetWindowAttributes attributes{};
	attributes.background_pixel = state->background | visual.opaque;
	attributes.border_pixel = 0;
	attributes.colormap = visual.colormap;
	attributes.event_mask = StructureNotifyMask;
	const Window icon = XCreateWindow(fConnection.fDisplay, fConnection.fRoot, 0, 0, uint32(width),
		uint32(height), 0, visual.depth, InputOutput, visual.visual,
		CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
	if (icon == 0)
		return;
	state->iconOpaque = visual.opaque;

	XClassHint classHint;
	classHint.res_name = const_cast<char*>(state->params.instanceName.c_str());
	classHint.res_class = const_cast<char*>(state->params.className.c_str());
	XSetClassHint(fConnection.fDisplay, icon, &classHint);
	fConnection._SetTitle(icon, state->title);
	const long pid = long(getpid());
	XChangeProperty(fConnection.fDisplay, icon, fConnection.fAtoms[kNetWMPid], XA_CARDINAL, 32,
		PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
	// What the tray sizes the icon by (GTK's trays read the minimum).
	XSizeHints hints{};
	hints.flags = PSize | PMinSize | PBaseSize;
	hints.width = hints.min_width = hints.base_width = width;
	hints.height = hints.min_height = hints.base_height = height;
	XSetWMNormalHints(fConnection.fDisplay, icon, &hints);
	const long info[2] = {kXEmbedVersion, kXEmbedMapped};
	XChangeProperty(fConnection.fDisplay, icon, fConnection.fAtoms[kXEmbedInfo],
		fConnection.fAtoms[kXEmbedInfo], 32, PropModeReplace,
		reinterpret_cast<const unsigned char*>(info), 2);

	state->icon = icon;
	state->iconTray = fTrayOwner;
	state->iconWidth = width;
	state->iconHeight = height;
	fIcons[icon] = state;
	bool shown;
	{
		std::lock_guard<std::mutex> lock(state->lock);
		state->inTray = true;
		shown = state->shown;
	}
	XReparentWindow(fConnection.fDisplay, window, icon, 0, 0);
	if (shown)
		XMapWindow(fConnection.fDisplay, window);

	XEvent request{};
	request.xclient.type = ClientMessage;
	request.xclient.window = fTrayOwner;
	request.xclient.message_type = fConnection.fAtoms[kNetSystemTrayOpcode];
	request.xclient.format = 32;
	request.xclient.data.l[0] = CurrentTime;
	request.xclient.data.l[1] = kSystemTrayRequestDock;
	request.xclient.data.l[2] = long(icon);
	// A tray that just went answers BadWindow, counted and ignored; its
	// going is reported on its own.
	XSendEvent(fConnection.fDisplay, fTrayOwner, False, NoEventMask, &request);
	state->dockPending = true;
	state->dockDeadline = std::chrono::steady_clock::now() + kDockTime;
}


// A tray that composites its icons (tint2) names the visual it wants them
// in. An icon of another visual loses its grey pixels there (they show as
// clear, whatever every other client draws); one of the tray's visual, every
// pixel opaque, shows as drawn. The kit's window inside keeps our own
// visual; the server draws it into the icon opaque.
IconVisual
X11Tray::_IconVisual()
{
	const IconVisual own{fConnection.fVisual, 24, fConnection.fColormap, 0};
	Atom type = None;
	int format = 0;
	unsigned long count = 0;
	unsigned long after = 0;
	unsigned char* data = nullptr;
	VisualID id = 0;
	if (XGetWindowProperty(fConnection.fDisplay, fTrayOwner,
			fConnection.fAtoms[kNetSystemTrayVisual], 0, 1, False, XA_VISUALID, &type, &format,
			&count, &after, &data)
			== Success
		&& data != nullptr && type == XA_VISUALID && format == 32 && count == 1)
		id = VisualID(*reinterpret_cast<const unsigned long*>(data));
	if (data != nullptr)
		XFree(data);
	if (id == 0 || id == XVisualIDFromVisual(fConnection.fVisual))
		return own;

	XVisualInfo wanted{};
	wanted.visualid = id;
	wanted.screen = fConnection.fScreen;
	int found = 0;
	XVisualInfo* info = XGetVisualInfo(fConnection.fDisplay, VisualIDMask | VisualScreenMask,
		&wanted, &found);
	if (info == nullptr)
		return own;
	// Only what our pixels are: 0x00RRGGBB, with alpha in the top byte.
	const bool fits = found == 1 && info->depth == 32 && info->c_class == TrueColor
		&& info->red_mask == 0xff0000 && info->green_mask == 0xff00 && info->blue_mask == 0xff;
	Visual* const visual = info->visual;
	XFree(info);
	if (!fits)
		return own;
	Colormap& colormap = fIconColormaps[id];
	if (colormap == 0)
		colormap = XCreateColormap(fConnection.fDisplay, fConnection.fRoot, visual, AllocNone);
	return IconVisual{visual, 32, colormap, 0xff000000ul};
}


int
X11Tray::Timeout() const
{
	using namespace std::chrono;
	int timeout = -1;
	const steady_clock::time_point now = steady_clock::now();
	for (const auto& [icon, state] : fIcons) {
		if (!state->dockPending)
			continue;
		const auto left = ceil<milliseconds>(state->dockDeadline - now).count();
		const int wait = left <= 0 ? 0 : int(std::min<long long>(left, 60000));
		timeout = timeout < 0 ? wait : std::min(timeout, wait);
	}
	return timeout;
}


void
X11Tray::CheckDockTimes()
{
	const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
	std::vector<std::shared_ptr<X11WindowState>> late;
	for (const auto& [icon, state] : fIcons) {
		if (state->dockPending && now >= state->dockDeadline)
			late.push_back(state);
	}
	for (const std::shared_ptr<X11WindowState>& state : late)
		_StandAside(state);
}


// A tray slow to take the icon (a loaded machine) may still take it: the
// window stands on its own meanwhile, and the empty icon waits for the tray;
// should the tray take it after all, the window goes back into it.
void
X11Tray::_StandAside(const std::shared_ptr<X11WindowState>& state)
{
	const Window icon = state->icon;
	_Release(state, false);
	state->waitingIcon = icon;
	fIcons[icon] = state;
}


void
X11Tray::_DropWaitingIcon(X11WindowState& state)
{
	if (state.waitingIcon == 0)
		return;
	fIcons.erase(state.waitingIcon);
	XDestroyWindow(fConnection.fDisplay, state.waitingIcon);
	state.waitingIcon = 0;
}


// The tray took the waiting icon after all: the window goes back into it.
void
X11Tray::_FillIcon(const std::shared_ptr<X11WindowState>& state)
{
	const Window window = Window(state->xid.load());
	state->icon = state->waitingIcon;
	state->iconTray = fTrayOwner;
	state->waitingIcon = 0;
	bool shown;
	{
		std::lock_guard<std::mutex> lock(state->lock);
		state->inTray = true;
		shown = state->shown;
	}
	if (window == 0)
		return;
	XReparentWindow(fConnection.fDisplay, window, state->icon, 0, 0);
	if (shown)
		XMapWindow(fConnection.fDisplay, window);
	CenterInIcon(*state);
}


// Out of its icon, back on the root window where SetFrame() put it.
void
X11Tray::_Release(const std::shared_ptr<X11WindowState>& state, bool destroyIcon)
{
	_DropWaitingIcon(*state);
	const Window icon = state->icon;
	if (icon == 0)
		return;
	state->icon = 0;
	state->iconTray = 0;
	state->dockPending = false;
	fIcons.erase(icon);
	const PixelRect frame = state->ownFrame;
	bool shown;
	{
		std::lock_guard<std::mutex> lock(state->lock);
		state->inTray = false;
		state->frame = to_rect(frame);
		shown = state->shown;
	}
	const Window window = Window(state->xid.load());
	if (window != 0) {
		XReparentWindow(fConnection.fDisplay, window, fConnection.fRoot, frame.left, frame.top);
		fConnection._SetFrame(*state, frame);
		if (shown)
			XMapRaised(fConnection.fDisplay, window);
	}
	// Gone already when the tray took it along: BadWindow, ignored.
	if (destroyIcon)
		XDestroyWindow(fConnection.fDisplay, icon);
	fConnection._Deliver(*state, MakeWindowMoved(to_rect(frame).LeftTop()));
	if (state->docked) {
		state->docked = false;
		fConnection._Deliver(*state, MakeTrayDockChanged(false));
	}
}


// The kit's window stays at its own size in the middle of the icon.
void
X11Tray::CenterInIcon(X11WindowState& state)
{
	const Window window = Window(state.xid.load());
	if (state.icon == 0 || window == 0)
		return;
	const int32 width = state.ownFrame.Width();
	const int32 height = state.ownFrame.Height();
	XSizeHints hints{};
	long supplied = 0;
	if (!XGetWMNormalHints(fConnection.fDisplay, state.icon, &hints, &supplied)
		|| hints.min_width != width || hints.min_height != height) {
		// A new size: the tray is told (GTK's trays follow the hints) and
		// asked (the others follow the request).
		XSizeHints wanted{};
		wanted.flags = PSize | PMinSize | PBaseSize;
		wanted.width = wanted.min_width = wanted.base_width = width;
		wanted.height = wanted.min_height = wanted.base_height = height;
		XSetWMNormalHints(fConnection.fDisplay, state.icon, &wanted);
		XResizeWindow(fConnection.fDisplay, state.icon, uint32(width),
			uint32(std::max(height, state.iconHeight)));
	}
	const int x = std::max(0, (state.iconWidth - width) / 2);
	const int y = std::max(0, (state.iconHeight - height) / 2);
	XMoveWindow(fConnection.fDisplay, window, x, y);
}


bool
X11Tray::CenteredInIcon(const X11WindowState& state, int x, int y) const
{
	return x == std::max(0, (state.iconWidth - state.ownFrame.Width()) / 2)
		&& y == std::max(0, (state.iconHeight - state.ownFrame.Height()) / 2);
}


void
X11Tray::_TrackScreenPosition(X11WindowState& state)
{
	const Window window = Window(state.xid.load());
	if (state.icon == 0 || window == 0)
		return;
	int x = 0;
	int y = 0;
	Window child;
	if (!XTranslateCoordinates(fConnection.fDisplay, window, fConnection.fRoot, 0, 0, &x, &y,
			&child))
		return;
	fConnection._NoteScreenOrigin(state, BPoint(x, y));
}


// #pragma mark - events


bool
X11Tray::HandleEvent(XEvent& event)
{
	if (!fWatchingRoot)
		return false;
	if (event.type == ClientMessage && event.xclient.window == fConnection.fRoot) {
		if (event.xclient.message_type == fConnection.fAtoms[kManager] && event.xclient.format == 32
			&& Atom(event.xclient.data.l[1]) == fTraySelection) {
			// A tray started, or started again.
			if (fTrayOwner != 0 && Window(event.xclient.data.l[2]) != fTrayOwner)
				_TrayGone();
			else
				_FindTray();
		}
		return true;
	}
	if (event.type == DestroyNotify && fTrayOwner != 0
		&& event.xdestroywindow.window == fTrayOwner) {
		_TrayGone();
		return true;
	}
	const auto found = fIcons.find(event.xany.window);
	if (found == fIcons.end())
		return false;
	const std::shared_ptr<X11WindowState> state = found->second;
	_OnIconEvent(state, event);
	return true;
}


void
X11Tray::_OnIconEvent(const std::shared_ptr<X11WindowState>& state, XEvent& event)
{
	if (state->waitingIcon != 0 && event.xany.window == state->waitingIcon) {
		if (event.type == DestroyNotify) {
			fIcons.erase(state->waitingIcon);
			state->waitingIcon = 0;
		} else if (event.type == ReparentNotify) {
			if (event.xreparent.parent == fConnection.fRoot) {
				_DropWaitingIcon(*state);
				return;
			}
			_FillIcon(state);
			// Docked from here on, as if it had been in time.
			_OnIconEvent(state, event);
		}
		return;
	}
	switch (event.type) {
		case ConfigureNotify:
			// The tray's size for the icon.
			state->iconWidth = event.xconfigure.width;
			state->iconHeight = event.xconfigure.height;
			CenterInIcon(*state);
			_TrackScreenPosition(*state);
			break;
		case ReparentNotify:
			if (event.xreparent.parent == fConnection.fRoot) {
				// The tray let go of it: gone (the server's save-set puts its
				// icons back here), or done with it.
				_Release(state);
				break;
			}
			state->dockPending = false;
			if (!state->docked) {
				state->docked = true;
				fConnection._Deliver(*state, MakeTrayDockChanged(true));
			}
			_TrackScreenPosition(*state);
			break;
		case MapNotify:
			_TrackScreenPosition(*state);
			break;
		case DestroyNotify:
			// With the kit's window inside, whose own DestroyNotify came
			// first and made it again.
			fIcons.erase(event.xdestroywindow.window);
			if (state->icon == event.xdestroywindow.window)
				state->icon = 0;
			break;
		default:
			break;
	}
}


void
X11Tray::OnReparent(X11WindowState& state, const XReparentEvent& event)
{
	const Window window = Window(state.xid.load());
	if (state.icon != 0 && event.parent != state.icon && window != 0) {
		if (event.parent == fConnection.fRoot) {
			// Let go of: back into its icon.
			state.awaitingRelease = false;
			bool shown;
			{
				std::lock_guard<std::mutex> lock(state.lock);
				shown = state.shown;
			}
			XReparentWindow(fConnection.fDisplay, window, state.icon, 0, 0);
			if (shown)
				XMapWindow(fConnection.fDisplay, window);
			CenterInIcon(state);
		} else if (!state.awaitingRelease) {
			// A window manager framed it after all, acting on a map request
			// it had seen before the window went into its icon: it is asked
			// to let go again.
			state.awaitingRelease = true;
			XWithdrawWindow(fConnection.fDisplay, window, fConnection.fScreen);
		}
		return;
	}
	if (!state.awaitingRelease || event.parent != fConnection.fRoot)
		return;
	// The window manager let go of it: into the tray now.
	const auto found = fConnection.fWindows.find(Window(state.xid.load()));
	if (found != fConnection.fWindows.end()) {
		const std::shared_ptr<X11WindowState> keep = found->second;
		Embed(keep);
	}
}
