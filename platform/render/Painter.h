// SPDX-License-Identifier: MIT
// The software painter: draws a view's shapes and text into a window's
// framebuffer.
//
// A window keeps one painter per framebuffer and sets its state (origin,
// clip, colours, mode, pen, font) from the view about to draw; it lives on
// that window's thread and takes no lock (the font's glyph cache locks
// itself).
//
// Coordinates are the kit's: one unit is one pixel and a whole-number
// coordinate names a pixel, so a rectangle covers the pixels from its left
// to its right edge and from its top to its bottom edge, both ends included:
// BRect(0, 0, 8, 15) is 9 x 16 pixels.
//
// Fractional coordinates. After adding the origin, every edge and every
// point is rounded by the rule of PixelRect.h, so two rectangles that share
// an edge share its pixel column: frames (0, 0, 4.5, 15) and (4.5, 0, 9, 15)
// meet in column 5, and insides (1, 1, 3.5, 14) and (5.5, 1, 8, 14) cover
// columns 1-4 and 6-8. A rectangle or point with a NaN coordinate draws
// nothing.
//
// Pens. A pen of 1 (and any size below 1.5) strokes one pixel wide. A pen
// of n pixels (the size rounded) strokes a rectangle with bands n pixels
// wide inside its edges, and a line with an n x n square at every point.
//
// Modes and patterns. A pattern's set bits take the high colour, clear bits
// the low colour (rows by y, bit 7 first by x, anchored to the window).
//   B_OP_COPY    both colours replace the pixels.
//   B_OP_OVER    set bits replace with the high colour; clear bits leave the
//                pixel (so B_SOLID_LOW draws nothing).
//   B_OP_ERASE   set bits replace with the low colour; clear bits leave it.
//   B_OP_INVERT  set bits invert the pixel; clear bits leave it.
//   B_OP_ALPHA   set bits blend the high colour over the pixel by its alpha.
//   B_OP_ADD, B_OP_SUBTRACT, B_OP_MIN, B_OP_MAX  per channel, saturating,
//                with the pattern's colour; B_OP_BLEND averages with it.
//   B_OP_SELECT and unknown modes behave as B_OP_COPY.
// Text is always anti-aliased onto what is there: each glyph pixel blends
// the high colour over the pixel by its coverage (times the high colour's
// alpha in B_OP_ALPHA).
#ifndef _PAINTER_H
#define _PAINTER_H

#include <Font.h>
#include <GraphicsDefs.h>
#include <Point.h>
#include <Rect.h>

#include "PixelRect.h"

class Framebuffer;

class Painter {
public:
	explicit Painter(Framebuffer& target);

	Painter(const Painter&) = delete;
	Painter& operator=(const Painter&) = delete;

	// Where the view's (0, 0) lies in the window, in window pixels.
	void SetOrigin(BPoint origin) { fOrigin = origin; }
	BPoint Origin() const { return fOrigin; }
	// The part of the window the view may touch, in window coordinates
	// (rounded as above, then cut to the framebuffer). An empty clip draws
	// nothing. The default is the whole framebuffer.
	void SetClip(BRect windowRect);
	void SetClip(const PixelRect& windowPixels);
	void ClearClip();
	PixelRect Clip() const { return fClip; }

	void SetHighColor(rgb_color color) { fHigh = color; }
	rgb_color HighColor() const { return fHigh; }
	void SetLowColor(rgb_color color) { fLow = color; }
	rgb_color LowColor() const { return fLow; }
	void SetDrawingMode(drawing_mode mode) { fMode = mode; }
	drawing_mode DrawingMode() const { return fMode; }
	void SetPenSize(float size) { fPenSize = size; }
	float PenSize() const { return fPenSize; }
	void SetFont(const BFont& font) { fFont = font; }
	const BFont& Font() const { return fFont; }

	// Shapes, in view coordinates. Each returns the smallest rectangle of
	// window pixels holding every pixel it changed (already clipped; empty
	// when nothing was drawn), so the caller can send just that to the screen.
	PixelRect StrokeRect(BRect rect, const pattern& pat = B_SOLID_HIGH);
	PixelRect FillRect(BRect rect, const pattern& pat = B_SOLID_HIGH);
	PixelRect StrokeLine(BPoint from, BPoint to, const pattern& pat = B_SOLID_HIGH);
	// Ellipses fill the pixels whose centres lie inside the ellipse that
	// fits the rectangle's pixels; the stroke is the fill minus the fill of
	// the rectangle inset by the pen.
	PixelRect FillEllipse(BRect rect, const pattern& pat = B_SOLID_HIGH);
	PixelRect StrokeEllipse(BRect rect, const pattern& pat = B_SOLID_HIGH);
	PixelRect InvertRect(BRect rect);

	// Draws length bytes of UTF-8 (all of it when length < 0) with the
	// baseline's left end at where. The pen advance (equal to
	// BFont::StringWidth) is returned in advance when that is not NULL.
	PixelRect DrawString(const char* string, int32 length, BPoint where, float* advance = nullptr);

private:
	PixelRect _ToWindow(BRect rect) const;
	PixelRect _Drawable() const;
	void _Span(int32 y, int32 x0, int32 x1, const pattern& pat);
	PixelRect _FillPixels(const PixelRect& area, const pattern& pat);
	PixelRect _FillEllipsePixels(const PixelRect& box, const PixelRect* hole, const pattern& pat);

	Framebuffer& fTarget;
	BPoint fOrigin;
	PixelRect fClip;
	rgb_color fHigh{0, 0, 0, 255};
	rgb_color fLow{255, 255, 255, 255};
	drawing_mode fMode = B_OP_COPY;
	float fPenSize = 1.0f;
	BFont fFont;
};

#endif // _PAINTER_H
