// SPDX-License-Identifier: MIT
#include <Control.h>

#include <cmath>

#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <Window.h>

#include "ControlLook.h"
#include "ViewLabel.h"


BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
	uint32 resizingMode, uint32 flags) :
	BView(frame, name, resizingMode, flags),
	fLabel(label != nullptr ? label : ""),
	fNavigable((flags & B_NAVIGABLE) != 0)
{
	// The default invoker leaves the target unset, so the window can stand
	// in for it until the owner names one.
	SetMessage(message);
	SetInvokeSource(static_cast<const BControl*>(this));
	SetViewColor(ControlLook::PanelColor());
	SetLowColor(ControlLook::PanelColor());
}


BControl::~BControl() = default;


void
BControl::SetLabel(const char* label)
{
	set_view_label(this, fLabel, label);
}


const char*
BControl::Label() const
{
	return fLabel.c_str();
}


void
BControl::SetValue(int32 value)
{
	if (value == fValue)
		return;
	fValue = value;
	Invalidate();
}


int32
BControl::Value() const
{
	return fValue;
}


void
BControl::SetEnabled(bool enabled)
{
	if (enabled == fEnabled)
		return;
	fEnabled = enabled;
	if (fNavigable)
		SetFlags(enabled ? Flags() | B_NAVIGABLE : Flags() & ~B_NAVIGABLE);
	if (!enabled && IsFocus())
		MakeFocus(false);
	Invalidate();
}


bool
BControl::IsEnabled() const
{
	return fEnabled;
}


status_t
BControl::Invoke(BMessage* message)
{
	const BMessage* model = message != nullptr ? message : Message();
	if (model == nullptr)
		return B_BAD_VALUE;

	BMessage copy(*model);
	if (copy.ReplaceInt32("be:value", fValue) != B_OK)
		copy.AddInt32("be:value", fValue);
	if (HasExplicitTarget() || Window() == nullptr)
		return BInvoker::Invoke(&copy);

	// No target was named: the window is the target. Its queue exists from
	// its construction, so this waits there until the window runs.
	copy.AddInt64("when", system_time());
	copy.AddPointer("source", static_cast<const BControl*>(this));
	return BMessenger(Window()).SendMessage(&copy);
}


void
BControl::AttachedToWindow()
{
	ControlLook::TakeParentColor(this);
}


// No early return on an unchanged state: the view that takes the focus calls
// MakeFocus(false) on the previous one after it has already taken it.
void
BControl::MakeFocus(bool focus)
{
	BView::MakeFocus(focus);
	Invalidate();
}


void
BControl::GetPreferredSize(float* width, float* height)
{
	font_height fh;
	GetFontHeight(&fh);
	if (width != nullptr)
		*width = std::ceil(StringWidth(Label())) + 8;
	if (height != nullptr)
		*height = std::ceil(fh.ascent + fh.descent) + 6;
}


void
BControl::ResizeToPreferred()
{
	float width = 0;
	float height = 0;
	GetPreferredSize(&width, &height);
	ResizeTo(width, height);
}


bool
BControl::IsTracking() const
{
	return fTracking;
}


void
BControl::SetTracking(bool tracking)
{
	fTracking = tracking;
}


uint32
BControl::LookFlags() const
{
	uint32 flags = 0;
	if (fEnabled)
		flags |= ControlLook::kEnabled;
	if (ControlLook::ShowsFocus(this))
		flags |= ControlLook::kFocused;
	return flags;
}
