// SPDX-License-Identifier: MIT
#include "ZView.h"

#include <math.h>

#include <Alert.h>
#include <AppDefs.h>
#include <Archivable.h>
#include <Deskbar.h>
#include <Font.h>
#include <InterfaceDefs.h>
#include <MenuItem.h>
#include <Message.h>
#include <MessageRunner.h>
#include <PopUpMenu.h>
#include <Screen.h>

#include "ConfigWindow.h"
#include "MeterDefaults.h"
#include "MeterMessages.h"
#include "PackedColor.h"
#include "Prefs.h"


namespace {

const uint32 kTickMessage = 'zolv';
const bigtime_t kTickInterval = 250000;
const float kIconHeight = 15.0f;

// B_PULSE_NEEDED goes unused (the runner ticks) but stays: the Deskbar sees these flags.
const uint32 kViewFlags = B_WILL_DRAW | B_PULSE_NEEDED | B_FRAME_EVENTS;

const uint32 kPreferencesMessage = 'pref';
const uint32 kAboutMessage = 'abou';
const uint32 kQuitMessage = 'quit';


const char* const kReplicantName = "Zolvex Mk7";
const char* const kPreferencesTitle = "Zolvex Mark 7 Preferences";
const char* const kAboutTitle = "About Zolvex Mk7";
const char* const kAboutText = "Zolvex Mk7\n\n"
							   "A processor-load meter for the Deskbar tray:\n"
							   "one bar per processor, four samples a second.";

// The widths, in coordinate units, that the preferences window sends.
const int32 kMinWindowWidth = 2;
const int32 kMaxWindowWidth = 49;
// The widest the window's width field shows: 99 pixels, its two digits.
const int32 kMaxShownWidth = 98;

// The highest processor index the system_info record holds.
const uint32 kMaxProcessorIndex = B_MAX_CPU_COUNT - 1;

// Row counts beyond this are meaningless for a tray icon and are no longer
// exact in the single-precision coordinates; bounding them keeps the row
// arithmetic below far from integer overflow whatever the bounds are.
const int32 kMaxRows = 1 << 24;


// Truncates toward zero, as every conversion to an integer here does; a
// value outside the integer range saturates and NaN gives 0, so that no
// bounds or load can make the conversion undefined.
int32
truncate_to_int32(double value)
{
	if (!(value == value))
		return 0;
	if (value >= 2147483647.0)
		return INT32_MAX;
	if (value <= -2147483648.0)
		return INT32_MIN;
	return (int32)value;
}


// a - b in 64-bit two's complement, wrapping where the true difference does
// not fit.
bigtime_t
wrapping_difference(bigtime_t a, bigtime_t b)
{
	return (bigtime_t)((uint64)a - (uint64)b);
}


uint8
blend_component(uint8 idle, uint8 active, double frac)
{
	const double difference = (double)((int32)active - (int32)idle);
	return (uint8)(truncate_to_int32(idle + frac * difference) & 0xff);
}

// The width the meter takes for a width the settings or a message hold:
// that width, unless it is too narrow to be clicked (then the least the
// preferences window gives) or wider than the screen, which would cost
// memory for pixels nobody sees (then the screen's width).
float
shown_width(int32 width)
{
	if (width < kMinWindowWidth)
		return (float)kMinWindowWidth;
	const BRect screen = BScreen().Frame();
	const float widest = screen.right - screen.left;
	if (widest >= (float)kMinWindowWidth && (float)width > widest)
		return widest;
	return (float)width;
}


// The frame the preferences window opens at: the stored one, unless the
// window could not be used there: an edge that is not a number or
// infinite, a frame inside out, smaller than the window's content (the
// window cannot be resized, so only a damaged file gives one), larger than
// the screen, or wholly off it. Then the default frame.
BRect
usable_window_frame(BRect frame)
{
	const BRect screen = BScreen().Frame();
	const float edges[] = {frame.left, frame.top, frame.right, frame.bottom};
	for (float edge : edges) {
		if (!isfinite(edge))
			return kDefaultPrefsRect;
	}
	const float width = frame.right - frame.left;
	const float height = frame.bottom - frame.top;
	const bool tooSmall = !(width >= kDefaultPrefsRect.right - kDefaultPrefsRect.left)
		|| !(height >= kDefaultPrefsRect.bottom - kDefaultPrefsRect.top);
	const bool tooLarge = width > screen.right - screen.left || height > screen.bottom - screen.top;
	const bool offScreen = frame.right < screen.left || frame.left > screen.right
		|| frame.bottom < screen.top || frame.top > screen.bottom;
	if (tooSmall || tooLarge || offScreen)
		return kDefaultPrefsRect;
	return frame;
}

} // namespace


