// SPDX-License-Identifier: MIT
// How a view's drawing calls reach its window's surface: the observers
// installed there hear each call as the view made it, and the pen moves on
// whether or not a string is painted.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <DrawingObserver.h>
#include <DrawingSurface.h>
#include <Framebuffer.h>
#include <View.h>
#include <ViewRecorder.h>
#include <Window.h>

#include "LockedWindow.h"

namespace {

// The Text overloads turn drawing arguments into strings, so that a whole run of calls can be
// compared as one list. "%g" drops trailing zeros: 2.0 becomes "2" and 7.75 stays "7.75", so a
// coordinate that had been rounded would show.
std::string
Text(float value)
{
	char buffer[32];
	std::snprintf(buffer, sizeof(buffer), "%g", value);
	return buffer;
}


std::string
Text(BPoint point)
{
	return Text(point.x) + "," + Text(point.y);
}


// Writes the two corners, so BRect(1, 2, 3, 4) becomes "1,2 3,4"; the last two numbers are right
// and bottom, not a size.
std::string
Text(BRect rect)
{
	return Text(rect.LeftTop()) + " " + Text(rect.RightBottom());
}


// Alpha is written as well, which is why a colour from make_color(50, 60, 70) reads
// "50,60,70,255".
std::string
Text(rgb_color color)
{
	return std::to_string(color.red) + "," + std::to_string(color.green) + ","
		+ std::to_string(color.blue) + "," + std::to_string(color.alpha);
}


// Compares the pattern's bytes with the three named ones, so a copy matches as well as the
// constant itself.
std::string
Text(const pattern& p)
{
	if (std::memcmp(&p, &B_SOLID_HIGH, sizeof(p)) == 0)
		return "high";
	if (std::memcmp(&p, &B_SOLID_LOW, sizeof(p)) == 0)
		return "low";
	if (std::memcmp(&p, &B_MIXED_COLORS, sizeof(p)) == 0)
		return "mixed";
	return "other";
}


// Writes down everything it hears, each entry led by the view's name.
class Log : public DrawingObserver {
public:
	std::vector<std::string> entries;
	// Stays null until the surface reports its end. Use it for comparing addresses only, since the
	// surface is on its way out when this is set.
	DrawingSurface* deleted = nullptr;

