// SPDX-License-Identifier: MIT
#include <Window.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <AppDefs.h>
#include <Application.h>
#include <Button.h>
#include <DisplayBackend.h>
#include <Framebuffer.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <Messenger.h>
#include <Painter.h>

#include "DrawingSurface.h"
#include "WindowPrivate.h"

// What the window keeps of its life on the screen: the display window, the
// surface its views draw on, and the part waiting to be redrawn.
struct WindowSurface {
	std::unique_ptr<DisplayWindow> display;
	// Built on the buffer of display and declared after it, so it is destroyed first.
	std::unique_ptr<DrawingSurface> drawing;
	// In window coordinates; invalid while nothing waits.
	BRect pending;
	// True while an _UPDATE_ message is queued, which keeps any number of invalidations down to
	// one message.
	bool updatePosted = false;
};

namespace {

struct LookAndFeel {
	window_look look;
	window_feel feel;
};

LookAndFeel
LookAndFeelFor(window_type type)
{
	switch (type) {
		case B_MODAL_WINDOW:
			return {B_MODAL_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL};
		case B_DOCUMENT_WINDOW:
			return {B_DOCUMENT_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL};
		case B_BORDERED_WINDOW:
			return {B_BORDERED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL};
		case B_FLOATING_WINDOW:
			return {B_FLOATING_WINDOW_LOOK, B_FLOATING_APP_WINDOW_FEEL};
		// Untyped windows and unknown values become titled ones, so Type() later reports
		// B_TITLED_WINDOW for them.
		case B_TITLED_WINDOW:
		case B_UNTYPED_WINDOW:
		default:
			return {B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL};
	}
}


display_window_kind
KindFor(window_look look, window_feel feel)
{
	// These two looks decide alone, whatever the feel.
	if (look == kPopUpMenuLook)
		return kPopUpWindow;
	if (look == kTrayWindowLook)
		return kTrayWindow;
	if (look == B_NO_BORDER_WINDOW_LOOK || look == B_BORDERED_WINDOW_LOOK)
		return feel == B_FLOATING_ALL_WINDOW_FEEL ? kTrayWindow : kBorderlessWindow;
	if (look == B_MODAL_WINDOW_LOOK)
		return kDialogWindow;
	return kTitledWindow;
}


}


BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspace) :
	BLooper(title)
{
	LookAndFeel lf = LookAndFeelFor(type);
	_Init(frame, title, lf.look, lf.feel, flags, workspace);
}


BWindow::BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
	uint32 workspace) :
	BLooper(title)
{
	_Init(frame, title, look, feel, flags, workspace);
}


