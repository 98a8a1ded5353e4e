// SPDX-License-Identifier: MIT
// Drawing: one framed bar per processor, idle rows above one blended row
// above the active rows, checked both as the calls the view makes and as the
// pixels they leave in the window's framebuffer.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <Framebuffer.h>
#include <ViewRecorder.h>

#include "ExpectedMeter.h"
#include "MeterDefaults.h"
#include "MeterFixture.h"

using namespace meter;

namespace {

std::string
Describe(const DrawCall& call)
{
	std::ostringstream out;
	const BRect& r = call.rect;
	switch (call.kind) {
		case DrawCall::kSetDrawingMode:
			out << "SetDrawingMode(" << call.mode << ")";
			break;
		case DrawCall::kSetHighColor:
			out << "SetHighColor(" << int(call.color.red) << ", " << int(call.color.green) << ", "
				<< int(call.color.blue) << ", " << int(call.color.alpha) << ")";
			break;
		case DrawCall::kStrokeRect:
		case DrawCall::kFillRect:
			out << (call.kind == DrawCall::kStrokeRect ? "StrokeRect(" : "FillRect(") << r.left
				<< ", " << r.top << ", " << r.right << ", " << r.bottom << ")"
				<< (call.solidHigh ? "" : " not B_SOLID_HIGH");
			break;
		default:
			out << "call of kind " << call.kind;
			break;
	}
	return out.str();
}


std::vector<std::string>
Describe(const std::vector<DrawCall>& calls)
{
	std::vector<std::string> lines;
	for (const DrawCall& call : calls)
		lines.push_back(Describe(call));
	return lines;
}


DrawCall
Mode(drawing_mode mode)
{
	DrawCall call(DrawCall::kSetDrawingMode);
	call.mode = mode;
	return call;
}


DrawCall
High(rgb_color color)
{
	return DrawCall(DrawCall::kSetHighColor, BRect(), color);
}


DrawCall
Stroke(float left, float top, float right, float bottom)
{
	return DrawCall(DrawCall::kStrokeRect, BRect(left, top, right, bottom));
}


DrawCall
Fill(float left, float top, float right, float bottom)
{
	return DrawCall(DrawCall::kFillRect, BRect(left, top, right, bottom));
}


// The calls of one bar whose inside spans xl to xr.
void
AppendBar(std::vector<DrawCall>* calls, float xl, float xr, const BarRows& rows)
{
	calls->push_back(High(kFrame));
	calls->push_back(Stroke(xl - 1, 0, xr + 1, 15));
	if (rows.idleLast > 0) {
		calls->push_back(High(kIdle));
		calls->push_back(Fill(xl, 1, xr, rows.idleLast));
	}
	calls->push_back(High(rows.blend));
	calls->push_back(Fill(xl, rows.blendRow, xr, rows.blendRow));
	if (rows.blendRow < 14) {
		calls->push_back(High(kActive));
		calls->push_back(Fill(xl, rows.blendRow + 1, xr, 14));
	}
}


// A meter in a quiet window, drawn on the test's thread.
class ZViewDrawTest : public ZViewTest {
protected:
	void SetUp() override
	{
		ZViewTest::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		fWindow = std::make_unique<QuietWindow>();
		fView = new ZView(BRect(0, 0, 8, 15), "Zolvex Mk7");
		(*fWindow)->AddChild(fView);
	}

	void TearDown() override
	{
		fRecorder.reset();
		fWindow.reset();
		ZViewTest::TearDown();
	}

	// Draws with these loads over `width` units (width + 1 pixels) and
	// records the calls.
	void DrawMeter(float width, int32 cpuCount, std::initializer_list<double> loads)
	{
		fView->ResizeTo(width, 15);
		SetProcessors(cpuCount, {});
		int i = 0;
		for (double load : loads)
			Loads(fView)[i++] = load;
		Buffer().Fill(kUntouched);
		fRecorder = std::make_unique<ViewRecorder>(fView);
		fView->Draw(BRect(0, 0, 0, 0));
	}

