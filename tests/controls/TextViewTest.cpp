// SPDX-License-Identifier: MIT
// BTextView editing: what typing, the editing keys and the limits do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <TextView.h>

#include "ControlsFixture.h"

namespace {

// Runs BTextView through its editing rules, mostly by calling KeyDown on a view that has no window
// and then comparing the text and the selection. KeyDown takes bytes and a length, so editing keys
// are kept as one-byte strings and can be mixed with ordinary text in the tables. Shifted keys and
// mouse selection go through the fixture's window instead, as injected events that must settle
// before the result is read. Offsets are in bytes throughout, not in characters.
const std::string kBackspace(1, B_BACKSPACE);
const std::string kDelete(1, B_DELETE);
const std::string kLeft(1, B_LEFT_ARROW);
const std::string kRight(1, B_RIGHT_ARROW);
const std::string kHome(1, B_HOME);
const std::string kEnd(1, B_END);
const std::string kEnter(1, B_RETURN);
const std::string kTab(1, B_TAB);
const std::string kEscape(1, B_ESCAPE);


// Every code from 0 to 255 but the digits, as the preferences window sets it.
void
AllowOnlyDigits(BTextView& view)
{
	// The range takes in the codes of Backspace, Delete and the arrows too, which lets the table
	// show that refusing a code as text does not disable it as an editing key.
	for (uint32 c = 0; c < 256; c++) {
		if (c < '0' || c > '9')
			view.DisallowChar(c);
	}
}


// One row: a starting state, the keys, and the text and selection afterwards. Each entry in keys
// is one KeyDown call and may hold several characters. Equal from and to offsets mean a caret.
struct EditCase {
	const char* name;
	const char* initial;
	int32 selectFrom;
	int32 selectTo;
	bool digitsOnly;
	int32 maxBytes; // -1: none
	std::vector<std::string> keys;
	const char* expected;
	int32 expectedFrom;
	int32 expectedTo;
};

}


TEST(TextView, KeysEditTheLineAndLimitsRefuseOnlyText)
{
	// The limit applies to the text as it would be after the edit. Typing "xy" over the "a" of
	// "ab" with a limit of 2 keeps one byte, "b", so only "x" fits and the result is "xb". With
	// "ab" and a limit of 3, a two-byte character is refused whole, yet the "c" after it fits.
	// Some literals are split because a hex escape would otherwise swallow a following "b" as
	// another digit.
	const EditCase cases[] = {
		{"typing inserts at the caret", "", 0, 0, false, -1, {"a", "b", "c"}, "abc", 3, 3},
		{"typing replaces the selection", "hello", 1, 4, false, -1, {"a"}, "hao", 2, 2},
		{"digits only, two bytes", "", 0, 0, true, 2, {"a", "1", "b", "2", "c", "3"}, "12", 2, 2},
		{"the limit counts the text after the selection is replaced", "12", 0, 2, true, 2, {"3"},
			"3", 1, 1},
		{"as many whole characters as fit", "12", 1, 2, false, 2, {"34"}, "13", 2, 2},
		{"a refused character leaves the selection", "ab", 0, 2, true, -1, {"x"}, "ab", 0, 2},
		{"what goes beyond the limit is dropped", "ab", 0, 1, false, 2, {"xy"}, "xb", 1, 1},
		{"Backspace edits although its code is disallowed", "12", 2, 2, true, 2, {kBackspace}, "1",
			1, 1},
		{"Delete edits although its code is disallowed", "12", 0, 0, true, 2, {kDelete}, "2", 0, 0},
		{"arrows move although their codes are disallowed", "12", 2, 2, true, 3, {kLeft, "3"},
			"132", 2, 2},
		{"Enter, Tab and Escape are not text", "ab", 2, 2, false, -1, {kEnter, kTab, kEscape}, "ab",
			2, 2},
		{"Home and End", "abc", 1, 1, false, -1, {kEnd, "d", kHome, "0"}, "0abcd", 1, 1},
		{"Backspace at the start and Delete at the end do nothing", "ab", 0, 0, false, -1,
			{kBackspace, kEnd, kDelete}, "ab", 2, 2},
		{"Backspace deletes the selection", "hello", 1, 3, false, -1, {kBackspace}, "hlo", 1, 1},
		{"Left and Right collapse a selection to its ends", "abcd", 1, 3, false, -1,
			{kLeft, "x", kRight}, "axbcd", 3, 3},
		{"a character of two bytes is deleted whole", "a\xC3\xA9", 3, 3, false, -1, {kBackspace},
			"a", 1, 1},
		{"arrows step over whole characters",
			"\xC3\xA9"
			"b",
			3, 3, false, -1, {kLeft, kLeft, kRight, "x"},
			"\xC3\xA9x"
			"b",
			3, 3},
		{"a character that would split the limit is refused", "ab", 2, 2, false, 3,
			{"\xC3\xA9", "c"}, "abc", 3, 3},
		{"malformed bytes and control characters are never inserted", "", 0, 0, false, -1,
			{"\xFF",
				"a\x01"
				"b",
				"\xC3"},
			"ab", 2, 2},
	};
	for (const EditCase& c : cases) {
		SCOPED_TRACE(c.name);
		BTextView view(BRect(0, 0, 99, 15), "text", BRect());
		if (c.digitsOnly)
			AllowOnlyDigits(view);
		view.SetText(c.initial);
		view.SetMaxBytes(c.maxBytes);
		// Comes after the text and the limit, either of which could move the caret.
		view.Select(c.selectFrom, c.selectTo);
		for (const std::string& key : c.keys)
			view.KeyDown(key.data(), static_cast<int32>(key.size()));
		EXPECT_STREQ(view.Text(), c.expected);
		int32 from = -1;
		int32 to = -1;
		view.GetSelection(&from, &to);
		EXPECT_EQ(from, c.expectedFrom);
		EXPECT_EQ(to, c.expectedTo);
	}
}


