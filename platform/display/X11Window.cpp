// SPDX-License-Identifier: MIT
#include "X11Window.h"

#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "X11Connection.h"
#include "X11Input.h"


namespace {

// How often a grab is retried while a just-mapped window becomes viewable.
constexpr int kGrabAttempts = 20;
constexpr int kGrabRetryMs = 10;
// The pointer events a grab takes.
constexpr unsigned int kGrabMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask
	| EnterWindowMask | LeaveWindowMask;

constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask
	| EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask
	| FocusChangeMask;

// Motif's hints: which of the fields that follow are given, the functions
// the window manager may offer, and the decoration it draws.
constexpr long kMotifHintsFunctions = 1L << 0;
constexpr long kMotifHintsDecorations = 1L << 1;
constexpr long kMotifFunctionMove = 1L << 2;
constexpr long kMotifDecorationBorder = 1L << 1;
constexpr long kMotifDecorationTitle = 1L << 3;

} // namespace


// #pragma mark - X11Window


X11Window::X11Window(std::shared_ptr<X11Connection> connection,
	std::shared_ptr<X11WindowState> state) :
	fConnection(std::move(connection)),
	fState(std::move(state))
{
}


X11Window::~X11Window()
{
	fState->outlet.Close();
	// Destroyed on the X thread; the job keeps the state alive until then.
	std::shared_ptr<X11Connection> connection = fConnection;
	std::shared_ptr<X11WindowState> state = fState;
	connection->Post([connection, state] { connection->_DestroyWindow(state); });
}


void
X11Window::SetTitle(const char* title)
{
	std::string copy = title != nullptr ? title : "";
	auto connection = fConnection;
	auto state = fState;
	fConnection->Post([connection, state, copy] {
		state->title = copy;
		if (state->xid != 0)
			connection->_SetTitle(Window(state->xid.load()), copy);
		if (state->icon != 0)
			connection->_SetTitle(state->icon, copy);
	});
}


void
X11Window::DockInTray(uint32 background)
{
	auto connection = fConnection;
	auto state = fState;
	fConnection->Post([connection, state, background] {
		if (state->xid != 0)
			connection->_DockInTray(state, background);
	});
}


void
X11Window::SetFrame(BRect frame)
{
	const PixelRect pixels = frame_pixels(frame);
	if (pixels.IsEmpty())
		return;
	{
		std::lock_guard<std::mutex> lock(fState->lock);
		// In a tray the frame stays where the tray put it.
		if (fState->inTray)
			fState->frame = to_rect(pixels).OffsetToCopy(fState->frame.left, fState->frame.top);
		else
			fState->frame = to_rect(pixels);
	}
	auto connection = fConnection;
	auto state = fState;
	fConnection->Post([connection, state, pixels] {
		if (state->xid != 0)
			connection->_SetFrame(*state, pixels);
	});
}


BRect
X11Window::Frame() const
{
	std::lock_guard<std::mutex> lock(fState->lock);
	return fState->frame;
}


void
X11Window::Show()
{
	{
		std::lock_guard<std::mutex> lock(fState->lock);
		fState->shown = true;
	}
	auto connection = fConnection;
	auto state = fState;
	fConnection->Post([connection, state] {
		if (state->xid != 0)
			connection->_Show(*state);
	});
}


void
X11Window::Hide()
{
	{
		std::lock_guard<std::mutex> lock(fState->lock);
		fState->shown = false;
	}
	auto connection = fConnection;
	auto state = fState;
	fConnection->Post([connection, state] {
		if (state->xid != 0)
			connection->_Hide(*state);
	});
}


bool
X11Window::IsShown() const
{
	std::lock_guard<std::mutex> lock(fState->lock);
	return fState->shown;
}


void
X11Window::Activate()
{
	auto connection = fConnection;
	auto state = fState;
	fConnection->Post([connection, state] {
		if (state->xid != 0)
			connection->_Activate(*state);
	});
}


