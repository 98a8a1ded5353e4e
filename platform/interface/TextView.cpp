// SPDX-License-Identifier: MIT
#include <TextView.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <Message.h>
#include <Window.h>

#include "ControlLook.h"

namespace {

// True for the second and later bytes of a UTF-8 character, which have the form 10xxxxxx. The
// caret, deletion and length limits all step over such bytes to avoid cutting a character in half.
bool
IsContinuation(char byte)
{
	return (static_cast<uint8>(byte) & 0xC0) == 0x80;
}


// Letters, digits and everything beyond ASCII belong to words.
bool
IsWordByte(char byte)
{
	// Lead and continuation bytes are both 0x80 or above, so a scan over word bytes cannot stop in
	// the middle of a well-formed character.
	uint8 value = static_cast<uint8>(byte);
	return value >= 0x80 || (value >= '0' && value <= '9') || (value >= 'a' && value <= 'z')
		|| (value >= 'A' && value <= 'Z') || value == '_';
}


// Decodes one UTF-8 character. Returns its length in bytes (at least 1) and
// sets *valid to whether it was well formed (shortest form, no surrogates,
// at most U+10FFFF).
int32
DecodeCharacter(const char* text, int32 length, uint32* code, bool* valid)
{
	uint8 lead = static_cast<uint8>(text[0]);
	*valid = false;
	*code = lead;
	if (lead < 0x80) {
		*valid = true;
		return 1;
	}
	int32 count;
	uint32 value;
	uint32 minimum;
	// The lead byte's high bits give the length and its low bits begin the value. The minimum is
	// the smallest code that needs this many bytes; it is used below to reject longer spellings.
	if ((lead & 0xE0) == 0xC0) {
		count = 2;
		value = lead & 0x1F;
		minimum = 0x80;
	} else if ((lead & 0xF0) == 0xE0) {
		count = 3;
		value = lead & 0x0F;
		minimum = 0x800;
	} else if ((lead & 0xF8) == 0xF0) {
		count = 4;
		value = lead & 0x07;
		minimum = 0x10000;
	} else {
		// A stray continuation byte or an impossible lead counts as one invalid byte, so the
		// caller can resume at the next one.
		return 1;
	}
	// Checked before the loop so that a character cut off at the end of the input is not read past
	// length.
	if (count > length)
		return 1;
	for (int32 i = 1; i < count; i++) {
		uint8 byte = static_cast<uint8>(text[i]);
		if ((byte & 0xC0) != 0x80)
			return 1;
		// Each further byte adds six bits: C3 A9 starts with 3, and 3 << 6 | 0x29 gives 0xE9.
		value = (value << 6) | (byte & 0x3F);
	}
	// C0 80 decodes to 0, below the minimum of 0x80, and is refused here although its bits have
	// the right shape.
	if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
		return 1;
	*code = value;
	*valid = true;
	return count;
}

}


BTextView::BTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode,
	uint32 flags) :
	BView(frame, name, resizingMode, flags),
	fTextColor(ControlLook::TextColor()),
	fTextRect(textRect.IsValid() ? textRect : Bounds())
{
	SetViewColor(ControlLook::FieldColor());
	SetLowColor(ControlLook::FieldColor());
}


BTextView::~BTextView() = default;


// #pragma mark - the text


void
BTextView::SetText(const char* text)
{
	SetText(text, text != nullptr ? static_cast<int32>(std::strlen(text)) : 0);
}


void
BTextView::SetText(const char* text, int32 length)
{
	// The old text goes through the virtual DeleteText, so a subclass watching the text sees the
	// removal as well as the insertion.
	if (!fText.empty())
		DeleteText(0, TextLength());
	fAnchor = fCaret = 0;
	fScroll = 0;
	Insert(0, text, length);
	// Insert returns early for null or empty text and may shorten the rest to fit the limit, so
	// the caret is placed by the resulting length.
	fAnchor = fCaret = TextLength();
	_ScrollToCaret();
	Invalidate();
}


const char*
BTextView::Text() const
{
	return fText.c_str();
}


