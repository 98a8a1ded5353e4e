// SPDX-License-Identifier: MIT
// Text: the system fonts, measuring, and drawing that stays inside what
// was measured.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <Font.h>
#include <Framebuffer.h>
#include <Painter.h>

#include "Wait.h"

namespace {

// Measures strings with the system fonts and checks that what is drawn into an in-memory buffer
// agrees with the measurement. DrawnText draws in its constructor and keeps the inked bounds, the
// ink count and the pen's advance for the tests to compare. Since the faces come from the machine,
// widths are compared with one another or held to a range, not to fixed numbers. The last test
// runs its body in a child process, so the environment it sets does not reach the others.
constexpr uint32 kPaper = 0x00ffffff;

// Inked pixels of a string drawn black on white, with its measurements.
struct DrawnText {
	// Text running past this size would be cut off and the inked bounds would then look smaller
	// than the text, so strings and positions have to fit 200 x 60.
	Framebuffer buffer{200, 60};
	PixelRect inked;
	int32 inkCount = 0;
	float advance = 0;

	// Takes the start of the baseline, not a top left corner. The painter is needed just for the
	// drawing; the buffer stays, so tests can look at single pixels afterwards.
	DrawnText(const BFont& font, const char* text, BPoint where)
	{
		buffer.Fill(kPaper);
		Painter painter(buffer);
		painter.SetFont(font);
		painter.SetHighColor({0, 0, 0, 255});
		painter.DrawString(text, -1, where, &advance);
		for (int32 y = 0; y < buffer.Height(); y++) {
			for (int32 x = 0; x < buffer.Width(); x++) {
				// Even the faintest anti-aliased edge counts as ink, which makes the bounds the
				// strictest ones to hold against the measured box.
				if (buffer.PixelAt(x, y) != kPaper) {
					inked = inked.Union(PixelRect{x, y, x, y});
					inkCount++;
				}
			}
		}
	}
};

} // namespace


TEST(Text, DrawStringInksOnlyWithinItsWidthAndTheFontsHeight)
{
	const char* label = "Width of icon:";
	const BPoint where(10, 30);
	const BFont font(be_plain_font);
	const float width = font.StringWidth(label);
	font_height height;
	font.GetHeight(&height);

	DrawnText text(font, label, where);
	// The bounds checks below mean nothing for an empty rectangle, hence the fatal check first.
	ASSERT_GT(text.inkCount, 50) << "the string must actually be drawn";
	EXPECT_EQ(text.advance, width) << "the pen moves exactly the measured width";
	EXPECT_GE(text.inked.left, 10);
	// The right edge is inclusive while the width is a count: a width of 70 allows columns 10..79,
	// so the last one has to be below 80. The bottom edge follows the same rule.
	EXPECT_LT(text.inked.right, 10 + int32(width));
	EXPECT_GE(text.inked.top, 30 - int32(std::ceil(height.ascent)));
	EXPECT_LT(text.inked.bottom, 30 + int32(std::ceil(height.descent)));
	// The baseline is where it was asked to be: capitals end on row 29.
	DrawnText capital(font, "W", where);
	// The baseline coordinate names the row just below a capital's last one, so a baseline at 30
	// puts the foot of the W on row 29.
	EXPECT_EQ(capital.inked.bottom, 29);
}


TEST(Text, PlainFontReadsLikeSmallDesktopText)
{
	font_height height;
	be_plain_font->GetHeight(&height);
	const float line = height.ascent + height.descent + height.leading;
	EXPECT_EQ(be_plain_font->Size(), 10.0f);
	EXPECT_GE(line, 11.0f);
	EXPECT_LE(line, 14.0f);
	const float width = be_plain_font->StringWidth("Width of icon:");
	EXPECT_GT(width, 50.0f);
	EXPECT_LT(width, 100.0f);

	font_family family;
	font_style style;
	be_plain_font->GetFamilyAndStyle(&family, &style);
	// "sans-serif" is a generic alias in fontconfig; the font has to report the real family it was
	// resolved to.
	EXPECT_STRNE(family, "sans-serif") << "names the face fontconfig found";
	EXPECT_STRNE(family, "");
}


