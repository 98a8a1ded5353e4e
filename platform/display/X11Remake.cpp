// SPDX-License-Identifier: MIT
// Windows made again, on the X thread. A window of ours destroyed by another
// client is made again at once; a connection cut by another client
// (XKillClient, as `xdotool windowkill` does) is opened again with every
// window made anew, while the server is still there (known by an atom the
// lost connection made: a server that reset since, or another one on the
// same display, knows none). When it is not, the loss handler hears of it.
// Only a connection that has docked a window comes back: a window in a tray
// has no other way back onto the screen.
#include "X11Connection.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <unistd.h>

#include "DisplayEvents.h"
#include "X11Presenter.h"
#include "X11Window.h"


namespace {

// A cut connection is opened again after this pause, this many times at most.
constexpr int kReconnectAttempts = 3;
constexpr int kReconnectPauseMs = 100;

} // namespace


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
	fTray.Dock(state, background);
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


// Another client destroyed the window (or the icon around it): a new one
// takes its place, docked again where a tray is.
void
X11Connection::_Remake(const std::shared_ptr<X11WindowState>& state)
{
	fWindows.erase(Window(state->xid.load()));
	fTray.Forget(*state);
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
	if (fTray.HasTray()) {
		fTray.Embed(state);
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
	fTray.Reset();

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
	if (docking)
		fTray.Watch();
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
