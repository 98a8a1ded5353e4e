// SPDX-License-Identifier: MIT
// Rectangles of whole pixels, and the one rule that turns kit coordinates
// into pixels.
//
// Kit coordinates name pixels: a whole-number coordinate is a pixel, and a
// rectangle covers the pixels from its left to its right edge and from its
// top to its bottom edge, both ends included, so BRect(0, 0, 8, 15) is
// 9 x 16 pixels. A fractional coordinate is rounded to the nearest pixel
// with floor(v + 0.5), so halves go right and down (4.5 -> 5, -0.5 -> 0).
// Because one function rounds every edge, two rectangles that share an edge
// share its pixel column. Coordinates beyond +-2^29 are clamped there, and a
// rectangle with a NaN coordinate covers nothing.
//
// Everything that turns a BRect into pixels (the painter, the windows, the
// display backends) goes through these functions.
#ifndef _PIXEL_RECT_H
#define _PIXEL_RECT_H

#include <Rect.h>
#include <SupportDefs.h>

// A rectangle of whole pixels, inclusive like BRect; empty when r < l or b < t.
struct PixelRect {
	int32 left = 0;
	int32 top = 0;
	int32 right = -1;
	int32 bottom = -1;

	bool IsEmpty() const { return right < left || bottom < top; }
	int32 Width() const { return IsEmpty() ? 0 : right - left + 1; }
	int32 Height() const { return IsEmpty() ? 0 : bottom - top + 1; }
	PixelRect Intersect(const PixelRect& other) const;
	PixelRect Union(const PixelRect& other) const;
	bool operator==(const PixelRect& o) const
	{
		return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
	}
};

// The pixel a coordinate names (the rounding rule above); NaN gives 0.
int32 round_coordinate(float value);
// The pixels a kit rectangle covers; empty when it covers none.
PixelRect to_pixels(BRect rect);
// The kit rectangle with these pixels' edges.
BRect to_rect(const PixelRect& pixels);
// The pixels of a window frame: at least 1 x 1 (a frame too small or inside
// out keeps the pixel at its left-top), at most the largest framebuffer side.
PixelRect frame_pixels(BRect frame);
// All the pixels of a width x height picture.
PixelRect pixel_bounds(int32 width, int32 height);

#endif // _PIXEL_RECT_H
