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
// the server's save-set) says it went. A window of ours destroyed by another
// client is made again at once; a connection cut by another client
// (XKillClient, as `xdotool windowkill` does) is opened again with every
// window made anew, while the server is still there (known by an atom the
// lost connection made: a server that reset since, or another one on the
// same display, knows none). When it is not, the loss handler hears of it.
#include "X11Connection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "DisplayEvents.h"
#include "X11Presenter.h"
#include "X11Window.h"


namespace {

// The system tray protocol's request, and XEmbed's version and flag.
constexpr long kSystemTrayRequestDock = 0;
constexpr long kXEmbedVersion = 0;
constexpr long kXEmbedMapped = 1;

// How long a tray has to take an icon it was asked to.
constexpr auto kDockTime = std::chrono::seconds(3);

// A cut connection is opened again after this pause, this many times at most.
constexpr int kReconnectAttempts = 3;
constexpr int kReconnectPauseMs = 100;

} // namespace


// #pragma mark - jobs


void
X11Connection::_DockInTray(const std::shared_ptr<X11WindowState>& state, uint32 background)
{
	if (!fReconnects) {
		// Atoms live as long as the server: a new connection that finds
		// this one reached the same server.
		timespec now;
		clock_gettime(CLOCK_REALTIME, &now);
		char mark[96];
		snprintf(mark, sizeof(mark), "_ZOLVEX_CONNECTION_%d_%lld_%ld", int(getpid()),
			static_cast<long long>(now.tv_sec), now.tv_nsec);
		fServerMark = mark;
		XInternAtom(fDisplay, mark, False);
		fReconnects = true;
	}
	state->background = background & 0xffffff;
	if (state->docks) {
		if (state->icon != 0) {
			XSetWindowBackground(fDisplay, state->icon, state->background | state->iconOpaque);
			XClearWindow(fDisplay, state->icon);
		}
		return;
	}
	state->docks = true;
	_WatchRoot();
	if (fTrayOwner == 0)
		_FindTray();
	else
		_Embed(state);
}


// #pragma mark - the tray


void
X11Connection::_WatchRoot()
{
	if (fWatchingRoot)
		return;
	fWatchingRoot = true;
	char name[64];
	snprintf(name, sizeof(name), "_NET_SYSTEM_TRAY_S%d", fScreen);
	fTraySelection = XInternAtom(fDisplay, name, False);
	// MANAGER comes to the root window with StructureNotifyMask.
	XWindowAttributes attributes;
	long mask = 0;
	if (XGetWindowAttributes(fDisplay, fRoot, &attributes))
		mask = attributes.your_event_mask;
	XSelectInput(fDisplay, fRoot, mask | StructureNotifyMask);
}


// Asks who owns the tray now and docks every window that docks there. The
// server is held meanwhile, so the owner cannot go between the question and
// our watching it.
void
X11Connection::_FindTray()
{
	XGrabServer(fDisplay);
	const Window owner = XGetSelectionOwner(fDisplay, fTraySelection);
	if (owner != None && owner != fTrayOwner)
		XSelectInput(fDisplay, owner, StructureNotifyMask);
	XUngrabServer(fDisplay);
	if (owner == None || owner == fTrayOwner)
		return;
	fTrayOwner = owner;
	for (const std::shared_ptr<X11WindowState>& state : _Windows()) {
		if (state->docks)
			_Embed(state);
	}
}


void
X11Connection::_TrayGone()
{
	fTrayOwner = 0;
	for (const std::shared_ptr<X11WindowState>& state : _Windows()) {
		if (state->icon != 0 || state->waitingIcon != 0)
			_Release(state);
	}
	// A tray that took over at once announced itself, or is found here.
	_FindTray();
}