int32
BTextView::TextLength() const
{
	return static_cast<int32>(fText.size());
}


void
BTextView::Insert(const char* text)
{
	Insert(text, text != nullptr ? static_cast<int32>(std::strlen(text)) : 0);
}


void
BTextView::Insert(const char* text, int32 length)
{
	// A selection is not replaced here, unlike with typing: the text goes in front of it, and the
	// selection then collapses behind the new text.
	Insert(_SelectionStart(), text, length);
}


void
BTextView::Insert(int32 offset, const char* text, int32 length)
{
	if (text == nullptr || length <= 0)
		return;
	// Stops at a NUL inside the given length, because Text() hands the content out as a C string.
	length = static_cast<int32>(strnlen(text, static_cast<size_t>(length)));
	// Whole characters only, as many as the limit leaves room for.
	if (fMaxBytes >= 0) {
		// With a limit of 5 and 3 bytes present, room is 2: of two 2-byte characters the first
		// fits. With a limit of 4, room is 1, text[1] is a continuation byte, and length drops to
		// 0.
		int32 room = std::max(0, fMaxBytes - TextLength());
		if (length > room) {
			length = room;
			while (length > 0 && IsContinuation(text[length]))
				length--;
		}
	}
	if (length == 0)
		return;
	offset = _Clamp(offset);
	// The caret is then set from the requested length, so an override has to pass the whole text
	// on to the base.
	InsertText(text, length, offset, nullptr);
	fAnchor = fCaret = offset + length;
	_ScrollToCaret();
	Invalidate();
}


void
BTextView::Delete()
{
	_DeleteSelection();
}


void
BTextView::Delete(int32 start, int32 end)
{
	start = _Clamp(start);
	end = _Clamp(end);
	if (end < start)
		std::swap(start, end);
	if (start == end)
		return;
	DeleteText(start, end);
	fAnchor = fCaret = start;
	_ScrollToCaret();
	Invalidate();
}


// Changes only the string. The caret, scrolling and redrawing are left to the caller, and the
// offset is held to the text's range but not moved to a character boundary.
void
BTextView::InsertText(const char* text, int32 length, int32 offset, const text_run_array*)
{
	if (text == nullptr || length <= 0)
		return;
	offset = std::clamp(offset, 0, TextLength());
	fText.insert(static_cast<size_t>(offset), text, static_cast<size_t>(length));
}


void
BTextView::DeleteText(int32 fromOffset, int32 toOffset)
{
	fromOffset = std::clamp(fromOffset, 0, TextLength());
	toOffset = std::clamp(toOffset, fromOffset, TextLength());
	fText.erase(static_cast<size_t>(fromOffset), static_cast<size_t>(toOffset - fromOffset));
	// Keeps both ends of the selection inside the shorter text until the caller puts them where
	// they belong; SetMaxBytes relies on this alone.
	fAnchor = std::min(fAnchor, TextLength());
	fCaret = std::min(fCaret, TextLength());
}


// #pragma mark - selection


void
BTextView::Select(int32 start, int32 end)
{
	start = _Clamp(start);
	end = _Clamp(end);
	if (end < start)
		std::swap(start, end);
	// The caret goes to the later end whatever the order of the arguments, so extending with Shift
	// moves that end.
	fAnchor = start;
	fCaret = end;
	_ScrollToCaret();
	Invalidate();
}


void
BTextView::SelectAll()
{
	Select(0, TextLength());
}


void
BTextView::GetSelection(int32* start, int32* end) const
{
	if (start != nullptr)
		*start = _SelectionStart();
	if (end != nullptr)
		*end = _SelectionEnd();
}


int32
BTextView::_SelectionStart() const
{
	return std::min(fAnchor, fCaret);
}


int32
BTextView::_SelectionEnd() const
{
	return std::max(fAnchor, fCaret);
}


// #pragma mark - limits and options


void
BTextView::DisallowChar(uint32 character)
{
	fDisallowed.insert(character);
}


void
BTextView::AllowChar(uint32 character)
{
	fDisallowed.erase(character);
}


bool
BTextView::IsAllowed(uint32 character) const
{
	return fDisallowed.find(character) == fDisallowed.end();
}


