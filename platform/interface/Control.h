// SPDX-License-Identifier: MIT
// A control: a view with a label and a value that sends its message when the
// user acts on it. Buttons, radio buttons, text controls and the colour
// control are controls.
//
// A control lives on its window's thread, like every view, and locks
// nothing of its own. It owns its message (as every invoker does). Until a
// target is set with SetTarget, its reports go to the window it is attached
// to; a report made after attaching and before the window's thread runs
// waits in the window's queue.
#ifndef _CONTROL_H
#define _CONTROL_H

#include <string>

#include <Invoker.h>
#include <View.h>

enum {
	B_CONTROL_OFF = 0,
	B_CONTROL_ON = 1,
};

class BControl : public BView, public BInvoker {
public:
	BControl(BRect frame, const char* name, const char* label, BMessage* message,
		uint32 resizingMode, uint32 flags);
	virtual ~BControl();

	virtual void SetLabel(const char* label);
	const char* Label() const;

	// Every change of value inside the kit's controls goes through this, so
	// a subclass that overrides it sees each one. Redraws when the value
	// changes.
	virtual void SetValue(int32 value);
	int32 Value() const;

	// A disabled control draws greyed, ignores input and is skipped by
	// keyboard navigation.
	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const;

	// Sends a copy of the message with "when", "source" (this control) and
	// "be:value" (the value) added, to the target or, when none was set, to
	// the window.
	status_t Invoke(BMessage* message = NULL) override;

	// Takes the parent's view colour, as controls sit on their panel.
	void AttachedToWindow() override;
	void MakeFocus(bool focus = true) override;

	// The size that shows the label whole; controls keep the frames they are
	// given, this only answers.
	virtual void GetPreferredSize(float* width, float* height);
	void ResizeToPreferred();

protected:
	// True between a press on the control and the release of the buttons.
	bool IsTracking() const;
	void SetTracking(bool tracking);
	// The ControlLook flags for the control's current state.
	uint32 LookFlags() const;

private:
	std::string fLabel;
	int32 fValue = 0;
	bool fEnabled = true;
	bool fTracking = false;
	bool fNavigable; // whether B_NAVIGABLE comes back on SetEnabled(true)
};

#endif // _CONTROL_H