void
BWindow::_Init(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
	uint32 workspace)
{
	fTitle = title != nullptr ? title : "";
	fLook = look;
	fFeel = feel;
	fFlags = flags;
	fWorkspaces = workspace;
	fFrame = frame;

	DisplayWindowParams params;
	params.frame = frame;
	params.title = fTitle;
	params.kind = KindFor(look, feel);
	params.resizable = (flags & B_NOT_RESIZABLE) == 0;
	params.acceptsFocus = (flags & B_AVOID_FOCUS) == 0;
	params.tabColor = Framebuffer::Pack(ui_color(B_WINDOW_TAB_COLOR));
	params.tabTextColor = Framebuffer::Pack(ui_color(B_PANEL_TEXT_COLOR));
	params.tabFrameColor = Framebuffer::Pack(ui_color(B_CONTROL_BORDER_COLOR));

	// The order matters: the drawing surface needs the display window's buffer, and the root view
	// fetches the drawing surface in _SetWindow. With the steps swapped the root would keep a null
	// surface.
	fSurface = std::make_unique<WindowSurface>();
	fSurface->display = DisplayBackend::Default()->CreateWindow(params,
		MessengerSink(BMessenger(this)));
	fSurface->drawing = std::make_unique<DrawingSurface>(fSurface->display->Buffer());

	fRoot = std::make_unique<BView>(Bounds(), "_top_view_", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
	fRoot->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	fRoot->_SetWindow(this);
}


BWindow::~BWindow()
{
	// Views leave while the looper still knows them, so their hooks run
	// with the window whole.
	fRoot.reset();
	fFocus = nullptr;
	fMouseView = nullptr;
	fLastMouseMoved = nullptr;
	fSurface.reset();
}


void
BWindow::Quit()
{
	if (fSurface != nullptr && fSurface->display != nullptr)
		fSurface->display->Hide();
	BLooper::Quit();
}


bool
BWindow::QuitRequested()
{
	return true;
}


void
BWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (message == nullptr)
		return;
	// Display events arrive with the window as handler; messages for a view, or with a code not
	// listed here, go on to BLooper.
	if (handler == this) {
		switch (message->what) {
			case B_MOUSE_DOWN:
			case B_MOUSE_UP:
			case B_MOUSE_MOVED:
				_HandleMouse(message);
				return;
			case B_KEY_DOWN:
			case B_KEY_UP:
				_HandleKey(message);
				return;
			case _UPDATE_:
				_HandleUpdate(message);
				return;
			case B_WINDOW_ACTIVATED:
			{
				bool active = false;
				if (message->FindBool("active", &active) == B_OK)
					_SetActive(active);
				return;
			}
			case B_WINDOW_MOVED:
			{
				BPoint where;
				// MoveTo has already stored its position in fFrame, so a report that repeats it
				// compares equal and FrameMoved doesn't run twice.
				if (message->FindPoint("where", &where) == B_OK && where != fFrame.LeftTop()) {
					fFrame.OffsetTo(where);
					FrameMoved(where);
				}
				return;
			}
			case B_WINDOW_RESIZED:
			{
				float width, height;
				if (message->FindFloat("width", &width) == B_OK
					&& message->FindFloat("height", &height) == B_OK)
					_Resized(width, height);
				return;
			}
			case B_QUIT_REQUESTED:
				if (QuitRequested()) {
					// The flag is tested and the application told before Quit(), since that call
					// ends the window.
					if ((fFlags & B_QUIT_ON_WINDOW_CLOSE) != 0 && be_app != nullptr)
						be_app->PostMessage(B_QUIT_REQUESTED);
					Quit();
				}
				return;
			default:
				break;
		}
	}
	BLooper::DispatchMessage(message, handler);
}


void
BWindow::MessageReceived(BMessage* message)
{
	BLooper::MessageReceived(message);
}


void
BWindow::FrameMoved(BPoint)
{
}
void
BWindow::FrameResized(float, float)
{
}
void
BWindow::WindowActivated(bool)
{
}


// #pragma mark - showing


void
BWindow::Show()
{
	bool first = !fShown;
	fShown = true;
	fHidden = false;
	// Everything is invalidated, because _DrawPending throws away what was marked while the window
	// was hidden.
	_Invalidate(Bounds());
	fSurface->display->Show();
	if ((fFlags & B_AVOID_FOCUS) == 0 && fSurface->display->IsShown()
		&& KindFor(fLook, fFeel) != kPopUpWindow)
		fSurface->display->Activate();
	// The looper starts on the first Show only; the update posted above waits in its queue until
	// then.
	if (first)
		Run();
}


void
BWindow::Hide()
{
	fHidden = true;
	fSurface->display->Hide();
}


// Makes a window draw while it stays off the screen: _DrawPending looks at fHidden alone, so
// clearing it enables drawing although the display window is hidden. A window that was hidden is
// invalidated whole, as earlier invalidations may have been dropped.
void
window_draw_unseen(BWindow* window)
{
	window->fSurface->display->Hide();
	const bool wasHidden = window->fHidden;
	window->fHidden = false;
	if (wasHidden)
		window->_Invalidate(window->Bounds());
}


bool
BWindow::IsHidden() const
{
	return fHidden;
}


void
BWindow::Activate(bool active)
{
	if (active && !fHidden)
		fSurface->display->Activate();
}


bool
BWindow::IsActive() const
{
	return fActive;
}


void
BWindow::_SetActive(bool active)
{
	// Repeated reports are dropped, so the hooks run only on a real change: the window's first,
	// then the views', parents before children.
	if (active == fActive)
		return;
	fActive = active;
	WindowActivated(active);
	_ForEachView(fRoot.get(), [active](BView* view) { view->WindowActivated(active); });
	if (fFocus != nullptr)
		fFocus->Invalidate();
}


// #pragma mark - geometry


BRect
BWindow::Frame() const
{
	return fFrame;
}


BRect
BWindow::Bounds() const
{
	return BRect(0, 0, fFrame.Width(), fFrame.Height());
}


void
BWindow::MoveTo(BPoint where)
{
	MoveTo(where.x, where.y);
}


