// SPDX-License-Identifier: MIT
// A push button: a bevelled face with a centred label that sends its message
// when it is clicked (pressed and released inside), or when Space or Enter is
// pressed while it has the keyboard. The window's default button also
// answers Enter pressed anywhere else in the window and wears a darker ring.
//
// Lives on its window's thread and locks nothing. Its value is B_CONTROL_ON
// while it is held down.
#ifndef _BUTTON_H
#define _BUTTON_H

#include <Control.h>

class BButton : public BControl {
public:
	BButton(BRect frame, const char* name, const char* label, BMessage* message,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	virtual ~BButton();

	// Makes this the window's default button (or stops it being one). Before
	// the button is attached the wish is kept and applied on attaching.
	virtual void MakeDefault(bool flag);
	bool IsDefault() const;

	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void MouseUp(BPoint where) override;
	void KeyDown(const char* bytes, int32 numBytes) override;
	void GetPreferredSize(float* width, float* height) override;

private:
	bool fWantsDefault = false;
};

#endif // _BUTTON_H
