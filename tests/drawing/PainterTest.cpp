// SPDX-License-Identifier: MIT
// The painter's pixels: which pixels each call colours, under the kit's
// inclusive coordinates, the fractional rounding rule, clipping, origin and
// drawing modes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include <Framebuffer.h>
#include <Painter.h>

namespace {

// Draws shapes on a small in-memory sheet of paper and compares the pixels that changed with a set
// worked out independently. A Canvas supplies the painter and its buffer, Inked() gathers every
// pixel that no longer has the paper's value, and Box() or Border() build the set it should equal.
// The filled and outlined rectangle tests share one table, whose rows Expected() turns into pixel
// sets and BoundsOf() into the rectangle the call should return. Where the colour itself matters,
// as with drawing modes, the tests read packed pixel values directly.
constexpr uint32 kPaper = 0x00ffffff;
// Ink and low colour both have to differ from the paper, because Inked() recognises drawing by a
// changed value and would miss paint in the paper's own colour.
constexpr rgb_color kInk = {0x20, 0xc0, 0x20, 255};
constexpr rgb_color kLow = {0x10, 0x20, 0x30, 255};

using PixelSet = std::set<std::pair<int32, int32>>;

// A 20 x 20 sheet of paper with a painter on it.
struct Canvas {
	// Members are initialised in declaration order, so the buffer has to stay above the painter
	// that is built from it.
	Framebuffer buffer{20, 20};
	Painter painter{buffer};

	// The fill comes before any drawing, so a pixel that is not kPaper afterwards was put there by
	// the painter.
	Canvas()
	{
		buffer.Fill(kPaper);
		painter.SetHighColor(kInk);
		painter.SetLowColor(kLow);
	}