void
BWindow::MoveTo(float x, float y)
{
	if (x == fFrame.left && y == fFrame.top)
		return;
	fFrame.OffsetTo(x, y);
	fSurface->display->SetFrame(fFrame);
	FrameMoved(fFrame.LeftTop());
}


void
BWindow::MoveBy(float dx, float dy)
{
	MoveTo(fFrame.left + dx, fFrame.top + dy);
}


void
BWindow::ResizeTo(float width, float height)
{
	if (width == fFrame.Width() && height == fFrame.Height())
		return;
	// fFrame must stay unchanged here, because _Resized compares against it and would return
	// early, leaving the views at their old size.
	fSurface->display->SetFrame(
		BRect(fFrame.left, fFrame.top, fFrame.left + width, fFrame.top + height));
	_Resized(width, height);
}


void
BWindow::ResizeBy(float dx, float dy)
{
	ResizeTo(fFrame.Width() + dx, fFrame.Height() + dy);
}


// The frame's size changed, by our own call or by the window system.
void
BWindow::_Resized(float width, float height)
{
	if (width == fFrame.Width() && height == fFrame.Height())
		return;
	fFrame.right = fFrame.left + width;
	fFrame.bottom = fFrame.top + height;
	// The display window sizes its framebuffer to the frame when asked for
	// it; ask now, so that drawing reaches the whole of the new size.
	fSurface->display->Buffer();
	// Resizing the root passes the change down to the views by their resizing modes; FrameResized
	// runs after they have settled.
	fRoot->ResizeTo(width, height);
	_Invalidate(Bounds());
	FrameResized(width, height);
}


void
BWindow::CenterOnScreen()
{
	BRect screen = DisplayBackend::Default()->ScreenFrame();
	// Half the free space goes on each side: a window 400 wide on a screen 1920 wide starting at 0
	// lands at x = 760.
	MoveTo(screen.left + (screen.Width() - fFrame.Width()) / 2,
		screen.top + (screen.Height() - fFrame.Height()) / 2);
}


void
BWindow::ConvertToScreen(BPoint* point) const
{
	*point = ConvertToScreen(*point);
}


BPoint
BWindow::ConvertToScreen(BPoint point) const
{
	return point + fFrame.LeftTop();
}


void
BWindow::ConvertFromScreen(BPoint* point) const
{
	*point = ConvertFromScreen(*point);
}


BPoint
BWindow::ConvertFromScreen(BPoint point) const
{
	return point - fFrame.LeftTop();
}


// #pragma mark - views


void
BWindow::AddChild(BView* child, BView* before)
{
	fRoot->AddChild(child, before);
}


bool
BWindow::RemoveChild(BView* child)
{
	return fRoot->RemoveChild(child);
}


int32
BWindow::CountChildren() const
{
	return fRoot->CountChildren();
}


BView*
BWindow::ChildAt(int32 index) const
{
	return fRoot->ChildAt(index);
}


BView*
BWindow::FindView(const char* name) const
{
	return fRoot->FindView(name);
}


BView*
BWindow::FindView(BPoint point) const
{
	BView* view = _ViewAt(point);
	// The root is internal, so a hit on it means that no view is there.
	return view == fRoot.get() ? nullptr : view;
}


BView*
BWindow::CurrentFocus() const
{
	return fFocus;
}


BView*
BWindow::_Root() const
{
	return fRoot.get();
}


// The deepest shown view under a point of the window; the last added child
// lies on top.
BView*
BWindow::_ViewAt(BPoint where) const
{
	BView* view = fRoot.get();
	for (;;) {
		BView* hit = nullptr;
		// Walks from the topmost child down. _VisibleInWindow has already cut the child to its
		// ancestors, so parts sticking out of a parent can't be hit. With no hit the view itself
		// is the answer, at worst the root, so callers never get null.
		for (auto it = view->fChildren.rbegin(); it != view->fChildren.rend(); ++it) {
			BView* child = *it;
			if (!child->fHidden && child->_VisibleInWindow().Contains(where)) {
				hit = child;
				break;
			}
		}
		if (hit == nullptr)
			return view;
		view = hit;
	}
}


template <typename Function>
void
BWindow::_ForEachView(BView* view, Function&& function)
{
	if (view == nullptr)
		return;
	function(view);
	// Indexing and reading the size each round keeps the walk valid when the function adds
	// children, which could move the vector's storage.
	for (size_t i = 0; i < view->fChildren.size(); i++)
		_ForEachView(view->fChildren[i], function);
}