void
BTextView::SetMaxBytes(int32 max)
{
	fMaxBytes = max < 0 ? -1 : max;
	if (fMaxBytes >= 0 && TextLength() > fMaxBytes) {
		// Backs up to a whole character: for a 1-byte letter followed by a 2-byte one and a limit
		// of 2, byte 2 is a continuation, so the cut moves to 1.
		int32 cut = fMaxBytes;
		while (cut > 0 && IsContinuation(fText[static_cast<size_t>(cut)]))
			cut--;
		DeleteText(cut, TextLength());
		_ScrollToCaret();
		Invalidate();
	}
}


int32
BTextView::MaxBytes() const
{
	return fMaxBytes < 0 ? INT32_MAX : fMaxBytes;
}


void
BTextView::MakeEditable(bool editable)
{
	if (editable == fEditable)
		return;
	fEditable = editable;
	Invalidate();
}


bool
BTextView::IsEditable() const
{
	return fEditable;
}


void
BTextView::MakeSelectable(bool selectable)
{
	if (selectable == fSelectable)
		return;
	fSelectable = selectable;
	// Collapses the selection onto the caret; _MoveCaret keeps it collapsed while the view is not
	// selectable.
	if (!selectable)
		fAnchor = fCaret;
	Invalidate();
}


bool
BTextView::IsSelectable() const
{
	return fSelectable;
}


void
BTextView::SetAlignment(alignment flag)
{
	if (flag == fAlignment)
		return;
	fAlignment = flag;
	_ScrollToCaret();
	Invalidate();
}


alignment
BTextView::Alignment() const
{
	return fAlignment;
}


void
BTextView::SetFontAndColor(const BFont* font, uint32 mode, const rgb_color* color)
{
	if (font != nullptr)
		SetFont(font, mode);
	if (color != nullptr)
		fTextColor = *color;
	// A new font changes the measured widths, so the old scroll offset may no longer fit.
	_ScrollToCaret();
	Invalidate();
}


void
BTextView::GetFontAndColor(BFont* font, rgb_color* color) const
{
	if (font != nullptr)
		GetFont(font);
	if (color != nullptr)
		*color = fTextColor;
}


void
BTextView::SetTextRect(BRect rect)
{
	fTextRect = rect.IsValid() ? rect : Bounds();
	_ScrollToCaret();
	Invalidate();
}


BRect
BTextView::TextRect() const
{
	return fTextRect;
}


// #pragma mark - geometry of the line


int32
BTextView::_Clamp(int32 offset) const
{
	offset = std::clamp(offset, 0, TextLength());
	// The end of the text is a valid offset but has no byte to inspect, hence the upper test.
	// Offset 1 inside a leading 2-byte character becomes 0.
	while (
		offset > 0 && offset < TextLength() && IsContinuation(fText[static_cast<size_t>(offset)]))
		offset--;
	return offset;
}


int32
BTextView::_NextBoundary(int32 offset) const
{
	if (offset >= TextLength())
		return TextLength();
	offset++;
	while (offset < TextLength() && IsContinuation(fText[static_cast<size_t>(offset)]))
		offset++;
	return offset;
}


int32
BTextView::_PreviousBoundary(int32 offset) const
{
	if (offset <= 0)
		return 0;
	offset--;
	while (offset > 0 && IsContinuation(fText[static_cast<size_t>(offset)]))
		offset--;
	return offset;
}


// The start of the word before offset, skipping the gap before it.
int32
BTextView::_WordStart(int32 offset) const
{
	while (offset > 0 && !IsWordByte(fText[static_cast<size_t>(offset - 1)]))
		offset--;
	while (offset > 0 && IsWordByte(fText[static_cast<size_t>(offset - 1)]))
		offset--;
	return offset;
}


// The end of the word after offset, skipping the gap before it.
int32
BTextView::_WordEnd(int32 offset) const
{
	int32 length = TextLength();
	while (offset < length && !IsWordByte(fText[static_cast<size_t>(offset)]))
		offset++;
	while (offset < length && IsWordByte(fText[static_cast<size_t>(offset)]))
		offset++;
	return offset;
}


