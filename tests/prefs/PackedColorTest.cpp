// SPDX-License-Identifier: MIT
// Packed colours: 0xRRGGBBAA in one int32, to and from rgb_color.
#include <gtest/gtest.h>

#include <PackedColor.h>

namespace {

// Each case starts from a colour with its own alpha, so the result shows that red, green and blue
// are overwritten while alpha survives.
TEST(PackedColor, UnpackTakesTheTopThreeBytesAndKeepsAlpha)
{
	struct Case {
		int32 packed;
		rgb_color before;
		rgb_color after;
	} cases[] = {
		{0x20202000, {1, 2, 3, 77}, {0x20, 0x20, 0x20, 77}},
		{0x20402000, {0, 0, 0, 0}, {0x20, 0x40, 0x20, 0}},
		{0x20C02000, {9, 9, 9, 255}, {0x20, 0xC0, 0x20, 255}},
		// The low byte is not alpha's to take.
		{0x112233FF, {0, 0, 0, 5}, {0x11, 0x22, 0x33, 5}},
		// Red's top bit makes the int32 negative.
		{static_cast<int32>(0xFF8001AA), {0, 0, 0, 9}, {0xFF, 0x80, 0x01, 9}},
		{-1, {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0}},
		{0, {4, 5, 6, 7}, {0, 0, 0, 7}},
	};
	for (const Case& c : cases) {
		// In hex a negative int32 prints as its bit pattern, so -1 reads ffffffff.
		SCOPED_TRACE(testing::Message() << std::hex << c.packed);
		rgb_color color = c.before;
		unpack_color(c.packed, &color);
		EXPECT_EQ(color, c.after);
	}
}


// Whatever alpha holds, it is dropped: {0x80, 0x00, 0x01, 0x42} packs to 0x80000100.
TEST(PackedColor, PackLeavesTheLowByteZero)
{
	struct Case {
		rgb_color color;
		int32 packed;
	} cases[] = {
		{{0x20, 0x20, 0x20, 0xFF}, 0x20202000},
		{{0x20, 0xC0, 0x20, 0x00}, 0x20C02000},
		{{0xFF, 0xFF, 0xFF, 0xFF}, static_cast<int32>(0xFFFFFF00)},
		{{0x80, 0x00, 0x01, 0x42}, static_cast<int32>(0x80000100)},
		{{0, 0, 0, 0}, 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << std::hex << c.packed);
		EXPECT_EQ(pack_color(c.color), c.packed);
		// No case has alpha 0x33, so finding it after the round trip proves that it stayed in the
		// target and did not come through the packed value.
		rgb_color back = {0, 0, 0, 0x33};
		unpack_color(pack_color(c.color), &back);
		EXPECT_EQ(back, (rgb_color{c.color.red, c.color.green, c.color.blue, 0x33}));
	}
}

} // namespace