// BView::_Detach calls this for each view that leaves. These pointers don't own their views, so
// each one that names the leaving view must be cleared or it would dangle after a delete; a new
// member that points at a view belongs here too.
void
BWindow::_ViewRemoved(BView* view)
{
	if (fFocus == view)
		fFocus = nullptr;
	if (fMouseView == view)
		fMouseView = nullptr;
	if (fLastMouseMoved == view)
		fLastMouseMoved = nullptr;
	if (fDefaultButton != nullptr && static_cast<BView*>(fDefaultButton) == view)
		fDefaultButton = nullptr;
	fSurface->drawing->ViewDetached(view);
}


void
BWindow::_ViewHidden(BView* view)
{
	// Climbs from the focus towards the root, so the focus is also dropped when one of its
	// ancestors is hidden. MakeFocus(false) isn't called.
	for (BView* v = fFocus; v != nullptr; v = v->fParent) {
		if (v == view) {
			fFocus = nullptr;
			break;
		}
	}
}


void
BWindow::SetTitle(const char* title)
{
	fTitle = title != nullptr ? title : "";
	fSurface->display->SetTitle(fTitle.c_str());
}


const char*
BWindow::Title() const
{
	return fTitle.c_str();
}


window_type
BWindow::Type() const
{
	switch (fLook) {
		case B_MODAL_WINDOW_LOOK:
			return B_MODAL_WINDOW;
		case B_DOCUMENT_WINDOW_LOOK:
			return B_DOCUMENT_WINDOW;
		case B_BORDERED_WINDOW_LOOK:
			return B_BORDERED_WINDOW;
		case B_FLOATING_WINDOW_LOOK:
			return B_FLOATING_WINDOW;
		case B_TITLED_WINDOW_LOOK:
			return B_TITLED_WINDOW;
		default:
			return B_UNTYPED_WINDOW;
	}
}


window_look
BWindow::Look() const
{
	return fLook;
}


window_feel
BWindow::Feel() const
{
	return fFeel;
}


uint32
BWindow::Flags() const
{
	return fFlags;
}


uint32
BWindow::Workspaces() const
{
	return fWorkspaces;
}


void
BWindow::SetDefaultButton(BButton* button)
{
	BButton* previous = fDefaultButton;
	fDefaultButton = button;
	if (previous != nullptr && previous != button)
		previous->Invalidate();
	if (button != nullptr)
		button->Invalidate();
}


BButton*
BWindow::DefaultButton() const
{
	return fDefaultButton;
}


// Enter that no view took presses the default button, as if it had the
// focus.
void
BWindow::_PressDefaultButton(BView* from)
{
	BView* button = fDefaultButton;
	// The sender is the view that passed Enter on, or null when nothing has the focus. Refusing
	// the button itself ends the loop between BView::KeyDown and this method.
	if (button != nullptr && button != from && !button->IsHidden()) {
		char enter = B_RETURN;
		button->KeyDown(&enter, 1);
	}
}


// #pragma mark - input


// A press reports where it was both in the window and on the screen, as
// the display saw them at one moment: the window stands at the difference.
// Reports of moves can come late and out of order (a window manager may say
// where it put the window before it is done moving it); a press is what
// views convert to the screen from (to open a menu there), so the window
// takes its position from it when the two disagree.
void
BWindow::_TakeOriginFrom(BMessage* message, BPoint where)
{
	BPoint screen;
	if (message->FindPoint("screen_where", &screen) != B_OK)
		return;
	// A press at (20, 10) in the window and (500, 300) on the screen puts the window at (480,
	// 290).
	const BPoint origin = screen - where;
	if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || origin == fFrame.LeftTop())
		return;
	fFrame.OffsetTo(origin);
	FrameMoved(origin);
}