// The kit's window into a new icon window, and the icon to the tray.
void
X11Connection::_Embed(const std::shared_ptr<X11WindowState>& state)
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
	if (XQueryTree(fDisplay, window, &root, &parent, &children, &count) && children != nullptr)
		XFree(children);
	if (parent != 0 && parent != fRoot) {
		if (!state->awaitingRelease) {
			state->awaitingRelease = true;
			XWithdrawWindow(fDisplay, window, fScreen);
		}
		return;
	}
	state->awaitingRelease = false;

	const PixelRect frame = state->ownFrame;
	const int32 width = std::max<int32>(frame.Width(), 1);
	const int32 height = std::max<int32>(frame.Height(), 1);
	const IconVisual visual = _TrayIconVisual();
	XSetWindowAttributes attributes{};
	attributes.background_pixel = state->background | visual.opaque;
	attributes.border_pixel = 0;
	attributes.colormap = visual.colormap;
	attributes.event_mask = StructureNotifyMask;
	const Window icon = XCreateWindow(fDisplay, fRoot, 0, 0, uint32(width), uint32(height), 0,
		visual.depth, InputOutput, visual.visual,
		CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
	if (icon == 0)
		return;
	state->iconOpaque = visual.opaque;

	XClassHint classHint;
	classHint.res_name = const_cast<char*>(state->params.instanceName.c_str());
	classHint.res_class = const_cast<char*>(state->params.className.c_str());
	XSetClassHint(fDisplay, icon, &classHint);
	_SetTitle(icon, state->title);
	const long pid = long(getpid());
	XChangeProperty(fDisplay, icon, fAtoms[kNetWMPid], XA_CARDINAL, 32, PropModeReplace,
		reinterpret_cast<const unsigned char*>(&pid), 1);
	// What the tray sizes the icon by (GTK's trays read the minimum).
	XSizeHints hints{};
	hints.flags = PSize | PMinSize | PBaseSize;
	hints.width = hints.min_width = hints.base_width = width;
	hints.height = hints.min_height = hints.base_height = height;
	XSetWMNormalHints(fDisplay, icon, &hints);
	const long info[2] = {kXEmbedVersion, kXEmbedMapped};
	XChangeProperty(fDisplay, icon, fAtoms[kXEmbedInfo], fAtoms[kXEmbedInfo], 32, PropModeReplace,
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
	XReparentWindow(fDisplay, window, icon, 0, 0);
	if (shown)
		XMapWindow(fDisplay, window);

	XEvent request{};
	request.xclient.type = ClientMessage;
	request.xclient.window = fTrayOwner;
	request.xclient.message_type = fAtoms[kNetSystemTrayOpcode];
	request.xclient.format = 32;
	request.xclient.data.l[0] = CurrentTime;
	request.xclient.data.l[1] = kSystemTrayRequestDock;
	request.xclient.data.l[2] = long(icon);
	// A tray that just went answers BadWindow, counted and ignored; its
	// going is reported on its own.
	XSendEvent(fDisplay, fTrayOwner, False, NoEventMask, &request);
	state->dockPending = true;
	state->dockDeadline = std::chrono::steady_clock::now() + kDockTime;
}


// A tray that composites its icons (tint2) names the visual it wants them
// in. An icon of another visual loses its grey pixels there (they show as
// clear, whatever every other client draws); one of the tray's visual, every
// pixel opaque, shows as drawn. The kit's window inside keeps our own
// visual; the server draws it into the icon opaque.
IconVisual
X11Connection::_TrayIconVisual()
{
	const IconVisual own{fVisual, 24, fColormap, 0};
	Atom type = None;
	int format = 0;
	unsigned long count = 0;
	unsigned long after = 0;
	unsigned char* data = nullptr;
	VisualID id = 0;
	if (XGetWindowProperty(fDisplay, fTrayOwner, fAtoms[kNetSystemTrayVisual], 0, 1, False,
			XA_VISUALID, &type, &format, &count, &after, &data)
			== Success
		&& data != nullptr && type == XA_VISUALID && format == 32 && count == 1)
		id = VisualID(*reinterpret_cast<const unsigned long*>(data));
	if (data != nullptr)
		XFree(data);
	if (id == 0 || id == XVisualIDFromVisual(fVisual))
		return own;

	XVisualInfo wanted{};
	wanted.visualid = id;
	wanted.screen = fScreen;
	int found = 0;
	XVisualInfo* info = XGetVisualInfo(fDisplay, VisualIDMask | VisualScreenMask, &wanted, &found);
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
		colormap = XCreateColormap(fDisplay, fRoot, visual, AllocNone);
	return IconVisual{visual, 32, colormap, 0xff000000ul};
}


int
X11Connection::_TrayTimeout() const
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
X11Connection::_CheckDockTimes()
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
X11Connection::_StandAside(const std::shared_ptr<X11WindowState>& state)
{
	const Window icon = state->icon;
	_Release(state, false);
	state->waitingIcon = icon;
	fIcons[icon] = state;
}


void
X11Connection::_DropWaitingIcon(X11WindowState& state)
{
	if (state.waitingIcon == 0)
		return;
	fIcons.erase(state.waitingIcon);
	XDestroyWindow(fDisplay, state.waitingIcon);
	state.waitingIcon = 0;
}


// The tray took the waiting icon after all: the window goes back into it.
void
X11Connection::_FillIcon(const std::shared_ptr<X11WindowState>& state)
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
	XReparentWindow(fDisplay, window, state->icon, 0, 0);
	if (shown)
		XMapWindow(fDisplay, window);
	_CenterInIcon(*state);
}


