// SPDX-License-Identifier: MIT
#include <View.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <Message.h>
#include <Painter.h>
#include <Window.h>

#include "DrawingObserver.h"
#include "DrawingSurface.h"

namespace {

// Keeps a tree of rectangles that belong to a window, with frame, colours, pen and font per view,
// and turns drawing calls into painter operations on the window's surface. Attaching gives a
// subtree its window and drawing surface, then runs the hooks; detaching runs the opposite hooks
// and clears both pointers. Changes of geometry or visibility don't paint: they work out a
// rectangle in the window and pass it to the window, which calls Draw later. Window positions are
// computed from the chain of parents on demand, so moving a view leaves nothing to update in its
// children.
constexpr rgb_color kDefaultViewColor = {255, 255, 255, 255};
constexpr rgb_color kDefaultHighColor = {0, 0, 0, 255};
constexpr rgb_color kDefaultLowColor = {255, 255, 255, 255};

// These names are the archive format: Archive() writes them and the archive constructor looks them
// up, so renaming one makes that field of existing archives fall back to its default.
const char* const kFrameField = "_frame";
const char* const kResizingModeField = "_resize_mode";
const char* const kFlagsField = "_flags";
const char* const kViewColorField = "_view_color";
const char* const kHiddenField = "_hidden";

}


BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags) :
	BHandler(name),
	fFrame(frame),
	fResizingMode(resizingMode),
	fFlags(flags),
	fViewColor(kDefaultViewColor),
	fHighColor(kDefaultHighColor),
	fLowColor(kDefaultLowColor),
	fFont(*be_plain_font)
{
}


// Starts from defaults and lets each field found in the archive replace its own, so a partial
// archive still works. A missing frame, for example, leaves (0, 0, 0, 0).
BView::BView(BMessage* archive) :
	BHandler(archive),
	fFrame(0, 0, 0, 0),
	fResizingMode(B_FOLLOW_LEFT | B_FOLLOW_TOP),
	fFlags(0),
	fViewColor(kDefaultViewColor),
	fHighColor(kDefaultHighColor),
	fLowColor(kDefaultLowColor),
	fFont(*be_plain_font)
{
	if (archive == nullptr)
		return;
	BRect frame;
	if (archive->FindRect(kFrameField, &frame) == B_OK)
		fFrame = frame;
	int32 value;
	if (archive->FindInt32(kResizingModeField, &value) == B_OK)
		fResizingMode = static_cast<uint32>(value);
	if (archive->FindInt32(kFlagsField, &value) == B_OK)
		fFlags = static_cast<uint32>(value);
	rgb_color color;
	if (archive->FindColor(kViewColorField, &color) == B_OK)
		fViewColor = color;
	bool hidden;
	// Archive() writes this field only for a hidden view, so its absence leaves fHidden false.
	if (archive->FindBool(kHiddenField, &hidden) == B_OK)
		fHidden = hidden;
}


BView::~BView()
{
	// RemoveChild also takes the view out of the parent's list; otherwise the parent would delete
	// it a second time. A window's root has no parent and detaches directly. Hooks run from here
	// on this view are BView's own, since the derived part is already destroyed.
	if (fParent != nullptr)
		fParent->RemoveChild(this);
	else if (fWindow != nullptr)
		_Detach();
	for (BView* child : fChildren) {
		// Clearing fParent first keeps the child's destructor from calling RemoveChild, which
		// would erase from fChildren while this loop walks it.
		child->fParent = nullptr;
		delete child;
	}
}


BArchivable*
BView::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BView"))
		return nullptr;
	return new BView(archive);
}


// Children are not archived: the kit rebuilds a view's own fields only.
status_t
BView::Archive(BMessage* archive, bool deep) const
{
	// Each step runs only while status is B_OK, so the first failure is returned and the archive
	// may be left partly filled.
	status_t status = BHandler::Archive(archive, deep);
	if (status == B_OK)
		status = archive->AddRect(kFrameField, fFrame);
	if (status == B_OK)
		status = archive->AddInt32(kResizingModeField, static_cast<int32>(fResizingMode));
	if (status == B_OK)
		status = archive->AddInt32(kFlagsField, static_cast<int32>(fFlags));
	if (status == B_OK)
		status = archive->AddColor(kViewColorField, fViewColor);
	if (status == B_OK && fHidden)
		status = archive->AddBool(kHiddenField, true);
	if (status == B_OK)
		status = archive->AddString(B_CLASS_FIELD, "BView");
	return status;
}


