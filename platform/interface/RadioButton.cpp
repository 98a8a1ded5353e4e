// SPDX-License-Identifier: MIT
#include <RadioButton.h>

#include <algorithm>
#include <cmath>

#include "ControlLook.h"

namespace {

// The mark's diameter, and the gap between it and the label: a label fits a
// frame as wide as the label plus 20. An odd size gives the dot a centre
// pixel.
constexpr float kMarkSize = 11;
constexpr float kMarkLeft = 1;
constexpr float kLabelGap = 5;

}


BRadioButton::BRadioButton(BRect frame, const char* name, const char* label, BMessage* message,
	uint32 resizingMode, uint32 flags) :
	BControl(frame, name, label, message, resizingMode, flags)
{
}


BRadioButton::~BRadioButton() = default;


void
BRadioButton::SetValue(int32 value)
{
	value = value != B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF;
	if (value == B_CONTROL_ON)
		_TurnOffSiblings();
	BControl::SetValue(value);
}


// Siblings are turned off through their own SetValue, so subclasses see it.
void
BRadioButton::_TurnOffSiblings()
{
	auto turnOff = [](BView* view) {
		if (BRadioButton* radio = dynamic_cast<BRadioButton*>(view)) {
			if (radio->Value() != B_CONTROL_OFF)
				radio->SetValue(B_CONTROL_OFF);
		}
	};
	for (BView* view = PreviousSibling(); view != nullptr; view = view->PreviousSibling())
		turnOff(view);
	for (BView* view = NextSibling(); view != nullptr; view = view->NextSibling())
		turnOff(view);
}


BRect
BRadioButton::_MarkFrame() const
{
	BRect bounds = Bounds();
	float size = std::min(kMarkSize, bounds.Height() + 1);
	float top = std::floor(bounds.top + (bounds.Height() + 1 - size) / 2);
	return BRect(bounds.left + kMarkLeft, top, bounds.left + kMarkLeft + size - 1, top + size - 1);
}


void
BRadioButton::Draw(BRect)
{
	uint32 flags = LookFlags();
	if (fPressed)
		flags |= ControlLook::kPressed;
	if (Value() != B_CONTROL_OFF)
		flags |= ControlLook::kActivated;
	BRect mark = _MarkFrame();
	// The focus shows as a blue ring on the mark, which stays clear of
	// whatever a tight layout puts just below the row.
	ControlLook::DrawRadioMark(this, mark, flags);
	float x = mark.right + 1 + kLabelGap;
	float baseline = ControlLook::BaselineFor(this, Bounds());
	ControlLook::DrawLabel(this, Label(), x, baseline, flags);
}


void
BRadioButton::MouseDown(BPoint)
{
	if (!IsEnabled())
		return;
	SetTracking(true);
	SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS);
	fPressed = true;
	Invalidate();
}


void
BRadioButton::MouseMoved(BPoint where, uint32, const BMessage*)
{
	if (!IsTracking())
		return;
	bool inside = Bounds().Contains(where);
	if (inside != fPressed) {
		fPressed = inside;
		Invalidate();
	}
}


void
BRadioButton::MouseUp(BPoint where)
{
	if (!IsTracking())
		return;
	SetTracking(false);
	fPressed = false;
	Invalidate();
	if (Bounds().Contains(where)) {
		SetValue(B_CONTROL_ON);
		Invoke();
	}
}


void
BRadioButton::KeyDown(const char* bytes, int32 numBytes)
{
	if (IsEnabled() && numBytes == 1 && bytes[0] == B_SPACE) {
		SetValue(B_CONTROL_ON);
		Invoke();
		return;
	}
	BControl::KeyDown(bytes, numBytes);
}


void
BRadioButton::GetPreferredSize(float* width, float* height)
{
	font_height fh;
	GetFontHeight(&fh);
	if (width != nullptr)
		*width = std::ceil(kMarkLeft + kMarkSize + kLabelGap + StringWidth(Label()) + 2);
	if (height != nullptr)
		*height = std::max(kMarkSize, std::ceil(fh.ascent + fh.descent + 2));
}
