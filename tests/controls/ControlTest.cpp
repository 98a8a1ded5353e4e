// SPDX-License-Identifier: MIT
// BControl, BButton, BRadioButton and BBox on the headless display.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Box.h>
#include <Button.h>
#include <Looper.h>
#include <Messenger.h>
#include <RadioButton.h>
#include <TextControl.h>
#include <TextView.h>
#include <ViewRecorder.h>

#include "../app/Recorder.h"
#include "ControlsFixture.h"
#include "LockedWindow.h"

namespace {

// Checks the controls in two ways. The fixture tests put them in a real window, inject mouse and
// key events and count the messages that reach it; the plain tests call SetValue, SetLabel, Invoke
// or Draw directly and look at values or recorded drawing calls. Injected events are handled
// later, so those tests settle or wait before they count, and they mostly read view state through
// Locked. Some tables build new views for each row, while others run their rows as steps on the
// same views, where the order of the rows matters.
constexpr uint32 kPush = 'push';
constexpr uint32 kRadio = 'radi';

// A radio button that writes down every value it is given.
class CountingRadio : public BRadioButton {
public:
	// The name serves as the label too. The log is borrowed, not owned, and has to exist whenever
	// a value is set.
	CountingRadio(BRect frame, const char* name, std::vector<std::string>* log) :
		BRadioButton(frame, name, name, new BMessage(kRadio)),
		fLog(log)
	{
	}

	// Logs first and passes the value on afterwards, so the button that was set comes before the
	// siblings the base class turns off: setting b while c is on writes "b=1" ahead of "c=0". The
	// value is logged as given, so 7 appears as 7 even if the button stores 1.
	void SetValue(int32 value) override
	{
		fLog->push_back(std::string(Name()) + "=" + std::to_string(value));
		BRadioButton::SetValue(value);
	}

private:
	std::vector<std::string>* fLog;
};


// Follows the "source" pointer in a report back to the control that sent it. The message does not
// keep the control alive, so call this only while the control still exists. A report with no
// usable pointer gives "none", which makes a string comparison fail readably instead of
// dereferencing null.
const char*
SourceName(const BMessage& message)
{
	void* source = nullptr;
	if (message.FindPointer("source", &source) != B_OK || source == nullptr)
		return "none";
	return static_cast<BControl*>(source)->Name();
}

}


TEST_F(ControlsFixture, AReportMadeBeforeTheWindowRunsWaitsInItsQueue)
{
	BButton* button = new BButton(BRect(10, 10, 89, 33), "button", "Push", new BMessage(kPush));
	fWindow->AddChild(button);
	ASSERT_TRUE(fWindow->Lock());
	EXPECT_EQ(button->Invoke(), B_OK);
	fWindow->Unlock();
	// No wait is needed for this zero: the window's loop starts with Show, so nothing can have
	// taken the report from the queue yet.
	EXPECT_EQ(fWindow->Count(kPush), 0u);

	fWindow->Show();
	ASSERT_TRUE(test::WaitFor([&] { return fWindow->Count(kPush) == 1; }));
	BMessage report = fWindow->Messages(kPush)[0];
	EXPECT_STREQ(SourceName(report), "button");
	int64 when = 0;
	EXPECT_EQ(report.FindInt64("when", &when), B_OK);
	EXPECT_GT(when, 0);
	// Starts at -1 because 0 is the expected answer; a field that was never filled in would
	// otherwise pass.
	int32 value = -1;
	EXPECT_EQ(report.FindInt32("be:value", &value), B_OK);
	EXPECT_EQ(value, 0);
}