	void DrawingModeSet(const BView* view, drawing_mode mode) override
	{
		// The mode is written as its number; B_OP_OVER gives "mode 1".
		_Add(view, "mode " + std::to_string(mode));
	}
	void HighColorSet(const BView* view, rgb_color color) override
	{
		_Add(view, "high " + Text(color));
	}
	void LowColorSet(const BView* view, rgb_color color) override
	{
		_Add(view, "low " + Text(color));
	}
	void RectStroked(const BView* view, BRect rect, const pattern& p) override
	{
		_Add(view, "stroke rect " + Text(rect) + " " + Text(p));
	}
	void RectFilled(const BView* view, BRect rect, const pattern& p) override
	{
		_Add(view, "fill rect " + Text(rect) + " " + Text(p));
	}
	void LineStroked(const BView* view, BPoint start, BPoint end, const pattern& p) override
	{
		_Add(view, "line " + Text(start) + " " + Text(end) + " " + Text(p));
	}
	void EllipseStroked(const BView* view, BRect rect, const pattern& p) override
	{
		_Add(view, "stroke ellipse " + Text(rect) + " " + Text(p));
	}
	void EllipseFilled(const BView* view, BRect rect, const pattern& p) override
	{
		_Add(view, "fill ellipse " + Text(rect) + " " + Text(p));
	}
	void RectInverted(const BView* view, BRect rect) override
	{
		_Add(view, "invert " + Text(rect));
	}
	void StringDrawn(const BView* view, const char* string, int32 length, BPoint where) override
	{
		// Takes exactly length bytes instead of reading to the terminator: "abc" with length 2 is
		// logged as 'ab'.
		_Add(view, "string '" + std::string(string, size_t(length)) + "' at " + Text(where));
	}
	void Invalidated(const BView* view, BRect rect) override
	{
		_Add(view, "invalidate " + Text(rect));
	}
	void ViewDetached(const BView* view) override { _Add(view, "detached"); }
	void SurfaceDeleted(DrawingSurface* surface) override
	{
		// No view comes with this call, so the entry is added without the name that _Add puts in
		// front.
		deleted = surface;
		entries.push_back("surface deleted");
	}

private:
	void _Add(const BView* view, const std::string& entry)
	{
		// The name is copied into the entry at once, so the log can still be read after the view
		// is deleted.
		entries.push_back(std::string(view->Name()) + ": " + entry);
	}
};


// One call of each kind, with coordinates the painter would round, and the
// entry an observer should write for it.
struct Call {
	std::function<void(BView*)> make;
	// Holds the entry without the view's name; the test puts the name in front for each case.
	const char* heard;
};

// The order matters, because the calls run on one view and share its pen: the second StrokeLine
// gives no start and continues from 9.5,3.25, where the first one ended. Calls that name no
// pattern are expected to report "high".
const std::vector<Call> kCalls = {
	{[](BView* v) { v->SetDrawingMode(B_OP_OVER); }, "mode 1"},
	{[](BView* v) { v->SetHighColor(10, 20, 30, 40); }, "high 10,20,30,40"},
	{[](BView* v) { v->SetLowColor(make_color(50, 60, 70)); }, "low 50,60,70,255"},
	{[](BView* v) { v->StrokeRect(BRect(0.5f, 1.25f, 7.75f, 8.5f)); },
		"stroke rect 0.5,1.25 7.75,8.5 high"},
	{[](BView* v) { v->FillRect(BRect(1, 2, 3, 4), B_MIXED_COLORS); }, "fill rect 1,2 3,4 mixed"},
	{[](BView* v) { v->StrokeLine(BPoint(0.5f, 0.5f), BPoint(9.5f, 3.25f)); },
		"line 0.5,0.5 9.5,3.25 high"},
	// From where the pen was left.
	{[](BView* v) { v->StrokeLine(BPoint(2, 2), B_SOLID_LOW); }, "line 9.5,3.25 2,2 low"},
	{[](BView* v) { v->StrokeEllipse(BRect(0, 0, 6.5f, 4)); }, "stroke ellipse 0,0 6.5,4 high"},
	{[](BView* v) { v->FillEllipse(BRect(1, 1, 5, 5), B_SOLID_LOW); }, "fill ellipse 1,1 5,5 low"},
	{[](BView* v) { v->InvertRect(BRect(1.5f, 1, 2, 2)); }, "invert 1.5,1 2,2"},
	{[](BView* v) { v->DrawString("abc", 2, BPoint(1.5f, 9.25f)); }, "string 'ab' at 1.5,9.25"},
	{[](BView* v) { v->Invalidate(BRect(0, 0, 3.5f, 3)); }, "invalidate 0,0 3.5,3"},
};


// The test fills the buffer with this value before drawing; a pixel that differs afterwards has
// been painted.
constexpr uint32 kUntouched = 0x00123456;


bool
Untouched(const Framebuffer& buffer)
{
	for (int32 y = 0; y < buffer.Height(); y++) {
		for (int32 x = 0; x < buffer.Width(); x++) {
			if (buffer.PixelAt(x, y) != kUntouched)
				return false;
		}
	}
	return true;
}

} // namespace


