// SPDX-License-Identifier: MIT
#include <ViewRecorder.h>

#include <algorithm>
#include <cstring>

#include <View.h>

#include <DrawingSurface.h>

namespace {

// Turns a drawing surface's notifications into a list of DrawCall entries for one view. The
// constructor registers the recorder as an observer; each callback then drops calls for other
// views and appends the rest to fCalls, shapes going through _RecordShape(). fView and fSurface
// double as state: a null fView ends recording, and a null fSurface means there is nothing to
// unregister from.
bool
IsSolidHigh(const pattern& p)
{
	return std::memcmp(p.data, B_SOLID_HIGH.data, sizeof(p.data)) == 0;
}

}


ViewRecorder::ViewRecorder(BView* view) :
	fView(view),
	fSurface(view != nullptr ? drawing_surface_of(view->Window()) : nullptr)
{
	// Without a surface no callback can arrive; clearing fView as well keeps the two pointers
	// consistent.
	if (fSurface != nullptr)
		fSurface->AddObserver(this);
	else
		fView = nullptr;
}


ViewRecorder::~ViewRecorder()
{
	if (fSurface != nullptr)
		fSurface->RemoveObserver(this);
}


status_t
ViewRecorder::InitCheck() const
{
	// Turns to B_NO_INIT once the view is detached, though the recorder stays registered until it
	// or the surface goes.
	return fSurface != nullptr && fView != nullptr ? B_OK : B_NO_INIT;
}


size_t
ViewRecorder::Count(DrawCall::Kind kind) const
{
	return std::count_if(fCalls.begin(), fCalls.end(),
		[kind](const DrawCall& call) { return call.kind == kind; });
}


void
ViewRecorder::DrawingModeSet(const BView* view, drawing_mode mode)
{
	if (view != fView)
		return;
	DrawCall call(DrawCall::kSetDrawingMode);
	call.mode = mode;
	fCalls.push_back(call);
}


void
ViewRecorder::HighColorSet(const BView* view, rgb_color color)
{
	if (view == fView)
		fCalls.push_back(DrawCall(DrawCall::kSetHighColor, BRect(), color));
}


void
ViewRecorder::LowColorSet(const BView* view, rgb_color color)
{
	if (view == fView)
		fCalls.push_back(DrawCall(DrawCall::kSetLowColor, BRect(), color));
}


void
ViewRecorder::RectStroked(const BView* view, BRect rect, const pattern& p)
{
	_RecordShape(view, DrawCall::kStrokeRect, rect, p);
}


void
ViewRecorder::RectFilled(const BView* view, BRect rect, const pattern& p)
{
	_RecordShape(view, DrawCall::kFillRect, rect, p);
}


void
ViewRecorder::LineStroked(const BView* view, BPoint start, BPoint end, const pattern& p)
{
	// The rectangle only carries the two points and is not normalized: a line from (5, 5) to (0,
	// 0) has left 5 and right 0, so IsValid() is false for it.
	_RecordShape(view, DrawCall::kStrokeLine, BRect(start, end), p);
}


void
ViewRecorder::EllipseStroked(const BView* view, BRect rect, const pattern& p)
{
	_RecordShape(view, DrawCall::kStrokeEllipse, rect, p);
}


void
ViewRecorder::EllipseFilled(const BView* view, BRect rect, const pattern& p)
{
	_RecordShape(view, DrawCall::kFillEllipse, rect, p);
}


void
ViewRecorder::RectInverted(const BView* view, BRect rect)
{
	// Inverting takes no pattern; passing B_SOLID_HIGH leaves solidHigh true.
	_RecordShape(view, DrawCall::kInvertRect, rect, B_SOLID_HIGH);
}


void
ViewRecorder::StringDrawn(const BView* view, const char* string, int32 length, BPoint where)
{
	if (view != fView)
		return;
	DrawCall call(DrawCall::kDrawString, BRect(where, where));
	// Copies exactly length bytes, so the text need not end in NUL and stays valid after the
	// callback returns.
	call.text.assign(string, static_cast<size_t>(length));
	fCalls.push_back(call);
}


void
ViewRecorder::Invalidated(const BView* view, BRect rect)
{
	if (view == fView)
		fCalls.push_back(DrawCall(DrawCall::kInvalidate, rect));
}


void
ViewRecorder::ViewDetached(const BView* view)
{
	if (view == fView)
		fView = nullptr;
}


void
ViewRecorder::SurfaceDeleted(DrawingSurface* surface)
{
	// Forgetting the surface here keeps the destructor from calling RemoveObserver() on a deleted
	// object. The recorded calls remain readable.
	if (surface == fSurface) {
		fSurface = nullptr;
		fView = nullptr;
	}
}


void
ViewRecorder::_RecordShape(const BView* view, DrawCall::Kind kind, BRect rect, const pattern& p)
{
	if (view != fView)
		return;
	DrawCall call(kind, rect);
	// Only whether the pattern equals B_SOLID_HIGH is kept; other patterns can't be told apart
	// afterwards.
	call.solidHigh = IsSolidHigh(p);
	fCalls.push_back(call);
}