void
X11Window::SetTransientFor(DisplayWindow* owner)
{
	const Window ownerId = owner != nullptr ? Window(owner->NativeId()) : 0;
	auto connection = fConnection;
	auto state = fState;
	fConnection->Post([connection, state, ownerId] {
		if (state->xid != 0)
			connection->_SetTransientFor(Window(state->xid.load()), ownerId);
	});
}


status_t
X11Window::GrabPointer()
{
	bool grabbed = false;
	auto connection = fConnection;
	auto state = fState;
	const status_t result = fConnection->Call([&] {
		if (state->xid != 0)
			grabbed = connection->_GrabPointer(Window(state->xid.load()));
	});
	if (result != B_OK)
		return result;
	return grabbed ? B_OK : B_ERROR;
}


void
X11Window::UngrabPointer()
{
	auto connection = fConnection;
	fConnection->Call([connection] { connection->_UngrabPointer(); });
}


status_t
X11Window::Sync()
{
	bool synced = false;
	auto connection = fConnection;
	const status_t result = fConnection->Call([&] { synced = connection->_SyncAll(); });
	if (result != B_OK)
		return result;
	return synced ? B_OK : B_TIMED_OUT;
}


status_t
X11Window::GetPointer(BPoint* where, uint32* buttons) const
{
	BPoint position;
	uint32 held = 0;
	bool known = false;
	auto connection = fConnection;
	auto state = fState;
	const status_t result = fConnection->Call([&] {
		if (state->xid != 0)
			known = connection->_QueryPointer(Window(state->xid.load()), &position, &held);
	});
	if (result != B_OK)
		return result;
	if (!known)
		return B_ERROR;
	if (where != nullptr)
		*where = position;
	if (buttons != nullptr)
		*buttons = held;
	return B_OK;
}


// #pragma mark - window jobs (X thread)


