// SPDX-License-Identifier: MIT
// ConfigWindow: the meter's preferences window. The user picks the three
// colours and the icon width, or goes back to the defaults; every change is
// sent to the meter view at once, through a messenger aimed at the view.
// There is no OK or Cancel, and closing only tells the view where the window
// stood.
//
// The window never touches the view or its settings. It keeps a messenger
// of its own, copied from the view's when it is built, so that a view that
// has gone only makes the sends fail. Built on the view's thread; from
// Show() on it runs on its own thread, and it deletes itself when it quits.
#ifndef _CONFIG_WINDOW_H
#define _CONFIG_WINDOW_H

#include <GraphicsDefs.h>
#include <Messenger.h>
#include <Window.h>

class BButton;
class BRadioButton;
class BTextControl;
class RTColorControl;

// What the view hands the window when it opens it: its colours, its width
// in coordinate units (the pixel width less one) and its messenger, which
// stays the view's.
struct passing_things {
	rgb_color frame_color;
	rgb_color idle_color;
	rgb_color active_color;
	int8 icon_width;
	BMessenger* messenger;
};

class ConfigWindow : public BWindow {
public:
	ConfigWindow(BRect frame, const char* title, passing_things things);
	virtual ~ConfigWindow();

	virtual void MessageReceived(BMessage* message);
	// Sends the window's frame to the view, and always lets the window close.
	virtual bool QuitRequested();

	void UpdateDeskbarIconWidth();
	void ResetToDefaults();

private:
	friend class ConfigWindowTest;

	// Sends the message to the view and deletes it; a failed send is not
	// retried.
	void SendToView(BMessage* message);

	RTColorControl* color_control;
	BRadioButton* active_radio;
	BRadioButton* idle_radio;
	BRadioButton* frame_radio;
	BTextControl* width_control;
	BButton* reset_button;
	BMessenger messenger;
	int32 frame_color;
	int32 idle_color;
	int32 active_color;
	int32 icon_width;
};

#endif // _CONFIG_WINDOW_H