TEST(Text, WidthsAreSumsOfWholePixelAdvances)
{
	const BFont font;
	const std::string text = "Active color ÅWij";
	float sum = 0;
	const char* cursor = text.c_str();
	while (*cursor != '\0') {
		int32 length = 1;
		// UTF-8 continuation bytes have the form 10xxxxxx, which this mask picks out. For the
		// two-byte Å the length becomes 2, so the character is measured whole; the terminator ends
		// the loop by itself.
		while ((uint8(cursor[length]) & 0xc0) == 0x80)
			length++;
		const float one = font.StringWidth(cursor, length);
		EXPECT_EQ(one, std::floor(one));
		sum += one;
		cursor += length;
	}
	// Exact comparison works because small whole numbers add up without error in a float. It also
	// means that neighbouring characters do not change each other's advance.
	EXPECT_EQ(font.StringWidth(text.c_str()), sum);
	// The length counts bytes, and a length of 0 or a null string measures 0.
	EXPECT_EQ(font.StringWidth("Width of icon:", 5), font.StringWidth("Width"));
	EXPECT_EQ(font.StringWidth("abc", 0), 0.0f);
	EXPECT_EQ(font.StringWidth(nullptr), 0.0f);

	float escapements[3];
	font.GetEscapements("Wij", 3, escapements);
	// Escapements are fractions of the font size: an advance of 6 pixels at size 10 is 0.6.
	// Dividing and multiplying back may round, so the comparison allows for it.
	EXPECT_FLOAT_EQ(escapements[0] * font.Size(), font.StringWidth("W"));
	EXPECT_FLOAT_EQ(escapements[2] * font.Size(), font.StringWidth("j"));
}


TEST(Text, BoldIsWiderAndFixedIsFixed)
{
	const char* text = "Processor load";
	EXPECT_GT(be_bold_font->StringWidth(text), be_plain_font->StringWidth(text));
	EXPECT_TRUE(be_fixed_font->IsFixed());
	EXPECT_FALSE(be_plain_font->IsFixed());
	EXPECT_EQ(be_fixed_font->StringWidth("iii"), be_fixed_font->StringWidth("WWW"));
	EXPECT_NE(be_plain_font->StringWidth("iii"), be_plain_font->StringWidth("WWW"));

	// A copy is resized, which leaves the shared be_plain_font as the other tests expect it.
	BFont bigger(be_plain_font);
	bigger.SetSize(20);
	// Twice the size does not give exactly twice the width, as every advance is rounded to whole
	// pixels, so a factor of 1.5 is asked for.
	EXPECT_GT(bigger.StringWidth(text), 1.5f * be_plain_font->StringWidth(text));
}


TEST(Text, BadInputHasDefinedResults)
{
	const BFont font;
	// A stray byte measures as the replacement character; truncated and
	// overlong sequences too, one byte at a time.
	const float replacement = font.StringWidth("\xef\xbf\xbd");
	EXPECT_GT(replacement, 0.0f);
	EXPECT_EQ(font.StringWidth("\xff"), replacement);
	EXPECT_EQ(font.StringWidth("\xc0\xaf"), 2 * replacement);
	EXPECT_EQ(font.StringWidth("a\xe2\x82"), font.StringWidth("a") + 2 * replacement);
	EXPECT_EQ(font.StringWidth("\xed\xa0\x80"), 3 * replacement) << "surrogates are not text";
	// A length past the end stops at the terminator.
	EXPECT_EQ(font.StringWidth("ab", 1000), font.StringWidth("ab"));

	BFont changed(be_plain_font);
	EXPECT_EQ(changed.SetFamilyAndStyle("No Such Family Zq", "Regular"), B_NAME_NOT_FOUND);
	EXPECT_EQ(changed.SetFamilyAndStyle(nullptr, "Regular"), B_NAME_NOT_FOUND);
	EXPECT_EQ(changed.SetFamilyAndStyle("", ""), B_NAME_NOT_FOUND);
	EXPECT_TRUE(changed == *be_plain_font) << "a refused name changes nothing";
	// This family has to be installed on the machine that runs the tests, unlike the refused names
	// above.
	EXPECT_EQ(changed.SetFamilyAndStyle("DejaVu Sans Mono", "Book"), B_OK);
	EXPECT_TRUE(changed.IsFixed());

	const float nan = std::nanf("");
	// Sizes are held to 1..1000. NaN, zero and negative values end at the lower limit, while 12.5
	// passes unchanged.
	const std::pair<float, float> sizes[] = {{nan, 1.0f}, {-3.0f, 1.0f}, {0.0f, 1.0f},
		{12.5f, 12.5f}, {1e9f, 1000.0f}};
	for (const auto& [asked, kept] : sizes) {
		changed.SetSize(asked);
		EXPECT_EQ(changed.Size(), kept) << asked;
	}
}


