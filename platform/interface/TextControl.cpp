// SPDX-License-Identifier: MIT
#include <TextControl.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <Message.h>
#include <TextView.h>
#include <Window.h>

#include "ControlLook.h"

namespace {

// Space between a label and its field, and inside the field around the text.
constexpr float kLabelGap = 6;
constexpr float kTextInset = 2;

}


// The field of a text control. It tells its control (always its parent)
// about typing, Enter and the loss of the keyboard.
class TextInput : public BTextView {
public:
	// The text rect is in the field's own coordinates, so only the size of frame matters to it.
	// B_FRAME_EVENTS is added because FrameResized, which keeps that rect fitted to the field, is
	// called only for views with this flag.
	explicit TextInput(BRect frame, uint32 flags) :
		BTextView(frame, "_input_", _TextRectFor(frame), B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP_BOTTOM,
			flags | B_FRAME_EVENTS)
	{
	}

	void KeyDown(const char* bytes, int32 numBytes) override
	{
		BTextControl* control = _Control();
		// Enter is consumed here and reported whether or not the text changed; the base class
		// never sees it.
		if (numBytes == 1 && bytes[0] == B_RETURN) {
			if (control != nullptr)
				control->_FieldEntered();
			return;
		}
		// A copy is needed, as the base edits the string Text() points into. Comparing afterwards
		// keeps caret moves and refused characters from counting as changes.
		std::string before = Text();
		BTextView::KeyDown(bytes, numBytes);
		if (control != nullptr && before != Text())
			control->_FieldChanged();
	}

	// The view taking the focus calls this on the previous one after it has
	// taken it, so whether the field had the keyboard is kept here.
	void MakeFocus(bool focus) override
	{
		BTextView::MakeFocus(focus);
		bool left = !focus && fHadFocus;
		fHadFocus = IsFocus();
		if (BTextControl* control = _Control()) {
			// The control draws the frame around the field, so it must repaint when the field
			// gains or loses the keyboard.
			control->Invalidate();
			if (left)
				control->_FieldLeft();
		}
	}

	void FrameResized(float, float) override { SetTextRect(_TextRectFor(Frame())); }

private:
	static BRect _TextRectFor(BRect frame)
	{
		// A field 100 wide gets a text rect from 2 to 98. A field too narrow for both insets gets
		// an empty width at 2, not an inverted rectangle.
		return BRect(kTextInset, 0, std::max(kTextInset, frame.Width() - kTextInset),
			frame.Height());
	}

	// Null until the field has been added to its control, so callers test the result.
	BTextControl* _Control() const { return dynamic_cast<BTextControl*>(Parent()); }

	bool fHadFocus = false;
};


BTextControl::BTextControl(BRect frame, const char* name, const char* label,
	const char* initialText, BMessage* message, uint32 resizingMode, uint32 flags) :
	BControl(frame, name, label, message, resizingMode, flags)
{
	// Rounded up to a whole pixel: a label 40.3 wide puts the divider at 41 + 6 = 47, and the
	// field view starts at 48.
	fDivider = Label()[0] != '\0' ? std::ceil(StringWidth(Label())) + kLabelGap : 0;
	BRect bounds = Bounds();
	// The field sits one pixel inside the frame that Draw paints from the divider to the control's
	// edges.
	BRect field(fDivider + 1, 1, std::max(fDivider + 1, bounds.right - 1),
		std::max(1.0f, bounds.bottom - 1));
	fText = new TextInput(field, B_WILL_DRAW | (flags & B_NAVIGABLE));
	fText->SetText(initialText);
	AddChild(fText);
	// The field carries the keyboard navigation, not the control.
	BView::SetFlags(Flags() & ~B_NAVIGABLE);
}


BTextControl::~BTextControl() = default;


void
BTextControl::SetText(const char* text)
{
	// This bypasses TextInput::KeyDown, so no modification message is sent; clearing the flag also
	// drops a user change still waiting to be reported.
	fText->SetText(text);
	fModified = false;
}


const char*
BTextControl::Text() const
{
	return fText->Text();
}


BTextView*
BTextControl::TextView() const
{
	return fText;
}


void
BTextControl::SetDivider(float xCoordinate)
{
	fDivider = std::floor(std::max(0.0f, xCoordinate));
	_LayoutField();
	Invalidate();
}


float
BTextControl::Divider() const
{
	return fDivider;
}


void
BTextControl::SetAlignment(alignment forLabel, alignment forText)
{
	fLabelAlignment = forLabel;
	fText->SetAlignment(forText);
	Invalidate();
}


