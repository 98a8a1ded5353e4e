// SPDX-License-Identifier: MIT
// RTColorControl: the preferences window's colour picker. A BColorControl
// that reports every change of its value at once, by sending its message,
// so the meter follows the colour while the user is still dragging or
// typing. Calling BColorControl::SetValue by name changes the colour
// without a report.
//
// Lives on its window's thread, like every control; no locks.
#ifndef _RT_COLOR_CONTROL_H
#define _RT_COLOR_CONTROL_H

#include <ColorControl.h>

class RTColorControl : public BColorControl {
public:
	// Takes the message, as every invoker does.
	RTColorControl(BPoint leftTop, BMessage* message);
	virtual ~RTColorControl();

	// Sets the value, then sends the message, even when the value is the
	// one it already held.
	virtual void SetValue(int32 value);
	// The record form packs the colour and reports through the above.
	using BColorControl::SetValue;
};

#endif // _RT_COLOR_CONTROL_H
