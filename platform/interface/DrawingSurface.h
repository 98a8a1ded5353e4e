// SPDX-License-Identifier: MIT
// Where the views of one window draw: the painter over the window's
// framebuffer, set up for one view at a time; the pixels drawn since the
// window last sent them to the screen; the part of the window an update may
// touch while one runs; and the observers that watch the views' calls.
//
// The window owns it and hands it to each view it attaches; others reach it
// through drawing_surface_of(). It lives on the window's thread, is used
// with the window locked and takes no lock of its own.
#ifndef DRAWING_SURFACE_H
#define DRAWING_SURFACE_H

#include <memory>

#include <Painter.h>
#include <PixelRect.h>
#include <Point.h>
#include <Rect.h>

class BView;
class BWindow;
class DrawingObserver;
class Framebuffer;

class DrawingSurface {
public:
	explicit DrawingSurface(Framebuffer& target);
	// Tells the observers still installed that the surface goes.
	~DrawingSurface();

	DrawingSurface(const DrawingSurface&) = delete;
	DrawingSurface& operator=(const DrawingSurface&) = delete;

	// The painter for a view whose (0, 0) lies at origin in the window and
	// of which visible (window coordinates) shows: clipped to that and,
	// while an update runs, to the part being updated. NULL when nothing of
	// it may be drawn. The colours, mode, pen and font are the caller's to
	// set.
	Painter* PainterFor(BPoint origin, BRect visible);
	// Notes the pixels a call through that painter changed (as the painter
	// returned them), to be sent to the screen.
	void Drawn(const PixelRect& pixels);
	// The pixels drawn since the last call; empty when none were.
	PixelRect TakeDrawn();

	// An update draws area (window coordinates): until EndUpdate(), views
	// draw only inside it.
	void LimitToUpdate(BRect area);
	void EndUpdate();

	// Observers hear every drawing call of the window's views. An observer
	// is not owned; it is removed before it is deleted, or is told when the
	// surface goes first. Adding one twice installs it once.
	void AddObserver(DrawingObserver* observer);
	void RemoveObserver(DrawingObserver* observer);
	// All observers as one, or NULL while there are none.
	DrawingObserver* Observer() const { return fObserver; }
	// The view left the window; observers hear no more of it.
	void ViewDetached(const BView* view);

private:
	class Observers;

	Painter fPainter;
	PixelRect fDrawn;
	bool fInUpdate = false;
	BRect fUpdateArea;

	std::unique_ptr<Observers> fObservers;
	DrawingObserver* fObserver = nullptr; // the one observer, or fObservers
};

// The surface the views of window draw through; NULL for no window.
DrawingSurface* drawing_surface_of(BWindow* window);

#endif // DRAWING_SURFACE_H