float
BTextView::_LineLeft() const
{
	float width = StringWidth(fText.c_str(), TextLength());
	float room = fTextRect.Width() + 1;
	if (width >= room)
		return fTextRect.left;
	switch (fAlignment) {
		case B_ALIGN_RIGHT:
			return fTextRect.right + 1 - width;
		case B_ALIGN_CENTER:
			return std::floor(fTextRect.left + (room - width) / 2);
		case B_ALIGN_LEFT:
		default:
			return fTextRect.left;
	}
}


void
BTextView::_Baseline(float* baseline, float* top, float* bottom) const
{
	font_height fh;
	GetFontHeight(&fh);
	*baseline = ControlLook::BaselineFor(this, fTextRect);
	*top = std::max(fTextRect.top, *baseline - std::ceil(fh.ascent));
	*bottom = std::min(fTextRect.bottom, *baseline + std::ceil(fh.descent) - 1);
}


BPoint
BTextView::PointAt(int32 offset, float* height) const
{
	offset = _Clamp(offset);
	float baseline, top, bottom;
	_Baseline(&baseline, &top, &bottom);
	if (height != nullptr)
		*height = bottom - top + 1;
	// The result can lie outside the text rect when the line is scrolled; Draw clamps it before
	// painting.
	return BPoint(_LineLeft() - fScroll + StringWidth(fText.c_str(), offset), top);
}


int32
BTextView::OffsetAt(BPoint point) const
{
	// Starts from the same scrolled left edge as PointAt. The middle of each character decides:
	// for one from 10 to 18, a point at 13 gives the offset before it and a point at 14 moves on.
	// Points left of the line give 0, points beyond it the length.
	float x = _LineLeft() - fScroll;
	int32 length = TextLength();
	for (int32 offset = 0; offset < length;) {
		int32 next = _NextBoundary(offset);
		float width = StringWidth(fText.c_str() + offset, next - offset);
		if (point.x < x + width / 2)
			return offset;
		x += width;
		offset = next;
	}
	return length;
}


// Keeps the caret inside the text rect by sliding the line sideways; a
// field without the keyboard shows the start of its text.
void
BTextView::_ScrollToCaret()
{
	float total = StringWidth(fText.c_str(), TextLength());
	float room = fTextRect.Width() + 1;
	// Scrolling back to 0 here also brings short lines back under the control of their alignment.
	if (total < room || !IsFocus()) {
		fScroll = 0;
		return;
	}
	float caret = StringWidth(fText.c_str(), fCaret);
	if (caret - fScroll > room - 1)
		fScroll = caret - (room - 1);
	if (caret - fScroll < 0)
		fScroll = caret;
	// After a deletion the old scroll could leave a blank stretch at the right; the upper bound
	// pulls the line back.
	fScroll = std::clamp(fScroll, 0.0f, total - room + 1);
}


// #pragma mark - drawing


void
BTextView::Draw(BRect)
{
	float baseline, top, bottom;
	_Baseline(&baseline, &top, &bottom);
	int32 start = _SelectionStart();
	int32 end = _SelectionEnd();
	// The selection is kept while the view lacks the focus, but not shown. It is filled before the
	// string is drawn, so the text stays on top.
	if (start != end && fSelectable && IsFocus()) {
		float from = PointAt(start).x;
		float to = PointAt(end).x;
		SetHighColor(ControlLook::SelectionColor());
		FillRect(
			BRect(std::max(from, fTextRect.left), top, std::min(to - 1, fTextRect.right), bottom));
	}
	SetHighColor(fTextColor);
	DrawString(fText.c_str(), TextLength(), BPoint(_LineLeft() - fScroll, baseline));
	// The caret shows only for an empty selection in an editable view.
	if (start == end && fEditable && ControlLook::ShowsFocus(this)) {
		float x = std::clamp(PointAt(fCaret).x, fTextRect.left, fTextRect.right);
		SetHighColor(ControlLook::TextColor());
		StrokeLine(BPoint(x, top), BPoint(x, bottom));
	}
}


// #pragma mark - input