void
BWindow::_HandleMouse(BMessage* message)
{
	BPoint where;
	if (message->FindPoint("where", &where) != B_OK)
		return;
	int32 buttons = 0;
	message->FindInt32("buttons", &buttons);
	// Stored before the mouse hooks run, because GetMouse() and SetMouseEventMask() read these
	// values from within them.
	fLastWhere = where;
	fLastButtons = static_cast<uint32>(buttons);

	BView* under = _ViewAt(where);
	switch (message->what) {
		case B_MOUSE_DOWN:
		{
			_TakeOriginFrom(message, where);
			if (!fActive && (fFlags & B_AVOID_FOCUS) == 0)
				fSurface->display->Activate();
			// The first press picks the view under the pointer and captures the mouse for it; a
			// second button pressed meanwhile goes to the same view.
			BView* target = fMouseView != nullptr ? fMouseView : under;
			fMouseView = target;
			target->MouseDown(where - target->_OffsetInWindow());
			break;
		}
		case B_MOUSE_UP:
		{
			BView* target = fMouseView != nullptr ? fMouseView : under;
			// Capture lasts until no button is down. It ends before the hook runs, while target
			// still names the receiver.
			if (buttons == 0)
				fMouseView = nullptr;
			target->MouseUp(where - target->_OffsetInWindow());
			break;
		}
		case B_MOUSE_MOVED:
		{
			int32 windowTransit = B_INSIDE_VIEW;
			message->FindInt32("be:transit", &windowTransit);
			// The pointer left the window. The last view gets its exit, and forgetting it makes
			// the next move report an entry.
			if (windowTransit == B_EXITED_VIEW && fMouseView == nullptr) {
				if (fLastMouseMoved != nullptr) {
					fLastMouseMoved->MouseMoved(where - fLastMouseMoved->_OffsetInWindow(),
						B_EXITED_VIEW, nullptr);
				}
				fLastMouseMoved = nullptr;
				break;
			}
			// A capturing view gets all moves, told only inside or outside. fLastMouseMoved stays
			// as it was, so the first move after the release sends the exit and entry still due.
			if (fMouseView != nullptr) {
				fMouseView->MouseMoved(where - fMouseView->_OffsetInWindow(),
					under == fMouseView ? B_INSIDE_VIEW : B_OUTSIDE_VIEW, nullptr);
				break;
			}
			if (under != fLastMouseMoved) {
				BView* left = fLastMouseMoved;
				// Set before the exit hook, so that _ViewRemoved can clear it if that hook removes
				// the view about to be entered; the test below then fails.
				fLastMouseMoved = under;
				if (left != nullptr)
					left->MouseMoved(where - left->_OffsetInWindow(), B_EXITED_VIEW, nullptr);
				// The hook above may have removed views: look again.
				if (fLastMouseMoved == under && under != nullptr)
					under->MouseMoved(where - under->_OffsetInWindow(), B_ENTERED_VIEW, nullptr);
			} else {
				under->MouseMoved(where - under->_OffsetInWindow(), B_INSIDE_VIEW, nullptr);
			}
			break;
		}
	}
}


void
BWindow::_HandleKey(BMessage* message)
{
	const char* bytes = nullptr;
	if (message->FindString("bytes", &bytes) != B_OK || bytes == nullptr || bytes[0] == '\0')
		return;
	int32 length = static_cast<int32>(std::strlen(bytes));
	int32 modifiers = 0;
	message->FindInt32("modifiers", &modifiers);

	if (message->what == B_KEY_UP) {
		if (fFocus != nullptr)
			fFocus->KeyUp(bytes, length);
		return;
	}
	// Tab and Shift-Tab move the focus and don't reach the focus view's KeyDown; with Control or
	// Command held, Tab is an ordinary key.
	if (length == 1 && bytes[0] == B_TAB && (modifiers & (B_CONTROL_KEY | B_COMMAND_KEY)) == 0) {
		_Navigate((modifiers & B_SHIFT_KEY) != 0);
		return;
	}
	if (fFocus != nullptr)
		fFocus->KeyDown(bytes, length);
	else if (length == 1 && bytes[0] == B_RETURN)
		_PressDefaultButton(nullptr);
}


// Tab order is the order of the tree: parents before children, children in
// the order they were added.
void
BWindow::_Navigate(bool backwards)
{
	std::vector<BView*> navigable;
	_ForEachView(fRoot.get(), [&navigable](BView* view) {
		if ((view->Flags() & B_NAVIGABLE) != 0 && !view->IsHidden())
			navigable.push_back(view);
	});
	if (navigable.empty())
		return;
	auto current = std::find(navigable.begin(), navigable.end(), fFocus);
	size_t count = navigable.size();
	size_t next;
	// Without a focus, or with one that isn't navigable, Tab starts at the first view and
	// Shift-Tab at the last.
	if (current == navigable.end())
		next = backwards ? count - 1 : 0;
	else {
		size_t index = static_cast<size_t>(current - navigable.begin());
		// Adding count before subtracting keeps the unsigned index from wrapping below zero. With
		// three views, going back from 0 gives (0 + 3 - 1) % 3 = 2, and going forward from 2 gives
		// 0.
		next = backwards ? (index + count - 1) % count : (index + 1) % count;
	}
	BView* previous = fFocus;
	navigable[next]->MakeFocus(true);
	// BView::MakeFocus doesn't redraw, so both views are invalidated here. fFocus is read again
	// because an override of MakeFocus may have refused the focus or passed it on.
	if (previous != nullptr && previous != fFocus)
		previous->Invalidate();
	if (fFocus != nullptr)
		fFocus->Invalidate();
}