ZView::ZView(BRect frame, const char* name) :
	BView(frame, name, B_FOLLOW_ALL_SIDES, kViewFlags),
	update_rect(),
	messenger()
{
	Init();
}


ZView::ZView(BMessage* archive) :
	BView(archive),
	update_rect(),
	messenger()
{
	// Whatever the archive held, the meter behaves as a freshly built one.
	SetResizingMode(B_FOLLOW_ALL_SIDES);
	SetFlags(kViewFlags);
	Init();
}


ZView::~ZView()
{
	// First, so that no tick arrives while the rest is torn down.
	delete tick_runner;
	tick_runner = NULL;

	popup_menu->RemoveItem(pref_item);
	popup_menu->RemoveItem(about_item);
	popup_menu->RemoveItem(quit_item);
	delete popup_menu;
	delete pref_item;
	delete about_item;
	delete quit_item;

	// The window would outlive the view otherwise. Its 'pwd' then finds no
	// view and is dropped; everything else is saved below.
	if (config_window != NULL)
		config_messenger.SendMessage(B_QUIT_REQUESTED);
	config_window = NULL;

	// The settings reach the file only here.
	prefs->Save();
	delete prefs;
}


void
ZView::Init()
{
	popup_menu = new BPopUpMenu("PopUpMenu", false, false, B_ITEMS_IN_COLUMN);
	popup_menu->SetFont(be_plain_font, B_FONT_ALL);

	pref_item = new BMenuItem("Preferences", new BMessage(kPreferencesMessage));
	about_item = new BMenuItem("About...", new BMessage(kAboutMessage));
	quit_item = new BMenuItem("Quit", new BMessage(kQuitMessage));

	popup_menu->AddItem(pref_item);
	popup_menu->AddSeparatorItem();
	popup_menu->AddItem(about_item);
	popup_menu->AddItem(quit_item);

	prefs = new Prefs();

	unpack_color(prefs->frame_color, &frame_color);
	SetViewColor(frame_color);
	unpack_color(prefs->active_color, &active_color);
	unpack_color(prefs->idle_color, &idle_color);

	update_rect = BRect(0, 0, 0, 0);
	tick_runner = NULL;
	config_window = NULL;
}


BArchivable*
ZView::Instantiate(BMessage* archive)
{
	if (archive == NULL || !validate_instantiation(archive, "ZView"))
		return NULL;
	return new ZView(archive);
}


status_t
ZView::Archive(BMessage* archive, bool deep) const
{
	if (archive == NULL)
		return B_BAD_VALUE;

	// A replicant's archive says which class rebuilds it; the meter's own
	// state comes from the settings file, never from the archive.
	BView::Archive(archive, deep);
	archive->AddString("class", "ZView");
	return B_OK;
}


void
ZView::AttachedToWindow()
{
	pref_item->SetTarget(this, NULL);
	about_item->SetTarget(this, NULL);
	quit_item->SetTarget(this, NULL);

	messenger = BMessenger(this);

	// Attached again without having been destroyed: one runner is enough.
	delete tick_runner;
	BMessage tick(kTickMessage);
	tick_runner = new BMessageRunner(messenger, &tick, kTickInterval, -1);

	ResizeTo(shown_width(prefs->icon_width), kIconHeight);
}