void
BView::AttachedToWindow()
{
}
void
BView::AllAttached()
{
}
void
BView::DetachedFromWindow()
{
}
void
BView::AllDetached()
{
}
void
BView::Draw(BRect)
{
}
void
BView::DrawAfterChildren(BRect)
{
}
void
BView::MouseDown(BPoint)
{
}
void
BView::MouseUp(BPoint)
{
}
void
BView::MouseMoved(BPoint, uint32, const BMessage*)
{
}
void
BView::KeyUp(const char*, int32)
{
}
void
BView::FrameMoved(BPoint)
{
}
void
BView::FrameResized(float, float)
{
}
void
BView::Pulse()
{
}
void
BView::WindowActivated(bool)
{
}


// A key no view handles: Enter presses the window's default button.
void
BView::KeyDown(const char* bytes, int32 numBytes)
{
	// Passing this as the sender stops a loop: when the default button itself lets Enter fall
	// through to here, _PressDefaultButton sees that sender and button are the same and does
	// nothing.
	if (fWindow != nullptr && numBytes == 1 && bytes[0] == B_RETURN)
		fWindow->_PressDefaultButton(this);
}


void
BView::MakeFocus(bool focus)
{
	if (fWindow == nullptr)
		return;
	if (focus) {
		if (fWindow->fFocus == this)
			return;
		BView* previous = fWindow->fFocus;
		// Set before the old view is told: its MakeFocus(false) then finds another view in fFocus
		// and leaves it alone.
		fWindow->fFocus = this;
		if (previous != nullptr)
			previous->MakeFocus(false);
	} else if (fWindow->fFocus == this) {
		fWindow->fFocus = nullptr;
	}
}


void
BView::MessageReceived(BMessage* message)
{
	BHandler::MessageReceived(message);
}


// #pragma mark - the tree


void
BView::AddChild(BView* child, BView* before)
{
	// A child that has a parent must be removed from it first. A window's root, which has a window
	// but no parent, is turned away too. The caller gets no sign of it.
	if (child == nullptr || child == this || child->fParent != nullptr || child->fWindow != nullptr)
		return;
	// find returns end() for a null before and for a view that isn't a child here, so in both
	// cases the new child is appended, which puts it on top.
	auto position = std::find(fChildren.begin(), fChildren.end(), before);
	fChildren.insert(position, child);
	child->fParent = this;
	if (fWindow != nullptr) {
		bool locked = fWindow->Lock();
		child->_Attach(fWindow);
		child->Invalidate();
		if (locked)
			fWindow->Unlock();
	}
}


// Hands the child back to the caller, who owns it from then on; nothing is deleted. False means
// that it isn't a direct child of this view.
bool
BView::RemoveChild(BView* child)
{
	if (child == nullptr || child->fParent != this)
		return false;
	BWindow* window = fWindow;
	bool locked = window != nullptr && window->Lock();
	if (window != nullptr) {
		// The area must be computed while the child still has its parent, because its place in the
		// window comes from that chain. The hooks in _Detach also still find the child in the
		// tree.
		window->_Invalidate(child->_VisibleInWindow());
		child->_Detach();
	}
	fChildren.erase(std::find(fChildren.begin(), fChildren.end(), child));
	child->fParent = nullptr;
	if (locked)
		window->Unlock();
	return true;
}


bool
BView::RemoveSelf()
{
	if (fParent == nullptr)
		return false;
	return fParent->RemoveChild(this);
}


int32
BView::CountChildren() const
{
	return static_cast<int32>(fChildren.size());
}


BView*
BView::ChildAt(int32 index) const
{
	if (index < 0 || index >= CountChildren())
		return nullptr;
	return fChildren[static_cast<size_t>(index)];
}


BView*
BView::NextSibling() const
{
	if (fParent == nullptr)
		return nullptr;
	const auto& siblings = fParent->fChildren;
	auto it = std::find(siblings.begin(), siblings.end(), this);
	if (it == siblings.end() || ++it == siblings.end())
		return nullptr;
	return *it;
}


BView*
BView::PreviousSibling() const
{
	if (fParent == nullptr)
		return nullptr;
	const auto& siblings = fParent->fChildren;
	auto it = std::find(siblings.begin(), siblings.end(), this);
	if (it == siblings.end() || it == siblings.begin())
		return nullptr;
	return *(it - 1);
}


BView*
BView::Parent() const
{
	// The window's root view is the kit's own; users see the window instead.
	if (fParent != nullptr && fWindow != nullptr && fParent == fWindow->_Root())
		return nullptr;
	return fParent;
}


