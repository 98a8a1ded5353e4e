// SPDX-License-Identifier: MIT
// Test seam: records the drawing calls a view makes, in order, with their
// arguments as the view passed them (before any rounding by the painter).
//
// It watches the surface of the view's window, so the view must be in a
// window when the recorder is made (InitCheck() says B_NO_INIT otherwise);
// the view still draws normally. It stops recording when the view leaves
// its window, and outlives the window safely. Made, used and deleted on the
// view's thread: the window's, or the test's while it holds the window
// locked.
#ifndef _VIEW_RECORDER_H
#define _VIEW_RECORDER_H

#include <string>
#include <vector>

#include <GraphicsDefs.h>
#include <Rect.h>

#include <DrawingObserver.h>

class BView;
class DrawingSurface;

struct DrawCall {
	enum Kind {
		kSetDrawingMode,
		kSetHighColor,
		kSetLowColor,
		kStrokeRect,
		kFillRect,
		kStrokeLine,
		kStrokeEllipse,
		kFillEllipse,
		kInvertRect,
		kDrawString,
		kInvalidate,
	};

	explicit DrawCall(Kind kind, BRect rect = BRect(), rgb_color color = rgb_color{}) :
		kind(kind),
		rect(rect),
		color(color)
	{
	}

	Kind kind;
	BRect rect;      // rectangles; for lines, (start, end); for strings, (where, where)
	rgb_color color; // colours
	drawing_mode mode = B_OP_COPY;
	bool solidHigh = true; // pattern was B_SOLID_HIGH
	std::string text;      // strings
};

class ViewRecorder : public DrawingObserver {
public:
	explicit ViewRecorder(BView* view);
	~ViewRecorder() override;

	ViewRecorder(const ViewRecorder&) = delete;
	ViewRecorder& operator=(const ViewRecorder&) = delete;

	// B_OK while the recorder watches a window's surface.
	status_t InitCheck() const;

	const std::vector<DrawCall>& Calls() const { return fCalls; }
	size_t Count(DrawCall::Kind kind) const;
	void Clear() { fCalls.clear(); }

private:
	void DrawingModeSet(const BView* view, drawing_mode mode) override;
	void HighColorSet(const BView* view, rgb_color color) override;
	void LowColorSet(const BView* view, rgb_color color) override;
	void RectStroked(const BView* view, BRect rect, const pattern& p) override;
	void RectFilled(const BView* view, BRect rect, const pattern& p) override;
	void LineStroked(const BView* view, BPoint start, BPoint end, const pattern& p) override;
	void EllipseStroked(const BView* view, BRect rect, const pattern& p) override;
	void EllipseFilled(const BView* view, BRect rect, const pattern& p) override;
	void RectInverted(const BView* view, BRect rect) override;
	void StringDrawn(const BView* view, const char* string, int32 length, BPoint where) override;
	void Invalidated(const BView* view, BRect rect) override;
	void ViewDetached(const BView* view) override;
	void SurfaceDeleted(DrawingSurface* surface) override;

	void _RecordShape(const BView* view, DrawCall::Kind kind, BRect rect, const pattern& p);

	const BView* fView;
	DrawingSurface* fSurface;
	std::vector<DrawCall> fCalls;
};

#endif // _VIEW_RECORDER_H
