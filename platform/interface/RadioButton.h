// SPDX-License-Identifier: MIT
// A radio button: a round mark and a label. Turning one on — by a click, by
// Space while it has the keyboard, or by SetValue(B_CONTROL_ON) — turns off
// every sibling radio button in the same parent. A click released inside, and
// Space, send its message.
//
// Lives on its window's thread and locks nothing.
#ifndef _RADIO_BUTTON_H
#define _RADIO_BUTTON_H

#include <Control.h>

class BRadioButton : public BControl {
public:
	BRadioButton(BRect frame, const char* name, const char* label, BMessage* message,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	virtual ~BRadioButton();

	// Any value other than B_CONTROL_OFF is taken as B_CONTROL_ON.
	void SetValue(int32 value) override;

	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void MouseUp(BPoint where) override;
	void KeyDown(const char* bytes, int32 numBytes) override;
	void GetPreferredSize(float* width, float* height) override;

private:
	BRect _MarkFrame() const;
	void _TurnOffSiblings();

	bool fPressed = false;
};

#endif // _RADIO_BUTTON_H