// Every call is heard, in order and unrounded, whether it paints or not: a
// hidden view and one outside the window paint nothing and are heard all
// the same, each under its own name.
TEST(DrawingObserver, HearsEveryCallAsTheViewMadeItWhetherOrNotItPaints)
{
	struct Case {
		const char* name;
		BRect frame;
		bool hidden;
		bool paints;
	};
	// The window covers 0,0 to 99,49. The frame at 10,10 lies inside it, the one at 500,500 wholly
	// beyond it.
	const Case cases[] = {
		{"shown", BRect(10, 10, 29, 29), false, true},
		{"hidden", BRect(10, 10, 29, 29), true, false},
		{"outside", BRect(500, 500, 519, 519), false, false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		test::LockedWindow window(BRect(0, 0, 99, 49));
		BView* view = new BView(c.frame, c.name, B_FOLLOW_NONE, B_WILL_DRAW);
		window->AddChild(view);
		if (c.hidden)
			view->Hide();
		Framebuffer& buffer = window->_Display()->Buffer();
		// Filled after the view is attached and hidden, so that nothing painted by those steps
		// counts as a result of the calls below.
		buffer.Fill(kUntouched);

		Log log;
		DrawingSurface* surface = drawing_surface_of(window.Get());
		ASSERT_NE(surface, nullptr);
		// Added only now, so the log starts with the first call of the table and holds nothing
		// from attaching or hiding.
		surface->AddObserver(&log);
		std::vector<std::string> expected;
		for (const Call& call : kCalls) {
			call.make(view);
			expected.push_back(std::string(c.name) + ": " + call.heard);
		}
		// Comparing the full lists catches a missing, extra or reordered entry, not just a wrong
		// one.
		EXPECT_EQ(log.entries, expected);
		EXPECT_EQ(!Untouched(buffer), c.paints);
		// The log is declared after the window and so is destroyed before it; it has to leave the
		// surface while both exist.
		surface->RemoveObserver(&log);
	}
}


TEST(DrawingObserver, SeveralObserversEachHearACallOnceAndLeaveOnTheirOwn)
{
	test::LockedWindow window;
	BView* view = new BView(BRect(0, 0, 9, 9), "view", B_FOLLOW_NONE, B_WILL_DRAW);
	window->AddChild(view);
	DrawingSurface* surface = drawing_surface_of(window.Get());
	EXPECT_EQ(surface->Observer(), nullptr);

	Log first;
	Log second;
	surface->AddObserver(&first);
	// Adding the same observer twice has no further effect: the fill below is logged once, and one
	// RemoveObserver is enough to end it.
	surface->AddObserver(&first);
	surface->AddObserver(&second);
	view->FillRect(BRect(0, 0, 1, 1));
	EXPECT_EQ(first.entries.size(), 1u);
	EXPECT_EQ(second.entries.size(), 1u);

	surface->RemoveObserver(&first);
	view->FillRect(BRect(0, 0, 1, 1));
	EXPECT_EQ(first.entries.size(), 1u);
	EXPECT_EQ(second.entries.size(), 2u);

	surface->RemoveObserver(&second);
	// With the last observer gone, Observer() is back to null, as it was before the first was
	// added.
	EXPECT_EQ(surface->Observer(), nullptr);
	view->FillRect(BRect(0, 0, 1, 1));
	EXPECT_EQ(second.entries.size(), 2u);
}


// Removed or deleted, a view is heard leaving (children first, as they
// detach), and nothing of it is heard after; its recorder stops.
TEST(DrawingObserver, NothingMoreIsHeardOfAViewThatLeftItsWindow)
{
	struct Case {
		const char* name;
		bool deleteIt; // else RemoveChild
	};
	// Both ways of leaving must produce the same log, so the checks after the branch are shared.
	for (const Case& c : {Case{"removed", false}, Case{"deleted", true}}) {
		SCOPED_TRACE(c.name);
		test::LockedWindow window;
		BView* parent = new BView(BRect(0, 0, 49, 49), "parent", B_FOLLOW_NONE, B_WILL_DRAW);
		BView* child = new BView(BRect(5, 5, 9, 9), "child", B_FOLLOW_NONE, B_WILL_DRAW);
		parent->AddChild(child);
		window->AddChild(parent);
		Log log;
		drawing_surface_of(window.Get())->AddObserver(&log);
		// The recorder follows the child alone, while the log hears the whole surface. That is why
		// the parent's departure appears in the log but not in the recorder's calls.
		ViewRecorder recorder(child);
		ASSERT_EQ(recorder.InitCheck(), B_OK);
		child->FillRect(BRect(0, 0, 1, 1));

		if (c.deleteIt) {
			delete parent;
		} else {
			ASSERT_TRUE(window->RemoveChild(parent));
			// These calls go to views without a window and must add nothing to either the log or
			// the recorder.
			child->FillRect(BRect(0, 0, 1, 1));
			parent->SetHighColor(1, 2, 3);
			// RemoveChild hands the parent back to the caller, so it is deleted here; the child
			// goes with it.
			delete parent;
		}
		EXPECT_EQ(log.entries,
			(std::vector<std::string>{"child: fill rect 0,0 1,1 high", "child: detached",
				"parent: detached"}));
		// The recorder reports that it is no longer attached, yet keeps the one call it heard
		// before the child left.
		EXPECT_EQ(recorder.InitCheck(), B_NO_INIT);
		EXPECT_EQ(recorder.Calls().size(), 1u);
		drawing_surface_of(window.Get())->RemoveObserver(&log);
	}
}


// The window may go first: its observers are told, and a recorder keeps
// what it heard and is deleted safely afterwards.
TEST(DrawingObserver, ObserversAndRecordersOutliveTheirWindow)
{
	DisplayBackend::ForceHeadless();
	BWindow* window = new BWindow(BRect(0, 0, 49, 49), "going", B_TITLED_WINDOW, 0);
	// Quit has to be called with the window locked.
	ASSERT_TRUE(window->Lock());
	BView* view = new BView(BRect(0, 0, 9, 9), "view", B_FOLLOW_NONE, B_WILL_DRAW);
	window->AddChild(view);
	DrawingSurface* surface = drawing_surface_of(window);
	Log log;
	surface->AddObserver(&log);
	// Held by pointer so that its deletion can be placed after the window's end.
	auto recorder = std::make_unique<ViewRecorder>(view);
	view->StrokeRect(BRect(0, 0, 3, 3));

	// Quit deletes the window along with its views and surface. From here on window, view and
	// surface are stale pointers; the check below compares the surface's address and does not
	// follow it.
	window->Quit();
	EXPECT_EQ(log.deleted, surface);
	// The views leave first (the window's own top view among them), then
	// the surface goes.
	ASSERT_GE(log.entries.size(), 3u);
	EXPECT_EQ(log.entries[0], "view: stroke rect 0,0 3,3 high");
	EXPECT_EQ(log.entries[1], "view: detached");
	EXPECT_EQ(log.entries.back(), "surface deleted");
	EXPECT_EQ(recorder->InitCheck(), B_NO_INIT);
	EXPECT_EQ(recorder->Count(DrawCall::kStrokeRect), 1u);
	// Deleted explicitly as part of the test: by now there is no surface left for the recorder to
	// leave.
	recorder.reset();
}


TEST(ViewRecorder, NeedsTheViewInAWindow)
{
	BView alone(BRect(0, 0, 9, 9), "alone", B_FOLLOW_NONE, B_WILL_DRAW);
	// Building a recorder for a view without a window is allowed; it just never starts, and
	// InitCheck tells.
	ViewRecorder recorder(&alone);
	EXPECT_EQ(recorder.InitCheck(), B_NO_INIT);
	alone.FillRect(BRect(0, 0, 1, 1));
	EXPECT_TRUE(recorder.Calls().empty());
}


// The pen ends past the string by its width, painted or not, so the next
// DrawString without a place follows on.
TEST(View, ThePenMovesPastAStringWhetherOrNotItIsPainted)
{
	struct Case {
		const char* name;
		BRect frame;
		bool inWindow;
		bool hidden;
	};
	const Case cases[] = {
		{"shown", BRect(0, 0, 99, 19), true, false},
		{"hidden", BRect(0, 0, 99, 19), true, true},
		{"outside the window", BRect(500, 0, 599, 19), true, false},
		{"in no window", BRect(0, 0, 99, 19), false, false},
	};
	const float first = be_plain_font->StringWidth("Zolvex");
	const float second = be_plain_font->StringWidth(" Mk7");
	// With a width of zero, the checks below would hold even if the pen stayed where the string
	// began.
	ASSERT_GT(first, 0);
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		test::LockedWindow window(BRect(0, 0, 199, 49));
		BView* view = new BView(c.frame, "view", B_FOLLOW_NONE, B_WILL_DRAW);
		// A window deletes the views added to it. The case without a window needs this owner
		// instead, and giving both of them the view would delete it twice.
		std::unique_ptr<BView> owned;
		if (c.inWindow)
			window->AddChild(view);
		else
			owned.reset(view);
		if (c.hidden)
			view->Hide();

		view->DrawString("Zolvex", BPoint(3.5f, 12));
		EXPECT_EQ(view->PenLocation(), BPoint(3.5f + first, 12));
		// Given no place, the string starts at the pen, so its width is added to 3.5 + first.
		view->DrawString(" Mk7");
		EXPECT_EQ(view->PenLocation(), BPoint(3.5f + first + second, 12));
	}
}