	// Gathers (column, row) pairs of all pixels unlike the paper. Ink accumulates over calls, so a
	// test that draws in several steps refills the buffer before it looks at the next one.
	PixelSet Inked() const
	{
		PixelSet inked;
		for (int32 y = 0; y < buffer.Height(); y++) {
			for (int32 x = 0; x < buffer.Width(); x++) {
				if (buffer.PixelAt(x, y) != kPaper)
					inked.insert({x, y});
			}
		}
		return inked;
	}
};


// Both ends are inclusive: Box(3, 4, 3, 4) is one pixel and Box(0, 0, 8, 15) is 9 x 16 = 144. With
// right below left, or bottom above top, the loops do not run and the set is empty.
PixelSet
Box(int32 left, int32 top, int32 right, int32 bottom)
{
	PixelSet set;
	for (int32 y = top; y <= bottom; y++) {
		for (int32 x = left; x <= right; x++)
			set.insert({x, y});
	}
	return set;
}


// Keeps those pixels of Box() that touch a side. For (0, 0, 8, 15) that is 9 + 9 for the top and
// bottom rows and 14 + 14 for the sides between them, 46 in all. A rectangle one pixel wide or
// high is all border.
PixelSet
Border(int32 left, int32 top, int32 right, int32 bottom)
{
	PixelSet set;
	for (const auto& p : Box(left, top, right, bottom)) {
		if (p.first == left || p.first == right || p.second == top || p.second == bottom)
			set.insert(p);
	}
	return set;
}


// Grows a default PixelRect by one-pixel rectangles. An empty set leaves the default, so a call
// that draws nothing has to return a rectangle equal to it.
PixelRect
BoundsOf(const PixelSet& set)
{
	PixelRect bounds;
	for (const auto& p : set)
		bounds = bounds.Union(PixelRect{p.first, p.second, p.first, p.second});
	return bounds;
}


// One input rectangle with its rounded result. The pixels are given before the buffer's edge is
// applied, so they may be negative, as in the partly visible case; Expected() does the cutting.
struct RectCase {
	const char* name;
	BRect rect;
	PixelRect pixels; // what the rectangle covers; empty for nothing
};

// FillRect covers exactly these pixels; StrokeRect their outline.
const RectCase kRectCases[] = {
	{"meter bounds are 9 x 16", BRect(0, 0, 8, 15), {0, 0, 8, 15}},
	{"one pixel", BRect(3, 4, 3, 4), {3, 4, 3, 4}},
	{"one column", BRect(5, 1, 5, 9), {5, 1, 5, 9}},
	{"one row", BRect(1, 7, 12, 7), {1, 7, 12, 7}},
	{"right left of left draws nothing", BRect(5, 0, 4, 10), {}},
	{"bottom above top draws nothing", BRect(0, 6, 10, 5), {}},
	{"halves round right and down", BRect(0.5, 1.5, 2.5, 3.5), {1, 2, 3, 4}},
	{"below a half rounds down", BRect(0.49, 1.2, 2.4, 3.49), {0, 1, 2, 3}},
	{"a negative half rounds to zero", BRect(-0.5, -0.5, 1, 1), {0, 0, 1, 1}},
	{"fractional width under one rounds to one column", BRect(2.6, 0, 3.4, 0), {3, 0, 3, 0}},
	{"shared frame of two bars, first", BRect(0, 0, 4.5, 15), {0, 0, 5, 15}},
	{"shared frame of two bars, second", BRect(4.5, 0, 9, 15), {5, 0, 9, 15}},
	{"inside of the first bar", BRect(1, 1, 3.5, 14), {1, 1, 4, 14}},
	{"inside of the second bar", BRect(5.5, 1, 8, 14), {6, 1, 8, 14}},
	{"eight bars in nine pixels: inside out", BRect(1, 1, 0, 14), {}},
	{"partly off the buffer", BRect(-5, -5, 2, 2), {-5, -5, 2, 2}},
	{"wholly off the buffer", BRect(30, 30, 40, 40), {}},
};


// Builds the whole shape and then drops what lies off the canvas. For (-5, -5, 2, 2) a fill leaves
// columns 0..2 of rows 0..2, nine pixels, while an outline leaves the five of them in column 2 or
// row 2.
PixelSet
Expected(const PixelRect& rect, bool outline)
{
	if (rect.IsEmpty())
		return {};
	// 19 is the last inclusive index of the 20-pixel canvas. This limit and the 20 in the loop
	// below have to follow the size in Canvas.
	const PixelRect visible = rect.Intersect(PixelRect{0, 0, 19, 19});
	if (visible.IsEmpty())
		return {};
	// Outlines are cut by the buffer edge like anything else.
	PixelSet set = outline ? Border(rect.left, rect.top, rect.right, rect.bottom)
						   : Box(rect.left, rect.top, rect.right, rect.bottom);
	PixelSet inside;
	// The cut has to come after Border(). Cropping (-5, -5, 2, 2) to the buffer first would make
	// row 0 and column 0 look like edges, although the real ones lie outside.
	for (const auto& p : set) {
		if (p.first >= 0 && p.first < 20 && p.second >= 0 && p.second < 20)
			inside.insert(p);
	}
	return inside;
}

} // namespace


TEST(Painter, FillRectCoversEveryPixelOfTheRoundedRectangle)
{
	for (const RectCase& c : kRectCases) {
		SCOPED_TRACE(c.name);
		// A new canvas per row keeps ink of the previous case out of this one.
		Canvas canvas;
		const PixelRect changed = canvas.painter.FillRect(c.rect);
		const PixelSet expected = Expected(c.pixels, false);
		EXPECT_EQ(canvas.Inked(), expected);
		// The returned rectangle is the part really changed, not the one asked for: (-5, -5, 2, 2)
		// gives {0, 0, 2, 2}.
		EXPECT_EQ(changed, BoundsOf(expected));
		// Inked() shows that a pixel changed but not to what, so the colour is checked separately.
		for (const auto& p : expected)
			ASSERT_EQ(canvas.buffer.PixelAt(p.first, p.second), Framebuffer::Pack(kInk));
	}
}