BWindow*
BView::Window() const
{
	return fWindow;
}


// Searches depth first: a child's whole subtree comes before its next sibling, and the first match
// wins when names repeat. The view itself is not tested.
BView*
BView::FindView(const char* name) const
{
	if (name == nullptr)
		return nullptr;
	for (BView* child : fChildren) {
		if (child->Name() != nullptr && std::strcmp(child->Name(), name) == 0)
			return child;
		if (BView* found = child->FindView(name))
			return found;
	}
	return nullptr;
}


bool
BView::IsFocus() const
{
	return fWindow != nullptr && fWindow->fFocus == this;
}


// Looks at the view and its ancestors; the window's own hidden state plays no part.
bool
BView::IsHidden() const
{
	for (const BView* view = this; view != nullptr; view = view->fParent) {
		if (view->fHidden)
			return true;
	}
	return false;
}


void
BView::Show()
{
	if (!fHidden)
		return;
	// The flag has to be cleared first, because Invalidate() ignores hidden views. Under a hidden
	// ancestor nothing is redrawn yet.
	fHidden = false;
	Invalidate();
}


void
BView::Hide()
{
	if (fHidden)
		return;
	if (fWindow != nullptr)
		fWindow->_Invalidate(_VisibleInWindow());
	fHidden = true;
	if (fWindow != nullptr)
		fWindow->_ViewHidden(this);
}


// Joins the window's looper before the hooks run, so that a messenger made
// inside AttachedToWindow reaches the view. Hooks run parent first; then
// AllAttached runs children first, once the whole subtree is attached.
void
BView::_Attach(BWindow* window)
{
	_SetWindow(window);
	_CallAttached();
	_CallAllAttached();
}


// Gives the whole subtree its window, surface and looper. The window must already have its drawing
// surface, since the pointer is fetched once here and kept until _Detach.
void
BView::_SetWindow(BWindow* window)
{
	fWindow = window;
	fSurface = drawing_surface_of(window);
	window->AddHandler(this);
	for (BView* child : fChildren)
		child->_SetWindow(window);
}


void
BView::_CallAttached()
{
	AttachedToWindow();
	for (size_t i = 0; i < fChildren.size(); i++)
		fChildren[i]->_CallAttached();
}


void
BView::_CallAllAttached()
{
	for (size_t i = 0; i < fChildren.size(); i++)
		fChildren[i]->_CallAllAttached();
	AllAttached();
}


void
BView::_Detach()
{
	BWindow* window = fWindow;
	if (window == nullptr)
		return;
	// fWindow stays set until the end, so that the hooks can still reach the window.
	// DetachedFromWindow runs parent first, AllDetached children first. Only then does the window
	// drop its pointers to the view and the looper its handler.
	DetachedFromWindow();
	for (BView* child : fChildren)
		child->_Detach();
	AllDetached();
	window->_ViewRemoved(this);
	window->RemoveHandler(this);
	fWindow = nullptr;
	fSurface = nullptr;
}


// #pragma mark - geometry


BRect
BView::Bounds() const
{
	return BRect(0, 0, fFrame.Width(), fFrame.Height());
}


BRect
BView::Frame() const
{
	return fFrame;
}


void
BView::MoveTo(BPoint where)
{
	MoveTo(where.x, where.y);
}


void
BView::MoveTo(float x, float y)
{
	if (x == fFrame.left && y == fFrame.top)
		return;
	// Marks the old place for redrawing; Invalidate() below marks the new one.
	if (fWindow != nullptr)
		fWindow->_Invalidate(_VisibleInWindow());
	fFrame.OffsetTo(x, y);
	Invalidate();
	if (fFlags & B_FRAME_EVENTS)
		FrameMoved(fFrame.LeftTop());
}


void
BView::MoveBy(float dx, float dy)
{
	MoveTo(fFrame.left + dx, fFrame.top + dy);
}


void
BView::ResizeTo(float width, float height)
{
	ResizeBy(width - fFrame.Width(), height - fFrame.Height());
}


void
BView::ResizeBy(float dx, float dy)
{
	if (dx == 0 && dy == 0)
		return;
	if (fWindow != nullptr)
		fWindow->_Invalidate(_VisibleInWindow());
	fFrame.right += dx;
	fFrame.bottom += dy;
	// Children are adjusted after the frame has its new size and before FrameResized, so the hook
	// finds them in their new places. Each may in turn resize its own children.
	for (BView* child : fChildren)
		child->_FollowParentResize(dx, dy);
	Invalidate();
	if (fFlags & B_FRAME_EVENTS)
		FrameResized(fFrame.Width(), fFrame.Height());
}


