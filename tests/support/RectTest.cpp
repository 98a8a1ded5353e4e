// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <Rect.h>
#include <TypeConstants.h>

// Checks that a rectangle's far edges belong to it, so its width is right minus left, and that
// type codes have fixed 32-bit values.
TEST(Rect, EdgesAreInclusive)
{
	BRect meter(0, 0, 8, 15);
	EXPECT_EQ(meter.Width(), 8);
	EXPECT_EQ(meter.Height(), 15);
	EXPECT_EQ(meter.IntegerWidth(), 8);
	EXPECT_TRUE(meter.Contains(BPoint(8, 15)));
	EXPECT_FALSE(meter.Contains(BPoint(8.5, 15)));
	EXPECT_FALSE(BRect().IsValid());
}

TEST(Rect, Arithmetic)
{
	BRect r(10, 20, 30, 40);
	EXPECT_EQ(r.InsetByCopy(2, 3), BRect(12, 23, 28, 37));
	EXPECT_EQ(r.OffsetByCopy(-10, 5), BRect(0, 25, 20, 45));
	EXPECT_EQ(r.OffsetToCopy(0, 0), BRect(0, 0, 20, 20));
	EXPECT_EQ(r & BRect(25, 0, 50, 25), BRect(25, 20, 30, 25));
	EXPECT_EQ(r | BRect(0, 0, 1, 1), BRect(0, 0, 30, 40));
	EXPECT_FALSE(r.Intersects(BRect(31, 20, 40, 40)));
	// Sharing just the corner (30, 40) is enough, while a left edge of 31 misses.
	EXPECT_TRUE(r.Intersects(BRect(30, 40, 40, 50)));
}

TEST(TypeCodes, MultiCharacterConstantsPackBigEndian)
{
	EXPECT_EQ(B_INT32_TYPE, 0x4C4F4E47u);
	EXPECT_EQ(B_RECT_TYPE, 0x52454354u);
	EXPECT_EQ(B_STRING_TYPE, 0x43535452u);
	EXPECT_EQ(B_INT8_TYPE, 0x42595445u);
	// The packing is implementation-defined in C++; three characters, 0x70, 0x77 and 0x64, leave
	// the top byte zero.
	EXPECT_EQ(static_cast<uint32>('pwd'), 0x00707764u);
	EXPECT_EQ(static_cast<uint32>(B_ENTRY_NOT_FOUND), 0x80006003u);
}
