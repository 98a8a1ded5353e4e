// SPDX-License-Identifier: MIT
#include "Painter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Framebuffer.h"
#include "GlyphCache.h"


namespace {

// The clip of a painter with no clip: cut to the framebuffer when drawing.
constexpr PixelRect kUnlimited{-(1 << 29), -(1 << 29), 1 << 29, 1 << 29};


// x and y are window pixels, and the masks repeat the 8 x 8 tile: x = 10, y = 3 tests bit 0x80 >>
// 2 = 0x20 of row 3.
bool
pattern_bit(const pattern& pat, int32 x, int32 y)
{
	return (pat.data[y & 7] & (0x80 >> (x & 7))) != 0;
}


bool
is_solid(const pattern& pat, uint8 value)
{
	for (uint8 row : pat.data) {
		if (row != value)
			return false;
	}
	return true;
}


// Alpha must lie in 0 to 255, or keep wraps round. Adding 127 before the division rounds to
// nearest: 255 over 0 at alpha 128 gives (32640 + 127) / 255 = 128. The result's top byte is zero.
uint32
blend_pixel(uint32 under, rgb_color over, uint32 alpha)
{
	const uint32 keep = 255 - alpha;
	const uint32 r = (over.red * alpha + ((under >> 16) & 0xff) * keep + 127) / 255;
	const uint32 g = (over.green * alpha + ((under >> 8) & 0xff) * keep + 127) / 255;
	const uint32 b = (over.blue * alpha + (under & 0xff) * keep + 127) / 255;
	return (r << 16) | (g << 8) | b;
}


// The channels reach op as signed values, so a difference can go below zero before the clamp: 40 -
// 100 becomes 0, and 200 + 100 becomes 255.
template <typename Op>
uint32
per_channel(uint32 under, rgb_color color, Op op)
{
	const int32 r = std::clamp(op(int32((under >> 16) & 0xff), int32(color.red)), 0, 255);
	const int32 g = std::clamp(op(int32((under >> 8) & 0xff), int32(color.green)), 0, 255);
	const int32 b = std::clamp(op(int32(under & 0xff), int32(color.blue)), 0, 255);
	return (uint32(r) << 16) | (uint32(g) << 8) | uint32(b);
}


// One pixel of a shape: what the mode makes of the pixel under it, for a
// pattern bit that is set (high) or clear (low).
uint32
apply_mode(drawing_mode mode, uint32 under, bool high, rgb_color highColor, rgb_color lowColor)
{
	const rgb_color color = high ? highColor : lowColor;
	switch (mode) {
		case B_OP_OVER:
			return high ? Framebuffer::Pack(highColor) : under;
		case B_OP_ERASE:
			return high ? Framebuffer::Pack(lowColor) : under;
		case B_OP_INVERT:
			return high ? (~under & 0x00ffffff) : under;
		case B_OP_ALPHA:
			return high ? blend_pixel(under, highColor, highColor.alpha) : under;
		case B_OP_ADD:
			return per_channel(under, color, [](int32 a, int32 b) { return a + b; });
		case B_OP_SUBTRACT:
			return per_channel(under, color, [](int32 a, int32 b) { return a - b; });
		case B_OP_BLEND:
			return per_channel(under, color, [](int32 a, int32 b) { return (a + b) / 2; });
		case B_OP_MIN:
			return per_channel(under, color, [](int32 a, int32 b) { return std::min(a, b); });
		case B_OP_MAX:
			return per_channel(under, color, [](int32 a, int32 b) { return std::max(a, b); });
		case B_OP_COPY:
		case B_OP_SELECT:
		default:
			return Framebuffer::Pack(color);
	}
}


int32
pen_pixels(float penSize)
{
	// Written as a negated test so that a NaN size, which fails every comparison, also gives a pen
	// of 1.
	if (!(penSize >= 1.5f))
		return 1;
	// The cap is applied while the value is still a float, so a huge or infinite size becomes 1024
	// before the conversion to int32. A size of 2.5 gives 3.
	return int32(std::min(std::floor(penSize + 0.5f), 1024.0f));
}

} // namespace


Painter::Painter(Framebuffer& target) :
	fTarget(target),
	fClip(kUnlimited)
{
}


void
Painter::SetClip(BRect windowRect)
{
	fClip = to_pixels(windowRect);
}


void
Painter::SetClip(const PixelRect& windowPixels)
{
	fClip = windowPixels;
}


void
Painter::ClearClip()
{
	fClip = kUnlimited;
}


PixelRect
Painter::_ToWindow(BRect rect) const
{
	// The origin is added before rounding, not after: a left edge of 4.3 with an origin of 0.4
	// lands in column 5, where rounding the two separately would give 4.
	return to_pixels(rect.OffsetByCopy(fOrigin.x, fOrigin.y));
}