// Moves and resizes the view as its resizing mode asks when its parent grew
// by (dx, dy).
void
BView::_FollowParentResize(float dx, float dy)
{
	// Turns one edge's rule into the distance that edge moves: the whole change when tied to the
	// right or bottom, half when centred, nothing for other rules.
	auto follow = [](uint32 rule, float delta) -> float {
		switch (rule) {
			case _VIEW_RIGHT_:
			case _VIEW_BOTTOM_:
				return delta;
			case _VIEW_CENTER_:
				return delta / 2;
			default:
				return 0;
		}
	};
	uint32 mode = fResizingMode;
	// Each edge has four bits of the mode: right in the lowest, then bottom, left and top. When
	// the parent grows by 100, a view tied left and right gains 100 in width; one tied only to the
	// right moves by 100 and keeps its width; a centred one moves by 50.
	float left = follow((mode >> 8) & 0xf, dx);
	float top = follow((mode >> 12) & 0xf, dy);
	float right = follow(mode & 0xf, dx);
	float bottom = follow((mode >> 4) & 0xf, dy);
	BRect frame(fFrame.left + left, fFrame.top + top, fFrame.right + right, fFrame.bottom + bottom);
	if (frame.LeftTop() != fFrame.LeftTop())
		MoveTo(frame.LeftTop());
	if (frame.Width() != fFrame.Width() || frame.Height() != fFrame.Height())
		ResizeTo(frame.Width(), frame.Height());
}


uint32
BView::ResizingMode() const
{
	return fResizingMode;
}


void
BView::SetResizingMode(uint32 mode)
{
	fResizingMode = mode;
}


uint32
BView::Flags() const
{
	return fFlags;
}


void
BView::SetFlags(uint32 flags)
{
	fFlags = flags;
}


BPoint
BView::_OffsetInWindow() const
{
	// Sums the origins up to the root. A view at (5, 5) in a parent at (10, 20) under a root at
	// (0, 0) gets (15, 25).
	BPoint offset;
	for (const BView* view = this; view != nullptr; view = view->fParent)
		offset += view->fFrame.LeftTop();
	return offset;
}


// The part of the view that its ancestors leave visible, in window
// coordinates; invalid when nothing of it shows.
BRect
BView::_VisibleInWindow() const
{
	BPoint offset = _OffsetInWindow();
	BRect visible = Bounds().OffsetByCopy(offset.x, offset.y);
	BPoint parentOffset = offset - fFrame.LeftTop();
	for (const BView* view = fParent; view != nullptr; view = view->fParent) {
		// Takes one origin off the sum per round, which saves a walk to the root for each
		// ancestor. Under the root, a view at (90, 0, 120, 20) in a parent at (10, 10, 110, 110)
		// covers (100, 10, 130, 30) in the window and is cut to (100, 10, 110, 30).
		parentOffset -= view->fFrame.LeftTop();
		BPoint viewOffset = parentOffset + view->fFrame.LeftTop();
		visible = visible & view->Bounds().OffsetByCopy(viewOffset.x, viewOffset.y);
	}
	return visible;
}


void
BView::ConvertToScreen(BPoint* point) const
{
	*point = ConvertToScreen(*point);
}


BPoint
BView::ConvertToScreen(BPoint point) const
{
	BPoint inWindow = point + _OffsetInWindow();
	if (fWindow == nullptr)
		return inWindow;
	return fWindow->ConvertToScreen(inWindow);
}


void
BView::ConvertToScreen(BRect* rect) const
{
	*rect = ConvertToScreen(*rect);
}


BRect
BView::ConvertToScreen(BRect rect) const
{
	// Converting one corner is enough: the conversion is a pure shift, so the size stays the same.
	BPoint leftTop = ConvertToScreen(rect.LeftTop());
	return rect.OffsetToCopy(leftTop.x, leftTop.y);
}


void
BView::ConvertFromScreen(BPoint* point) const
{
	*point = ConvertFromScreen(*point);
}


BPoint
BView::ConvertFromScreen(BPoint point) const
{
	BPoint inWindow = fWindow != nullptr ? fWindow->ConvertFromScreen(point) : point;
	return inWindow - _OffsetInWindow();
}


