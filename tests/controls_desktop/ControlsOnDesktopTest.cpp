// SPDX-License-Identifier: MIT
// Radio buttons, the text control, the colour control, keyboard navigation
// and window focus, driven by real input at this program's place.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <Box.h>
#include <Button.h>
#include <ColorControl.h>
#include <RadioButton.h>
#include <TextControl.h>
#include <TextView.h>

#include "DesktopFixture.h"

using desktop::OnDesktop;
using DESKTOP_SUITE(Controls) = OnDesktop;

namespace {

// Each control reports under its own code, so counting one code on the recording window tells
// which control sent something.
constexpr uint32 kActive = 'acs';
constexpr uint32 kIdle = 'ics';
constexpr uint32 kFrame = 'fcs';
constexpr uint32 kWidth = 'nsiw';
constexpr uint32 kColor = 'nscc';

// The preferences window's colour control: it writes down every value.
class LiveColorControl : public BColorControl {
public:
	// Cells of 6 pixels in 32 columns make a ramp 192 pixels wide; the drag test's coordinates
	// depend on both numbers.
	explicit LiveColorControl(BPoint leftTop) :
		BColorControl(leftTop, B_CELLS_32x8, 6.0f, "ColorControl", new BMessage(kColor))
	{
	}

	void SetValue(int32 value) override
	{
		// Written down before the base class acts and without comparing, so a repeated call with
		// the same value shows up as a duplicate entry.
		fValues.push_back(value);
		BColorControl::SetValue(value);
	}

