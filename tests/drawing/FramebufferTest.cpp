// Framebuffers: resizing keeps what both sizes share; PNG files round-trip.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <Framebuffer.h>

namespace {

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
	ASSERT_EQ(buffer.Resize(6, 2), B_OK);
	EXPECT_EQ(buffer.Width(), 6);
	EXPECT_EQ(buffer.Height(), 2);
	EXPECT_EQ(buffer.Stride(), 6);
	for (int32 y = 0; y < 2; y++) {
		for (int32 x = 0; x < 6; x++)
			EXPECT_EQ(buffer.PixelAt(x, y), x < 4 ? PatternPixel(x, y) : 0u) << x << "," << y;
	}

	EXPECT_EQ(buffer.Resize(-1, 5), B_BAD_VALUE);
	EXPECT_EQ(buffer.Resize(5, Framebuffer::kMaxSide + 1), B_BAD_VALUE);
	EXPECT_EQ(buffer.Width(), 6) << "a refused size leaves the buffer as it was";
	EXPECT_EQ(buffer.PixelAt(1, 1), PatternPixel(1, 1));

	EXPECT_EQ(buffer.Resize(0, 0), B_OK);
	EXPECT_EQ(buffer.PixelAt(0, 0), 0u) << "reads outside answer 0";
	buffer.SetPixel(0, 0, 1); // ignored, not a crash
	buffer.Fill(7);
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
		std::ofstream out(garbage, std::ios::binary);
		out << "\x89PNG\r\n\x1a\n this is not really a PNG file";
	}
	EXPECT_EQ(buffer.ReadPNG(garbage.c_str()), B_BAD_DATA);
	EXPECT_EQ(buffer.ReadPNG(TempPath("zolvex-no-such-file.png").c_str()), B_BAD_DATA);
	EXPECT_EQ(buffer.ReadPNG(nullptr), B_BAD_VALUE);
	EXPECT_EQ(buffer.Width(), 2);
	EXPECT_EQ(buffer.PixelAt(1, 1), 0x123456u);

	EXPECT_EQ(buffer.WritePNG(nullptr), B_BAD_VALUE);
	EXPECT_EQ(Framebuffer().WritePNG(TempPath("zolvex-empty.png").c_str()), B_BAD_VALUE);
	EXPECT_NE(buffer.WritePNG("/nonexistent-directory/x.png"), B_OK);
	std::remove(garbage.c_str());
}
