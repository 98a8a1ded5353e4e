// SPDX-License-Identifier: MIT
// X events into kit messages, on the X thread. A burst is drained at once:
// pointer motion and exposures are merged per window and sent when the
// burst ends (motion also before any other event of its window), so a busy
// pointer costs one B_MOUSE_MOVED per round, not one per X event.
#include "X11Connection.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <AppDefs.h>
#include <InputDefs.h>

#include "DisplayEvents.h"
#include "X11Input.h"
#include "X11Window.h"


void
X11Connection::_DrainEvents()
{
	while (!fIOError && XPending(fDisplay) > 0) {
		XEvent event;
		XNextEvent(fDisplay, &event);
		_HandleEvent(event);
	}
}


void
X11Connection::_HandleEvent(XEvent& event)
{
	if (event.type == MappingNotify) {
		XRefreshKeyboardMapping(&event.xmapping);
		return;
	}
	if (fTray.HandleEvent(event))
		return;
	X11WindowState* state = _Find(event.xany.window);
	if (fShmEventBase >= 0 && event.type == fShmEventBase + ShmCompletion) {
		state = _Find(reinterpret_cast<XShmCompletionEvent&>(event).drawable);
		if (state != nullptr)
			_OnShmCompletion(*state);
		return;
	}
	if (state == nullptr)
		return; // a window that has gone, or none of ours

	if (event.type != MotionNotify && event.type != Expose)
		_FlushMotion(*state);
	switch (event.type) {
		case ButtonPress:
			_OnButtonPress(*state, event.xbutton);
			break;
		case ButtonRelease:
			_OnButtonRelease(*state, event.xbutton);
			break;
		case MotionNotify:
			_OnMotion(*state, event.xmotion);
			break;
		case EnterNotify:
		case LeaveNotify:
			_OnCrossing(*state, event.xcrossing);
			break;
		case KeyPress:
		case KeyRelease:
			_OnKey(*state, event.xkey);
			break;
		case Expose:
			_OnExpose(*state, event.xexpose);
			break;
		case ConfigureNotify:
			_OnConfigure(*state, event.xconfigure);
			break;
		case ClientMessage:
			_OnClientMessage(*state, event.xclient);
			break;
		case FocusIn:
		case FocusOut:
			_OnFocus(*state, event.xfocus);
			break;
		case MapNotify:
			_OnMap(*state);
			break;
		case UnmapNotify:
			_OnUnmap(*state);
			break;
		case DestroyNotify:
			_OnDestroy(*state);
			break;
		case ReparentNotify:
			fTray.OnReparent(*state, event.xreparent);
			break;
		default:
			break;
	}
}


void
X11Connection::_FlushCoalesced()
{
	for (const std::shared_ptr<X11WindowState>& state : _Windows()) {
		_FlushMotion(*state);
		if (!state->exposed.IsEmpty()) {
			const PixelRect exposed = state->exposed;
			state->exposed = PixelRect{};
			_Present(state);
			_Deliver(*state, MakeUpdate(to_rect(exposed)));
		}
	}
}


void
X11Connection::_Deliver(X11WindowState& state, BMessage message)
{
	state.outlet.Deliver(message);
}


void
X11Connection::_FlushMotion(X11WindowState& state)
{
	if (!state.motionPending)
		return;
	state.motionPending = false;
	const XMotionEvent& event = state.motion;
	_Deliver(state,
		MakeMouseMoved(BPoint(event.x, event.y), BPoint(event.x_root, event.y_root),
			x11_buttons_from_state(event.state), x11_modifiers_from_state(event.state),
			B_INSIDE_VIEW));
}


// #pragma mark - one function per event type


void
X11Connection::_OnButtonPress(X11WindowState& state, const XButtonEvent& event)
{
	const int32 button = x11_button(event.button);
	if (button == 0)
		return; // the wheel and extra buttons have no kit meaning here
	const BPoint screen(event.x_root, event.y_root);
	// In a tray that moved the icon unseen, the click tells where it is.
	if (state.icon != 0)
		_NoteScreenOrigin(state, BPoint(event.x_root - event.x, event.y_root - event.y));
	const int32 clicks = fClicks.Press(event.window, button, screen, uint32(event.time));
	_Deliver(state,
		MakeMouseDown(BPoint(event.x, event.y), screen,
			x11_buttons_from_state(event.state) | button, clicks,
			x11_modifiers_from_state(event.state)));
}


void
X11Connection::_OnButtonRelease(X11WindowState& state, const XButtonEvent& event)
{
	const int32 button = x11_button(event.button);
	if (button == 0)
		return;
	_Deliver(state,
		MakeMouseUp(BPoint(event.x, event.y), BPoint(event.x_root, event.y_root),
			x11_buttons_from_state(event.state) & ~button, x11_modifiers_from_state(event.state)));
}


