// SPDX-License-Identifier: MIT
// ZView: the processor-load meter that sits in the Deskbar's tray.
//
// One narrow framed bar per processor, filled from the bottom in the active
// colour by that processor's share of busy time since the previous tick.
// The view samples and repaints itself on a 'zolv' tick sent by its own
// message runner four times a second. It lives on the thread of the window
// that holds it and takes no locks of its own; the only member another
// thread uses is `messenger`, through which the preferences window talks
// to it (the window sends through a copy of its own, so a view that has
// gone only makes its sends fail). The view reaches its open preferences
// window only through `config_messenger`, locked, so a window that has
// quit is never touched, and closes it when the view itself goes.
#ifndef _ZVIEW_H
#define _ZVIEW_H

#include <Messenger.h>
#include <OS.h>
#include <Rect.h>
#include <View.h>

class BMenuItem;
class BMessageRunner;
class BPopUpMenu;
class ConfigWindow;
class Prefs;

class ZView : public BView {
public:
	ZView(BRect frame, const char* name);
	ZView(BMessage* archive);
	virtual ~ZView();

	static BArchivable* Instantiate(BMessage* archive);
	virtual status_t Archive(BMessage* archive, bool deep = true) const;
	virtual void MessageReceived(BMessage* message);
	virtual void AttachedToWindow();
	virtual void Draw(BRect updateRect);
	virtual void MouseDown(BPoint where);

	void Update();
	void ShowAbout();
	// Asks the Deskbar to take the meter out; the Deskbar then destroys the
	// view, whose destructor saves the settings.
	void RemoveReplicant();

private:
	friend class ZViewTest;

	// What both constructors do once the BView base is built.
	void Init();
	void OpenPreferences();
	void ApplyColors(BMessage* message);
	void ResetToDefaults();

	BPopUpMenu* popup_menu;
	BMenuItem* pref_item;
	BMenuItem* about_item;
	BMenuItem* quit_item;
	ConfigWindow* config_window;
	// Aimed at config_window while it is set.
	BMessenger config_messenger;
	Prefs* prefs;
	BRect update_rect;
	BMessageRunner* tick_runner;
	BMessenger messenger;
	// The colours' alpha bytes are never assigned from the settings; they
	// start opaque so that the view colour erases to a solid colour.
	rgb_color frame_color = {0, 0, 0, 255};
	rgb_color active_color = {0, 0, 0, 255};
	rgb_color idle_color = {0, 0, 0, 255};
	// Zero before the first tick: the first draw shows every bar idle, and
	// the first tick shows each processor's average load since boot.
	double cpu_load[B_MAX_CPU_COUNT] = {};
	bigtime_t prev_active_time[B_MAX_CPU_COUNT] = {};
	bigtime_t prev_time = 0;
};

#endif // _ZVIEW_H