PixelRect
Painter::_Drawable() const
{
	// The clip is cut here at drawing time and fClip itself stays as it was set. The direct row
	// writes rely on this cut to stay inside the framebuffer.
	return fClip.Intersect(pixel_bounds(fTarget.Width(), fTarget.Height()));
}


void
Painter::_Span(int32 y, int32 x0, int32 x1, const pattern& pat)
{
	// x0..x1 and y are already inside the drawable area.
	uint32* row = fTarget.Row(y);
	// Only these modes ignore the pixel underneath, so a solid pattern can be written as a plain
	// fill. Unknown modes take the loop below and get the same pixels from apply_mode's default
	// case.
	if (fMode == B_OP_COPY || fMode == B_OP_SELECT) {
		if (is_solid(pat, 0xff)) {
			std::fill(row + x0, row + x1 + 1, Framebuffer::Pack(fHigh));
			return;
		}
		if (is_solid(pat, 0x00)) {
			std::fill(row + x0, row + x1 + 1, Framebuffer::Pack(fLow));
			return;
		}
	}
	for (int32 x = x0; x <= x1; x++)
		row[x] = apply_mode(fMode, row[x], pattern_bit(pat, x, y), fHigh, fLow);
}


PixelRect
Painter::_FillPixels(const PixelRect& area, const pattern& pat)
{
	const PixelRect draw = area.Intersect(_Drawable());
	if (draw.IsEmpty())
		return PixelRect{};
	for (int32 y = draw.top; y <= draw.bottom; y++)
		_Span(y, draw.left, draw.right, pat);
	return draw;
}


PixelRect
Painter::FillRect(BRect rect, const pattern& pat)
{
	return _FillPixels(_ToWindow(rect), pat);
}


PixelRect
Painter::StrokeRect(BRect rect, const pattern& pat)
{
	const PixelRect box = _ToWindow(rect);
	if (box.IsEmpty())
		return PixelRect{};
	const int32 pen = pen_pixels(fPenSize);
	// Too small to have an inside: the bands cover it all.
	if (box.Width() <= 2 * pen || box.Height() <= 2 * pen)
		return _FillPixels(box, pat);

	// The side bands start below the top band and end above the bottom one, so no pixel is painted
	// twice; a second pass would undo B_OP_INVERT and blend twice in B_OP_ALPHA. For a 9 x 16 box
	// at (0, 0) and a pen of 2, the bands are rows 0-1, rows 14-15, and columns 0-1 and 7-8 of
	// rows 2-13.
	PixelRect changed;
	changed = changed.Union(
		_FillPixels(PixelRect{box.left, box.top, box.right, box.top + pen - 1}, pat));
	changed = changed.Union(
		_FillPixels(PixelRect{box.left, box.bottom - pen + 1, box.right, box.bottom}, pat));
	changed = changed.Union(
		_FillPixels(PixelRect{box.left, box.top + pen, box.left + pen - 1, box.bottom - pen}, pat));
	changed = changed.Union(_FillPixels(
		PixelRect{box.right - pen + 1, box.top + pen, box.right, box.bottom - pen}, pat));
	return changed;
}


// The minor-axis offset of the line's pixel t steps along its major axis:
// t * minor / major rounded half up, exactly, whatever the magnitudes.
static int64
line_offset(int64 t, int64 minor, int64 major)
{
	// Major must not be zero. Adding half the divisor turns rounding into a floor: with t = 1, an
	// offset of 1/2 gives 4 / 4 = 1, and -1/2 gives 0 / 4 = 0.
	const __int128 twice = __int128(2) * t * minor + major;
	const __int128 divisor = __int128(2) * major;
	__int128 quotient = twice / divisor;
	// Division truncates towards zero, so an inexact negative quotient needs one less to be the
	// floor: for -3/4, -2 / 8 truncates to 0 and becomes -1.
	if (twice % divisor != 0 && (twice < 0) != (divisor < 0))
		quotient--;
	return int64(quotient);
}