// #pragma mark - drawing


void
BWindow::_Invalidate(BRect windowRect)
{
	if (!windowRect.IsValid() || fSurface == nullptr)
		return;
	fSurface->pending = fSurface->pending | windowRect;
	if (!fSurface->updatePosted) {
		fSurface->updatePosted = true;
		BMessage update(_UPDATE_);
		PostMessage(&update, this);
	}
}


void
BWindow::_HandleUpdate(BMessage* message)
{
	// Reset before drawing, so that an Invalidate() made by a Draw hook posts a new message.
	fSurface->updatePosted = false;
	BRect exposed;
	if (message->FindRect("rect", &exposed) == B_OK)
		fSurface->pending = fSurface->pending | exposed;
	_DrawPending();
}


void
BWindow::_DrawPending()
{
	BRect dirty = fSurface->pending & Bounds();
	// Emptied before drawing, or areas invalidated by Draw hooks would be lost.
	fSurface->pending = BRect();
	if (!dirty.IsValid() || fHidden)
		return;
	_DrawTree(fRoot.get(), dirty);
	fSurface->drawing->EndUpdate();
}


// Erases each view to its view colour, then lets it draw; parents before
// children. Drawing is clipped to the part being updated.
void
BWindow::_DrawTree(BView* view, BRect dirty)
{
	if (view->fHidden)
		return;
	// Children are cut to their parents, so when nothing of a view is dirty its whole subtree can
	// be skipped.
	BRect area = view->_VisibleInWindow() & dirty;
	if (!area.IsValid())
		return;
	DrawingSurface& surface = *fSurface->drawing;
	surface.LimitToUpdate(area);
	BPoint offset = view->_OffsetInWindow();
	if (view->fViewColor != B_TRANSPARENT_COLOR) {
		// The area is in window coordinates, hence the origin (0, 0) and not the view's offset.
		if (Painter* painter = surface.PainterFor(BPoint(0, 0), area)) {
			painter->SetDrawingMode(B_OP_COPY);
			painter->SetHighColor(view->fViewColor);
			surface.Drawn(painter->FillRect(area));
		}
	}
	BRect local = area.OffsetByCopy(-offset.x, -offset.y);
	if ((view->fFlags & B_WILL_DRAW) != 0 || view == fRoot.get())
		view->Draw(local);
	for (size_t i = 0; i < view->fChildren.size(); i++)
		_DrawTree(view->fChildren[i], dirty);
	// Drawing the children narrowed the limit to their areas, so it is set back for this view.
	surface.LimitToUpdate(area);
	if ((view->fFlags & B_WILL_DRAW) != 0)
		view->DrawAfterChildren(local);
}


void
BWindow::DispatchFinished()
{
	// With an update message still queued, redrawing is left to it; what has been drawn goes to
	// the screen either way.
	if (fSurface->pending.IsValid() && !fSurface->updatePosted)
		_DrawPending();
	_Present();
}


void
BWindow::_Present()
{
	const PixelRect dirty = fSurface->drawing->TakeDrawn();
	if (!dirty.IsEmpty())
		fSurface->display->Present(dirty);
}


void
BWindow::UpdateIfNeeded()
{
	// Draws at once instead of waiting for the queued message, which later finds only what was
	// invalidated since.
	if (fSurface->pending.IsValid())
		_DrawPending();
	_Present();
}


void
BWindow::Flush() const
{
	const_cast<BWindow*>(this)->_Present();
}


void
BWindow::Sync() const
{
	Flush();
	fSurface->display->Sync();
}


DisplayWindow*
BWindow::_Display() const
{
	return fSurface->display.get();
}


DrawingSurface*
drawing_surface_of(BWindow* window)
{
	// The window keeps ownership; a view holds the pointer only while attached.
	if (window == nullptr || window->fSurface == nullptr)
		return nullptr;
	return window->fSurface->drawing.get();
}