int32
BTextView::_CurrentModifiers() const
{
	int32 modifiers = 0;
	// The modifiers come from the message the window is handling. Without a window or a message,
	// as when a key method is called directly, the result is 0.
	BMessage* message = Window() != nullptr ? Window()->CurrentMessage() : nullptr;
	if (message != nullptr)
		message->FindInt32("modifiers", &modifiers);
	return modifiers;
}


int32
BTextView::_CurrentClicks() const
{
	// Falls back to a single click when the current message carries no count.
	int32 clicks = 1;
	BMessage* message = Window() != nullptr ? Window()->CurrentMessage() : nullptr;
	if (message != nullptr)
		message->FindInt32("clicks", &clicks);
	return clicks;
}


void
BTextView::_MoveCaret(int32 offset, bool extend)
{
	fCaret = _Clamp(offset);
	// Leaving the anchor in place is what extends the selection; otherwise both ends meet at the
	// caret.
	if (!extend || !fSelectable)
		fAnchor = fCaret;
	_ScrollToCaret();
	Invalidate();
}


void
BTextView::_DeleteSelection()
{
	int32 start = _SelectionStart();
	int32 end = _SelectionEnd();
	if (start == end)
		return;
	DeleteText(start, end);
	fAnchor = fCaret = start;
	_ScrollToCaret();
	Invalidate();
}


// Inserts what was typed: the allowed, printable, well-formed characters,
// as many whole ones as fit the limit once they replace the selection.
void
BTextView::_TypeText(const char* bytes, int32 numBytes)
{
	std::string accepted;
	int32 selected = _SelectionEnd() - _SelectionStart();
	// The selected bytes count as free because they will be replaced: with a limit of 10, a full
	// text and 3 bytes selected, 3 bytes fit. The 64-bit type lets the no-limit case use a value
	// larger than any input.
	int64 room = fMaxBytes < 0 ? INT64_MAX
							   : static_cast<int64>(fMaxBytes) - (TextLength() - selected);
	for (int32 i = 0; i < numBytes && bytes[i] != '\0';) {
		uint32 code;
		bool valid;
		int32 size = DecodeCharacter(bytes + i, numBytes - i, &code, &valid);
		// Refuses the control ranges below 0x20 and from 0x80 to 0x9F, and 0x7F between them.
		bool printable = code >= 0x20 && code != 0x7F && !(code >= 0x80 && code < 0xA0);
		if (valid && printable && IsAllowed(code)) {
			// Stops instead of skipping, so a shorter character further on cannot slip in after
			// one that did not fit.
			if (static_cast<int64>(accepted.size()) + size > room)
				break;
			accepted.append(bytes + i, static_cast<size_t>(size));
		}
		i += size;
	}
	// Must come before the deletion: input that is refused entirely leaves the selected text as it
	// was.
	if (accepted.empty())
		return;
	int32 offset = _SelectionStart();
	if (selected > 0)
		DeleteText(offset, offset + selected);
	InsertText(accepted.data(), static_cast<int32>(accepted.size()), offset, nullptr);
	fAnchor = fCaret = offset + static_cast<int32>(accepted.size());
	_ScrollToCaret();
	Invalidate();
}