TEST_F(ControlsFixture, AnExplicitTargetTakesTheReportsInsteadOfTheWindow)
{
	BLooper* looper = new BLooper("elsewhere");
	Recorder recorder;
	looper->AddHandler(&recorder);
	looper->Run();

	BButton* button = new BButton(BRect(10, 10, 89, 33), "button", "Push", new BMessage(kPush));
	// The target is set before the button joins the window, so this also covers that attaching
	// does not replace an explicit target with the window.
	ASSERT_EQ(button->SetTarget(&recorder), B_OK);
	fWindow->AddChild(button);
	ShowActive();
	Click(button, BPoint(20, 10));
	// Click settles only the window's queue. The recorder is served by another looper's thread, so
	// its report has to be waited for separately.
	ASSERT_TRUE(test::WaitFor([&] { return recorder.Count() == 1; }));
	EXPECT_EQ(fWindow->Count(kPush), 0u);
	EXPECT_STREQ(SourceName(recorder.Messages()[0]), "button");

	// The recorder lives on the stack, so it is detached before its looper goes away. Quit needs
	// the lock and ends the looper for good, hence no Unlock and no delete.
	ASSERT_TRUE(looper->Lock());
	looper->RemoveHandler(&recorder);
	looper->Quit();
}


TEST(Control, InvokeWithNowhereToGoFails)
{
	// Neither button is in a window or has a target. The first has a message but nowhere to send
	// it, and any error will do; the second has no message at all, which must give B_BAD_VALUE.
	BButton button(BRect(0, 0, 50, 20), "lonely", "Lonely", new BMessage(kPush));
	EXPECT_NE(button.Invoke(), B_OK);
	BButton silent(BRect(0, 0, 50, 20), "silent", "Silent", nullptr);
	EXPECT_EQ(silent.Invoke(), B_BAD_VALUE);
}