void
ZView::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kTickMessage:
			Update();
			// Straight to Draw: the meter repaints inside the tick itself,
			// without waiting for an update.
			Draw(update_rect);
			break;

		case kPreferencesMessage:
			OpenPreferences();
			break;

		case kAboutMessage:
			ShowAbout();
			break;

		case kQuitMessage:
			// The Deskbar deletes the view after this; nothing may follow.
			RemoveReplicant();
			break;

		case kWidthMessage:
		{
			int8 width;
			if (message->FindInt8("width", &width) == B_OK) {
				ResizeTo(shown_width(width), kIconHeight);
				prefs->icon_width = width;
			}
			break;
		}

		case kColorMessage:
			ApplyColors(message);
			break;

		case kResetMessage:
			ResetToDefaults();
			break;

		case kWindowClosedMessage:
		{
			BRect frame;
			if (message->FindRect("prefs_rect", &frame) == B_OK)
				prefs->prefs_rect = frame;
			config_window = NULL;
			config_messenger = BMessenger();
			break;
		}

		default:
			BView::MessageReceived(message);
			break;
	}
}


void
ZView::MouseDown(BPoint where)
{
	MakeFocus(true);

	BPoint point;
	uint32 buttons = 0;
	GetMouse(&point, &buttons, true);
	if ((buttons & B_SECONDARY_MOUSE_BUTTON) == 0)
		return;

	ConvertToScreen(&where);
	where -= BPoint(2, 2);
	popup_menu->Go(where, true, false, true);
}


// One window at most. The pointer may name a window that quit with its
// 'pwd' still queued behind this message, so the window is reached only
// through its messenger, locked: a window that is gone is left alone, and
// the 'pwd' clears the way for the next 'pref'.
void
ZView::OpenPreferences()
{
	if (config_window != NULL) {
		if (config_messenger.LockTarget()) {
			BLooper* looper = NULL;
			config_messenger.Target(&looper);
			if (BWindow* window = dynamic_cast<BWindow*>(looper))
				window->Activate(true);
			looper->Unlock();
		}
		return;
	}

	passing_things things;
	things.frame_color = frame_color;
	things.idle_color = idle_color;
	things.active_color = active_color;
	// The field shows the meter's width as it is. Only a hand-edited file
	// gives one of more pixels than the field's two digits hold (past the
	// 8 bits the record carries it would even show a number that means
	// nothing: 200 as -55), so the field then shows the widest it takes.
	const BRect bounds = Bounds();
	int32 width = truncate_to_int32(ceil((double)(bounds.right - bounds.left)));
	if (width > kMaxShownWidth)
		width = kMaxWindowWidth;
	else if (width < kMinWindowWidth)
		width = kMinWindowWidth;
	things.icon_width = (int8)width;
	things.messenger = &messenger;

	config_window = new ConfigWindow(usable_window_frame(prefs->prefs_rect), kPreferencesTitle,
		things);
	config_messenger = BMessenger(config_window);
	config_window->Show();
}


void
ZView::ApplyColors(BMessage* message)
{
	const struct {
		const char* field;
		int32* setting;
		rgb_color* record;
	} colors[] = {
		{"active_color", &prefs->active_color, &active_color},
		{"idle_color", &prefs->idle_color, &idle_color},
		{"frame_color", &prefs->frame_color, &frame_color},
	};
	for (const auto& color : colors) {
		int32 packed;
		if (message->FindInt32(color.field, &packed) == B_OK) {
			*color.setting = packed;
			unpack_color(packed, color.record);
		}
	}
}


void
ZView::ResetToDefaults()
{
	unpack_color(kDefaultFrameColor, &frame_color);
	prefs->frame_color = kDefaultFrameColor;
	unpack_color(kDefaultActiveColor, &active_color);
	prefs->active_color = kDefaultActiveColor;
	unpack_color(kDefaultIdleColor, &idle_color);
	prefs->idle_color = kDefaultIdleColor;
	const int32 width = default_icon_width();
	ResizeTo(shown_width(width), kIconHeight);
	prefs->icon_width = width;
}