void
BView::ConvertToParent(BPoint* point) const
{
	*point = ConvertToParent(*point);
}


BPoint
BView::ConvertToParent(BPoint point) const
{
	return point + fFrame.LeftTop();
}


BRect
BView::ConvertToParent(BRect rect) const
{
	return rect.OffsetByCopy(fFrame.left, fFrame.top);
}


void
BView::ConvertFromParent(BPoint* point) const
{
	*point = ConvertFromParent(*point);
}


BPoint
BView::ConvertFromParent(BPoint point) const
{
	return point - fFrame.LeftTop();
}


void
BView::GetMouse(BPoint* location, uint32* buttons, bool /*checkMessageQueue*/)
{
	BPoint where;
	uint32 pressed = 0;
	// Uses what the window stored from its last mouse message and doesn't query the pointer.
	if (fWindow != nullptr) {
		where = fWindow->fLastWhere - _OffsetInWindow();
		pressed = fWindow->fLastButtons;
	}
	if (location != nullptr)
		*location = where;
	if (buttons != nullptr)
		*buttons = pressed;
}


status_t
BView::SetMouseEventMask(uint32 mask, uint32 /*options*/)
{
	fEventMask = mask;
	// Capture needs a button that is down now, because the window ends it on the release that
	// leaves no button pressed.
	if (fWindow != nullptr && (mask & B_POINTER_EVENTS) != 0 && fWindow->fLastButtons != 0)
		fWindow->fMouseView = this;
	return B_OK;
}


// #pragma mark - drawing state


void
BView::SetViewColor(rgb_color color)
{
	fViewColor = color;
}


void
BView::SetViewColor(uint8 red, uint8 green, uint8 blue, uint8 alpha)
{
	SetViewColor(make_color(red, green, blue, alpha));
}


rgb_color
BView::ViewColor() const
{
	return fViewColor;
}


void
BView::SetHighColor(rgb_color color)
{
	// The observer is told before the field changes, so it can still read the old colour through
	// HighColor().
	_Observe([&](DrawingObserver& observer) { observer.HighColorSet(this, color); });
	fHighColor = color;
}


void
BView::SetHighColor(uint8 red, uint8 green, uint8 blue, uint8 alpha)
{
	SetHighColor(make_color(red, green, blue, alpha));
}


rgb_color
BView::HighColor() const
{
	return fHighColor;
}


void
BView::SetLowColor(rgb_color color)
{
	_Observe([&](DrawingObserver& observer) { observer.LowColorSet(this, color); });
	fLowColor = color;
}


void
BView::SetLowColor(uint8 red, uint8 green, uint8 blue, uint8 alpha)
{
	SetLowColor(make_color(red, green, blue, alpha));
}


rgb_color
BView::LowColor() const
{
	return fLowColor;
}


void
BView::SetDrawingMode(drawing_mode mode)
{
	_Observe([&](DrawingObserver& observer) { observer.DrawingModeSet(this, mode); });
	fDrawingMode = mode;
}


drawing_mode
BView::DrawingMode() const
{
	return fDrawingMode;
}


void
BView::SetPenSize(float size)
{
	fPenSize = size;
}


float
BView::PenSize() const
{
	return fPenSize;
}


void
BView::MovePenTo(BPoint where)
{
	fPenLocation = where;
}


void
BView::MovePenTo(float x, float y)
{
	fPenLocation = BPoint(x, y);
}


BPoint
BView::PenLocation() const
{
	return fPenLocation;
}


void
BView::SetFont(const BFont* font, uint32 mask)
{
	if (font != nullptr)
		fFont._CopyFrom(*font, mask);
}


void
BView::GetFont(BFont* font) const
{
	if (font != nullptr)
		*font = fFont;
}


void
BView::SetFontSize(float size)
{
	fFont.SetSize(size);
}


void
BView::GetFontHeight(font_height* height) const
{
	fFont.GetHeight(height);
}


float
BView::StringWidth(const char* string) const
{
	return fFont.StringWidth(string);
}


float
BView::StringWidth(const char* string, int32 length) const
{
	return fFont.StringWidth(string, length);
}


// #pragma mark - drawing


// Tells the window's drawing observers, when it has any, of one call.
template <typename Observe>
void
BView::_Observe(Observe&& observe) const
{
	if (fSurface == nullptr)
		return;
	if (DrawingObserver* observer = fSurface->Observer())
		observe(*observer);
}