// Turning one radio button on turns off its siblings in the same parent,
// through their own SetValue; radio buttons elsewhere are not touched.
TEST(RadioButton, TurningOneOnTurnsItsSiblingsOff)
{
	// Each row starts from a=0, b=0, c=1 on newly built views, so the rows do not depend on each
	// other.
	struct Case {
		const char* name;
		int turnOn;                  // index in the group, -1 for none
		int32 value;                 // the value given
		std::vector<int32> expected; // values of a, b, c afterwards
	};
	// Turning b on takes the group from {0, 0, 1} to {0, 1, 0}. Giving c the value 7 must leave it
	// at 1, not 7. Setting a to 0 when it is already off must leave c on.
	const Case cases[] = {
		{"first on", 0, 1, {1, 0, 0}},
		{"middle on", 1, 1, {0, 1, 0}},
		{"any non-zero counts as on", 2, 7, {0, 0, 1}},
		{"turning one off touches no other", 1, 0, {0, 0, 1}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// Declared ahead of the views so that it is destroyed after them and the radio buttons
		// never hold a pointer to a dead log.
		std::vector<std::string> log;
		BView group(BRect(0, 0, 200, 100), "group", B_FOLLOW_NONE, 0);
		CountingRadio* radios[3] = {
			new CountingRadio(BRect(0, 0, 60, 15), "a", &log),
			new CountingRadio(BRect(0, 20, 60, 35), "b", &log),
			new CountingRadio(BRect(0, 40, 60, 55), "c", &log),
		};
		group.AddChild(radios[0]);
		// A child that is not a radio button sits between a and b, so the search for siblings has
		// to step over it and carry on.
		group.AddChild(new BButton(BRect(100, 0, 150, 20), "button", "B", nullptr));
		group.AddChild(radios[1]);
		group.AddChild(radios[2]);
		BView other(BRect(0, 0, 100, 100), "other", B_FOLLOW_NONE, 0);
		CountingRadio* stranger = new CountingRadio(BRect(0, 0, 60, 15), "x", &log);
		other.AddChild(stranger);

		// Turned on before the group is touched; it has to stay on through everything that
		// follows, having a different parent.
		stranger->SetValue(1);
		// Start from a known state: the last of the group on.
		radios[2]->SetValue(1);
		// The setup calls wrote entries as well. Clearing them leaves just those caused by the
		// value under test.
		log.clear();
		radios[c.turnOn]->SetValue(c.value);

		for (int i = 0; i < 3; i++)
			EXPECT_EQ(radios[i]->Value(), c.expected[i]) << radios[i]->Name();
		EXPECT_EQ(stranger->Value(), 1);
		// The one that was on was turned off through its SetValue.
		if (c.value != 0 && c.turnOn != 2) {
			EXPECT_NE(std::find(log.begin(), log.end(), "c=0"), log.end());
		}
	}
}


TEST_F(ControlsFixture, ClickingARadioButtonTurnsItOnAndInvokesTheWindow)
{
	std::vector<std::string> log;
	BView* group = new BView(BRect(0, 0, 300, 150), "group", B_FOLLOW_NONE, 0);
	CountingRadio* a = new CountingRadio(BRect(10, 10, 100, 25), "a", &log);
	CountingRadio* b = new CountingRadio(BRect(10, 40, 100, 55), "b", &log);
	group->AddChild(a);
	group->AddChild(b);
	fWindow->AddChild(group);
	// With a on beforehand, an aborted click and a completed one can be told apart by its value.
	Locked([&] {
		a->SetValue(1);
		return 0;
	});
	ShowActive();

	// Released outside: nothing changes.
	Press(b, BPoint(5, 7));
	// b is 90 wide, so a local x of 200 is outside it but still within the 300-wide group.
	MoveHeld(b, BPoint(200, 7));
	Release(b, BPoint(200, 7));
	// Press, MoveHeld and Release merely queue events. Without settling here, the unchanged value
	// and the zero count could just mean that nothing had been handled yet.
	Settle();
	EXPECT_EQ(Locked([&] { return a->Value(); }), 1);
	EXPECT_EQ(fWindow->Count(kRadio), 0u);

	Click(b, BPoint(5, 7));
	EXPECT_EQ(Locked([&] { return a->Value(); }), 0);
	EXPECT_EQ(Locked([&] { return b->Value(); }), 1);
	// Stops the test if the report is missing, since the next line takes the first element.
	ASSERT_EQ(fWindow->Count(kRadio), 1u);
	BMessage report = fWindow->Messages(kRadio)[0];
	EXPECT_STREQ(SourceName(report), "b");
	int32 value = 0;
	EXPECT_EQ(report.FindInt32("be:value", &value), B_OK);
	// The report already carries 1, so the button has to change its value before it invokes.
	EXPECT_EQ(value, 1);
}


TEST_F(ControlsFixture, AButtonInvokesOnReleaseInsideAndOnSpaceOrEnter)
{
	BButton* button = new BButton(BRect(10, 10, 99, 33), "button", "Push", new BMessage(kPush));
	// Has no message, so pressing it can never add to the count.
	BButton* other = new BButton(BRect(110, 10, 199, 33), "other", "Other", nullptr);
	fWindow->AddChild(button);
	fWindow->AddChild(other);
	ShowActive();

	// The steps share one window and run in order. The expected count is a running total, and the
	// focus and enabled state left by one step carry over to the next.
	struct Step {
		const char* name;
		std::function<void()> act;
		size_t invokes; // reports so far
	};
	const Step steps[] = {
		{"click inside", [&] { Click(button, BPoint(40, 10)); }, 1},
		{"pressed, dragged out, released outside",
			[&] {
				Press(button, BPoint(40, 10));
				// The button is 23 high, so a local y of 60 is below it.
				MoveHeld(button, BPoint(40, 60));
				Release(button, BPoint(40, 60));
				Settle();
			},
			1},
		{"dragged out and back in",
			[&] {
				// Leaving must not cancel the press: what counts is where the pointer is at the
				// release, here (41, 11), back inside. The total goes from 1 to 2.
				Press(button, BPoint(40, 10));
				MoveHeld(button, BPoint(40, 60));
				MoveHeld(button, BPoint(41, 11));
				Release(button, BPoint(41, 11));
				Settle();
			},
			2},
		{"Space with the focus",
			[&] {
				Locked([&] {
					button->MakeFocus(true);
					return 0;
				});
				Key(B_SPACE);
				Settle();
			},
			3},
		{"Enter with the focus",
			[&] {
				// Relies on the focus set in the Space step before it.
				Key(B_RETURN);
				Settle();
			},
			4},
		{"Space on another button",
			[&] {
				// The count stays at 4 because Space goes to the focused button alone.
				Locked([&] {
					other->MakeFocus(true);
					return 0;
				});
				Key(B_SPACE);
				Settle();
			},
			4},
		{"disabled",
			[&] {
				Locked([&] {
					button->SetEnabled(false);
					return 0;
				});
				Click(button, BPoint(40, 10));
			},
			4},
	};
	for (const Step& step : steps) {
		SCOPED_TRACE(step.name);
		step.act();
		EXPECT_EQ(fWindow->Count(kPush), step.invokes);
		// A push button holds no state: whether the press was completed, abandoned or ignored, its
		// value is off again once the events are handled.
		EXPECT_EQ(Locked([&] { return button->Value(); }), B_CONTROL_OFF);
	}
}


TEST_F(ControlsFixture, EnterPressesTheDefaultButtonUnlessATextFieldTakesIt)
{
	constexpr uint32 kText = 'text';
	BButton* plain = new BButton(BRect(10, 10, 99, 33), "plain", "Plain", new BMessage('plai'));
	BButton* fallback = new BButton(BRect(110, 10, 199, 33), "default", "OK", new BMessage(kPush));
	// Made the default before it has a window, so the window has to pick it up when the button is
	// added.
	fallback->MakeDefault(true);
	EXPECT_TRUE(fallback->IsDefault());
	BTextControl* text = new BTextControl(BRect(10, 50, 199, 65), "text", "Name:", "x",
		new BMessage(kText));
	fWindow->AddChild(plain);
	fWindow->AddChild(fallback);
	fWindow->AddChild(text);
	EXPECT_EQ(fWindow->DefaultButton(), fallback);
	ShowActive();

	// No view has been given the focus yet, so Enter falls through to the default button.
	Key(B_RETURN);
	Settle();
	EXPECT_EQ(fWindow->Count(kPush), 1u);

	// With the focus in the text field, the same key reports from the field and the default
	// button's count must stay at 1.
	Locked([&] {
		text->MakeFocus(true);
		return 0;
	});
	Key(B_RETURN);
	Settle();
	EXPECT_EQ(fWindow->Count(kText), 1u);
	EXPECT_EQ(fWindow->Count(kPush), 1u);

	Locked([&] {
		fallback->MakeDefault(false);
		return 0;
	});
	EXPECT_EQ(fWindow->DefaultButton(), nullptr);
	EXPECT_FALSE(fallback->IsDefault());
}


TEST_F(ControlsFixture, TabSkipsDisabledControlsUntilTheyAreEnabledAgain)
{
	BButton* first = new BButton(BRect(10, 10, 99, 33), "first", "First", nullptr);
	BButton* second = new BButton(BRect(110, 10, 199, 33), "second", "Second", nullptr);
	BRadioButton* third = new BRadioButton(BRect(10, 50, 99, 65), "third", "Third", nullptr);
	fWindow->AddChild(first);
	fWindow->AddChild(second);
	fWindow->AddChild(third);
	ShowActive();
	Locked([&] {
		second->SetEnabled(false);
		return 0;
	});

	// Records where each Tab lands. The first gives the focus to "first", the second passes over
	// the disabled button to "third", and the third wraps round to the start.
	std::vector<std::string> order;
	for (int i = 0; i < 3; i++) {
		Key(B_TAB);
		Settle();
		order.push_back(FocusName());
	}
	EXPECT_EQ(order, (std::vector<std::string>{"first", "third", "first"}));

	Locked([&] {
		second->SetEnabled(true);
		return 0;
	});
	// The focus is on "first" here, so the next stop is the button that was skipped before.
	Key(B_TAB);
	Settle();
	EXPECT_EQ(FocusName(), "second");
}


// The frames the preferences window gives: a 13-pixel button, 16-pixel radio
// buttons and text controls. Each label's line must fit inside.
TEST(Control, LabelsFitTheSmallFramesTheyAreGiven)
{
	struct Case {
		const char* name;
		BControl* control;
		const char* label;
	};
	// A BRect includes both its edges: a bottom of 12 means 13 rows of pixels and a bottom of 15
	// means 16. The radio button's width depends on the font, its label plus 20.
	std::vector<Case> cases = {
		{"button 13 high", new BButton(BRect(0, 0, 110, 12), "b", "Reset To Defaults", nullptr),
			"Reset To Defaults"},
		{"radio 16 high",
			new BRadioButton(BRect(0, 0, be_plain_font->StringWidth("Active color") + 20, 15), "r",
				"Active color", nullptr),
			"Active color"},
		{"text control 16 high",
			new BTextControl(BRect(0, 0, 120, 15), "t", "Width of icon:", "9", nullptr),
			"Width of icon:"},
	};
	font_height fh;
	be_plain_font->GetHeight(&fh);
	for (Case& c : cases) {
		SCOPED_TRACE(c.name);
		test::LockedWindow window;
		BControl* control = c.control;
		window->AddChild(control);
		ViewRecorder recorder(control);
		EXPECT_EQ(recorder.InitCheck(), B_OK);
		control->Draw(control->Bounds());
		// The checks below run only if the exact label was drawn; this flag makes a label that is
		// missing, shortened or split fail instead of passing unchecked.
		bool found = false;
		for (const DrawCall& call : recorder.Calls()) {
			if (call.kind != DrawCall::kDrawString || call.text != c.label)
				continue;
			found = true;
			BRect bounds = control->Bounds();
			// For a drawn string the recorded rectangle holds the pen position: top is the
			// baseline and left is where the text starts.
			float baseline = call.rect.top;
			float left = call.rect.left;
			// Half a pixel is allowed for rounding. At the bottom, one more is added because the
			// bounds name the last row rather than its far edge: the 13-pixel button ends at 12,
			// so descenders may reach 13.5.
			EXPECT_GE(baseline - fh.ascent, bounds.top - 0.5f);
			EXPECT_LE(baseline + fh.descent, bounds.bottom + 1.5f);
			EXPECT_GE(left, bounds.left);
			EXPECT_LE(left + be_plain_font->StringWidth(c.label), bounds.right + 1);
		}
		EXPECT_TRUE(found);
	}
}


TEST(Box, TheLabelSitsInTheTopBorderAndEachStyleDrawsItsOwnLines)
{
	struct Case {
		border_style border;
		// Tells the styles apart by their outlines: two rectangles for fancy, one for plain, none
		// without a border. The label is expected in all three.
		size_t lines; // StrokeRect calls of the border
	};
	const Case cases[] = {
		{B_FANCY_BORDER, 2},
		{B_PLAIN_BORDER, 1},
		{B_NO_BORDER, 0},
	};
	font_height fh;
	be_plain_font->GetHeight(&fh);
	for (const Case& c : cases) {
		SCOPED_TRACE(static_cast<int>(c.border));
		test::LockedWindow window;
		BBox* box = new BBox(BRect(0, 0, 291, 131), "BBox", B_FOLLOW_LEFT | B_FOLLOW_TOP,
			B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP, c.border);
		window->AddChild(box);
		box->SetLabel("Bar Colors");
		EXPECT_EQ(box->Border(), c.border);
		ViewRecorder recorder(box);
		ASSERT_EQ(recorder.InitCheck(), B_OK);
		box->Draw(box->Bounds());
		EXPECT_EQ(recorder.Count(DrawCall::kStrokeRect), c.lines);

		std::vector<DrawCall> strings;
		for (const DrawCall& call : recorder.Calls()) {
			if (call.kind == DrawCall::kDrawString)
				strings.push_back(call);
			// The border's top runs through the label's height.
			if (call.kind == DrawCall::kStrokeRect) {
				// The outline starts below the view's top edge but above the text's baseline, so
				// it meets the label instead of running over or under it.
				EXPECT_GT(call.rect.top, 0);
				EXPECT_LT(call.rect.top, fh.ascent);
			}
		}
		ASSERT_EQ(strings.size(), 1u);
		EXPECT_EQ(strings[0].text, "Bar Colors");
		EXPECT_GE(strings[0].rect.top - fh.ascent, -0.5f);
		// Children go below the label.
		EXPECT_GE(box->InnerFrame().top, std::floor(fh.ascent + fh.descent));
	}

	test::LockedWindow window;
	BBox* unlabelled = new BBox(BRect(0, 0, 50, 50));
	window->AddChild(unlabelled);
	EXPECT_EQ(unlabelled->Label(), nullptr);
	ViewRecorder recorder(unlabelled);
	ASSERT_EQ(recorder.InitCheck(), B_OK);
	unlabelled->Draw(unlabelled->Bounds());
	EXPECT_EQ(recorder.Count(DrawCall::kDrawString), 0u);
	// A box built from a frame alone draws two outlines, as the fancy style does above.
	ASSERT_EQ(recorder.Count(DrawCall::kStrokeRect), 2u);
}


// Boxes and controls take a label the same way: a new text redraws the view
// once, the same text again does not, and NULL clears it. A box answers
// NULL for no label, a control "".
TEST(Label, BoxesAndControlsRedrawOnlyForANewLabel)
{
	// The steps build on each other: whether a redraw is due depends on the label left by the step
	// before.
	struct Step {
		const char* set;
		const char* boxLabel;
		const char* controlLabel;
		size_t redraws; // Invalidate calls the step makes
	};
	// NULL after "Frame" clears the label and redraws. The "" that follows counts as no label
	// either, so nothing changes and neither view redraws.
	const Step steps[] = {
		{"Bar Colors", "Bar Colors", "Bar Colors", 1},
		{"Bar Colors", "Bar Colors", "Bar Colors", 0},
		{"Frame", "Frame", "Frame", 1},
		{nullptr, nullptr, "", 1},
		{"", nullptr, "", 0},
		{nullptr, nullptr, "", 0},
	};
	test::LockedWindow window;
	BBox* box = new BBox(BRect(0, 0, 99, 49), "box");
	BButton* button = new BButton(BRect(0, 60, 99, 80), "button", "", nullptr);
	window->AddChild(box);
	window->AddChild(button);
	ViewRecorder boxCalls(box);
	ViewRecorder buttonCalls(button);
	ASSERT_EQ(boxCalls.InitCheck(), B_OK);
	ASSERT_EQ(buttonCalls.InitCheck(), B_OK);
	for (const Step& step : steps) {
		SCOPED_TRACE(step.set != nullptr ? step.set : "NULL");
		// Emptied before each step, so the counts cover that step's SetLabel alone.
		boxCalls.Clear();
		buttonCalls.Clear();
		box->SetLabel(step.set);
		button->SetLabel(step.set);
		if (step.boxLabel == nullptr)
			EXPECT_EQ(box->Label(), nullptr);
		else
			EXPECT_STREQ(box->Label(), step.boxLabel);
		EXPECT_STREQ(button->Label(), step.controlLabel);
		EXPECT_EQ(boxCalls.Count(DrawCall::kInvalidate), step.redraws);
		EXPECT_EQ(buttonCalls.Count(DrawCall::kInvalidate), step.redraws);
	}
}