// Out of its icon, back on the root window where SetFrame() put it.
void
X11Connection::_Release(const std::shared_ptr<X11WindowState>& state, bool destroyIcon)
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
		XReparentWindow(fDisplay, window, fRoot, frame.left, frame.top);
		_SetFrame(*state, frame);
		if (shown)
			XMapRaised(fDisplay, window);
	}
	// Gone already when the tray took it along: BadWindow, ignored.
	if (destroyIcon)
		XDestroyWindow(fDisplay, icon);
	_Deliver(*state, MakeWindowMoved(to_rect(frame).LeftTop()));
	if (state->docked) {
		state->docked = false;
		_Deliver(*state, MakeTrayDockChanged(false));
	}
}


// The kit's window stays at its own size in the middle of the icon.
void
X11Connection::_CenterInIcon(X11WindowState& state)
{
	const Window window = Window(state.xid.load());
	if (state.icon == 0 || window == 0)
		return;
	const int32 width = state.ownFrame.Width();
	const int32 height = state.ownFrame.Height();
	XSizeHints hints{};
	long supplied = 0;
	if (!XGetWMNormalHints(fDisplay, state.icon, &hints, &supplied) || hints.min_width != width
		|| hints.min_height != height) {
		// A new size: the tray is told (GTK's trays follow the hints) and
		// asked (the others follow the request).
		XSizeHints wanted{};
		wanted.flags = PSize | PMinSize | PBaseSize;
		wanted.width = wanted.min_width = wanted.base_width = width;
		wanted.height = wanted.min_height = wanted.base_height = height;
		XSetWMNormalHints(fDisplay, state.icon, &wanted);
		XResizeWindow(fDisplay, state.icon, uint32(width),
			uint32(std::max(height, state.iconHeight)));
	}
	const int x = std::max(0, (state.iconWidth - width) / 2);
	const int y = std::max(0, (state.iconHeight - height) / 2);
	XMoveWindow(fDisplay, window, x, y);
}


bool
X11Connection::_CenteredInIcon(const X11WindowState& state, int x, int y) const
{
	return x == std::max(0, (state.iconWidth - state.ownFrame.Width()) / 2)
		&& y == std::max(0, (state.iconHeight - state.ownFrame.Height()) / 2);
}


void
X11Connection::_TrackScreenPosition(X11WindowState& state)
{
	const Window window = Window(state.xid.load());
	if (state.icon == 0 || window == 0)
		return;
	int x = 0;
	int y = 0;
	Window child;
	if (!XTranslateCoordinates(fDisplay, window, fRoot, 0, 0, &x, &y, &child))
		return;
	_NoteScreenOrigin(state, BPoint(x, y));
}


void
X11Connection::_NoteScreenOrigin(X11WindowState& state, BPoint where)
{
	bool moved;
	{
		std::lock_guard<std::mutex> lock(state.lock);
		moved = state.frame.LeftTop() != where;
		if (moved)
			state.frame.OffsetTo(where);
	}
	if (moved)
		_Deliver(state, MakeWindowMoved(where));
}


// #pragma mark - events


