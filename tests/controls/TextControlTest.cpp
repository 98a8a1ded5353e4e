// SPDX-License-Identifier: MIT
// BTextControl: its field, its divider, and when it reports.
#include <gtest/gtest.h>

#include <cmath>

#include <Button.h>
#include <TextControl.h>
#include <TextView.h>

#include "ControlsFixture.h"

namespace {

constexpr uint32 kWidth = 'nsiw';
constexpr uint32 kEdited = 'edit';

}


TEST(TextControl, TheFieldIsItsChildRightOfTheDivider)
{
	BTextControl control(BRect(10, 30, 130, 45), "Width", "Width of icon:", "9",
		new BMessage(kWidth), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	ASSERT_EQ(control.CountChildren(), 1);
	BTextView* text = control.TextView();
	EXPECT_EQ(control.ChildAt(0), text);
	EXPECT_STREQ(control.Text(), "9");
	EXPECT_STREQ(text->Text(), "9");
	// The default divider leaves room for the label.
	EXPECT_GE(control.Divider(), be_plain_font->StringWidth("Width of icon:"));
	EXPECT_GE(text->Frame().left, control.Divider());

	float labelWidth = be_plain_font->StringWidth("Width of icon:");
	control.SetDivider(labelWidth + 5);
	EXPECT_FLOAT_EQ(control.Divider(), std::floor(labelWidth + 5));
	BRect field = text->Frame();
	EXPECT_GT(field.left, control.Divider());
	EXPECT_LE(field.right, control.Bounds().right);
	EXPECT_GE(field.top, 0);
	EXPECT_LE(field.bottom, control.Bounds().bottom);
	EXPECT_GT(field.Width(), 20);

	// The field, not the control, is where Tab stops.
	EXPECT_EQ(control.Flags() & B_NAVIGABLE, 0u);
	EXPECT_NE(text->Flags() & B_NAVIGABLE, 0u);

	control.SetText("42");
	EXPECT_STREQ(control.Text(), "42");
}


// The width field of the preferences window: only digits, two at most; it
// reports on Enter and when the keyboard leaves it after a change.
TEST_F(ControlsFixture, ATextControlReportsOnEnterAndOnLeavingAfterAChange)
{
	BTextControl* width = new BTextControl(BRect(10, 10, 130, 25), "Width", "Width of icon:", "9",
		new BMessage(kWidth), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	BButton* button = new BButton(BRect(140, 7, 260, 19), "Reset", "Reset To Defaults", nullptr);
	fWindow->AddChild(width);
	fWindow->AddChild(button);
	BTextView* text = width->TextView();
	for (uint32 c = 0; c < 256; c++) {
		if (c < '0' || c > '9')
			text->DisallowChar(c);
	}
	text->SetMaxBytes(2);
	ShowActive();
	auto fieldText = [&] { return Locked([&] { return std::string(width->Text()); }); };
	auto focusIsField = [&] { return Locked([&] { return fWindow->CurrentFocus() == text; }); };

	// Tab selects the whole field, so typing replaces it.
	Key(B_TAB);
	Settle();
	ASSERT_TRUE(focusIsField());
	Type("a1b2c3");
	EXPECT_EQ(fieldText(), "12");
	EXPECT_EQ(fWindow->Count(kWidth), 0u);

	Key(B_RETURN);
	Settle();
	EXPECT_EQ(fWindow->Count(kWidth), 1u);
	EXPECT_TRUE(focusIsField());

	// Leaving right after Enter, without a further change: nothing.
	Key(B_TAB);
	Settle();
	EXPECT_FALSE(focusIsField());
	EXPECT_EQ(fWindow->Count(kWidth), 1u);

	// Back in, changed, and out again: one report.
	Key(B_TAB, B_SHIFT_KEY);
	Settle();
	ASSERT_TRUE(focusIsField());
	Type("7");
	EXPECT_EQ(fieldText(), "7");
	Key(B_TAB);
	Settle();
	EXPECT_EQ(fWindow->Count(kWidth), 2u);

	// In and out without a change: nothing.
	Key(B_TAB, B_SHIFT_KEY);
	Key(B_LEFT_ARROW);
	Key(B_TAB);
	Settle();
	EXPECT_EQ(fWindow->Count(kWidth), 2u);

	// SetText is not a change by the user.
	Locked([&] {
		width->SetText("50");
		text->MakeFocus(true);
		button->MakeFocus(true);
		return 0;
	});
	Settle();
	EXPECT_EQ(fWindow->Count(kWidth), 2u);

	// A click on the field takes the keyboard too.
	Click(text, BPoint(3, 5));
	EXPECT_TRUE(focusIsField());
}


TEST_F(ControlsFixture, TheModificationMessageFollowsEveryChangeTheUserMakes)
{
	BTextControl* control = new BTextControl(BRect(10, 10, 200, 25), "name", "Name:", "",
		new BMessage(kWidth));
	control->SetModificationMessage(new BMessage(kEdited));
	fWindow->AddChild(control);
	control->TextView()->DisallowChar('!');
	ShowActive();
	Locked([&] {
		control->MakeFocus(true);
		return 0;
	});
	Type("ab!c");
	Key(B_LEFT_ARROW);
	Key(B_BACKSPACE);
	Settle();
	// a, b and c, then the Backspace; the refused "!" and the arrow change
	// nothing.
	EXPECT_EQ(fWindow->Count(kEdited), 4u);
	EXPECT_EQ(Locked([&] { return std::string(control->Text()); }), "ac");
	EXPECT_EQ(fWindow->Count(kWidth), 0u);
}


TEST_F(ControlsFixture, ADisabledTextControlTakesNeitherFocusNorText)
{
	BTextControl* control = new BTextControl(BRect(10, 10, 200, 25), "name", "Name:", "old",
		new BMessage(kWidth));
	BButton* button = new BButton(BRect(10, 40, 100, 60), "button", "Button", nullptr);
	fWindow->AddChild(control);
	fWindow->AddChild(button);
	ShowActive();
	Locked([&] {
		control->SetEnabled(false);
		return 0;
	});
	Key(B_TAB);
	Settle();
	EXPECT_EQ(FocusName(), "button");
	Click(control->TextView(), BPoint(5, 5));
	Type("new");
	EXPECT_EQ(Locked([&] { return std::string(control->Text()); }), "old");

	Locked([&] {
		control->SetEnabled(true);
		return 0;
	});
	Key(B_TAB);
	Settle();
	EXPECT_EQ(Locked([&] { return fWindow->CurrentFocus() == control->TextView(); }), true);
}
