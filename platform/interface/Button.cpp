// SPDX-License-Identifier: MIT
#include <Button.h>

#include <algorithm>
#include <cmath>

#include <Window.h>

#include "ControlLook.h"

namespace {

// Room around a label that a button wants, and the narrowest it likes to be.
constexpr float kLabelPadding = 20;
constexpr float kMinimumWidth = 75;
constexpr float kVerticalPadding = 12;

}


BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message,
	uint32 resizingMode, uint32 flags) :
	BControl(frame, name, label, message, resizingMode, flags)
{
}


BButton::~BButton() = default;


void
BButton::MakeDefault(bool flag)
{
	// The wish is recorded even while attached, so that attaching to a window later applies it
	// again.
	fWantsDefault = flag;
	BWindow* window = Window();
	if (window == nullptr)
		return;
	// Clearing happens only if this button holds the role; otherwise MakeDefault(false) would take
	// it from another button.
	if (flag)
		window->SetDefaultButton(this);
	else if (window->DefaultButton() == this)
		window->SetDefaultButton(nullptr);
}


bool
BButton::IsDefault() const
{
	if (Window() == nullptr)
		return fWantsDefault;
	// Once attached, the window's answer counts and not fWantsDefault, which stays true when
	// another button takes the role over.
	return Window()->DefaultButton() == this;
}


void
BButton::AttachedToWindow()
{
	BControl::AttachedToWindow();
	if (fWantsDefault)
		Window()->SetDefaultButton(this);
}


void
BButton::Draw(BRect)
{
	uint32 flags = LookFlags();
	if (Value() != B_CONTROL_OFF)
		flags |= ControlLook::kPressed;
	if (IsDefault())
		flags |= ControlLook::kDefault;
	BRect bounds = Bounds();
	BRect inside = ControlLook::DrawButton(this, bounds, flags);

	// Centred; a label wider than the face starts at its left edge rather
	// than being cut on both sides.
	float width = StringWidth(Label());
	// Width() is one less than the pixels covered, hence the + 1: bounds from 0 to 75 with a label
	// 40 wide give floor((76 - 40) / 2) = 18.
	float x = std::floor(bounds.left + (bounds.Width() + 1 - width) / 2);
	x = std::max(x, inside.left + 1);
	float baseline = ControlLook::BaselineFor(this, bounds);
	if ((flags & ControlLook::kPressed) != 0)
		baseline += 1;
	ControlLook::DrawLabel(this, Label(), x, baseline, flags);
}


void
BButton::MouseDown(BPoint)
{
	if (!IsEnabled())
		return;
	SetTracking(true);
	// Without this mask, moves and the release outside the button would not arrive, and tracking
	// would not end.
	SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS);
	SetValue(B_CONTROL_ON);
}


void
BButton::MouseMoved(BPoint where, uint32, const BMessage*)
{
	// Dragging out lifts the button and dragging back presses it again; tracking lasts until the
	// release.
	if (IsTracking())
		SetValue(Bounds().Contains(where) ? B_CONTROL_ON : B_CONTROL_OFF);
}


void
BButton::MouseUp(BPoint where)
{
	if (!IsTracking())
		return;
	// Tracking and value are reset before Invoke(), so whatever it sets off finds the button
	// already up. A release outside resets them but sends nothing.
	SetTracking(false);
	SetValue(B_CONTROL_OFF);
	if (Bounds().Contains(where))
		Invoke();
}


void
BButton::KeyDown(const char* bytes, int32 numBytes)
{
	if (IsEnabled() && numBytes == 1 && (bytes[0] == B_SPACE || bytes[0] == B_RETURN)) {
		Invoke();
		return;
	}
	BControl::KeyDown(bytes, numBytes);
}


void
BButton::GetPreferredSize(float* width, float* height)
{
	font_height fh;
	GetFontHeight(&fh);
	// A label 40 wide needs 60 and gets the minimum 75; one 60.5 wide gets ceil(80.5) = 81.
	if (width != nullptr)
		*width = std::max(kMinimumWidth, std::ceil(StringWidth(Label()) + kLabelPadding));
	if (height != nullptr)
		*height = std::ceil(fh.ascent + fh.descent + kVerticalPadding);
}