void
ZView::ShowAbout()
{
	BAlert* alert = new BAlert(kAboutTitle, kAboutText, "Ok", NULL, NULL, B_WIDTH_AS_USUAL,
		B_OFFSET_SPACING, B_INFO_ALERT);
	alert->Go(NULL);
}


void
ZView::RemoveReplicant()
{
	BDeskbar* deskbar = new BDeskbar();
	deskbar->RemoveItem(kReplicantName);
	delete deskbar;
}


void
ZView::Update()
{
	system_info info;
	get_system_info(&info);
	const bigtime_t now = system_time();

	// The record never reports more than it holds, but the arrays must not
	// be reached past their end whatever the count says.
	int32 count = info.cpu_count;
	if (count > B_MAX_CPU_COUNT)
		count = B_MAX_CPU_COUNT;

	for (int32 i = 0; i < count; i++) {
		const bigtime_t active = info.cpu_infos[i].active_time;
		// Both differences wrap around instead of overflowing, so that any
		// counters give a defined result; where the plain differences fit,
		// these are the same.
		const bigtime_t busy = wrapping_difference(active, prev_active_time[i]);
		const bigtime_t elapsed = wrapping_difference(now, prev_time);

		double ratio;
		if (elapsed != 0)
			ratio = (double)busy / (double)elapsed;
		else {
			// No time has passed: any activity reads as full load, and
			// none as idle rather than as 0/0.
			ratio = busy > 0 ? 1.0 : 0.0;
		}

		prev_active_time[i] = active;

		if (ratio < 0.0)
			ratio = 0.0;
		if (1.0 < ratio)
			ratio = 1.0;
		cpu_load[i] = ratio;
	}

	prev_time = now;
}


void
ZView::Draw(BRect)
{
	system_info info;
	get_system_info(&info);
	const int32 n = info.cpu_count;
	// One to B_MAX_CPU_COUNT processors; any other count draws nothing.
	if ((uint32)n - 1 > kMaxProcessorIndex)
		return;

	const BRect bounds = Bounds();
	SetDrawingMode(B_OP_COPY);

	int32 H = truncate_to_int32(ceil((double)(bounds.bottom - bounds.top)));
	if (H > kMaxRows)
		H = kMaxRows;
	else if (H < -kMaxRows)
		H = -kMaxRows;
	const float Y = (float)(H - 1);
	const float w = (bounds.right - bounds.left) / n - 2.0;

	// Carried from bar to bar in single precision, as the bars' edges.
	float xl = 1.0f;
	float xr = 1.0f + w;

	for (int32 i = 0; i < n; i++) {
		const double v = cpu_load[i] * (H - 1);
		int32 filled = truncate_to_int32(v);
		// The blend row above the active rows is always drawn.
		if (filled > H - 2)
			filled = H - 2;
		const double frac = v - filled;

		rgb_color blend;
		blend.red = blend_component(idle_color.red, active_color.red, frac);
		blend.green = blend_component(idle_color.green, active_color.green, frac);
		blend.blue = blend_component(idle_color.blue, active_color.blue, frac);
		blend.alpha = 255;

		SetHighColor(frame_color);
		StrokeRect(BRect(xl - 1, 0, xr + 1, Y + 1), B_SOLID_HIGH);

		const int32 e = (H - 2) - filled;
		if (e > 0) {
			SetHighColor(idle_color);
			FillRect(BRect(xl, 1, xr, e), B_SOLID_HIGH);
		}

		SetHighColor(blend);
		FillRect(BRect(xl, Y - filled, xr, Y - filled), B_SOLID_HIGH);

		if (filled > 0) {
			SetHighColor(active_color);
			FillRect(BRect(xl, Y - filled + 1, xr, Y), B_SOLID_HIGH);
		}

		xl = xl + (w + 2.0);
		xr = xr + (w + 2.0);
	}
}
