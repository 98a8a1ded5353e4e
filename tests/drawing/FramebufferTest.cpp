// SPDX-License-Identifier: MIT
// Framebuffers: resizing keeps what both sizes share; copying changes finds
// what differed; PNG files round-trip.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <Framebuffer.h>

namespace {

// Each channel mixes x and y differently, so a shifted row or swapped axes shows up as a wrong
// colour. Pixel (1, 2) gives red 37 + 2 = 0x27, green 22 = 0x16 and blue 1 ^ 2 = 3, so 0x271603.
// The top byte stays 0.
uint32
PatternPixel(int32 x, int32 y)
{
	return (uint32(x * 37 + y) & 0xff) << 16 | (uint32(y * 11) & 0xff) << 8
		| (uint32(x ^ y) & 0xff);
}


std::string
TempPath(const char* name)
{
	return testing::TempDir() + name;
}

} // namespace


TEST(Framebuffer, ResizeKeepsTheSharedPartAndBlackensTheRest)
{
	Framebuffer buffer(4, 3);
	for (int32 y = 0; y < 3; y++) {
		for (int32 x = 0; x < 4; x++)
			buffer.SetPixel(x, y, PatternPixel(x, y));
	}
	// One dimension grows while the other shrinks, so a single call has to clear new columns, drop
	// a row and move the kept rows to the new stride.
	ASSERT_EQ(buffer.Resize(6, 2), B_OK);
	EXPECT_EQ(buffer.Width(), 6);
	EXPECT_EQ(buffer.Height(), 2);
	EXPECT_EQ(buffer.Stride(), 6);
	for (int32 y = 0; y < 2; y++) {
		for (int32 x = 0; x < 6; x++)
			EXPECT_EQ(buffer.PixelAt(x, y), x < 4 ? PatternPixel(x, y) : 0u) << x << "," << y;
	}

	// A refused size must be caught before anything is changed; the old width and a pixel are read
	// back to prove it.
	EXPECT_EQ(buffer.Resize(-1, 5), B_BAD_VALUE);
	EXPECT_EQ(buffer.Resize(5, Framebuffer::kMaxSide + 1), B_BAD_VALUE);
	EXPECT_EQ(buffer.Width(), 6) << "a refused size leaves the buffer as it was";
	EXPECT_EQ(buffer.PixelAt(1, 1), PatternPixel(1, 1));

	// Zero is a valid size, unlike a negative one, and every access to the empty buffer has to
	// cope with having no pixels.
	EXPECT_EQ(buffer.Resize(0, 0), B_OK);
	EXPECT_EQ(buffer.PixelAt(0, 0), 0u) << "reads outside answer 0";
	buffer.SetPixel(0, 0, 1); // ignored, not a crash
	buffer.Fill(7);
}