PixelRect
Painter::StrokeLine(BPoint from, BPoint to, const pattern& pat)
{
	// This has to come before rounding, because round_coordinate turns NaN into 0 and a line to
	// that place would be drawn.
	if (std::isnan(from.x) || std::isnan(from.y) || std::isnan(to.x) || std::isnan(to.y))
		return PixelRect{};
	int64 x0 = round_coordinate(from.x + fOrigin.x);
	int64 y0 = round_coordinate(from.y + fOrigin.y);
	int64 x1 = round_coordinate(to.x + fOrigin.x);
	int64 y1 = round_coordinate(to.y + fOrigin.y);
	const int32 pen = pen_pixels(fPenSize);
	// The pen reaches this many pixels before and after its point, pen - 1 in all: 0 and 1 for a
	// pen of 2, 1 and 1 for 3, 1 and 2 for 4.
	const int32 before = (pen - 1) / 2;
	const int32 after = pen / 2;
	const PixelRect drawable = _Drawable();
	if (drawable.IsEmpty())
		return PixelRect{};

	// One pixel per step along the longer axis, the other coordinate rounded
	// from the exact line. Always walking from the lower end makes a line
	// and its reverse the same pixels; only the steps that can reach the
	// drawable area are walked, so a line of any length costs its visible part.
	const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
	// From here x0 and x1 run along the longer axis, whichever that is; the loop swaps the pair
	// back for each pixel.
	if (steep) {
		std::swap(x0, y0);
		std::swap(x1, y1);
	}
	if (x1 < x0) {
		std::swap(x0, x1);
		std::swap(y0, y1);
	}
	const int64 major = x1 - x0;
	const int64 minor = y1 - y0;
	const int64 low = steep ? drawable.top : drawable.left;
	const int64 high = steep ? drawable.bottom : drawable.right;
	// A step at u paints from u - before to u + after, so steps just outside the area still count.
	// With a pen of 4 and low = 10, the walk can start at 8, whose square reaches 10.
	const int64 first = std::max(x0, low - after);
	const int64 last = std::min(x1, high + before);

	PixelRect changed;
	for (int64 u = first; u <= last; u++) {
		// Major is zero only when both ends fall on the same pixel, which draws one dot. The
		// offset is counted from x0, not from first, so clipping never shifts the visible pixels.
		const int64 v = major == 0 ? y0 : y0 + line_offset(u - x0, minor, major);
		const int64 x = steep ? v : u;
		const int64 y = steep ? u : v;
		// For a pen of 1 both reaches are zero, so passing this test means the pixel is inside the
		// drawable area, as _Span requires. Wider squares may straddle the edge and are cut by
		// _FillPixels.
		if (x + after < drawable.left || x - before > drawable.right || y + after < drawable.top
			|| y - before > drawable.bottom)
			continue;
		if (pen == 1) {
			_Span(int32(y), int32(x), int32(x), pat);
			changed = changed.Union(PixelRect{int32(x), int32(y), int32(x), int32(y)});
		} else {
			changed = changed.Union(_FillPixels(PixelRect{int32(x - before), int32(y - before),
													int32(x + after), int32(y + after)},
				pat));
		}
	}
	return changed;
}


// The columns of row y that lie inside the ellipse fitting box, as [*x0, *x1];
// false when the row misses it.
static bool
ellipse_span(const PixelRect& box, int32 y, int32* x0, int32* x1)
{
	// Pixel n spans n to n + 1 here, with its centre at n + 0.5. For a box of columns and rows 0-3
	// the centre is 2 and the radius 2; row 0 has dy = -0.75 and half = 1.32, giving columns 1-2,
	// while row 1 gives 0-3. The box must not be empty, since ry is a divisor.
	const double cx = (double(box.left) + box.right + 1) / 2.0;
	const double cy = (double(box.top) + box.bottom + 1) / 2.0;
	const double rx = box.Width() / 2.0;
	const double ry = box.Height() / 2.0;
	const double dy = (y + 0.5 - cy) / ry;
	if (dy * dy > 1.0)
		return false;
	const double half = rx * std::sqrt(1.0 - dy * dy);
	*x0 = int32(std::ceil(cx - half - 0.5));
	*x1 = int32(std::floor(cx + half - 0.5));
	return *x0 <= *x1;
}


PixelRect
Painter::_FillEllipsePixels(const PixelRect& box, const PixelRect* hole, const pattern& pat)
{
	const PixelRect drawable = _Drawable();
	const PixelRect rows = box.Intersect(drawable);
	PixelRect changed;
	if (rows.IsEmpty())
		return changed;
	// Spans are worked out from the whole box and only then cut to the drawable area, so a clip
	// hides part of the ellipse without changing its shape.
	for (int32 y = rows.top; y <= rows.bottom; y++) {
		int32 x0;
		int32 x1;
		if (!ellipse_span(box, y, &x0, &x1))
			continue;
		// h0 > h1 stands for no hole in this row. The result of ellipse_span can be ignored
		// because on a miss it either leaves these values alone or writes a pair in that same
		// order.
		int32 h0 = 0;
		int32 h1 = -1;
		if (hole != nullptr && !hole->IsEmpty() && y >= hole->top && y <= hole->bottom)
			ellipse_span(*hole, y, &h0, &h1);
		// Up to two pieces: left of the hole and right of it.
		const int32 pieces[2][2] = {{x0, h0 <= h1 ? h0 - 1 : x1}, {h0 <= h1 ? h1 + 1 : 1, x1}};
		// With a row of 0-9 and a hole of 2-7 the pieces are 0-1 and 8-9. Without a hole the first
		// piece is the whole row and the second is not used.
		for (int32 i = 0; i < (h0 <= h1 ? 2 : 1); i++) {
			const int32 from = std::max(pieces[i][0], drawable.left);
			const int32 to = std::min(pieces[i][1], drawable.right);
			if (from > to)
				continue;
			_Span(y, from, to, pat);
			changed = changed.Union(PixelRect{from, y, to, y});
		}
	}
	return changed;
}