void
BTextControl::GetAlignment(alignment* forLabel, alignment* forText) const
{
	if (forLabel != nullptr)
		*forLabel = fLabelAlignment;
	if (forText != nullptr)
		*forText = fText->Alignment();
}


void
BTextControl::SetModificationMessage(BMessage* message)
{
	fModificationMessage.reset(message);
}


BMessage*
BTextControl::ModificationMessage() const
{
	return fModificationMessage.get();
}


void
BTextControl::SetLabel(const char* label)
{
	BControl::SetLabel(label);
	Invalidate();
}


void
BTextControl::SetEnabled(bool enabled)
{
	if (enabled == IsEnabled())
		return;
	BControl::SetEnabled(enabled);
	// Giving up the keyboard runs TextInput::MakeFocus, so a change not yet reported still reaches
	// _FieldLeft.
	if (!enabled && fText->IsFocus())
		fText->MakeFocus(false);
	fText->MakeEditable(enabled);
	fText->MakeSelectable(enabled);
	rgb_color text = enabled ? ControlLook::TextColor() : ControlLook::DisabledTextColor();
	fText->SetFontAndColor(nullptr, 0, &text);
	rgb_color field = enabled
		? ControlLook::FieldColor()
		: ControlLook::Mix(ControlLook::FieldColor(), ControlLook::PanelColor(), 0.6f);
	fText->SetViewColor(field);
	fText->SetLowColor(field);
	fText->Invalidate();
}


void
BTextControl::SetFlags(uint32 flags)
{
	BView::SetFlags(flags & ~B_NAVIGABLE);
	if (fText != nullptr)
		fText->SetFlags((fText->Flags() & ~B_NAVIGABLE) | (flags & B_NAVIGABLE));
}


void
BTextControl::MakeFocus(bool focus)
{
	fText->MakeFocus(focus);
}


void
BTextControl::Draw(BRect)
{
	BRect bounds = Bounds();
	uint32 flags = LookFlags();
	float baseline = ControlLook::BaselineFor(this, bounds);
	float width = StringWidth(Label());
	float x = 0;
	// With the divider at 80 and a label 40 wide, right alignment starts it at 80 - 6 - 40 = 34
	// and centring at 17. A label too wide for its column starts at 0.
	if (fLabelAlignment == B_ALIGN_RIGHT)
		x = std::max(0.0f, fDivider - kLabelGap - width);
	else if (fLabelAlignment == B_ALIGN_CENTER)
		x = std::max(0.0f, std::floor((fDivider - kLabelGap - width) / 2));
	ControlLook::DrawLabel(this, Label(), x, baseline, flags);

	// The keyboard focus belongs to the field, so the frame's focus mark is taken from fText and
	// not from the control's own flags.
	uint32 fieldFlags = flags & ~ControlLook::kFocused;
	if (ControlLook::ShowsFocus(fText))
		fieldFlags |= ControlLook::kFocused;
	ControlLook::DrawFieldFrame(this, BRect(fDivider, 0, bounds.right, bounds.bottom), fieldFlags);
}


void
BTextControl::GetPreferredSize(float* width, float* height)
{
	font_height fh;
	GetFontHeight(&fh);
	if (width != nullptr)
		*width = fDivider + std::max(30.0f, std::ceil(StringWidth(Text())) + 2 * kTextInset + 4);
	if (height != nullptr)
		*height = std::ceil(fh.ascent + fh.descent) + 4;
}


void
BTextControl::_LayoutField()
{
	BRect bounds = Bounds();
	float left = fDivider + 1;
	float right = std::max(left, bounds.right - 1);
	// Mirrors the constructor's geometry: with bounds.bottom at 20, the field starts at 1 and is
	// 18 high, so it ends at 19, inside the frame.
	fText->MoveTo(left, 1);
	fText->ResizeTo(right - left, std::max(0.0f, bounds.bottom - 2));
	fText->SetTextRect(BRect(kTextInset, 0, std::max(kTextInset, right - left - kTextInset),
		std::max(0.0f, bounds.bottom - 2)));
}


void
BTextControl::_FieldChanged()
{
	// Stays set after the modification message, so Enter or leaving the field still has the final
	// change to account for.
	fModified = true;
	if (fModificationMessage != nullptr)
		Invoke(fModificationMessage.get());
}


void
BTextControl::_FieldEntered()
{
	if (!IsEnabled())
		return;
	// Cleared before sending, so leaving the field after Enter does not send the same change a
	// second time.
	fModified = false;
	Invoke();
}


void
BTextControl::_FieldLeft()
{
	Invalidate();
	if (!fModified)
		return;
	fModified = false;
	Invoke();
}