Window
X11Connection::_NewXWindow(X11WindowState& state, const PixelRect& frame)
{
	const DisplayWindowParams& params = state.params;
	XSetWindowAttributes attributes{};
	attributes.background_pixmap = None;
	attributes.border_pixel = 0;
	attributes.colormap = fColormap;
	attributes.event_mask = kEventMask;
	attributes.override_redirect = params.kind == kPopUpWindow ? True : False;
	attributes.bit_gravity = NorthWestGravity;
	const Window window = XCreateWindow(fDisplay, fRoot, frame.left, frame.top,
		uint32(frame.Width()), uint32(frame.Height()), 0, 24, InputOutput, fVisual,
		CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask | CWOverrideRedirect | CWBitGravity,
		&attributes);
	if (window == 0)
		return 0;

	Atom protocols[] = {fAtoms[kWMDeleteWindow], fAtoms[kNetWMPing]};
	XSetWMProtocols(fDisplay, window, protocols, 2);

	XClassHint classHint;
	classHint.res_name = const_cast<char*>(params.instanceName.c_str());
	classHint.res_class = const_cast<char*>(params.className.c_str());
	XSetClassHint(fDisplay, window, &classHint);

	XWMHints wmHints{};
	wmHints.flags = InputHint | StateHint;
	wmHints.input = params.acceptsFocus ? True : False;
	wmHints.initial_state = NormalState;
	XSetWMHints(fDisplay, window, &wmHints);

	const long pid = long(getpid());
	XChangeProperty(fDisplay, window, fAtoms[kNetWMPid], XA_CARDINAL, 32, PropModeReplace,
		reinterpret_cast<const unsigned char*>(&pid), 1);

	Atom type = fAtoms[kNetWMWindowTypeNormal];
	if (params.kind == kTrayWindow)
		type = fAtoms[kNetWMWindowTypeDock];
	else if (params.kind == kPopUpWindow)
		type = fAtoms[kNetWMWindowTypePopupMenu];
	else if (params.kind == kDialogWindow)
		type = fAtoms[kNetWMWindowTypeDialog];
	XChangeProperty(fDisplay, window, fAtoms[kNetWMWindowType], XA_ATOM, 32, PropModeReplace,
		reinterpret_cast<const unsigned char*>(&type), 1);

	if (params.kind == kTrayWindow) {
		Atom states[] = {fAtoms[kNetWMStateAbove], fAtoms[kNetWMStateSticky],
			fAtoms[kNetWMStateSkipTaskbar], fAtoms[kNetWMStateSkipPager]};
		XChangeProperty(fDisplay, window, fAtoms[kNetWMState], XA_ATOM, 32, PropModeReplace,
			reinterpret_cast<const unsigned char*>(states), 4);
	}
	if (params.kind == kBorderlessWindow || params.kind == kTrayWindow) {
		// flags, functions, decorations, input mode, status
		const long hints[5] = {kMotifHintsDecorations, 0, 0, 0, 0};
		XChangeProperty(fDisplay, window, fAtoms[kMotifWMHints], fAtoms[kMotifWMHints], 32,
			PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
	} else if (params.kind == kDialogWindow) {
		const long hints[5] = {kMotifHintsFunctions | kMotifHintsDecorations, kMotifFunctionMove,
			kMotifDecorationBorder | kMotifDecorationTitle, 0, 0};
		XChangeProperty(fDisplay, window, fAtoms[kMotifWMHints], fAtoms[kMotifWMHints], 32,
			PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
	}
	return window;
}


void
X11Connection::_CreateWindow(const std::shared_ptr<X11WindowState>& state,
	const DisplayWindowParams& params)
{
	const PixelRect frame = frame_pixels(params.frame);
	const Window window = _NewXWindow(*state, frame);
	if (window == 0)
		return;
	state->gc = XCreateGC(fDisplay, window, 0, nullptr);
	{
		std::lock_guard<std::mutex> lock(state->lock);
		state->frame = to_rect(frame);
	}
	state->ownFrame = frame;
	state->xid = window;
	fWindows[window] = state;
	_SetTitle(window, params.title);
	_SetFrame(*state, frame);
	// The id is handed out once this returns; the server knows it by then,
	// so another client (a system tray, a test) may use it at once.
	XSync(fDisplay, False);
}


void
X11Connection::_DestroyWindow(const std::shared_ptr<X11WindowState>& state)
{
	const Window window = Window(state->xid.load());
	if (window == 0)
		return;
	if (state->shmAttached)
		XShmDetach(fDisplay, &state->shm);
	if (state->gc != nullptr)
		XFreeGC(fDisplay, state->gc);
	state->gc = nullptr;
	state->destroyed = true;
	XDestroyWindow(fDisplay, window);
	// Its icon goes with it, and so it leaves the tray.
	fTray.Forget(*state);
	state->_FreeImage();
	fWindows.erase(window);
}


void
X11Connection::_SetTitle(Window window, const std::string& title)
{
	XStoreName(fDisplay, window, title.c_str());
	XChangeProperty(fDisplay, window, fAtoms[kNetWMName], fAtoms[kUTF8String], 8, PropModeReplace,
		reinterpret_cast<const unsigned char*>(title.c_str()), int(title.size()));
}


void
X11Connection::_SetFrame(X11WindowState& state, const PixelRect& frame)
{
	const Window window = Window(state.xid.load());
	state.ownFrame = frame;
	if (state.icon != 0) {
		// In the tray: the tray decides where; the size is ours.
		XResizeWindow(fDisplay, window, uint32(frame.Width()), uint32(frame.Height()));
		fTray.CenterInIcon(state);
		return;
	}
	// Static gravity: the frame names the inside of the window, wherever the
	// window manager puts its decoration.
	XSizeHints hints{};
	hints.flags = USPosition | USSize | PPosition | PSize | PWinGravity;
	hints.x = frame.left;
	hints.y = frame.top;
	hints.width = frame.Width();
	hints.height = frame.Height();
	hints.win_gravity = StaticGravity;
	if (!state.resizable) {
		hints.flags |= PMinSize | PMaxSize;
		hints.min_width = hints.max_width = frame.Width();
		hints.min_height = hints.max_height = frame.Height();
	}
	XSetWMNormalHints(fDisplay, window, &hints);
	XMoveResizeWindow(fDisplay, window, frame.left, frame.top, uint32(frame.Width()),
		uint32(frame.Height()));
}


void
X11Connection::_Show(X11WindowState& state)
{
	const Window window = Window(state.xid.load());
	if (state.kind != kPopUpWindow) {
		XMapRaised(fDisplay, window);
		return;
	}
	// A pop-up is never on the screen without the pointer: were it mapped
	// first and grabbed later, a click that came between (the user's, or
	// another program's) would go past it, and the menu would wait for one
	// that never comes. With the server held, no other client sees the one
	// without the other. An unmanaged window is viewable as soon as it is
	// mapped, so the grab needs no retries here, and the server is held for
	// one round trip only.
	XGrabServer(fDisplay);
	XMapRaised(fDisplay, window);
	XGrabPointer(fDisplay, window, False, kGrabMask, GrabModeAsync, GrabModeAsync, None, None,
		CurrentTime);
	// The keys too: a window manager still focusing the window that had the
	// keyboard before would otherwise take an Escape meant for the menu.
	XGrabKeyboard(fDisplay, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
	XUngrabServer(fDisplay);
	XFlush(fDisplay);
}


void
X11Connection::_Hide(X11WindowState& state)
{
	const Window window = Window(state.xid.load());
	if (state.kind == kPopUpWindow || state.icon != 0)
		XUnmapWindow(fDisplay, window);
	else
		XWithdrawWindow(fDisplay, window, fScreen);
}


void
X11Connection::_Activate(X11WindowState& state)
{
	const Window window = Window(state.xid.load());
	XRaiseWindow(fDisplay, window);
	// Ask a window manager, if one listens, then take the focus ourselves
	// in case none does. Focus needs a viewable window: wait for the map.
	XEvent event{};
	event.xclient.type = ClientMessage;
	event.xclient.window = window;
	event.xclient.message_type = fAtoms[kNetActiveWindow];
	event.xclient.format = 32;
	event.xclient.data.l[0] = 1; // from an application
	event.xclient.data.l[1] = CurrentTime;
	XSendEvent(fDisplay, fRoot, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
	if (state.mapped)
		XSetInputFocus(fDisplay, window, RevertToParent, CurrentTime);
	else
		state.activateOnMap = true;
}


void
X11Connection::_SetTransientFor(Window window, Window owner)
{
	if (owner != 0)
		XSetTransientForHint(fDisplay, window, owner);
	else
		XDeleteProperty(fDisplay, window, XA_WM_TRANSIENT_FOR);
}


bool
X11Connection::_GrabPointer(Window window)
{
	for (int attempt = 0; attempt < kGrabAttempts; attempt++) {
		const int result = XGrabPointer(fDisplay, window, False, kGrabMask, GrabModeAsync,
			GrabModeAsync, None, None, CurrentTime);
		if (result == GrabSuccess) {
			// Without the keyboard (another client holds it) the menu still
			// has the focus.
			XGrabKeyboard(fDisplay, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
			return true;
		}
		if (result != GrabNotViewable || fIOError)
			return false;
		// Just mapped: the server (or the window manager) has yet to show it.
		std::this_thread::sleep_for(std::chrono::milliseconds(kGrabRetryMs));
	}
	return false;
}


void
X11Connection::_UngrabPointer()
{
	XUngrabPointer(fDisplay, CurrentTime);
	XUngrabKeyboard(fDisplay, CurrentTime);
	// Released when UngrabPointer() returns: the next click, from whichever
	// client, goes where the pointer is.
	XSync(fDisplay, False);
}


bool
X11Connection::_QueryPointer(Window window, BPoint* where, uint32* buttons)
{
	Window root;
	Window child;
	int rootX;
	int rootY;
	int x;
	int y;
	unsigned int mask;
	if (!XQueryPointer(fDisplay, window, &root, &child, &rootX, &rootY, &x, &y, &mask))
		return false;
	*where = BPoint(x, y);
	*buttons = uint32(x11_buttons_from_state(mask));
	return true;
}