TEST(Text, CopyingWithAMaskTakesOnlyTheNamedProperties)
{
	// Target and source differ in face, size and flags, so a property copied without being named
	// in the mask shows up.
	BFont target(be_plain_font);
	BFont source(be_fixed_font);
	source.SetSize(17);
	source.SetFlags(B_DISABLE_ANTIALIASING);

	target._CopyFrom(source, B_FONT_SIZE);
	EXPECT_EQ(target.Size(), 17.0f);
	EXPECT_FALSE(target.IsFixed());
	EXPECT_EQ(target.Flags(), 0u);

	target._CopyFrom(source, B_FONT_FAMILY_AND_STYLE);
	EXPECT_TRUE(target.IsFixed());
	EXPECT_EQ(target.Flags(), 0u);

	BFont all(be_bold_font);
	all._CopyFrom(source, B_FONT_ALL);
	EXPECT_TRUE(all == source);
}


TEST(Text, AliasingCanBeTurnedOff)
{
	BFont font(be_plain_font);
	font.SetFlags(B_DISABLE_ANTIALIASING);
	DrawnText text(font, "Width of icon:", BPoint(10, 30));
	ASSERT_GT(text.inkCount, 0);
	for (int32 y = 0; y < text.buffer.Height(); y++) {
		for (int32 x = 0; x < text.buffer.Width(); x++) {
			const uint32 p = text.buffer.PixelAt(x, y);
			// Black text on white leaves 0 for full coverage and the paper for none; any value
			// between would be a blended edge.
			ASSERT_TRUE(p == kPaper || p == 0u) << "only full coverage without anti-aliasing";
		}
	}
	// The same string with default flags is the counterpart: without it, the check above could
	// also pass if no text were ever smoothed.
	DrawnText smooth(be_plain_font, "Width of icon:", BPoint(10, 30));
	bool grey = false;
	for (int32 y = 0; y < smooth.buffer.Height() && !grey; y++) {
		for (int32 x = 0; x < smooth.buffer.Width() && !grey; x++) {
			const uint32 p = smooth.buffer.PixelAt(x, y);
			grey = p != kPaper && p != 0u;
		}
	}
	EXPECT_TRUE(grey) << "the default rendering is anti-aliased";
}


TEST(Text, TextBlendsOverWhatIsThereAndHonoursTheClip)
{
	Framebuffer buffer(100, 30);
	buffer.Fill(0x00ff0000);
	Painter painter(buffer);
	painter.SetHighColor({0, 0, 255, 255});
	// Column 20 is the last one allowed. The string is longer than that, so the clip really cuts
	// it.
	painter.SetClip(BRect(0, 0, 20, 29));
	const PixelRect changed = painter.DrawString("Width of icon:", -1, BPoint(2, 20));
	EXPECT_FALSE(changed.IsEmpty());
	EXPECT_LE(changed.right, 20);
	for (int32 y = 0; y < 30; y++) {
		for (int32 x = 21; x < 100; x++)
			ASSERT_EQ(buffer.PixelAt(x, y), 0x00ff0000u) << "outside the clip";
	}
	// Every inked pixel is a mix of the red under it and the blue text.
	for (int32 y = 0; y < 30; y++) {
		for (int32 x = 0; x <= 20; x++) {
			const uint32 p = buffer.PixelAt(x, y);
			EXPECT_EQ(p & 0x0000ff00u, 0u);
			// With coverage a, red is 255 * (1 - a) and blue 255 * a, so together they make 255;
			// rounding them separately may lose one. Untouched pixels are 255 + 0. Green is in
			// neither colour and stays 0.
			EXPECT_EQ(((p >> 16) & 0xff) + (p & 0xff) >= 254, true) << x << "," << y;
		}
	}
}


