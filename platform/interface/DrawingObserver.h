// SPDX-License-Identifier: MIT
// Watches the drawing calls of a window's views: one call per drawing
// operation and per change of drawing state, with the arguments as the view
// passed them (before the painter rounds anything), whether or not the call
// changes a pixel: a hidden view, or one outside the part being updated, is
// still heard.
//
// Installed on a window's DrawingSurface (AddObserver), not owned by it. It
// is called on the window's thread with the window locked, and must be
// added and removed the same way. The base versions do nothing, so an
// observer overrides only what it watches.
#ifndef DRAWING_OBSERVER_H
#define DRAWING_OBSERVER_H

#include <GraphicsDefs.h>
#include <Point.h>
#include <Rect.h>

class BView;
class DrawingSurface;

class DrawingObserver {
public:
	virtual ~DrawingObserver();

	virtual void DrawingModeSet(const BView* view, drawing_mode mode);
	virtual void HighColorSet(const BView* view, rgb_color color);
	virtual void LowColorSet(const BView* view, rgb_color color);

	virtual void RectStroked(const BView* view, BRect rect, const pattern& p);
	virtual void RectFilled(const BView* view, BRect rect, const pattern& p);
	virtual void LineStroked(const BView* view, BPoint start, BPoint end, const pattern& p);
	virtual void EllipseStroked(const BView* view, BRect rect, const pattern& p);
	virtual void EllipseFilled(const BView* view, BRect rect, const pattern& p);
	virtual void RectInverted(const BView* view, BRect rect);
	// length bytes of string, with the baseline's left end at where.
	virtual void StringDrawn(const BView* view, const char* string, int32 length, BPoint where);
	virtual void Invalidated(const BView* view, BRect rect);

	// The view left the window: nothing more is heard of it.
	virtual void ViewDetached(const BView* view);
	// The surface is going away with its window; the observer is no longer
	// installed anywhere and must not call it.
	virtual void SurfaceDeleted(DrawingSurface* surface);
};

#endif // DRAWING_OBSERVER_H
