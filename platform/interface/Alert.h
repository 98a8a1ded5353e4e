// SPDX-License-Identifier: MIT
// An alert: a small modal window with a message, an icon for its kind and
// one to three buttons, laid out left to right in index order. The last
// button is the default one (Enter presses it).
//
// Go() shows the alert and blocks the calling thread until a button is
// pressed, by the mouse or the keyboard, and returns that button's index; the
// alert then deletes itself. It needs no running application loop, so it may
// be called before BApplication::Run (and from any thread but the alert's
// own). Go(invoker) returns at once; when a button is pressed the invoker's
// message is sent with "which" (int32) set to the index, and the alert
// deletes itself — and the invoker, which it owns from then on. Go(NULL)
// shows the alert and forgets it. Closed any other way (the window
// manager's close button, the application quitting), Go() returns -1 and no
// message is sent.
//
// The alert is a window: it lives on its own thread once shown, and its
// buttons report to it.
#ifndef _ALERT_H
#define _ALERT_H

#include <memory>
#include <string>

#include <Messenger.h>
#include <Window.h>

class BButton;
class BInvoker;
struct AlertAnswer;

enum alert_type {
	B_EMPTY_ALERT = 0,
	B_INFO_ALERT,
	B_IDEA_ALERT,
	B_WARNING_ALERT,
	B_STOP_ALERT,
};

enum button_spacing {
	// Buttons sit together at the right.
	B_EVEN_SPACING = 0,
	// The first button stands apart at the left, the others at the right.
	B_OFFSET_SPACING,
};

enum button_width {
	// Each button is as wide as its label needs, but at least the usual width.
	B_WIDTH_AS_USUAL = 0,
	// Every button as wide as the widest.
	B_WIDTH_FROM_WIDEST,
	// Each button just as wide as its label needs.
	B_WIDTH_FROM_LABEL,
};

class BAlert : public BWindow {
public:
	// A NULL first label gives an "OK" button; later NULL labels give none.
	BAlert(const char* title, const char* text, const char* button0, const char* button1 = NULL,
		const char* button2 = NULL, button_width width = B_WIDTH_AS_USUAL,
		alert_type type = B_INFO_ALERT);
	BAlert(const char* title, const char* text, const char* button0, const char* button1,
		const char* button2, button_width width, button_spacing spacing,
		alert_type type = B_INFO_ALERT);
	virtual ~BAlert();

	int32 Go();
	status_t Go(BInvoker* invoker);

	// A key that presses a button as a click would (B_ESCAPE, say).
	void SetShortcut(int32 index, char key);
	char Shortcut(int32 index) const;

	BButton* ButtonAt(int32 index) const;
	int32 CountButtons() const;
	const char* Text() const;
	alert_type Type() const;

	void DispatchMessage(BMessage* message, BHandler* handler) override;
	void MessageReceived(BMessage* message) override;
	bool QuitRequested() override;

private:
	bool _SaidInstead();
	void _Init(const char* text, const char* const labels[3], button_width width,
		button_spacing spacing, alert_type type);
	void _Pressed(int32 index);
	BWindow* _ActiveWindowOfCaller();
	void _ReturnKeyboard();

	std::string fText;
	alert_type fType = B_INFO_ALERT;
	BButton* fButtons[3] = {}; // child views, owned by the view tree
	char fShortcuts[3] = {};
	int32 fButtonCount = 0;
	bool fClosing = false;
	std::unique_ptr<BInvoker> fInvoker;
	// The active window whose thread showed the alert without waiting: it
	// gets the keyboard back when the alert closes.
	BMessenger fOpener;
	std::shared_ptr<AlertAnswer> fAnswer; // shared with the thread in Go()
};

#endif // _ALERT_H