PixelRect
Painter::FillEllipse(BRect rect, const pattern& pat)
{
	const PixelRect box = _ToWindow(rect);
	if (box.IsEmpty())
		return PixelRect{};
	return _FillEllipsePixels(box, nullptr, pat);
}


PixelRect
Painter::StrokeEllipse(BRect rect, const pattern& pat)
{
	const PixelRect box = _ToWindow(rect);
	if (box.IsEmpty())
		return PixelRect{};
	const int32 pen = pen_pixels(fPenSize);
	// A pen too wide for the box turns the hole inside out, and the ellipse is then filled solid:
	// columns 0-4 with a pen of 3 give a hole from 3 to 1.
	const PixelRect hole{box.left + pen, box.top + pen, box.right - pen, box.bottom - pen};
	return _FillEllipsePixels(box, &hole, pat);
}


PixelRect
Painter::InvertRect(BRect rect)
{
	// _Span reads the mode from fMode, so it is switched for this one fill and put back before
	// returning.
	const drawing_mode mode = fMode;
	fMode = B_OP_INVERT;
	const PixelRect changed = _FillPixels(_ToWindow(rect), B_SOLID_HIGH);
	fMode = mode;
	return changed;
}


PixelRect
Painter::DrawString(const char* string, int32 length, BPoint where, float* advance)
{
	if (advance != nullptr)
		*advance = 0.0f;
	if (string == nullptr || std::isnan(where.x) || std::isnan(where.y))
		return PixelRect{};

	// The glyph list is per thread so that drawing text allocates only the
	// first time; each window draws on its own thread.
	thread_local std::vector<PlacedGlyph> tGlyphs;
	const int32 width = GlyphCache::Default().Layout(fFont, string, length, &tGlyphs);
	if (advance != nullptr)
		*advance = float(width);

	// The starting point is rounded once and the glyphs add whole-pixel offsets, so the spacing
	// does not depend on where the string starts.
	const int32 penX = round_coordinate(where.x + fOrigin.x);
	const int32 baseline = round_coordinate(where.y + fOrigin.y);
	const PixelRect drawable = _Drawable();
	const uint32 strength = fMode == B_OP_ALPHA ? fHigh.alpha : 255;
	PixelRect changed;
	for (const PlacedGlyph& placed : tGlyphs) {
		const Glyph& glyph = *placed.glyph;
		// The sums are made in 64 bits and clamped to half the int32 range below, which leaves
		// room to add the glyph's width and height. Glyph tops count upwards from the baseline
		// while rows count downwards: baseline 20 and top 9 start at row 11.
		const int64 left = int64(penX) + placed.penX + glyph.left;
		const int64 top = int64(baseline) - glyph.top;
		const PixelRect box{int32(std::clamp<int64>(left, INT32_MIN / 2, INT32_MAX / 2)),
			int32(std::clamp<int64>(top, INT32_MIN / 2, INT32_MAX / 2)), 0, 0};
		const PixelRect area = PixelRect{box.left, box.top, box.left + glyph.width - 1,
			box.top + glyph.height - 1}
								   .Intersect(drawable);
		if (area.IsEmpty())
			continue;
		for (int32 y = area.top; y <= area.bottom; y++) {
			// Bitmap positions are taken from the uncut box, not from area: a glyph whose left is
			// -3 starts reading at its column 3 when drawing begins in column 0.
			const uint8* coverage = glyph.coverage.data() + size_t(y - box.top) * glyph.width;
			uint32* row = fTarget.Row(y);
			for (int32 x = area.left; x <= area.right; x++) {
				const uint32 alpha = (coverage[x - box.left] * strength + 127) / 255;
				if (alpha != 0)
					row[x] = blend_pixel(row[x], fHigh, alpha);
			}
		}
		changed = changed.Union(area);
	}
	return changed;
}