TEST(Painter, StrokeRectColoursExactlyTheFourEdges)
{
	for (const RectCase& c : kRectCases) {
		SCOPED_TRACE(c.name);
		Canvas canvas;
		const PixelRect changed = canvas.painter.StrokeRect(c.rect);
		const PixelSet expected = Expected(c.pixels, true);
		EXPECT_EQ(canvas.Inked(), expected);
		// The bounds of an outline equal those of the fill in these cases, even when cut: the
		// visible part of (-5, -5, 2, 2) still spans {0, 0, 2, 2}.
		EXPECT_EQ(changed, BoundsOf(expected));
	}
}


TEST(Painter, RoundingRuleIsTheDocumentedOne)
{
	// Halves go up, towards positive infinity: 4.5 gives 5, but -0.5 gives 0 and -1.5 gives -1, as
	// floor(value + 0.5) would. Huge values stop at plus or minus 2^29, so even the width across
	// that whole range, 2^30 + 1, fits an int32.
	const std::pair<float, int32> cases[] = {{0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {4.5f, 5}, {3.5f, 4},
		{-0.5f, 0}, {-0.51f, -1}, {-1.5f, -1}, {7.0f, 7}, {1e20f, 1 << 29}, {-1e20f, -(1 << 29)}};
	for (const auto& [value, pixel] : cases)
		EXPECT_EQ(round_coordinate(value), pixel) << value;
}


// Two bars in a ten-pixel-wide view, drawn frame then inside, left to right:
// the bars share their middle frame column and no inside covers a frame.
TEST(Painter, TwoBarsWithFractionalEdgesShareOneFrameColumn)
{
	Canvas canvas;
	const rgb_color frame = {32, 32, 32, 255};
	const rgb_color inside = {32, 192, 32, 255};
	// The frames round to columns 0..5 and 5..9, the insides to 1..4 and 6..8. Both 4.5 edges
	// become column 5, which is what makes the two frames meet there.
	const BRect frames[2] = {BRect(0, 0, 4.5, 15), BRect(4.5, 0, 9, 15)};
	const BRect insides[2] = {BRect(1, 1, 3.5, 14), BRect(5.5, 1, 8, 14)};
	// The second frame is stroked after the first inside is filled, so an inside that reached
	// column 5 would be hidden here; the first bar's filled columns have to end at 4 for the row
	// below to match.
	for (int i = 0; i < 2; i++) {
		canvas.painter.SetHighColor(frame);
		canvas.painter.StrokeRect(frames[i]);
		canvas.painter.SetHighColor(inside);
		canvas.painter.FillRect(insides[i]);
	}
	const uint32 f = Framebuffer::Pack(frame);
	const uint32 in = Framebuffer::Pack(inside);
	// Frame columns are 0, 5 and 9. The eleventh entry, column 10, checks that nothing spills past
	// the second bar.
	const uint32 row[11] = {f, in, in, in, in, f, in, in, in, f, kPaper};
	for (int32 y = 1; y <= 14; y++) {
		for (int32 x = 0; x < 11; x++)
			ASSERT_EQ(canvas.buffer.PixelAt(x, y), row[x]) << "x " << x << " y " << y;
	}
	for (int32 x = 0; x <= 9; x++) {
		EXPECT_EQ(canvas.buffer.PixelAt(x, 0), f);
		EXPECT_EQ(canvas.buffer.PixelAt(x, 15), f);
	}
}


TEST(Painter, OriginMovesAndClipCutsTheDrawing)
{
	Canvas canvas;
	canvas.painter.SetOrigin(BPoint(3, 2));
	// The clip is in window coordinates and is not moved by the origin: with the origin at (3, 2)
	// the ink still lies in exactly (4, 3, 6, 10).
	canvas.painter.SetClip(BRect(4, 3, 6, 10));
	// View rectangle (0, 0, 8, 15) is window (3, 2, 11, 17), cut to the clip.
	const PixelRect changed = canvas.painter.FillRect(BRect(0, 0, 8, 15));
	EXPECT_EQ(canvas.Inked(), Box(4, 3, 6, 10));
	EXPECT_EQ(changed, (PixelRect{4, 3, 6, 10}));

	// Refilling removes the ink but leaves the painter's origin and clip in force for the line.
	canvas.buffer.Fill(kPaper);
	canvas.painter.StrokeLine(BPoint(0, 1), BPoint(10, 1));
	// Window row 3, columns 3..13, cut to 4..6.
	EXPECT_EQ(canvas.Inked(), Box(4, 3, 6, 3));

	canvas.buffer.Fill(kPaper);
	// Right is left of left here. Such a clip has to mean no pixels at all and must not be taken
	// for having no clip.
	canvas.painter.SetClip(BRect(5, 5, 4, 4));
	canvas.painter.FillRect(BRect(-100, -100, 100, 100));
	EXPECT_TRUE(canvas.Inked().empty()) << "an empty clip draws nothing";

	// The empty clip would suppress the next rectangle too. No refill is needed, as nothing was
	// drawn since the last one.
	canvas.painter.ClearClip();
	canvas.painter.SetOrigin(BPoint(0.5, 0));
	canvas.painter.FillRect(BRect(0, 0, 0, 0));
	// The origin is added before rounding: 0 + 0.5 rounds to column 1.
	EXPECT_EQ(canvas.Inked(), Box(1, 0, 1, 0));
}


TEST(Painter, ModesAndPatterns)
{
	constexpr uint32 kUnder = 0x00808080;
	const rgb_color translucent = {0xff, 0x00, 0x00, 0x80};
	struct Case {
		const char* name;
		drawing_mode mode;
		rgb_color high;
		const pattern* pat;
		uint32 even; // expected at an even column of row 0
		uint32 odd;  // ... and at an odd one
	};
	// Packed pixels read 0x00RRGGBB. Over the grey 0x80, inverting gives 0xff - 0x80 = 0x7f. Alpha
	// gives red 128 + 63.75, rounded to 192 = 0xc0, and 63.75, rounded to 64 = 0x40, for the
	// others. Adding takes red 0xa0 + 0x80 past the top and stops at 0xff; subtracting takes 0x80
	// - 0xa0 below zero and stops at 0. Erasing writes the low colour.
	const Case cases[] = {
		{"copy, high", B_OP_COPY, kInk, &B_SOLID_HIGH, Framebuffer::Pack(kInk),
			Framebuffer::Pack(kInk)},
		{"copy, low", B_OP_COPY, kInk, &B_SOLID_LOW, Framebuffer::Pack(kLow),
			Framebuffer::Pack(kLow)},
		{"copy ignores alpha", B_OP_COPY, translucent, &B_SOLID_HIGH, 0x00ff0000, 0x00ff0000},
		{"copy, mixed", B_OP_COPY, kInk, &B_MIXED_COLORS, Framebuffer::Pack(kInk),
			Framebuffer::Pack(kLow)},
		{"over, high", B_OP_OVER, kInk, &B_SOLID_HIGH, Framebuffer::Pack(kInk),
			Framebuffer::Pack(kInk)},
		{"over, low is transparent", B_OP_OVER, kInk, &B_SOLID_LOW, kUnder, kUnder},
		{"over, mixed", B_OP_OVER, kInk, &B_MIXED_COLORS, Framebuffer::Pack(kInk), kUnder},
		{"erase", B_OP_ERASE, kInk, &B_SOLID_HIGH, Framebuffer::Pack(kLow),
			Framebuffer::Pack(kLow)},
		{"invert", B_OP_INVERT, kInk, &B_SOLID_HIGH, 0x007f7f7f, 0x007f7f7f},
		// Red 0xff * 128/255 + 0x80 * 127/255, the others 0x80 * 127/255,
		// each rounded to the nearest.
		{"alpha blends by the high colour's alpha", B_OP_ALPHA, translucent, &B_SOLID_HIGH,
			0x00c04040, 0x00c04040},
		{"add saturates", B_OP_ADD, {0xa0, 0x10, 0x00, 255}, &B_SOLID_HIGH, 0x00ff9080, 0x00ff9080},
		{"subtract saturates", B_OP_SUBTRACT, {0xa0, 0x10, 0x00, 255}, &B_SOLID_HIGH, 0x00007080,
			0x00007080},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Canvas canvas;
		// Replaces the paper with a mid grey, so the blending modes have room to move both up and
		// down. The low colour stays the kLow set by Canvas.
		canvas.buffer.Fill(kUnder);
		canvas.painter.SetDrawingMode(c.mode);
		canvas.painter.SetHighColor(c.high);
		canvas.painter.FillRect(BRect(0, 0, 3, 0), *c.pat);
		EXPECT_EQ(canvas.buffer.PixelAt(0, 0), c.even);
		EXPECT_EQ(canvas.buffer.PixelAt(1, 0), c.odd);
		EXPECT_EQ(canvas.buffer.PixelAt(0, 1), kUnder) << "only the rectangle is touched";
	}
}


TEST(Painter, LinesIncludeBothEndsAndOnePixelPerStep)
{
	struct Case {
		BPoint from;
		BPoint to;
		PixelSet pixels;
	};
	PixelSet diagonal;
	for (int32 i = 2; i <= 9; i++)
		diagonal.insert({i, i});
	// Reversed end points expect the same set as the forward line, so direction must not shift a
	// pixel. The last row starts and ends off the canvas and keeps columns 0..19.
	const Case cases[] = {
		{BPoint(0, 3), BPoint(10, 3), Box(0, 3, 10, 3)},
		{BPoint(10, 3), BPoint(0, 3), Box(0, 3, 10, 3)},
		{BPoint(4, 0), BPoint(4, 19), Box(4, 0, 4, 19)},
		{BPoint(2, 2), BPoint(9, 9), diagonal},
		{BPoint(9, 9), BPoint(2, 2), diagonal},
		{BPoint(6, 6), BPoint(6, 6), Box(6, 6, 6, 6)},
		{BPoint(-50, 5), BPoint(50, 5), Box(0, 5, 19, 5)},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(
			testing::Message() << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y);
		Canvas canvas;
		canvas.painter.StrokeLine(c.from, c.to);
		EXPECT_EQ(canvas.Inked(), c.pixels);
	}

	// A steep line has exactly one pixel in each row it crosses.
	Canvas canvas;
	// The line moves 4 columns over 17 rows, so it has to step by rows: stepping by columns would
	// leave rows without a pixel.
	canvas.painter.StrokeLine(BPoint(1, 0), BPoint(5, 17));
	for (int32 y = 0; y <= 17; y++) {
		int32 count = 0;
		for (int32 x = 0; x < 20; x++)
			count += canvas.buffer.PixelAt(x, y) != kPaper;
		EXPECT_EQ(count, 1) << "row " << y;
	}
	// One pixel per row does not say where it is, so the two end points are checked by position.
	EXPECT_NE(canvas.buffer.PixelAt(1, 0), kPaper);
	EXPECT_NE(canvas.buffer.PixelAt(5, 17), kPaper);
}


TEST(Painter, WidePensDrawInsideTheRectangle)
{
	Canvas canvas;
	canvas.painter.SetPenSize(3);
	canvas.painter.StrokeRect(BRect(2, 2, 12, 10));
	PixelSet expected = Box(2, 2, 12, 10);
	// A pen of 3 takes three pixels inwards from every side: columns 2..4 and 10..12, rows 2..4
	// and 8..10. That leaves a hole of columns 5..9 and rows 5..7, and nothing outside the
	// rectangle is touched.
	for (const auto& p : Box(5, 5, 9, 7))
		expected.erase(p);
	EXPECT_EQ(canvas.Inked(), expected);
}


TEST(Painter, EllipsesStayInTheirBoxAndAreSymmetric)
{
	Canvas fill;
	fill.painter.FillEllipse(BRect(2, 3, 12, 11));
	const PixelSet filled = fill.Inked();
	// The loop below would pass on an empty set, so drawing nothing has to fail here.
	ASSERT_FALSE(filled.empty());
	for (const auto& [x, y] : filled) {
		EXPECT_TRUE(x >= 2 && x <= 12 && y >= 3 && y <= 11) << x << "," << y;
		// Mirroring a column is left + right - x = 2 + 12 - x, and a row 3 + 11 - y; both sums are
		// 14. The centre is therefore (7, 7).
		EXPECT_EQ(filled.count({14 - x, y}), 1u) << "mirror of " << x << "," << y;
		EXPECT_EQ(filled.count({x, 14 - y}), 1u) << "mirror of " << x << "," << y;
	}
	// The middle row and column span the box; the corners stay empty.
	EXPECT_TRUE(filled.count({2, 7}) && filled.count({12, 7}));
	EXPECT_TRUE(filled.count({7, 3}) && filled.count({7, 11}));
	EXPECT_FALSE(filled.count({2, 3}) || filled.count({12, 11}));

	Canvas stroke;
	stroke.painter.StrokeEllipse(BRect(2, 3, 12, 11));
	const PixelSet ring = stroke.Inked();
	ASSERT_FALSE(ring.empty());
	for (const auto& p : ring)
		EXPECT_EQ(filled.count(p), 1u) << "the outline lies inside the filled ellipse";
	EXPECT_EQ(ring.count({7, 7}), 0u) << "the middle is left alone";
	EXPECT_EQ(ring.count({2, 7}), 1u);

	Canvas inverted;
	inverted.painter.FillEllipse(BRect(10, 10, 2, 2));
	EXPECT_TRUE(inverted.Inked().empty());
}


TEST(Painter, InvertRectInvertsWhateverTheMode)
{
	Canvas canvas;
	canvas.painter.SetDrawingMode(B_OP_OVER);
	canvas.painter.InvertRect(BRect(0, 0, 1, 0));
	// White paper 0xffffff inverts to 0. The mode is read back afterwards because the call must
	// leave the caller's setting as it was.
	EXPECT_EQ(canvas.buffer.PixelAt(0, 0), 0u);
	EXPECT_EQ(canvas.buffer.PixelAt(1, 0), 0u);
	EXPECT_EQ(canvas.painter.DrawingMode(), B_OP_OVER);
}


TEST(Painter, HostileCoordinatesDrawNothingOrClampWithoutCrashing)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	Canvas canvas;
	// Each of these calls has a NaN in a different place: left, right, start column, top and pen
	// position. They share one check, so all of them must leave the paper blank.
	canvas.painter.FillRect(BRect(nan, 0, 5, 5));
	canvas.painter.StrokeRect(BRect(0, 0, nan, 5));
	canvas.painter.StrokeLine(BPoint(nan, 0), BPoint(5, 5));
	canvas.painter.FillEllipse(BRect(0, nan, 5, 5));
	canvas.painter.DrawString("x", -1, BPoint(nan, 10));
	EXPECT_TRUE(canvas.Inked().empty());

	// Unlike NaN, infinities are clamped to the coordinate limits and then cut to the buffer, 20 x
	// 20 = 400 pixels.
	canvas.painter.FillRect(BRect(-inf, -inf, inf, inf));
	EXPECT_EQ(canvas.Inked().size(), 400u) << "an infinite rectangle covers the buffer";
	canvas.buffer.Fill(kPaper);
	canvas.painter.StrokeLine(BPoint(-1e30f, 7), BPoint(1e30f, 7));
	EXPECT_EQ(canvas.Inked(), Box(0, 7, 19, 7));

	// A framebuffer that was given no size is still a valid target: drawing has to report an empty
	// rectangle.
	Framebuffer empty;
	Painter nowhere(empty);
	EXPECT_TRUE(nowhere.FillRect(BRect(0, 0, 10, 10)).IsEmpty());
	EXPECT_TRUE(nowhere.DrawString("abc", -1, BPoint(0, 10)).IsEmpty());
}