void
BTextView::KeyDown(const char* bytes, int32 numBytes)
{
	if (bytes == nullptr || numBytes <= 0)
		return;
	int32 modifiers = _CurrentModifiers();
	bool extend = (modifiers & B_SHIFT_KEY) != 0;
	bool byWord = (modifiers & B_CONTROL_KEY) != 0;
	int32 start = _SelectionStart();
	int32 end = _SelectionEnd();

	if (numBytes == 1) {
		switch (bytes[0]) {
			case B_BACKSPACE:
				if (!fEditable)
					return;
				// A selection takes precedence, so Control has no effect on what is deleted then.
				if (start != end)
					_DeleteSelection();
				else if (fCaret > 0)
					Delete(byWord ? _WordStart(fCaret) : _PreviousBoundary(fCaret), fCaret);
				return;
			case B_DELETE:
				if (!fEditable)
					return;
				if (start != end)
					_DeleteSelection();
				else if (fCaret < TextLength())
					Delete(fCaret, byWord ? _WordEnd(fCaret) : _NextBoundary(fCaret));
				return;
			case B_LEFT_ARROW:
				// A plain arrow first collapses the selection to the edge on its side, without
				// moving a character further.
				if (start != end && !extend)
					_MoveCaret(start, false);
				else
					_MoveCaret(byWord ? _WordStart(fCaret) : _PreviousBoundary(fCaret), extend);
				return;
			case B_RIGHT_ARROW:
				if (start != end && !extend)
					_MoveCaret(end, false);
				else
					_MoveCaret(byWord ? _WordEnd(fCaret) : _NextBoundary(fCaret), extend);
				return;
			case B_HOME:
				_MoveCaret(0, extend);
				return;
			case B_END:
				_MoveCaret(TextLength(), extend);
				return;
			default:
				// Enter, Tab, Escape, the other navigation and function keys
				// and control characters are never text of a single line.
				if (static_cast<uint8>(bytes[0]) < 0x20 || bytes[0] == B_DELETE)
					return;
				break;
		}
	}
	// Characters of several bytes come straight here. The caret keys above work in a read-only
	// view too, since only edits test fEditable.
	if (fEditable)
		_TypeText(bytes, numBytes);
}


void
BTextView::MouseDown(BPoint where)
{
	if (!fSelectable && !fEditable)
		return;
	if (!IsFocus()) {
		// Tells MakeFocus not to select everything. It is set just around this call, so a later
		// focus change by keyboard is not taken for a click.
		fFocusByClick = true;
		MakeFocus(true);
		fFocusByClick = false;
	}
	// Found after the focus change, because gaining the focus can scroll the line and so move the
	// characters under the pointer.
	int32 offset = OffsetAt(where);
	int32 clicks = _CurrentClicks();
	// Without selection, a double or triple click only places the caret.
	if (!fSelectable || clicks <= 1) {
		_MoveCaret(offset, (_CurrentModifiers() & B_SHIFT_KEY) != 0);
	} else if (clicks == 2) {
		int32 start = offset;
		int32 end = offset;
		while (start > 0 && IsWordByte(fText[static_cast<size_t>(start - 1)]))
			start--;
		while (end < TextLength() && IsWordByte(fText[static_cast<size_t>(end)]))
			end++;
		// Neither neighbour belongs to a word, so the single character after the click is
		// selected; at the end of the text this leaves the selection empty.
		if (start == end)
			end = _NextBoundary(end);
		Select(start, end);
	} else {
		SelectAll();
	}
	fSelecting = true;
	// Keeps pointer events coming when the drag leaves the view, so MouseMoved can go on extending
	// and MouseUp can clear fSelecting.
	SetMouseEventMask(B_POINTER_EVENTS);
}


void
BTextView::MouseMoved(BPoint where, uint32, const BMessage*)
{
	if (!fSelecting)
		return;
	int32 offset = OffsetAt(where);
	// Movement within the same character position changes nothing and causes no redraw. The anchor
	// set by MouseDown stays fixed during the drag.
	if (offset != fCaret)
		_MoveCaret(offset, true);
}


void
BTextView::MouseUp(BPoint)
{
	fSelecting = false;
}


// Focus that comes from the keyboard or the program selects everything, so
// typing replaces the old text; a click places the caret instead.
void
BTextView::MakeFocus(bool focus)
{
	// Read before the base call, so asking for the focus again while having it does not select
	// everything anew.
	bool had = IsFocus();
	BView::MakeFocus(focus);
	if (focus && !had && IsFocus() && !fFocusByClick && fSelectable) {
		fAnchor = 0;
		fCaret = TextLength();
		_ScrollToCaret();
	}
	// Ends a drag in progress, so later pointer movement does not change the selection of a view
	// without the keyboard.
	if (!focus)
		fSelecting = false;
	// Needed on loss of the focus as well: it returns the line to its start.
	_ScrollToCaret();
	Invalidate();
}


void
BTextView::WindowActivated(bool)
{
	Invalidate();
}
