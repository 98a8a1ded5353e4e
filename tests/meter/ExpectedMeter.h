// SPDX-License-Identifier: MIT
// The picture a meter should show, written out from the meter's table of
// loads rather than computed the way the view computes it: which rows of a
// bar are idle, which one is blended and in what colour, which are active.
// Used against the headless framebuffer and against real X screenshots.
#ifndef TESTS_METER_EXPECTED_METER_H
#define TESTS_METER_EXPECTED_METER_H

#include <sstream>
#include <string>
#include <vector>

#include <Framebuffer.h>
#include <GraphicsDefs.h>

namespace meter {

const rgb_color kFrame = {32, 32, 32, 255};
const rgb_color kIdle = {32, 64, 32, 255};
const rgb_color kActive = {32, 192, 32, 255};
// What a picture holds where the meter should not have drawn.
const uint32 kUntouched = 0x00FF00FF;
const int kHeight = 16;


inline rgb_color
Green(uint8 green)
{
	return rgb_color{32, green, 32, 255};
}


// How one bar's inside divides, in rows of a 16-row meter: idle rows 1 to
// idleLast (none when 0), the blend row, then active rows down to row 14.
struct BarRows {
	int idleLast;
	int blendRow;
	rgb_color blend;
};


struct LoadRows {
	double load;
	BarRows rows;
};

// One bar with the default colours, as the meter's table gives it.
const LoadRows kLoadTable[] = {
	{0.0, {13, 14, Green(64)}},
	{0.25, {10, 11, Green(128)}},
	{0.3, {9, 10, Green(89)}},
	{0.5, {6, 7, Green(64)}},
	{0.99, {0, 1, Green(174)}},
	{1.0, {0, 1, Green(192)}},
};


// The rows of one of the table's loads; blendRow is -1 for any other load.
inline BarRows
RowsFor(double load)
{
	for (const LoadRows& entry : kLoadTable) {
		if (entry.load == load)
			return entry.rows;
	}
	return BarRows{-1, -1, rgb_color{}};
}


// The pixels of a meter `width` pixels wide: frames and bar insides painted
// over the untouched colour.
class PixelMap {
public:
	explicit PixelMap(int width, uint32 background = kUntouched) :
		fWidth(width),
		fPixels(width * kHeight, background)
	{
	}

	int Width() const { return fWidth; }

	void Set(int x, int y, rgb_color color) { fPixels[y * fWidth + x] = Framebuffer::Pack(color); }

	void Frame(int left, int right, rgb_color color = kFrame)
	{
		for (int x = left; x <= right; x++) {
			Set(x, 0, color);
			Set(x, kHeight - 1, color);
		}
		for (int y = 0; y < kHeight; y++) {
			Set(left, y, color);
			Set(right, y, color);
		}
	}

	void Inside(int left, int right, const BarRows& rows)
	{
		for (int x = left; x <= right; x++) {
			for (int y = 1; y <= 14; y++) {
				rgb_color color = y <= rows.idleLast ? kIdle
					: y == rows.blendRow             ? rows.blend
					: y > rows.blendRow              ? kActive
													 : rgb_color{255, 255, 255, 255};
				Set(x, y, color);
			}
		}
	}

	// Where the picture at (originX, originY) of the buffer differs from
	// this map, one line per pixel.
	std::vector<std::string> Compare(const Framebuffer& buffer, int originX = 0,
		int originY = 0) const
	{
		std::vector<std::string> differences;
		for (int y = 0; y < kHeight; y++) {
			for (int x = 0; x < fWidth; x++) {
				uint32 expected = fPixels[y * fWidth + x];
				uint32 actual = buffer.PixelAt(originX + x, originY + y);
				if (expected != actual) {
					std::ostringstream out;
					out << "(" << x << ", " << y << "): expected " << std::hex << expected
						<< " got " << actual;
					differences.push_back(out.str());
				}
			}
		}
		return differences;
	}

private:
	int fWidth;
	std::vector<uint32> fPixels;
};

} // namespace meter

#endif // TESTS_METER_EXPECTED_METER_H