bool
X11Connection::_HandleTrayEvent(XEvent& event)
{
	if (!fWatchingRoot)
		return false;
	if (event.type == ClientMessage && event.xclient.window == fRoot) {
		if (event.xclient.message_type == fAtoms[kManager] && event.xclient.format == 32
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
X11Connection::_OnIconEvent(const std::shared_ptr<X11WindowState>& state, XEvent& event)
{
	if (state->waitingIcon != 0 && event.xany.window == state->waitingIcon) {
		if (event.type == DestroyNotify) {
			fIcons.erase(state->waitingIcon);
			state->waitingIcon = 0;
		} else if (event.type == ReparentNotify) {
			if (event.xreparent.parent == fRoot) {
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
			_CenterInIcon(*state);
			_TrackScreenPosition(*state);
			break;
		case ReparentNotify:
			if (event.xreparent.parent == fRoot) {
				// The tray let go of it: gone (the server's save-set puts its
				// icons back here), or done with it.
				_Release(state);
				break;
			}
			state->dockPending = false;
			if (!state->docked) {
				state->docked = true;
				_Deliver(*state, MakeTrayDockChanged(true));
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
X11Connection::_OnDestroy(X11WindowState& state)
{
	if (state.destroyed || !state.docks)
		return;
	const auto found = fWindows.find(Window(state.xid.load()));
	if (found == fWindows.end())
		return;
	const std::shared_ptr<X11WindowState> keep = found->second;
	_Remake(keep);
}


void
X11Connection::_OnReparent(X11WindowState& state, const XReparentEvent& event)
{
	const Window window = Window(state.xid.load());
	if (state.icon != 0 && event.parent != state.icon && window != 0) {
		if (event.parent == fRoot) {
			// Let go of: back into its icon.
			state.awaitingRelease = false;
			bool shown;
			{
				std::lock_guard<std::mutex> lock(state.lock);
				shown = state.shown;
			}
			XReparentWindow(fDisplay, window, state.icon, 0, 0);
			if (shown)
				XMapWindow(fDisplay, window);
			_CenterInIcon(state);
		} else if (!state.awaitingRelease) {
			// A window manager framed it after all, acting on a map request
			// it had seen before the window went into its icon: it is asked
			// to let go again.
			state.awaitingRelease = true;
			XWithdrawWindow(fDisplay, window, fScreen);
		}
		return;
	}
	if (!state.awaitingRelease || event.parent != fRoot)
		return;
	// The window manager let go of it: into the tray now.
	const auto found = fWindows.find(Window(state.xid.load()));
	if (found != fWindows.end()) {
		const std::shared_ptr<X11WindowState> keep = found->second;
		_Embed(keep);
	}
}


// #pragma mark - made again


// Another client destroyed the window (or the icon around it): a new one
// takes its place, docked again where a tray is.
void
X11Connection::_Remake(const std::shared_ptr<X11WindowState>& state)
{
	fWindows.erase(Window(state->xid.load()));
	if (state->icon != 0) {
		XDestroyWindow(fDisplay, state->icon);
		fIcons.erase(state->icon);
	}
	_DropWaitingIcon(*state);
	state->_ForgetServerWindow();
	bool shown;
	{
		std::lock_guard<std::mutex> lock(state->lock);
		state->inTray = false;
		shown = state->shown;
	}
	const Window window = _NewXWindow(*state, state->ownFrame);
	state->xid = window;
	if (window == 0)
		return;
	fWindows[window] = state;
	_SetTitle(window, state->title);
	_SetFrame(*state, state->ownFrame);
	if (fTrayOwner != 0) {
		_Embed(state);
		return;
	}
	if (shown)
		XMapRaised(fDisplay, window);
	if (state->docked) {
		state->docked = false;
		_Deliver(*state, MakeTrayDockChanged(false));
	}
}


// Our connection broke. When the server still answers, another client cut
// it: every window is made again on a new connection and docks again. The
// old connection is kept as lost (X11Connection.cpp says why).
bool
X11Connection::_Reconnect()
{
	if (!fReconnects)
		return false;
	Display* display = nullptr;
	for (int attempt = 0; attempt < kReconnectAttempts && display == nullptr; attempt++) {
		std::this_thread::sleep_for(std::chrono::milliseconds(kReconnectPauseMs));
		display = XOpenDisplay(fDisplayName.empty() ? nullptr : fDisplayName.c_str());
	}
	if (display == nullptr)
		return false;
	// Another server on the same display, started since ours went away, is
	// not where our windows were.
	if (XInternAtom(display, fServerMark.c_str(), True) == None) {
		XCloseDisplay(display);
		return false;
	}

	Display* const lost = fDisplay;
	const std::vector<std::shared_ptr<X11WindowState>> windows = _Windows();
	std::vector<GC> contexts;
	for (const std::shared_ptr<X11WindowState>& state : windows) {
		if (state->gc != nullptr)
			contexts.push_back(state->gc);
		state->gc = nullptr;
		// The shared memory was the old connection's.
		state->_FreeImage();
	}
	if (!_Setup(display)) {
		XCloseDisplay(display);
		fDisplay = lost;
		fErrorDisplay = lost;
		return false;
	}
	_KeepLost(lost, std::move(contexts));
	fIOError = false;
	// Only our Xlib connection may have been cut: a presenting connection
	// that was cut too is opened again.
	const std::shared_ptr<X11Presenter> presenter = _Presenter();
	if (presenter == nullptr || presenter->IsBroken())
		_SetPresenter(X11Presenter::Open(fDisplayName));
	fWindows.clear();
	fIcons.clear();
	fIconColormaps.clear(); // the lost connection's, gone with it
	fTrayOwner = 0;
	fWatchingRoot = false;

	bool docking = false;
	for (const std::shared_ptr<X11WindowState>& state : windows) {
		state->_ForgetServerWindow();
		{
			std::lock_guard<std::mutex> lock(state->lock);
			state->inTray = false;
		}
		const Window window = _NewXWindow(*state, state->ownFrame);
		state->xid = window;
		if (window == 0)
			continue;
		state->gc = XCreateGC(fDisplay, window, 0, nullptr);
		fWindows[window] = state;
		_SetTitle(window, state->title);
		_SetFrame(*state, state->ownFrame);
		docking = docking || state->docks;
	}
	if (docking) {
		_WatchRoot();
		_FindTray();
	}
	for (const std::shared_ptr<X11WindowState>& state : windows) {
		const Window window = Window(state->xid.load());
		if (window == 0 || state->icon != 0)
			continue;
		bool shown;
		{
			std::lock_guard<std::mutex> lock(state->lock);
			shown = state->shown;
		}
		if (shown)
			XMapRaised(fDisplay, window);
		if (state->docked) {
			state->docked = false;
			_Deliver(*state, MakeTrayDockChanged(false));
		}
	}
	XSync(fDisplay, False);
	return true;
}