TEST(TextView, DisallowingIsByCharacterAndCanBeUndone)
{
	BTextView view(BRect(0, 0, 99, 15), "text", BRect());
	// Takes a character code, not a byte. 0xE9 is typed as C3 A9 and the allowed 0xE8 as C3 A8;
	// they share the first byte, so comparing single bytes would refuse both.
	view.DisallowChar(0xE9); // é
	view.DisallowChar('q');
	EXPECT_FALSE(view.IsAllowed('q'));
	view.KeyDown("\xC3\xA9", 2);
	view.KeyDown("q", 1);
	view.KeyDown("\xC3\xA8", 2); // è stays allowed
	EXPECT_STREQ(view.Text(), "\xC3\xA8");
	view.AllowChar('q');
	view.KeyDown("q", 1);
	EXPECT_STREQ(view.Text(), "\xC3\xA8q");
}


TEST(TextView, ProgrammaticTextKeepsToTheLimitButNotToTheRefusals)
{
	BTextView view(BRect(0, 0, 99, 15), "text", BRect());
	AllowOnlyDigits(view);
	view.SetMaxBytes(2);
	// The "a" would be refused if typed but is kept here; only the limit of 2 cuts the text, to
	// "a1".
	view.SetText("a12345");
	EXPECT_STREQ(view.Text(), "a1");
	// Lowering the limit shortens text that is already there.
	view.SetMaxBytes(1);
	EXPECT_STREQ(view.Text(), "a");
	view.SetMaxBytes(-1);
	// With the limit lifted, the text goes in at the caret, which is after the "a".
	view.Insert("bc");
	EXPECT_STREQ(view.Text(), "abc");
	EXPECT_EQ(view.TextLength(), 3);
	view.Delete(0, 1);
	EXPECT_STREQ(view.Text(), "bc");
	// Offsets out of range are clamped, never a crash.
	view.Select(-5, 99);
	int32 from, to;
	view.GetSelection(&from, &to);
	EXPECT_EQ(from, 0);
	EXPECT_EQ(to, 2);
	// The ends are out of range and in reverse order: 7 becomes 2 and -3 becomes 0, so the whole
	// of "bc" goes.
	view.Delete(7, -3);
	EXPECT_STREQ(view.Text(), "");
	view.SetText(nullptr);
	view.Insert(nullptr);
	// A null pointer is ignored even though the length claims four bytes.
	view.KeyDown(nullptr, 4);
	EXPECT_STREQ(view.Text(), "");
}


TEST(TextView, ANonEditableViewMovesButDoesNotChange)
{
	BTextView view(BRect(0, 0, 99, 15), "text", BRect());
	view.SetText("abc");
	view.MakeEditable(false);
	// With the caret at the end, Backspace would have something to delete and Home has somewhere
	// to go, so neither check passes by accident.
	view.Select(3, 3);
	view.KeyDown("x", 1);
	view.KeyDown(kBackspace.data(), 1);
	view.KeyDown(kHome.data(), 1);
	EXPECT_STREQ(view.Text(), "abc");
	int32 from, to;
	view.GetSelection(&from, &to);
	EXPECT_EQ(from, 0);
	EXPECT_EQ(to, 0);
}


