// SPDX-License-Identifier: MIT
// What a StatusNotifierItem offers of a picture (the pixmaps, byte for
// byte) and the words of its tool tip.
#include <gtest/gtest.h>

#include <cstring>

#include "StatusNotifierItem.h"

namespace {

using Pixmap = StatusNotifierItem::Pixmap;


TEST(StatusNotifierItemTest, PixmapsAreThePixelsThenDoubledThenSquared)
{
	TrayPicture picture;
	picture.width = 2;
	picture.height = 1;
	picture.pixels = {0x112233, 0x445566};
	const std::vector<Pixmap> pixmaps = StatusNotifierItem::Pixmaps(picture);
	// The checks below index the list, so a wrong count has to end the test here.
	ASSERT_EQ(pixmaps.size(), 3u);

	// ARGB32 in network byte order, opaque.
	EXPECT_EQ(pixmaps[0].width, 2);
	EXPECT_EQ(pixmaps[0].height, 1);
	EXPECT_EQ(pixmaps[0].argb,
		(std::vector<uint8>{0xff, 0x11, 0x22, 0x33, 0xff, 0x44, 0x55, 0x66}));

	const std::vector<uint8> a{0xff, 0x11, 0x22, 0x33};
	const std::vector<uint8> b{0xff, 0x44, 0x55, 0x66};
	std::vector<uint8> doubledRow;
	// Each pixel goes in twice, a a b b, which makes a row of 4 pixels or 16 bytes. That row is
	// then written twice, for 4 x 2 pixels in 32 bytes.
	for (const auto* pixel : {&a, &a, &b, &b})
		doubledRow.insert(doubledRow.end(), pixel->begin(), pixel->end());
	std::vector<uint8> doubled = doubledRow;
	doubled.insert(doubled.end(), doubledRow.begin(), doubledRow.end());
	EXPECT_EQ(pixmaps[1].width, 4);
	EXPECT_EQ(pixmaps[1].height, 2);
	EXPECT_EQ(pixmaps[1].argb, doubled);

	// 2 x 2: the picture in the top row (an odd row left over goes below),
	// clear below.
	std::vector<uint8> square{0xff, 0x11, 0x22, 0x33, 0xff, 0x44, 0x55, 0x66};
	// The 8 bytes of the picture's row grow to 2 x 2 x 4 = 16. The added zeros have alpha 0 too,
	// so the lower row is clear and not black.
	square.resize(16, 0);
	EXPECT_EQ(pixmaps[2].width, 2);
	EXPECT_EQ(pixmaps[2].height, 2);
	EXPECT_EQ(pixmaps[2].argb, square);
}


TEST(StatusNotifierItemTest, PicturesThatAreNoneOrTooLargeOfferWhatTheyCan)
{
	TrayPicture empty;
	EXPECT_TRUE(StatusNotifierItem::Pixmaps(empty).empty());

	TrayPicture short_pixels;
	short_pixels.width = 3;
	short_pixels.height = 3;
	// The size claims 3 x 3 = 9 pixels but only 2 are there.
	short_pixels.pixels = {1, 2};
	EXPECT_TRUE(StatusNotifierItem::Pixmaps(short_pixels).empty()) << "no read past the pixels";

	TrayPicture square;
	square.width = 2;
	square.height = 2;
	square.pixels.assign(4, 0x101010);
	EXPECT_EQ(StatusNotifierItem::Pixmaps(square).size(), 2u) << "a square needs no square copy";

	TrayPicture wide;
	// One pixel over the limit drops the doubled copy, so the second pixmap has to be the square
	// one. Equal sides below tell it apart.
	wide.width = StatusNotifierItem::kMaxDoubled + 1;
	wide.height = 1;
	wide.pixels.assign(size_t(wide.width), 0);
	const std::vector<Pixmap> pixmaps = StatusNotifierItem::Pixmaps(wide);
	ASSERT_EQ(pixmaps.size(), 2u) << "too wide to double";
	EXPECT_EQ(pixmaps[1].width, pixmaps[1].height);
}


TEST(StatusNotifierItemTest, TheToolTipSaysEachProcessorsLoad)
{
	system_info before{};
	system_info after{};
	before.cpu_count = after.cpu_count = 3;
	const bigtime_t elapsed = 1000000;
	// Against 1000000 elapsed these are 0 %, 25 % and 200 %, and the last must be held to 100 %.
	const bigtime_t busy[3] = {0, 250000, 2000000}; // the last over the elapsed time
	// Both readings share a base of 5000000, so the words come out right only if they are made
	// from the difference.
	for (int32 i = 0; i < 3; i++) {
		before.cpu_infos[i].active_time = 5000000;
		after.cpu_infos[i].active_time = 5000000 + busy[i];
	}
	EXPECT_EQ(StatusNotifierItem::LoadWords(before, after, elapsed),
		"Processor 1: 0 % busy\nProcessor 2: 25 % busy\nProcessor 3: 100 % busy");
	EXPECT_EQ(StatusNotifierItem::LoadWords(before, after, 0), "");
	// The two readings now disagree on the count, 3 before and 0 after.
	after.cpu_count = 0;
	EXPECT_EQ(StatusNotifierItem::LoadWords(before, after, elapsed), "");
}

} // namespace
