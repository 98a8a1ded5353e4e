// SPDX-License-Identifier: MIT
// BAlert on the headless display: its layout, and what Go answers.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <Alert.h>
#include <Button.h>
#include <Invoker.h>
#include <Looper.h>
#include <Messenger.h>

#include "../app/Recorder.h"
#include "ControlsFixture.h"

namespace {

// Drives alerts by putting mouse, key and quit events into their display queue, then checks what
// Go() makes of them. For the blocking Go() the input must be queued first, since the test's
// thread is stuck inside the call until an answer comes; with an invoker, it can follow. An alert
// that has run ends by itself, which the tests see through a messenger taken beforehand, while one
// that was only measured has to be given to Discard.
class AlertTest : public ::testing::Test {
protected:
	static void SetUpTestSuite() { DisplayBackend::ForceHeadless(); }

	// Input for an alert that is not shown yet waits in its queue, so the
	// answer can be given before Go() blocks.
	static void Inject(BAlert* alert, BMessage event)
	{
		// A failed assertion here leaves only this helper, not the test that called it.
		ASSERT_EQ(DisplayBackend::Default()->Inject(*alert->_Display(), event), B_OK);
	}

	static void ClickButton(BAlert* alert, int32 index)
	{
		BButton* button = alert->ButtonAt(index);
		ASSERT_NE(button, nullptr);
		BRect bounds = button->Bounds();
		BPoint centre((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2);
		// The same point twice, relative to the alert and to the screen. With the alert at (200,
		// 150) and the centre at (260, 230) on screen, this gives (60, 80).
		BPoint where = button->ConvertToScreen(centre) - alert->Frame().LeftTop();
		BPoint screen = button->ConvertToScreen(centre);
		Inject(alert, MakeMouseDown(where, screen, B_PRIMARY_MOUSE_BUTTON, 1, 0));
		Inject(alert, MakeMouseUp(where, screen, 0, 0));
	}

	static void PressKey(BAlert* alert, char key)
	{
		const char bytes[2] = {key, 0};
		Inject(alert, MakeKeyDown(bytes, 0, 0));
	}

	// For alerts that never went through Go(): nothing else would end them. Quit() needs the
	// window locked and also deletes it, so the pointer is dead afterwards.
	static void Discard(BAlert* alert)
	{
		if (alert->Lock())
			alert->Quit();
	}
};

}


TEST_F(AlertTest, ButtonsRunLeftToRightAndTheLastIsTheDefault)
{
	struct Case {
		const char* name;
		const char* labels[3];
		button_width width;
		button_spacing spacing;
	};
	const Case cases[] = {
		{"two, offset", {"Remove", "Nothing", nullptr}, B_WIDTH_AS_USUAL, B_OFFSET_SPACING},
		{"three, even", {"Cancel", "Later", "Install now"}, B_WIDTH_AS_USUAL, B_EVEN_SPACING},
		{"three, widest", {"A", "Bee", "Much longer label"}, B_WIDTH_FROM_WIDEST, B_EVEN_SPACING},
		{"three, from label", {"A", "Bee", "Much longer label"}, B_WIDTH_FROM_LABEL,
			B_EVEN_SPACING},
		{"one", {"Ok", nullptr, nullptr}, B_WIDTH_AS_USUAL, B_OFFSET_SPACING},
	};
	const char* text = "Replicant already docked.\nShall I do...";
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		BAlert* alert = new BAlert("Error", text, c.labels[0], c.labels[1], c.labels[2], c.width,
			c.spacing, B_INFO_ALERT);
		// The first null label ends the row: "Remove", "Nothing", null makes two buttons, with
		// index 1 as the default.
		int32 count = c.labels[2] != nullptr ? 3 : (c.labels[1] != nullptr ? 2 : 1);
		ASSERT_EQ(alert->CountButtons(), count);
		EXPECT_STREQ(alert->Text(), text);
		EXPECT_EQ(alert->Type(), B_INFO_ALERT);
		EXPECT_EQ(alert->DefaultButton(), alert->ButtonAt(count - 1));

		BRect bounds = alert->Bounds();
		float widest = 0;
		for (int32 i = 0; i < count; i++) {
			BButton* button = alert->ButtonAt(i);
			EXPECT_STREQ(button->Label(), c.labels[i]);
			BRect frame = button->ConvertToScreen(button->Bounds());
			// Going by way of the screen gives window coordinates however deeply the button is
			// nested, so the frame can be held against the alert's bounds.
			frame.OffsetBy(-alert->Frame().left, -alert->Frame().top);
			EXPECT_TRUE(bounds.Contains(frame)) << i;
			// A BRect's width is right minus left, one less than the pixels it covers, hence the +
			// 1. The label must have at least 8 pixels to spare.
			EXPECT_GE(frame.Width() + 1, be_plain_font->StringWidth(c.labels[i]) + 8) << i;
			if (i > 0) {
				BButton* previous = alert->ButtonAt(i - 1);
				EXPECT_LT(previous->ConvertToScreen(previous->Bounds()).right,
					button->ConvertToScreen(button->Bounds()).left);
			}
			widest = std::max(widest, frame.Width());
		}
		// Needs a second pass, as the widest button is known only after all have been measured.
		if (c.width == B_WIDTH_FROM_WIDEST) {
			for (int32 i = 0; i < count; i++)
				EXPECT_FLOAT_EQ(alert->ButtonAt(i)->Bounds().Width(), widest);
		}
		if (c.width == B_WIDTH_FROM_LABEL) {
			EXPECT_LT(alert->ButtonAt(0)->Bounds().Width(), alert->ButtonAt(2)->Bounds().Width());
		}
		// Wide enough for the text's longest line beside the icon.
		EXPECT_GT(bounds.Width(), be_plain_font->StringWidth("Replicant already docked."));
		Discard(alert);
	}
}