TEST(TextView, OffsetsAndPointsAgreeAlongTheLine)
{
	BTextView view(BRect(0, 0, 199, 15), "text", BRect(2, 0, 197, 15));
	view.SetText("Width 50");
	// Includes the offset after the last character, which is a valid caret position.
	for (int32 offset = 0; offset <= view.TextLength(); offset++) {
		BPoint point = view.PointAt(offset);
		// Half a pixel to the right of a caret position is still nearest to that position, so the
		// offset must come back unchanged.
		EXPECT_EQ(view.OffsetAt(BPoint(point.x + 0.5f, 8)), offset) << offset;
	}
	// Points beyond either end of the text give the nearest end.
	EXPECT_EQ(view.OffsetAt(BPoint(-50, 8)), 0);
	EXPECT_EQ(view.OffsetAt(BPoint(500, 8)), view.TextLength());
}


// Shift and the mouse need real events: the modifiers and clicks come with
// the message being handled.
TEST_F(ControlsFixture, ShiftArrowsAndTheMouseSelect)
{
	BTextView* view = new BTextView(BRect(10, 10, 209, 25), "text", BRect(2, 0, 197, 15));
	view->SetText("alpha beta");
	BTextView* other = new BTextView(BRect(10, 40, 209, 55), "other", BRect(2, 0, 197, 15));
	fWindow->AddChild(view);
	fWindow->AddChild(other);
	ShowActive();
	auto selection = [&] {
		return Locked([&] {
			int32 from, to;
			view->GetSelection(&from, &to);
			return std::make_pair(from, to);
		});
	};

	// Focus from the keyboard selects everything.
	Key(B_TAB);
	Settle();
	ASSERT_EQ(FocusName(), "text");
	EXPECT_EQ(selection(), std::make_pair(0, 10));

	// End collapses the selection to a caret at 10. Two shifted steps left then move the free end
	// to 8.
	Key(B_END);
	Key(B_LEFT_ARROW, B_SHIFT_KEY);
	Key(B_LEFT_ARROW, B_SHIFT_KEY);
	Settle();
	EXPECT_EQ(selection(), std::make_pair(8, 10));
	// The anchor stays where the selection began.
	Key(B_HOME, B_SHIFT_KEY);
	Settle();
	EXPECT_EQ(selection(), std::make_pair(0, 10));
	// Without Shift, Right collapses the selection to its right end, 10. Three shifted steps left
	// and one right put the free end at 7 and then at 8.
	Key(B_RIGHT_ARROW);
	Key(B_LEFT_ARROW, B_SHIFT_KEY);
	Key(B_LEFT_ARROW, B_SHIFT_KEY);
	Key(B_LEFT_ARROW, B_SHIFT_KEY);
	Key(B_RIGHT_ARROW, B_SHIFT_KEY);
	Settle();
	EXPECT_EQ(selection(), std::make_pair(8, 10));
	// Replaces the selected "ta", bytes 8 and 9.
	Type("x");
	EXPECT_EQ(Locked([&] { return std::string(view->Text()); }), "alpha bex");

	// A click on another field places its caret instead of selecting all.
	Locked([&] {
		other->SetText("gamma");
		return 0;
	});
	// The view is asked for the position, so the test does not depend on glyph widths. Just the x
	// is used; 8 is about the middle of the line.
	BPoint atTwo = Locked([&] { return other->PointAt(2); });
	Click(other, BPoint(atTwo.x, 8));
	ASSERT_EQ(FocusName(), "other");
	int32 from, to;
	Locked([&] {
		other->GetSelection(&from, &to);
		return 0;
	});
	EXPECT_EQ(from, 2);
	EXPECT_EQ(to, 2);

	// A drag selects from the press to the release.
	Locked([&] {
		// Puts back the text that the typed "x" changed, so the offsets below match it again.
		view->SetText("alpha beta");
		return 0;
	});
	BPoint one = Locked([&] { return view->PointAt(1); });
	BPoint four = Locked([&] { return view->PointAt(4); });
	Press(view, BPoint(one.x, 8));
	MoveHeld(view, BPoint(four.x, 8));
	Release(view, BPoint(four.x, 8));
	// Unlike Click, the separate mouse calls do not wait by themselves.
	Settle();
	EXPECT_EQ(selection(), std::make_pair(1, 4));

	// A double click selects the word under the pointer.
	BPoint seven = Locked([&] { return view->PointAt(7); });
	// The last argument is the click count that comes with the press: 1, then 2 for the second
	// press of a double click. Offset 7 is inside "beta", which runs from 6 to 10.
	Click(view, BPoint(seven.x, 8), 0, 1);
	Click(view, BPoint(seven.x, 8), 0, 2);
	EXPECT_EQ(selection(), std::make_pair(6, 10));
}