TEST(Framebuffer, CopyingChangesAnswersTheSmallestRectangleThatDiffered)
{
	const struct {
		const char* name;
		std::vector<BPoint> changed; // pixels of the source that differ
		// Edges are inclusive: 0, 0, 8, 5 covers all of the 9 by 6 buffer.
		PixelRect area;              // what is copied
		// PixelRect{} is the answer when nothing inside the area differed.
		PixelRect expected;
	} cases[] = {
		{"nothing differs", {}, PixelRect{0, 0, 8, 5}, PixelRect{}},
		{"one pixel", {BPoint(3, 2)}, PixelRect{0, 0, 8, 5}, PixelRect{3, 2, 3, 2}},
		{"two corners", {BPoint(0, 5), BPoint(8, 0)}, PixelRect{0, 0, 8, 5}, PixelRect{0, 0, 8, 5}},
		{"a column's ends", {BPoint(4, 1), BPoint(4, 4)}, PixelRect{0, 0, 8, 5},
			PixelRect{4, 1, 4, 4}},
		{"outside the area", {BPoint(7, 4)}, PixelRect{0, 0, 5, 3}, PixelRect{}},
		{"partly outside", {BPoint(1, 1), BPoint(7, 4)}, PixelRect{0, 0, 5, 3},
			PixelRect{1, 1, 1, 1}},
		{"past the buffer", {BPoint(8, 5)}, PixelRect{-4, -4, 40, 40}, PixelRect{8, 5, 8, 5}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		Framebuffer source(9, 6);
		Framebuffer copy(9, 6);
		for (int32 y = 0; y < 6; y++) {
			for (int32 x = 0; x < 9; x++) {
				source.SetPixel(x, y, PatternPixel(x, y));
				copy.SetPixel(x, y, PatternPixel(x, y));
			}
		}
		// The marker colour can't equal the pattern: its blue byte is 0xef, while x ^ y reaches
		// only 13 in a buffer this small.
		for (BPoint p : c.changed)
			source.SetPixel(int32(p.x), int32(p.y), 0x00abcdef);

		EXPECT_EQ(copy.CopyChanges(source, c.area), c.expected);
		// Clip as the copy must: -4, -4, 40, 40 becomes 0, 0, 8, 5.
		const PixelRect area = c.area.Intersect(pixel_bounds(9, 6));
		for (int32 y = 0; y < 6; y++) {
			for (int32 x = 0; x < 9; x++) {
				const bool inside = x >= area.left && x <= area.right && y >= area.top
					&& y <= area.bottom;
				// Outside the area the old pattern must survive even where the source changed, as
				// at (7, 4) in "partly outside".
				EXPECT_EQ(copy.PixelAt(x, y), inside ? source.PixelAt(x, y) : PatternPixel(x, y))
					<< x << "," << y;
			}
		}
		EXPECT_EQ(copy.CopyChanges(source, c.area), PixelRect{}) << "copied already";
	}

	// Of another size: the copy takes it, and all of the area counts.
	Framebuffer source(5, 4);
	// Both buffers get the same colour, so comparing pixels alone would report less than the full
	// area. The size change must count everything in it, clipped from 9, 9 to 4, 3.
	source.Fill(0x00112233);
	Framebuffer copy(3, 3);
	copy.Fill(0x00112233);
	EXPECT_EQ(copy.CopyChanges(source, PixelRect{1, 1, 9, 9}), (PixelRect{1, 1, 4, 3}));
	EXPECT_EQ(copy.Width(), 5);
	EXPECT_EQ(copy.Height(), 4);
	EXPECT_EQ(copy.PixelAt(4, 3), 0x00112233u);
	EXPECT_EQ(copy.PixelAt(4, 0), 0u) << "outside the area, a new pixel stays black";
}


TEST(Framebuffer, PNGRoundTripKeepsEveryPixel)
{
	Framebuffer buffer(37, 23);
	for (int32 y = 0; y < 23; y++) {
		for (int32 x = 0; x < 37; x++)
			buffer.SetPixel(x, y, PatternPixel(x, y));
	}
	const std::string path = TempPath("zolvex-roundtrip.png");
	ASSERT_EQ(buffer.WritePNG(path.c_str()), B_OK);

	// Starts at another size, so reading has to resize the buffer as well as fill it.
	Framebuffer read(3, 3);
	ASSERT_EQ(read.ReadPNG(path.c_str()), B_OK);
	ASSERT_EQ(read.Width(), 37);
	ASSERT_EQ(read.Height(), 23);
	for (int32 y = 0; y < 23; y++) {
		for (int32 x = 0; x < 37; x++)
			ASSERT_EQ(read.PixelAt(x, y), PatternPixel(x, y)) << x << "," << y;
	}
	std::remove(path.c_str());
}


TEST(Framebuffer, BadPNGFilesAreRefusedAndLeaveTheBuffer)
{
	Framebuffer buffer(2, 2);
	buffer.Fill(0x123456);
	const std::string garbage = TempPath("zolvex-garbage.png");
	{
		// The inner scope closes the stream, so the bytes are on disk before ReadPNG opens the
		// file.
		std::ofstream out(garbage, std::ios::binary);
		// The text begins with the real eight-byte PNG signature, so a check of the signature
		// alone would let it through; the refusal has to come from decoding what follows.
		out << "\x89PNG\r\n\x1a\n this is not really a PNG file";
	}
	EXPECT_EQ(buffer.ReadPNG(garbage.c_str()), B_BAD_DATA);
	EXPECT_EQ(buffer.ReadPNG(TempPath("zolvex-no-such-file.png").c_str()), B_BAD_DATA);
	EXPECT_EQ(buffer.ReadPNG(nullptr), B_BAD_VALUE);
	EXPECT_EQ(buffer.Width(), 2);
	EXPECT_EQ(buffer.PixelAt(1, 1), 0x123456u);

	EXPECT_EQ(buffer.WritePNG(nullptr), B_BAD_VALUE);
	// A default-constructed buffer has no pixels, and PNG has no zero-sized image.
	EXPECT_EQ(Framebuffer().WritePNG(TempPath("zolvex-empty.png").c_str()), B_BAD_VALUE);
	EXPECT_NE(buffer.WritePNG("/nonexistent-directory/x.png"), B_OK);
	std::remove(garbage.c_str());
}