TEST(Text, SeveralThreadsMeasureAndDrawAtOnce)
{
	constexpr int kThreads = 4;
	constexpr int kRounds = 200;
	// Measured before the threads start, so each of them compares with an undisturbed result.
	const float expected = be_plain_font->StringWidth("Width of icon: 9");
	std::atomic<int> mismatches{0};
	std::atomic<int> finished{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; t++) {
		// The loop variable is captured by value because it changes while the thread runs; the
		// counters and the expected width are shared by reference. Buffer, painter and fonts are
		// created per thread.
		threads.emplace_back([&, t] {
			Framebuffer buffer(120, 20);
			Painter painter(buffer);
			BFont font(be_plain_font);
			// Each thread also asks for sizes nobody else uses, so new faces
			// are opened while others draw.
			for (int i = 0; i < kRounds; i++) {
				if (font.StringWidth("Width of icon: 9") != expected)
					mismatches++;
				BFont other(be_bold_font);
				// Sizes run from 8 to 16, shifted by the thread's number: in round 0 the four
				// threads ask for 8, 9, 10 and 11.
				other.SetSize(float(8 + (i + t) % 9));
				painter.SetFont(i % 2 == 0 ? font : other);
				painter.DrawString("Width of icon: 9 \xc3\xa9", -1, BPoint(1, 15));
			}
			finished++;
		});
	}
	const bool done = test::WaitFor([&] { return finished.load() == kThreads; },
		std::chrono::seconds(60));
	// Destroying a std::thread that is neither joined nor detached ends the program. Joining a
	// thread that hangs would hang the test as well, so after a timeout they are detached and the
	// failure is reported below.
	for (std::thread& thread : threads) {
		if (done)
			thread.join();
		else
			thread.detach();
	}
	ASSERT_TRUE(done) << "drawing text from several threads hung";
	EXPECT_EQ(mismatches.load(), 0);
}


// With no font file at all, text is measured by estimate and draws nothing.
// Runs in a child process whose fontconfig sees an empty configuration.
TEST(TextDeathTest, WithoutAnyFontWidthsAreEstimatedAndNothingIsDrawn)
{
	// In this style the child runs the test program afresh instead of continuing from a fork, so
	// it does not inherit fonts already loaded by the parent.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const std::string config = testing::TempDir() + "zolvex-no-fonts.conf";
	{
		// The inner block closes the file, which puts its contents on disk before the child reads
		// it.
		std::ofstream out(config);
		out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
			   "<fontconfig><cachedir>"
			<< testing::TempDir() << "zolvex-no-fonts-cache</cachedir></fontconfig>\n";
	}
	// The child's findings come back through its exit code, so all conditions are folded into one.
	// The estimate for three characters is 18, six for each, and ascent 8 plus descent 2 make 10.
	// Without fonts to check against, any family name is accepted.
	EXPECT_EXIT(
		{
			setenv("FONTCONFIG_FILE", config.c_str(), 1);
			BFont font;
			Framebuffer buffer(50, 20);
			buffer.Fill(kPaper);
			Painter painter(buffer);
			float advance = -1;
			painter.DrawString("abc", -1, BPoint(2, 15), &advance);
			font_height height;
			font.GetHeight(&height);
			bool blank = true;
			for (int32 y = 0; y < 20; y++) {
				for (int32 x = 0; x < 50; x++)
					blank = blank && buffer.PixelAt(x, y) == kPaper;
			}
			const bool ok = font.StringWidth("abc") == 18.0f && advance == 18.0f && blank
				&& height.ascent == 8.0f && height.descent == 2.0f
				&& font.SetFamilyAndStyle("Anything", "Regular") == B_OK;
			std::exit(ok ? 0 : 1);
		},
		testing::ExitedWithCode(0), "");
}