	std::vector<std::string> Calls() const { return Describe(fRecorder->Calls()); }
	Framebuffer& Buffer() const { return (*fWindow)->_Display()->Buffer(); }

	std::unique_ptr<QuietWindow> fWindow;
	ZView* fView = nullptr;
	std::unique_ptr<ViewRecorder> fRecorder;
};


} // namespace


// One processor, load 0.25, the default 9 by 16 pixels.
TEST_F(ZViewDrawTest, OneQuarterLoadInTheDefaultIcon)
{
	DrawMeter(8, 1, {0.25});
	// One line per part of a bar: its colour, then its shape.
	// clang-format off
	const std::vector<DrawCall> expected = {
		Mode(B_OP_COPY),
		High(Green(32)), Stroke(0, 0, 8, 15),
		High(Green(64)), Fill(1, 1, 7, 10),
		High(Green(128)), Fill(1, 11, 7, 11),
		High(Green(192)), Fill(1, 12, 7, 14),
	};
	// clang-format on
	EXPECT_EQ(Calls(), Describe(expected));

	PixelMap map(9);
	map.Frame(0, 8);
	map.Inside(1, 7, {10, 11, Green(128)});
	EXPECT_EQ(map.Compare(Buffer()), std::vector<std::string>());
}


// Two processors share the frame column between them.
TEST_F(ZViewDrawTest, TwoProcessorsShareTheMiddleFrameColumn)
{
	DrawMeter(8, 2, {0.3, 0.75});
	// One line per part of a bar: its colour, then its shape.
	// clang-format off
	const std::vector<DrawCall> expected = {
		Mode(B_OP_COPY),
		High(kFrame), Stroke(0, 0, 4, 15),
		High(kIdle), Fill(1, 1, 3, 9),
		High(Green(89)), Fill(1, 10, 3, 10),
		High(kActive), Fill(1, 11, 3, 14),
		High(kFrame), Stroke(4, 0, 8, 15),
		High(kIdle), Fill(5, 1, 7, 3),
		High(Green(128)), Fill(5, 4, 7, 4),
		High(kActive), Fill(5, 5, 7, 14),
	};
	// clang-format on
	EXPECT_EQ(Calls(), Describe(expected));

	PixelMap map(9);
	map.Frame(0, 4);
	map.Frame(4, 8);
	map.Inside(1, 3, {9, 10, Green(89)});
	map.Inside(5, 7, {3, 4, Green(128)});
	EXPECT_EQ(map.Compare(Buffer()), std::vector<std::string>());
}


// A width that does not divide evenly passes fractional edges on to the
// platform as they are.
TEST_F(ZViewDrawTest, UnevenWidthPassesFractionalEdges)
{
	DrawMeter(9, 2, {0.25, 0.5});
	// One line per part of a bar: its colour, then its shape.
	// clang-format off
	const std::vector<DrawCall> expected = {
		Mode(B_OP_COPY),
		High(kFrame), Stroke(0, 0, 4.5, 15),
		High(kIdle), Fill(1, 1, 3.5, 10),
		High(Green(128)), Fill(1, 11, 3.5, 11),
		High(kActive), Fill(1, 12, 3.5, 14),
		High(kFrame), Stroke(4.5, 0, 9, 15),
		High(kIdle), Fill(5.5, 1, 8, 6),
		High(Green(64)), Fill(5.5, 7, 8, 7),
		High(kActive), Fill(5.5, 8, 8, 14),
	};
	// clang-format on
	EXPECT_EQ(Calls(), Describe(expected));
}


TEST_F(ZViewDrawTest, TableOfLoads)
{
	for (const LoadRows& c : kLoadTable) {
		SCOPED_TRACE("load " + std::to_string(c.load));
		DrawMeter(8, 1, {c.load});

		std::vector<DrawCall> expected = {Mode(B_OP_COPY)};
		AppendBar(&expected, 1, 7, c.rows);
		EXPECT_EQ(Calls(), Describe(expected));

		PixelMap map(9);
		map.Frame(0, 8);
		map.Inside(1, 7, c.rows);
		EXPECT_EQ(map.Compare(Buffer()), std::vector<std::string>());
	}
}