TEST_F(AlertTest, GoAnswersTheIndexOfThePressedButtonAndTheAlertGoes)
{
	struct Case {
		const char* name;
		// Runs before Go(), so it may set up the alert as well as queue its input.
		std::function<void(BAlert*)> answer;
		int32 expected;
	};
	const Case cases[] = {
		{"a click on the first", [](BAlert* alert) { ClickButton(alert, 0); }, 0},
		{"a click on the second", [](BAlert* alert) { ClickButton(alert, 1); }, 1},
		{"Enter presses the last", [](BAlert* alert) { PressKey(alert, B_RETURN); }, 2},
		{"a shortcut",
			[](BAlert* alert) {
				// Index 0 tells the shortcut apart from the default button, which would answer 2.
				alert->SetShortcut(0, B_ESCAPE);
				PressKey(alert, B_ESCAPE);
			},
			0},
		{"only the first press counts",
			[](BAlert* alert) {
				// Both clicks are waiting before the alert runs; the second must not replace the
				// answer 1 with 2.
				ClickButton(alert, 1);
				ClickButton(alert, 2);
			},
			1},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		BAlert* alert = new BAlert("Question", "Which one?", "First", "Second", "Third");
		// Taken while the alert still exists: after Go() the pointer may be dangling, but a
		// messenger can still be asked whether its target is there.
		BMessenger messenger(alert);
		c.answer(alert);
		EXPECT_EQ(alert->Go(), c.expected);
		// Waits rather than checking once, so the alert's thread may still be finishing when Go()
		// returns.
		EXPECT_TRUE(test::WaitFor([&] { return !messenger.IsValid(); }));
	}
}


TEST_F(AlertTest, GoWithAnInvokerReturnsAtOnceAndReportsWhich)
{
	BLooper* looper = new BLooper("answers");
	Recorder recorder;
	looper->AddHandler(&recorder);
	looper->Run();

	BAlert* alert = new BAlert("Question", "Which one?", "First", "Second");
	BMessenger messenger(alert);
	// This form returns a status, not a button index; the index comes later in the message's
	// "which" field.
	ASSERT_EQ(alert->Go(new BInvoker(new BMessage('answ'), &recorder)), B_OK);
	EXPECT_TRUE(messenger.IsValid());
	ClickButton(alert, 1);
	ASSERT_TRUE(test::WaitFor([&] { return recorder.Count() == 1; }));
	// Starts at a value no button has, so a field that was not found cannot pass for an answer.
	int32 which = -1;
	EXPECT_EQ(recorder.Messages()[0].FindInt32("which", &which), B_OK);
	EXPECT_EQ(which, 1);
	EXPECT_TRUE(test::WaitFor([&] { return !messenger.IsValid(); }));

	// Without an invoker it just closes on its button.
	BAlert* about = new BAlert("About", "A meter.", "Ok");
	BMessenger aboutMessenger(about);
	// The null argument still picks the form that returns at once, so the key can be sent after
	// the call.
	ASSERT_EQ(about->Go(nullptr), B_OK);
	EXPECT_TRUE(aboutMessenger.IsValid());
	PressKey(about, B_RETURN);
	EXPECT_TRUE(test::WaitFor([&] { return !aboutMessenger.IsValid(); }));

	ASSERT_TRUE(looper->Lock());
	// The recorder lives on the stack, and a looper deletes the handlers it still has when it
	// quits, so it must be taken out first, under the lock.
	looper->RemoveHandler(&recorder);
	looper->Quit();
}


TEST_F(AlertTest, AnAlertClosedWithoutAButtonAnswersMinusOne)
{
	BAlert* alert = new BAlert("Error", "Closed by the window manager.", "Ok");
	// The quit request stands in the queue before Go() starts; -1 keeps this case distinct from
	// button 0.
	Inject(alert, MakeQuitRequested());
	EXPECT_EQ(alert->Go(), -1);

	// And a first label missing still gives a button to press.
	BAlert* bare = new BAlert("Note", "", nullptr);
	// The null first label still counts as one button, which is also the default, so Enter answers
	// 0.
	EXPECT_EQ(bare->CountButtons(), 1);
	PressKey(bare, B_RETURN);
	EXPECT_EQ(bare->Go(), 0);
}
