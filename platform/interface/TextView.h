// SPDX-License-Identifier: MIT
// A text view: one line of editable UTF-8 text with a caret and a selection,
// as the kit's text fields use it.
//
// Typing inserts text at the caret, replacing the selection; Backspace and
// Delete remove a character or the selection; the arrow keys, Home and End
// move the caret, and with Shift extend the selection; a drag with the
// mouse selects, a double click selects a word. Taking the focus from the
// keyboard (Tab) selects everything.
//
// Two limits apply to typed input only: a disallowed character is never
// inserted, and the text never grows beyond MaxBytes() (counted as it would
// be after the typed bytes replace the selection). Refusal is decided per
// character of the input; keys that edit or move (Enter, Tab, Backspace,
// Delete, arrows) keep their meaning whatever is disallowed. Programmatic
// SetText and Insert are held to MaxBytes but not to the disallowed set.
//
// All offsets are byte offsets into the UTF-8 text and are moved to the
// nearest character boundary at or before them; offsets out of range are
// clamped. A text view lives on its window's thread and locks nothing.
#ifndef _TEXT_VIEW_H
#define _TEXT_VIEW_H

#include <set>
#include <string>

#include <View.h>

struct text_run_array;

class BTextView : public BView {
public:
	BTextView(BRect frame, const char* name, BRect textRect,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	virtual ~BTextView();

	void SetText(const char* text);
	void SetText(const char* text, int32 length);
	const char* Text() const;
	int32 TextLength() const;
	// Inserts at the start of the selection; the caret goes after the text.
	void Insert(const char* text);
	void Insert(const char* text, int32 length);
	void Insert(int32 offset, const char* text, int32 length);
	// Deletes the selection, or the bytes from start to end.
	void Delete();
	void Delete(int32 start, int32 end);

	virtual void Select(int32 start, int32 end);
	void SelectAll();
	void GetSelection(int32* start, int32* end) const;

	void DisallowChar(uint32 character);
	void AllowChar(uint32 character);
	bool IsAllowed(uint32 character) const;
	// Shortens the text if it is longer already. Negative means no limit.
	void SetMaxBytes(int32 max);
	int32 MaxBytes() const;

	void MakeEditable(bool editable = true);
	bool IsEditable() const;
	void MakeSelectable(bool selectable = true);
	bool IsSelectable() const;
	void SetAlignment(alignment flag);
	alignment Alignment() const;
	// The font (as BView::SetFont takes it) and the colour of all the text.
	void SetFontAndColor(const BFont* font, uint32 mode = B_FONT_ALL,
		const rgb_color* color = NULL);
	void GetFontAndColor(BFont* font, rgb_color* color) const;

	// Where the text goes, in the view's coordinates; the line is centred
	// in it vertically. An invalid rectangle means the whole bounds.
	void SetTextRect(BRect rect);
	BRect TextRect() const;
	// The character boundary nearest to a point, and the point on the
	// baseline's line top where a boundary lies.
	int32 OffsetAt(BPoint point) const;
	BPoint PointAt(int32 offset, float* height = NULL) const;

	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void MouseUp(BPoint where) override;
	void KeyDown(const char* bytes, int32 numBytes) override;
	void MakeFocus(bool focus = true) override;
	void WindowActivated(bool active) override;

protected:
	// Every change of the text goes through these two; subclasses that
	// watch the text override them and call the base.
	virtual void InsertText(const char* text, int32 length, int32 offset,
		const text_run_array* runs);
	virtual void DeleteText(int32 fromOffset, int32 toOffset);

private:
	int32 _Clamp(int32 offset) const;
	int32 _NextBoundary(int32 offset) const;
	int32 _PreviousBoundary(int32 offset) const;
	int32 _WordStart(int32 offset) const;
	int32 _WordEnd(int32 offset) const;
	int32 _SelectionStart() const;
	int32 _SelectionEnd() const;
	int32 _CurrentModifiers() const;
	int32 _CurrentClicks() const;
	float _LineLeft() const;
	void _Baseline(float* baseline, float* top, float* bottom) const;
	void _TypeText(const char* bytes, int32 numBytes);
	void _DeleteSelection();
	void _MoveCaret(int32 offset, bool extend);
	void _ScrollToCaret();

	std::string fText;
	int32 fAnchor = 0; // the fixed end of the selection
	int32 fCaret = 0;  // the moving end, where the caret shows
	std::set<uint32> fDisallowed;
	int32 fMaxBytes = -1;
	bool fEditable = true;
	bool fSelectable = true;
	alignment fAlignment = B_ALIGN_LEFT;
	rgb_color fTextColor;
	BRect fTextRect;
	float fScroll = 0; // pixels of the line hidden left of the text rect
	bool fSelecting = false;
	bool fFocusByClick = false;
};

#endif // _TEXT_VIEW_H