void
X11Connection::_OnMotion(X11WindowState& state, const XMotionEvent& event)
{
	// Only the last position of a burst matters; it goes out before any
	// other event of the window, or when the burst is drained.
	state.motion = event;
	state.motionPending = true;
}


void
X11Connection::_OnCrossing(X11WindowState& state, const XCrossingEvent& event)
{
	if (event.mode != NotifyNormal)
		return; // crossings caused by grabs are not the pointer moving
	_Deliver(state,
		MakeMouseMoved(BPoint(event.x, event.y), BPoint(event.x_root, event.y_root),
			x11_buttons_from_state(event.state), x11_modifiers_from_state(event.state),
			event.type == EnterNotify ? B_ENTERED_VIEW : B_EXITED_VIEW));
}


void
X11Connection::_OnKey(X11WindowState& state, XKeyEvent& event)
{
	char text[32];
	KeySym keysym = NoSymbol;
	const int length = XLookupString(&event, text, sizeof(text), &keysym, nullptr);
	if (IsModifierKey(keysym))
		return;
	const KeySym unshifted = XLookupKeysym(&event, 0);
	const int32 modifiers = x11_modifiers_from_state(event.state);
	const KeyBytes key = x11_key_bytes(keysym, unshifted, text, length, modifiers);
	if (key.bytes.empty())
		return;
	if (event.type == KeyPress)
		_Deliver(state,
			MakeKeyDown(key.bytes.c_str(), int32(event.keycode), modifiers, key.rawChar));
	else
		_Deliver(state, MakeKeyUp(key.bytes.c_str(), int32(event.keycode), modifiers, key.rawChar));
}


void
X11Connection::_OnExpose(X11WindowState& state, const XExposeEvent& event)
{
	const PixelRect area{event.x, event.y, event.x + event.width - 1, event.y + event.height - 1};
	state.exposed = state.exposed.Union(area);
	// What was presented before is put back at once; the window redraws too.
	std::lock_guard<std::mutex> lock(state.lock);
	state.pending = state.pending.Union(area.Intersect(bounds_of(state.staging)));
}


void
X11Connection::_OnConfigure(X11WindowState& state, const XConfigureEvent& event)
{
	// In its icon the window sits in the middle; a window manager acting on
	// what it saw before the window docked may have moved it.
	if (state.icon != 0 && !event.send_event && !fTray.CenteredInIcon(state, event.x, event.y))
		fTray.CenterInIcon(state);
	int x = event.x;
	int y = event.y;
	if (!event.send_event) {
		// A real event is relative to the parent, which a window manager
		// may have put around us; the window manager's synthetic one is not.
		Window child;
		XTranslateCoordinates(fDisplay, event.window, fRoot, 0, 0, &x, &y, &child);
	}
	const BRect frame(x, y, x + event.width - 1, y + event.height - 1);
	BRect old;
	{
		std::lock_guard<std::mutex> lock(state.lock);
		old = state.frame;
		state.frame = frame;
	}
	if (frame.LeftTop() != old.LeftTop())
		_Deliver(state, MakeWindowMoved(frame.LeftTop()));
	if (frame.Width() != old.Width() || frame.Height() != old.Height())
		_Deliver(state, MakeWindowResized(frame.Width(), frame.Height()));
}


void
X11Connection::_OnClientMessage(X11WindowState& state, const XClientMessageEvent& event)
{
	if (event.message_type != fAtoms[kWMProtocols] || event.format != 32)
		return;
	const Atom protocol = Atom(event.data.l[0]);
	if (protocol == fAtoms[kWMDeleteWindow]) {
		_Deliver(state, MakeQuitRequested());
	} else if (protocol == fAtoms[kNetWMPing]) {
		// The window manager asks whether we still answer.
		XEvent reply{};
		reply.xclient = event;
		reply.xclient.window = fRoot;
		XSendEvent(fDisplay, fRoot, False, SubstructureRedirectMask | SubstructureNotifyMask,
			&reply);
	}
}


void
X11Connection::_OnFocus(X11WindowState& state, const XFocusChangeEvent& event)
{
	if (event.detail == NotifyPointer || event.detail == NotifyInferior)
		return;
	const bool active = event.type == FocusIn;
	if (active == state.active)
		return;
	state.active = active;
	_Deliver(state, MakeWindowActivated(active));
}


void
X11Connection::_OnMap(X11WindowState& state)
{
	state.mapped = true;
	if (state.activateOnMap) {
		state.activateOnMap = false;
		XSetInputFocus(fDisplay, Window(state.xid.load()), RevertToParent, CurrentTime);
	}
}


void
X11Connection::_OnUnmap(X11WindowState& state)
{
	state.mapped = false;
}


void
X11Connection::_OnShmCompletion(X11WindowState& state)
{
	state.putInFlight = false;
	bool more;
	{
		std::lock_guard<std::mutex> lock(state.lock);
		more = !state.pending.IsEmpty();
	}
	auto found = fWindows.find(Window(state.xid.load()));
	if (more && found != fWindows.end())
		_Present(found->second);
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
