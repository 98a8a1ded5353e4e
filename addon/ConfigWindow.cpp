// SPDX-License-Identifier: MIT
#include "ConfigWindow.h"

#include <stdio.h>
#include <stdlib.h>

#include <Box.h>
#include <Button.h>
#include <Font.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <RadioButton.h>
#include <TextControl.h>
#include <TextView.h>

#include "MeterDefaults.h"
#include "MeterMessages.h"
#include "PackedColor.h"
#include "RTColorControl.h"


namespace {

// From the window's own controls.
const uint32 kActiveChosen = 'acs';
const uint32 kIdleChosen = 'ics';
const uint32 kFrameChosen = 'fcs';
const uint32 kDefaultsPressed = 'defs';


const uint32 kWindowFlags = B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_ASYNCHRONOUS_CONTROLS;
const uint32 kChildResizing = B_FOLLOW_LEFT | B_FOLLOW_TOP;
const uint32 kChildFlags = B_WILL_DRAW | B_NAVIGABLE;

// One pixel past a default window's bounds (290 by 130) on the right and at
// the bottom, so the box's own right and bottom lines fall outside.
const BRect kBoxFrame(0, 0, 291, 131);
const BPoint kColorControlTop(10, 20);

// The pixel widths the field accepts, and its length in bytes.
const long kMinWidth = 3;
const long kMaxWidth = 50;
const int32 kWidthDigits = 2;

} // namespace


ConfigWindow::ConfigWindow(BRect frame, const char* title, passing_things things) :
	BWindow(frame, title, B_TITLED_WINDOW, kWindowFlags, B_CURRENT_WORKSPACE),
	frame_color(pack_color(things.frame_color)),
	idle_color(pack_color(things.idle_color)),
	active_color(pack_color(things.active_color)),
	icon_width(things.icon_width)
{
	if (things.messenger != NULL)
		messenger = *things.messenger;

	BBox* box = new BBox(kBoxFrame, "BBox", B_FOLLOW_LEFT | B_FOLLOW_TOP,
		B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP, B_FANCY_BORDER);
	box->SetLabel("Bar Colors");
	AddChild(box);

	color_control = new RTColorControl(kColorControlTop, new BMessage(kColorMessage));
	box->AddChild(color_control);
	const BRect colors = color_control->Frame();
	// Reports, so the window's first message tells the view its active
	// colour.
	color_control->SetValue(active_color);

	const float top = colors.bottom + 10;
	const float bottom = colors.bottom + 25;
	float left = colors.left;
	const struct {
		BRadioButton** radio;
		const char* label;
		const char* name;
		uint32 command;
	} radios[] = {
		{&active_radio, "Active color", "ActiveColor", kActiveChosen},
		{&idle_radio, "Idle color", "IdleColor", kIdleChosen},
		{&frame_radio, "Frame color", "FrameColor", kFrameChosen},
	};
	for (const auto& radio : radios) {
		const float right = left + be_plain_font->StringWidth(radio.label) + 20;
		*radio.radio = new BRadioButton(BRect(left, top, right, bottom), radio.name, radio.label,
			new BMessage(radio.command), kChildResizing, kChildFlags);
		box->AddChild(*radio.radio);
		if (radio.radio == &active_radio)
			active_radio->SetValue(B_CONTROL_ON);
		left = right + 5;
	}

	const BRect activeFrame = active_radio->Frame();
	const float labelWidth = be_plain_font->StringWidth("Width of icon:");
	char text[16];
	snprintf(text, sizeof(text), "%d", (int)(icon_width + 1));
	width_control = new BTextControl(BRect(10, activeFrame.bottom + 1, 10 + labelWidth + 5 + 30,
										 activeFrame.bottom + 16),
		"Width", "Width of icon:", text, new BMessage(kWidthMessage), kChildResizing, kChildFlags);
	box->AddChild(width_control);
	width_control->SetDivider(labelWidth + 5);
	BTextView* field = width_control->TextView();
	for (uint32 c = 0; c <= 255; c++) {
		if (c < '0' || c > '9')
			field->DisallowChar(c);
	}
	field->SetMaxBytes(kWidthDigits);

	const BRect widthFrame = width_control->Frame();
	const float buttonLeft = widthFrame.right + 35;
	reset_button = new BButton(BRect(buttonLeft, widthFrame.top - 3,
								   buttonLeft + be_plain_font->StringWidth("Reset To Defaults")
									   + 30,
								   widthFrame.bottom - 6),
		"ResetButton", "Reset To Defaults", new BMessage(kDefaultsPressed), kChildResizing,
		kChildFlags);
	box->AddChild(reset_button);
}


ConfigWindow::~ConfigWindow()
{
}


void
ConfigWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		// Switching the colour being edited reports nothing to the view.
		case kActiveChosen:
			color_control->BColorControl::SetValue(active_color);
			break;
		case kIdleChosen:
			color_control->BColorControl::SetValue(idle_color);
			break;
		case kFrameChosen:
			color_control->BColorControl::SetValue(frame_color);
			break;

		case kColorMessage:
		{
			// The control's value, not the report's fields: repeated
			// reports of one value are harmless.
			const int32 value = color_control->Value();
			BMessage* report = new BMessage(kColorMessage);
			if (active_radio->Value() > 0) {
				active_color = value;
				report->AddInt32("active_color", value);
			} else if (idle_radio->Value() > 0) {
				idle_color = value;
				report->AddInt32("idle_color", value);
			} else {
				frame_color = value;
				report->AddInt32("frame_color", value);
			}
			SendToView(report);
			break;
		}

		case kWidthMessage:
			UpdateDeskbarIconWidth();
			break;

		case kDefaultsPressed:
			ResetToDefaults();
			break;

		default:
			BWindow::MessageReceived(message);
			break;
	}
}


bool
ConfigWindow::QuitRequested()
{
	BMessage* closed = new BMessage(kWindowClosedMessage);
	closed->AddRect("prefs_rect", Frame());
	SendToView(closed);
	return true;
}


// The field holds digits only, at most two; whatever does not read as a
// width the meter can take becomes the nearest one it can.
void
ConfigWindow::UpdateDeskbarIconWidth()
{
	long width = strtol(width_control->Text(), NULL, 10);
	if (width < kMinWidth) {
		width_control->SetText("3");
		width = kMinWidth;
	} else if (width > kMaxWidth) {
		width_control->SetText("50");
		width = kMaxWidth;
	}

	BMessage* message = new BMessage(kWidthMessage);
	message->AddInt8("width", (int8)(width - 1));
	SendToView(message);
}


void
ConfigWindow::ResetToDefaults()
{
	active_color = kDefaultActiveColor;
	idle_color = kDefaultIdleColor;
	frame_color = kDefaultFrameColor;
	color_control->BColorControl::SetValue(active_color);
	active_radio->SetValue(B_CONTROL_ON);
	// The pixel count of the view's own default, which it applies on 'rese'.
	char text[16];
	snprintf(text, sizeof(text), "%d", (int)(default_icon_width() + 1));
	width_control->SetText(text);
	SendToView(new BMessage(kResetMessage));
}


void
ConfigWindow::SendToView(BMessage* message)
{
	messenger.SendMessage(message, (BHandler*)NULL, B_INFINITE_TIMEOUT);
	delete message;
}