// Four processors in the default width: frames 0-2, 2-4, 4-6, 6-8 and
// insides one column wide.
TEST_F(ZViewDrawTest, FourProcessorsGetOneColumnInsides)
{
	DrawMeter(8, 4, {0.0, 0.25, 0.5, 1.0});
	const BarRows rows[] = {kLoadTable[0].rows, kLoadTable[1].rows, kLoadTable[3].rows,
		kLoadTable[5].rows};

	std::vector<DrawCall> expected = {Mode(B_OP_COPY)};
	for (int i = 0; i < 4; i++)
		AppendBar(&expected, 1 + 2 * i, 1 + 2 * i, rows[i]);
	EXPECT_EQ(Calls(), Describe(expected));

	PixelMap map(9);
	for (int i = 0; i < 4; i++)
		map.Frame(2 * i, 2 * i + 2);
	for (int i = 0; i < 4; i++)
		map.Inside(1 + 2 * i, 1 + 2 * i, rows[i]);
	EXPECT_EQ(map.Compare(Buffer()), std::vector<std::string>());
}


// Eight bars do not fit in 9 pixels: their insides come out narrower than
// nothing and only the frames show.
TEST_F(ZViewDrawTest, EightProcessorsInTheDefaultWidthShowOnlyFrames)
{
	DrawMeter(8, 8, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8});
	ASSERT_EQ(fRecorder->Count(DrawCall::kStrokeRect), 8u);
	int strokes = 0;
	for (const DrawCall& call : fRecorder->Calls()) {
		if (call.kind != DrawCall::kStrokeRect)
			continue;
		EXPECT_EQ(call.rect, BRect(strokes, 0, strokes + 1, 15)) << "bar " << strokes;
		strokes++;
	}

	PixelMap map(9);
	for (int i = 0; i < 8; i++)
		map.Frame(i, i + 1);
	EXPECT_EQ(map.Compare(Buffer()), std::vector<std::string>());
}


// Eight processors in the widest icon, 50 pixels: every bar is drawn, each
// 6.125 units apart.
TEST_F(ZViewDrawTest, EightProcessorsInTheWidestIcon)
{
	DrawMeter(49, 8, {0.0, 0.25, 0.3, 0.5, 0.99, 1.0, 0.0, 0.25});
	const double loads[] = {0.0, 0.25, 0.3, 0.5, 0.99, 1.0, 0.0, 0.25};

	std::vector<DrawCall> expected = {Mode(B_OP_COPY)};
	for (int i = 0; i < 8; i++) {
		const BarRows rows = RowsFor(loads[i]);
		ASSERT_GT(rows.blendRow, 0);
		AppendBar(&expected, 1 + 6.125f * i, 5.125f + 6.125f * i, rows);
	}
	EXPECT_EQ(Calls(), Describe(expected));
}


TEST_F(ZViewDrawTest, CountsOutsideOneToEightDrawNothing)
{
	for (int32 count : {0, 9, -1, 64, INT32_MIN}) {
		SCOPED_TRACE("cpu_count " + std::to_string(count));
		DrawMeter(8, count, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5});
		EXPECT_EQ(Calls(), std::vector<std::string>());
		PixelMap untouched(9);
		EXPECT_EQ(untouched.Compare(Buffer()), std::vector<std::string>());
	}
}