	std::vector<int32> fValues; // the window's thread only
};


// Measured in the plain font of the machine at hand, so frames built from it fit their labels
// whatever that font is.
float
LabelWidth(const char* label)
{
	return be_plain_font->StringWidth(label);
}


// The box of the preferences window with its three radio buttons.
struct RadioRow {
	// The views belong to the window once added; these pointers are good only as long as it lives.
	BBox* box;
	BRadioButton* radios[3];
};


RadioRow
AddRadioRow(BWindow* window)
{
	RadioRow row;
	row.box = new BBox(BRect(0, 0, 291, 131), "BBox", B_FOLLOW_LEFT | B_FOLLOW_TOP,
		B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP, B_FANCY_BORDER);
	row.box->SetLabel("Bar Colors");
	window->AddChild(row.box);
	const char* labels[] = {"Active color", "Idle color", "Frame color"};
	const uint32 codes[] = {kActive, kIdle, kFrame};
	float left = 10;
	for (int i = 0; i < 3; i++) {
		// Each button is its label's width plus 20 for the mark and margins. With a label 60 wide,
		// the first goes from 10 to 90 and the next starts at 95.
		float right = left + LabelWidth(labels[i]) + 20;
		row.radios[i] = new BRadioButton(BRect(left, 80, right, 95), labels[i], labels[i],
			new BMessage(codes[i]), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
		row.box->AddChild(row.radios[i]);
		left = right + 5;
	}
	// Sends no message, which is why the test can expect no kActive report at all.
	row.radios[0]->SetValue(B_CONTROL_ON);
	return row;
}


// The centre of a radio button's round mark.
BPoint
MarkCentre(BRadioButton* radio)
{
	// Height() is one less than the number of pixel rows: a frame from 80 to 95 gives 15, so the
	// height is 16 and the centre lies at y 8.
	float height = radio->Bounds().Height() + 1;
	return BPoint(6, std::floor(height / 2));
}

}


TEST_F(DESKTOP_SUITE(Controls), RadioButtonsAreExclusiveByClickAndBySetValue)
{
	RecordingWindow* window = NewWindow(BRect(120, 120, 410, 250));
	RadioRow row = AddRadioRow(window);
	ShowAndWait(window);
	// All three values are read under one lock, so the window's thread cannot change the selection
	// halfway through.
	auto values = [&] {
		return Locked(window, [&] {
			std::vector<int32> result;
			for (BRadioButton* radio : row.radios)
				result.push_back(radio->Value());
			return result;
		});
	};
	ASSERT_EQ(values(), (std::vector<int32>{1, 0, 0}));

	// This point is well to the right of the mark's centre at x 6, so a click beside the mark has
	// to choose the button too.
	ClickAt(row.radios[1], BPoint(20, 8));
	ASSERT_TRUE(test::WaitFor([&] { return window->Count(kIdle) == 1; }));
	EXPECT_EQ(values(), (std::vector<int32>{0, 1, 0}));
	EXPECT_EQ(window->Count(kActive), 0u);
	BMessage report = window->Messages(kIdle)[0];
	void* source = nullptr;
	EXPECT_EQ(report.FindPointer("source", &source), B_OK);
	// The message holds an untyped pointer, so the comparison is made with the button's address as
	// a BControl.
	EXPECT_EQ(source, static_cast<BControl*>(row.radios[1]));

	// On the screen: the dot is in the middle of the chosen mark only.
	Settle(window);
	rgb_color on = ScreenColor(row.radios[1], MarkCentre(row.radios[1]));
	rgb_color off = ScreenColor(row.radios[0], MarkCentre(row.radios[0]));
	// The three channels add up to 0 for black and 765 for white. The limits 200 and 600 leave
	// room for smoothed edges while keeping dark and light well apart.
	EXPECT_LT(on.red + on.green + on.blue, 200) << "the chosen mark shows no dot";
	EXPECT_GT(off.red + off.green + off.blue, 600) << "the other mark is not empty";

	Locked(window, [&] {
		row.radios[2]->SetValue(1);
		return 0;
	});
	EXPECT_EQ(values(), (std::vector<int32>{0, 0, 1}));
	// SetValue is not a click: nothing is sent.
	Settle(window);
	EXPECT_EQ(window->Count(kFrame), 0u);
	rgb_color nowOff = ScreenColor(row.radios[1], MarkCentre(row.radios[1]));
	EXPECT_GT(nowOff.red + nowOff.green + nowOff.blue, 600);
}


TEST_F(DESKTOP_SUITE(Controls), TheWidthFieldTakesTwoDigitsAndReportsOnEnterAndOnLeaving)
{
	RecordingWindow* window = NewWindow(BRect(120, 120, 410, 250));
	float l = LabelWidth("Width of icon:");
	// The frame is the label, a gap of 5 and 30 pixels for the digits; SetDivider(l + 5) below
	// puts the field's start at the same place.
	BTextControl* width = new BTextControl(BRect(10, 96, 10 + l + 5 + 30, 111), "Width",
		"Width of icon:", "9", new BMessage(kWidth), B_FOLLOW_LEFT | B_FOLLOW_TOP,
		B_WILL_DRAW | B_NAVIGABLE);
	BButton* reset = new BButton(
		BRect(width->Frame().right + 35, 93,
			width->Frame().right + 35 + LabelWidth("Reset To Defaults") + 30, 105),
		"ResetButton", "Reset To Defaults", new BMessage('defs'), B_FOLLOW_LEFT | B_FOLLOW_TOP,
		B_WILL_DRAW | B_NAVIGABLE);
	window->AddChild(width);
	window->AddChild(reset);
	width->SetDivider(l + 5);
	// Refuses 246 of the 256 codes, control codes included. BackSpace must still delete and Return
	// must still report, as the steps below check.
	for (uint32 code = 0; code < 256; code++) {
		if (code < '0' || code > '9')
			width->TextView()->DisallowChar(code);
	}
	width->TextView()->SetMaxBytes(2);
	ShowAndWait(window);
	BTextView* field = width->TextView();
	// The text is copied into a string while the lock is held, because the control may change its
	// own buffer afterwards.
	auto text = [&] { return Locked(window, [&] { return std::string(width->Text()); }); };
	auto focused = [&] { return Locked(window, [&] { return window->CurrentFocus() == field; }); };

	// Into the field by Tab (which selects its "9"), then type.
	Key("Tab");
	ASSERT_TRUE(test::WaitFor(focused));
	// The letters are refused, "1" replaces the selected "9", "2" follows it, and "3" would be a
	// third byte, over the limit of two. What remains is "12".
	Type("a1b2c3");
	ASSERT_TRUE(test::WaitFor([&] { return text() == "12"; })) << text();
	// The wait above may end before the last keys are handled, so the text is checked again once
	// everything is settled. Typing alone must not report.
	Settle(window);
	EXPECT_EQ(text(), "12");
	EXPECT_EQ(window->Count(kWidth), 0u);

	Key("Return");
	ASSERT_TRUE(test::WaitFor([&] { return window->Count(kWidth) == 1; }));

	// Changed, then left: one more report.
	Key("BackSpace");
	// BackSpace has made "12" into "1", which differs from what Return reported, so leaving the
	// field sends the second report.
	Key("Tab");
	ASSERT_TRUE(test::WaitFor([&] { return window->Count(kWidth) == 2; }));
	EXPECT_EQ(text(), "1");
	EXPECT_FALSE(focused());

	// Back in and out again without a change: nothing.
	Key("shift+Tab");
	ASSERT_TRUE(test::WaitFor(focused));
	Key("Tab");
	ASSERT_TRUE(test::WaitFor([&] { return !focused(); }));
	// A message that must not come cannot be waited for; settling first gives a wrong one time to
	// arrive before the count is read.
	Settle(window);
	EXPECT_EQ(window->Count(kWidth), 2u);

	// What the screen shows is what the field holds.
	Locked(window, [&] {
		width->SetText("88");
		return 0;
	});
	Settle(window);
	// The point is near the field's right edge, away from digits that start at the left, so it
	// shows the plain background.
	rgb_color inside = ScreenColor(field, BPoint(field->Bounds().right - 2, 2));
	EXPECT_EQ(inside, make_color(255, 255, 255)) << "the field is not white";
}


TEST_F(DESKTOP_SUITE(Controls), DraggingAlongTheRedRampReportsEveryNewValue)
{
	RecordingWindow* window = NewWindow(BRect(120, 120, 410, 250));
	LiveColorControl* color = new LiveColorControl(BPoint(10, 20));
	window->AddChild(color);
	Locked(window, [&] {
		// Red is the top byte, then green, then blue: here 0x20, 0xC0 and 0x20. This call is
		// recorded as well, so the list is emptied before the drag.
		color->SetValue(static_cast<int32>(0x20C02000));
		color->fValues.clear();
		return 0;
	});
	ShowAndWait(window);

	// The red ramp is the top band inside the one-pixel border: 32 columns
	// of 6 pixels, 8 rows of 6 shared by four ramps.
	const float left = 1;
	const float right = 192;
	// Eight rows of 6 pixels shared by four ramps give each 12, so the red one covers y 1 to 12
	// and 6 is in its middle.
	const float y = 6;
	MoveTo(color, BPoint(left + 10, y));
	ASSERT_TRUE(desktop::gPlace->PressButton());
	// Paced like a hand, so that the moves are not merged into one.
	for (float x = left + 20; x <= right + 20; x += 12) {
		// x runs 21, 33 and so on up to 201. The last move is beyond the ramp's end at 192 with
		// the button still down, so the control has to stop at its highest value.
		MoveTo(color, BPoint(x, y + (int(x) % 3)));
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	ASSERT_TRUE(desktop::gPlace->ReleaseButton());
	// The whole drag sends one message, although SetValue was called for each new value on the
	// way.
	ASSERT_TRUE(test::WaitFor([&] { return window->Count(kColor) == 1; }));
	Settle(window);

	std::vector<int32> values = Locked(window, [&] { return color->fValues; });
	// Fewer values would leave the loop below with next to nothing to compare.
	ASSERT_GE(values.size(), 3u);
	for (size_t i = 1; i < values.size(); i++) {
		EXPECT_NE(values[i], values[i - 1]) << i;
		// The shift is done unsigned, because from red 0x80 on the int32 is negative and would
		// bring its sign along: 0xFFC02000 would give -1 instead of 255.
		EXPECT_GT(uint32(values[i]) >> 24, uint32(values[i - 1]) >> 24) << i;
		// Green, blue and the lowest byte must stay as they were set before the drag.
		EXPECT_EQ(uint32(values[i]) & 0x00FFFFFFu, 0x00C02000u) << i;
	}
	int32 final = Locked(window, [&] { return color->Value(); });
	EXPECT_EQ(final, values.back());
	// Dragged past the ramp's end: full red.
	EXPECT_EQ(uint32(final) >> 24, 255u);
	// The red marker now stands at the right end of the ramp.
	EXPECT_EQ(ScreenColor(color, BPoint(right, y)), make_color(255, 255, 255));

	// Typing into the green field changes the green byte.
	BTextControl* green = static_cast<BTextControl*>(color->FindView("_green"));
	BTextControl* red = static_cast<BTextControl*>(color->FindView("_red"));
	ClickAt(red->TextView(), BPoint(4, 6));
	ASSERT_TRUE(test::WaitFor(
		[&] { return Locked(window, [&] { return window->CurrentFocus() == red->TextView(); }); }));
	// Reaching the green field by Tab rather than by a click selects its old number, so the digits
	// typed next replace it.
	Key("Tab");
	ASSERT_TRUE(test::WaitFor([&] {
		return Locked(window, [&] { return window->CurrentFocus() == green->TextView(); });
	}));
	Type("77");
	ASSERT_TRUE(test::WaitFor([&] {
		// Green is in bits 16 to 23, and the shift binds tighter than the mask. The value follows
		// the typing, so it may pass through 7 before it is 77.
		return Locked(window, [&] { return (uint32(color->Value()) >> 16 & 0xFF) == 77u; });
	}));
	Key("Return");
	ASSERT_TRUE(test::WaitFor([&] { return window->Count(kColor) == 2; }));
	// Red 255 from the drag, green 77, which is 0x4D, and blue still 0x20.
	EXPECT_EQ(uint32(Locked(window, [&] { return color->Value(); })), 0xFF4D2000u);
}


TEST_F(DESKTOP_SUITE(Controls), TabAndShiftTabWalkTheNavigableControlsInOrder)
{
	RecordingWindow* window = NewWindow(BRect(120, 120, 519, 319));
	BButton* one = new BButton(BRect(10, 10, 99, 33), "one", "One", nullptr);
	BBox* box = new BBox(BRect(10, 40, 389, 150), "box");
	box->SetLabel("Group");
	BRadioButton* two = new BRadioButton(BRect(10, 20, 99, 35), "two", "Two", nullptr);
	BTextControl* three = new BTextControl(BRect(110, 20, 250, 35), "three", "Three:", "", nullptr);
	BButton* off = new BButton(BRect(260, 16, 370, 39), "off", "Disabled", nullptr);
	// A disabled button between two navigable controls: neither walk below names it, so Tab has to
	// pass over it.
	off->SetEnabled(false);
	BColorControl* color = new BColorControl(BPoint(10, 45), B_CELLS_32x8, 4.0f, "color");
	BButton* four = new BButton(BRect(10, 160, 99, 183), "four", "Four", nullptr);
	// The walk follows the order in which views are added, going into the box's children before
	// the window's next child.
	window->AddChild(one);
	window->AddChild(box);
	box->AddChild(two);
	box->AddChild(three);
	box->AddChild(off);
	box->AddChild(color);
	window->AddChild(four);
	ShowAndWait(window);

	// Fields are named after the control they belong to.
	auto focusName = [&] {
		return Locked(window, [&] {
			BView* focus = window->CurrentFocus();
			if (focus == nullptr)
				return std::string("none");
			if (BTextView* text = dynamic_cast<BTextView*>(focus))
				return std::string(text->Parent()->Name());
			return std::string(focus->Name());
		});
	};
	// The first Tab starts with no focus and lands on "one"; the second "one" at the end shows
	// that the walk wraps round.
	const std::vector<std::string> forward = {"one", "two", "three", "_red", "_green", "_blue",
		"four", "one"};
	// The next key is sent only after the focus has arrived, so a failure names the exact step
	// that went wrong.
	for (const std::string& expected : forward) {
		Key("Tab");
		ASSERT_TRUE(test::WaitFor([&] { return focusName() == expected; }))
			<< "expected " << expected << ", focus on " << focusName();
	}
	// Starts from "one", where the forward walk ended, so the first step wraps back to "four". It
	// stops on "two", whose ring is looked at next.
	const std::vector<std::string> backward = {"four", "_blue", "_green", "_red", "three", "two"};
	for (const std::string& expected : backward) {
		Key("shift+Tab");
		ASSERT_TRUE(test::WaitFor([&] { return focusName() == expected; }))
			<< "expected " << expected << ", focus on " << focusName();
	}

	// The focused control shows it: a blue ring on the radio button's mark,
	// none on a button without the focus.
	Settle(window);
	EXPECT_EQ(ScreenColor(two, BPoint(2, 7)), ui_color(B_KEYBOARD_NAVIGATION_COLOR));
	EXPECT_NE(ScreenColor(one, BPoint(0, 10)), ui_color(B_KEYBOARD_NAVIGATION_COLOR));
	Key("shift+Tab");
	ASSERT_TRUE(test::WaitFor([&] { return focusName() == "one"; }));
	Settle(window);
	// The same pixel that had no ring a moment ago, so the colour can only have come with the
	// focus.
	EXPECT_EQ(ScreenColor(one, BPoint(0, 10)), ui_color(B_KEYBOARD_NAVIGATION_COLOR));
}


TEST_F(DESKTOP_SUITE(Controls), AClickGivesAWindowTheKeyboard)
{
	RecordingWindow* first = NewWindow(BRect(60, 60, 299, 139));
	BTextControl* firstField = new BTextControl(BRect(10, 10, 220, 25), "name", "Name:", "",
		nullptr);
	first->AddChild(firstField);
	// The windows stand side by side, x 60 to 299 and 360 to 599, so neither covers the field that
	// is to be clicked in the other.
	RecordingWindow* second = NewWindow(BRect(360, 60, 599, 139));
	BTextControl* secondField = new BTextControl(BRect(10, 10, 220, 25), "name", "Name:", "",
		nullptr);
	second->AddChild(secondField);
	ShowAndWait(first);
	ShowAndWait(second);

	struct Step {
		RecordingWindow* window;
		BTextControl* field;
		const char* typed;
	};
	// The return to the first window shows that the keyboard can be taken back; its field then
	// holds "abcd".
	const Step steps[] = {{first, firstField, "abc"}, {second, secondField, "xyz"},
		{first, firstField, "d"}};
	std::string expectedFirst;
	std::string expectedSecond;
	for (const Step& step : steps) {
		SCOPED_TRACE(step.typed);
		// Clicking near the right end puts the caret after the existing text, so "d" is added to
		// "abc" and not put inside it.
		ClickAt(step.field->TextView(), BPoint(step.field->TextView()->Bounds().right - 2, 5));
		ASSERT_TRUE(test::WaitFor([&] { return IsActive(step.window); }));
		// Keys sent before the server has moved the keyboard would go to the other window.
		// HasKeyboard asks the server too, where IsActive asks only the window.
		ASSERT_TRUE(test::WaitFor([&] { return HasKeyboard(step.window); }));
		Type(step.typed);
		(step.window == first ? expectedFirst : expectedSecond) += step.typed;
		ASSERT_TRUE(test::WaitFor([&] {
			return Locked(step.window, [&] { return std::string(step.field->Text()); })
				== (step.window == first ? expectedFirst : expectedSecond);
		})) << Locked(step.window, [&] { return std::string(step.field->Text()); });
	}
	// The "d" typed last must not have reached the second window as well.
	EXPECT_EQ(Locked(second, [&] { return std::string(secondField->Text()); }), "xyz");
	EXPECT_FALSE(IsActive(second));
}