// Runs one drawing call: the window's observers hear it as it was made,
// then it is painted on the window's surface, clipped to the part of the
// view that shows, and what it changed goes to the screen after the message
// being handled. A view outside a window, or hidden, paints nothing.
// Returns whether the call was painted.
template <typename Observe, typename Operation>
bool
BView::_Draw(Observe&& observe, Operation&& operation)
{
	DrawingSurface* surface = fSurface;
	if (surface == nullptr)
		return false;
	if (DrawingObserver* observer = surface->Observer())
		observe(*observer);
	if (IsHidden())
		return false;
	Painter* painter = surface->PainterFor(_OffsetInWindow(), _VisibleInWindow());
	if (painter == nullptr)
		return false;
	// The view holds the drawing state, so it is loaded into the painter on each call; what
	// another view or the window's erasing set before doesn't matter.
	painter->SetHighColor(fHighColor);
	painter->SetLowColor(fLowColor);
	painter->SetDrawingMode(fDrawingMode);
	painter->SetPenSize(fPenSize);
	// The operation returns the area it changed, which the surface collects until the window
	// presents it.
	surface->Drawn(operation(*painter));
	return true;
}


void
BView::StrokeRect(BRect rect, ::pattern p)
{
	_Draw([&](DrawingObserver& observer) { observer.RectStroked(this, rect, p); },
		[&](Painter& painter) { return painter.StrokeRect(rect, p); });
}


void
BView::FillRect(BRect rect, ::pattern p)
{
	_Draw([&](DrawingObserver& observer) { observer.RectFilled(this, rect, p); },
		[&](Painter& painter) { return painter.FillRect(rect, p); });
}


void
BView::StrokeLine(BPoint start, BPoint end, ::pattern p)
{
	_Draw([&](DrawingObserver& observer) { observer.LineStroked(this, start, end, p); },
		[&](Painter& painter) { return painter.StrokeLine(start, end, p); });
	// The pen moves even when nothing was painted, so that chained StrokeLine(end) calls go on
	// from the right point in a hidden view too.
	fPenLocation = end;
}


void
BView::StrokeLine(BPoint end, ::pattern p)
{
	StrokeLine(fPenLocation, end, p);
}


void
BView::StrokeEllipse(BRect rect, ::pattern p)
{
	_Draw([&](DrawingObserver& observer) { observer.EllipseStroked(this, rect, p); },
		[&](Painter& painter) { return painter.StrokeEllipse(rect, p); });
}


void
BView::FillEllipse(BRect rect, ::pattern p)
{
	_Draw([&](DrawingObserver& observer) { observer.EllipseFilled(this, rect, p); },
		[&](Painter& painter) { return painter.FillEllipse(rect, p); });
}


void
BView::InvertRect(BRect rect)
{
	_Draw([&](DrawingObserver& observer) { observer.RectInverted(this, rect); },
		[&](Painter& painter) { return painter.InvertRect(rect); });
}


void
BView::DrawString(const char* string, BPoint where)
{
	DrawString(string, string != nullptr ? static_cast<int32>(std::strlen(string)) : 0, where);
}


void
BView::DrawString(const char* string)
{
	DrawString(string, fPenLocation);
}


// The pen moves past the string whether or not any of it was painted.
void
BView::DrawString(const char* string, int32 length, BPoint where)
{
	if (string == nullptr || length <= 0)
		return;
	float width = 0;
	bool painted = _Draw(
		[&](DrawingObserver& observer) { observer.StringDrawn(this, string, length, where); },
		[&](Painter& painter) {
			painter.SetFont(fFont);
			return painter.DrawString(string, length, where, &width);
		});
	// Without painting, the lambda that fills in width never ran, so the text is measured here.
	if (!painted)
		width = fFont.StringWidth(string, length);
	fPenLocation = BPoint(where.x + width, where.y);
}


void
BView::Invalidate(BRect rect)
{
	_Observe([&](DrawingObserver& observer) { observer.Invalidated(this, rect); });
	if (fWindow == nullptr || IsHidden())
		return;
	BPoint offset = _OffsetInWindow();
	// Shifted into window coordinates and cut to the visible part. If nothing remains, the
	// rectangle is invalid and the window ignores it.
	fWindow->_Invalidate(rect.OffsetByCopy(offset.x, offset.y) & _VisibleInWindow());
}


void
BView::Invalidate()
{
	Invalidate(Bounds());
}


void
BView::Flush() const
{
	if (fWindow != nullptr)
		fWindow->Flush();
}


void
BView::Sync() const
{
	if (fWindow != nullptr)
		fWindow->Sync();
}