// The blend truncates toward zero, also when the active colour is the
// darker one.
TEST_F(ZViewDrawTest, BlendTruncatesTowardZero)
{
	const struct {
		rgb_color idle;
		rgb_color active;
		double load;
		rgb_color blend;
	} cases[] = {
		{{255, 255, 255, 255}, {0, 0, 0, 255}, 0.25, {127, 127, 127, 255}},
		{{0, 0, 0, 255}, {255, 255, 255, 255}, 0.25, {127, 127, 127, 255}},
		{{32, 64, 32, 255}, {32, 192, 32, 255}, 0.3, {32, 89, 32, 255}},
		{{200, 10, 0, 255}, {10, 200, 255, 255}, 0.25, {105, 105, 127, 255}},
		{{9, 9, 9, 255}, {250, 0, 128, 255}, 1.0, {250, 0, 128, 255}},
		{{9, 9, 9, 255}, {250, 0, 128, 255}, 0.0, {9, 9, 9, 255}},
	};
	for (const auto& c : cases) {
		IdleColor(fView) = c.idle;
		ActiveColor(fView) = c.active;
		DrawMeter(8, 1, {c.load});
		std::vector<std::string> calls = Calls();
		std::vector<DrawCall> blend = {High(c.blend)};
		// The blend colour is set just before the blend row.
		auto it = std::find(calls.begin(), calls.end(), Describe(blend)[0]);
		EXPECT_NE(it, calls.end()) << "load " << c.load << ", expected " << Describe(blend)[0];
	}
}


// A new frame colour shows in the frames at the next draw; the view colour
// stays the one set at construction.
TEST_F(ZViewDrawTest, NewFrameColourShowsWhileTheViewColourStays)
{
	const rgb_color red = {200, 16, 16, 255};
	FrameColor(fView) = red;
	DrawMeter(8, 2, {0.3, 0.75});

	EXPECT_EQ(fView->ViewColor(), kFrame);
	EXPECT_EQ(Buffer().PixelAt(0, 0), Framebuffer::Pack(red));
	EXPECT_EQ(Buffer().PixelAt(4, 8), Framebuffer::Pack(red)) << "the shared column";
	EXPECT_EQ(Buffer().PixelAt(8, 15), Framebuffer::Pack(red));
	EXPECT_EQ(Buffer().PixelAt(2, 14), Framebuffer::Pack(kActive));
}


// The meter may be drawn before its first tick: every bar reads idle.
TEST_F(ZViewDrawTest, FirstDrawBeforeAnyTickShowsIdleBars)
{
	fView->ResizeTo(8, 15);
	SetProcessors(2, {});
	Buffer().Fill(kUntouched);
	fView->Draw(BRect(0, 0, 0, 0));

	PixelMap map(9);
	map.Frame(0, 4);
	map.Frame(4, 8);
	map.Inside(1, 3, kLoadTable[0].rows);
	map.Inside(5, 7, kLoadTable[0].rows);
	EXPECT_EQ(map.Compare(Buffer()), std::vector<std::string>());
}


// The width the meter takes where the settings hold none shows every
// processor's bar with an inside, and is the least that does: one unit
// less leaves some bar without one (past four processors, where the
// default grows beyond 8).
TEST_F(ZViewDrawTest, TheDefaultWidthIsTheLeastThatShowsEveryBar)
{
	// Separate runs of idle pixels along the top inside row: one per bar
	// that shows its inside.
	auto insides = [&](float width, int32 processors) {
		DrawMeter(width, processors, {0, 0, 0, 0, 0, 0, 0, 0});
		int runs = 0;
		bool inRun = false;
		for (int x = 0; x <= int(width); x++) {
			const bool idle = Buffer().PixelAt(x, 1) == Framebuffer::Pack(kIdle);
			runs += idle && !inRun;
			inRun = idle;
		}
		return runs;
	};
	for (int32 processors = 1; processors <= 8; processors++) {
		SCOPED_TRACE(std::to_string(processors) + " processors");
		SetProcessors(processors, {});
		const int32 width = default_icon_width();
		EXPECT_EQ(width, std::max(8, 2 * processors));
		EXPECT_EQ(insides(width, processors), processors);
		if (processors > 4) {
			EXPECT_LT(insides(width - 1, processors), processors);
		}
	}
}
