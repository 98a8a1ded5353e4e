// SPDX-License-Identifier: MIT
// A text control: a label and, right of the divider, a one-line text field
// (a BTextView, its only child). It sends its message when Enter is pressed
// in the field, and when the field loses the keyboard after its text was
// changed by the user; leaving it unchanged sends nothing. A modification
// message, when one is set, is sent after every change the user makes.
//
// The field, not the control, takes the keyboard: a B_NAVIGABLE flag given
// to the control is carried by its text view, so Tab stops in the field.
// Lives on its window's thread and locks nothing.
#ifndef _TEXT_CONTROL_H
#define _TEXT_CONTROL_H

#include <memory>

#include <Control.h>

class BTextView;
class TextInput;

class BTextControl : public BControl {
public:
	BTextControl(BRect frame, const char* name, const char* label, const char* initialText,
		BMessage* message, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	virtual ~BTextControl();

	// Replaces the text; this is not a change by the user, so it sends
	// nothing and leaving the field afterwards sends nothing either.
	virtual void SetText(const char* text);
	const char* Text() const;
	BTextView* TextView() const;

	// The x coordinate where the field begins. By default it leaves room
	// for the label and a small gap (0 without a label).
	virtual void SetDivider(float xCoordinate);
	float Divider() const;
	void SetAlignment(alignment forLabel, alignment forText);
	void GetAlignment(alignment* forLabel, alignment* forText) const;

	// Sent (a copy with "when" and "source") after every change by the
	// user; the control owns it. NULL stops it.
	void SetModificationMessage(BMessage* message);
	BMessage* ModificationMessage() const;

	void SetLabel(const char* label) override;
	void SetEnabled(bool enabled) override;
	void SetFlags(uint32 flags) override;
	void MakeFocus(bool focus = true) override;
	void Draw(BRect updateRect) override;
	void GetPreferredSize(float* width, float* height) override;

private:
	friend class TextInput;

	void _LayoutField();
	void _FieldChanged();
	void _FieldEntered();
	void _FieldLeft();

	TextInput* fText; // a child view, owned by the view tree
	float fDivider;
	alignment fLabelAlignment = B_ALIGN_LEFT;
	std::unique_ptr<BMessage> fModificationMessage;
	bool fModified = false;
};

#endif // _TEXT_CONTROL_H
