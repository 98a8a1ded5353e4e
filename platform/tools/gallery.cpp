// SPDX-License-Identifier: MIT
// gallery: every control of the interface kit in one window, for looking at
// the toolkit and for the README's picture.
//
//   gallery [--screenshot PATH]
//
// With --screenshot the gallery draws itself once, as an active window with
// the keyboard in its first text field, saves the window's pixels as a PNG
// file and quits. It runs on the X display when one is reachable and in
// memory otherwise (ZOLVEX_DISPLAY=headless forces that).
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include <string>

#include <Alert.h>
#include <Application.h>
#include <Box.h>
#include <Button.h>
#include <ColorControl.h>
#include <MenuItem.h>
#include <Message.h>
#include <PopUpMenu.h>
#include <RadioButton.h>
#include <TextControl.h>
#include <TextView.h>
#include <Window.h>

#include <DisplayBackend.h>
#include <DisplayEvents.h>

namespace {

// Builds one fixed-size window of sample controls and, on request, has that window take its own
// picture. main() hands the path to GalleryApp, whose ReadyToRun() creates and shows the window;
// the window's constructor lays out five groups from the constants below. Controls report to
// MessageReceived() by message code, and most codes need no reaction. For a picture, Snapshot()
// injects an activation and posts kSnapshot, which _TakeSnapshot() reposts until the window is
// active; it then draws, saves and asks the application to quit.
const char* kSignature = "application/x-vnd.ZolvexMk7-gallery";

enum : uint32 {
	kShowAlert = 'galr',
	kShowMenu = 'gmen',
	kSnapshot = 'gsnp',
	kChosen = 'gcho',
	kColorChanged = 'gcol',
};

// The grid the window is laid out on.
constexpr float kMargin = 10;
constexpr float kColumnGap = 10;
// Widths count pixels while a BRect's right edge is inclusive, hence the -1 in the frames. Heights
// are added without it, so a button of height 23 covers 24 rows.
constexpr float kLeftWidth = 200;
constexpr float kRightWidth = 291;
constexpr float kTopHeight = 131;
constexpr float kMiddleHeight = 110;
constexpr float kButtonHeight = 23;
constexpr float kFieldHeight = 15;
constexpr float kRadioHeight = 15;


float
LabelWidth(const char* label)
{
	return be_plain_font->StringWidth(label);
}


// Controls added to the window are deleted with it, and fMenuButton and fFirstField only point at
// two of them. fMenu is never added as a child, so the destructor has to delete it.
class GalleryWindow : public BWindow {
public:
	// The frame sums up the grid: 20 + 200 + 10 + 291 - 1 gives a Width() of 520, and 10 + 131 +
	// 10 + 110 + 10 + 23 + 10 a Height() of 304. A new row or column must enter both this sum and
	// the origins below.
	explicit GalleryWindow(std::string screenshot) :
		BWindow(BRect(80, 80, 80 + 2 * kMargin + kLeftWidth + kColumnGap + kRightWidth - 1,
					80 + kMargin + kTopHeight + kColumnGap + kMiddleHeight + kColumnGap
						+ kButtonHeight + kMargin),
			"Interface Kit Gallery", B_TITLED_WINDOW,
			B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_QUIT_ON_WINDOW_CLOSE | B_ASYNCHRONOUS_CONTROLS),
		fScreenshot(std::move(screenshot))
	{
		float right = kMargin + kLeftWidth + kColumnGap;
		float middle = kMargin + kTopHeight + kColumnGap;
		_AddButtons(BRect(kMargin, kMargin, kMargin + kLeftWidth - 1, kMargin + kTopHeight));
		_AddPreferences(BRect(right, kMargin, right + kRightWidth - 1, kMargin + kTopHeight));
		_AddFields(BRect(kMargin, middle, kMargin + kLeftWidth - 1, middle + kMiddleHeight));
		_AddChoices(BRect(right, middle, right + kRightWidth - 1, middle + kMiddleHeight));
		_AddActions(middle + kMiddleHeight + kColumnGap);

		fMenu = new BPopUpMenu("gallery menu", false, false);
		fMenu->AddItem(new BMenuItem("Preferences", new BMessage(kChosen)));
		fMenu->AddSeparatorItem();
		fMenu->AddItem(new BMenuItem("About...", new BMessage(kChosen)));
		fMenu->AddItem(new BMenuItem("Quit", new BMessage(B_QUIT_REQUESTED)));
	}

	~GalleryWindow() override { delete fMenu; }

	// Only queues work for the window's thread. The activation travels through the display and
	// kSnapshot through the looper, so either may arrive first; _TakeSnapshot() copes with both
	// orders.
	void Snapshot()
	{
		// Draw as the active window does, with the keyboard in a field.
		BMessage activated = MakeWindowActivated(true);
		DisplayBackend::Default()->Inject(*_Display(), activated);
		PostMessage(kSnapshot);
	}

	void MessageReceived(BMessage* message) override
	{
		switch (message->what) {
			case kShowAlert:
			{
				BAlert* alert = new BAlert("Gallery",
					"An alert sizes itself to its text and its buttons.\n"
					"Enter presses the last button, the default one.",
					"Cancel", "OK", NULL, B_WIDTH_AS_USUAL, B_OFFSET_SPACING, B_INFO_ALERT);
				// Passing an invoker, even NULL, selects the Go() that returns at once; the one
				// without arguments would block this window's loop until a button is pressed.
				alert->Go(NULL);
				break;
			}
			case kShowMenu:
			{
				BPoint where = fMenuButton->ConvertToScreen(fMenuButton->Bounds().LeftBottom());
				// The menu is not in the window's view tree, so its items are pointed at this
				// window before it opens.
				fMenu->SetTargetForItems(this);
				fMenu->Go(where + BPoint(0, 1), true, false, true);
				break;
			}
			case kChosen:
			case kColorChanged:
				break;
			case kSnapshot:
				_TakeSnapshot();
				break;
			default:
				BWindow::MessageReceived(message);
				break;
		}
	}

private:
	void _AddButtons(BRect frame)
	{
		BBox* box = new BBox(frame, "buttons");
		box->SetLabel("Buttons");
		AddChild(box);
		float width = 84;
		BButton* ok = new BButton(BRect(12, 24, 12 + width - 1, 24 + kButtonHeight), "default",
			"Default", new BMessage(kChosen));
		ok->MakeDefault(true);
		box->AddChild(ok);
		box->AddChild(new BButton(BRect(104, 24, 104 + width - 1, 24 + kButtonHeight), "plain",
			"Plain", new BMessage(kChosen)));
		BButton* disabled = new BButton(BRect(12, 58, 12 + width - 1, 58 + kButtonHeight),
			"disabled", "Disabled", new BMessage(kChosen));
		disabled->SetEnabled(false);
		box->AddChild(disabled);
		box->AddChild(new BButton(BRect(104, 58, 104 + width - 1, 58 + kButtonHeight), "other",
			"Another", new BMessage(kChosen)));
		// The small size the preferences window uses: 13 pixels high.
		float small = LabelWidth("Reset To Defaults") + 30;
		box->AddChild(new BButton(BRect(12, 96, 12 + small, 108), "small", "Reset To Defaults",
			new BMessage(kChosen)));
	}

	// The preferences window's layout, control for control.
	void _AddPreferences(BRect frame)
	{
		BBox* box = new BBox(frame, "BBox", B_FOLLOW_LEFT | B_FOLLOW_TOP,
			B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP, B_FANCY_BORDER);
		box->SetLabel("Bar Colors");
		AddChild(box);
		BColorControl* color = new BColorControl(BPoint(10, 20), B_CELLS_32x8, 6.0f, "ColorControl",
			new BMessage(kColorChanged));
		box->AddChild(color);
		// The value packs red, green and blue from the top byte down: here red 0x20, green 0xC0
		// and blue 0x20.
		color->SetValue(static_cast<int32>(0x20C02000));
		BRect c = color->Frame();

		const char* labels[] = {"Active color", "Idle color", "Frame color"};
		float left = c.left;
		BRadioButton* first = nullptr;
		// Each button ends 20 past its label, and the next starts 5 further on: a label 60 wide at
		// left 10 ends at 90, so the next button starts at 95.
		for (const char* label : labels) {
			float right = left + LabelWidth(label) + 20;
			BRadioButton* radio = new BRadioButton(BRect(left, c.bottom + 10, right, c.bottom + 25),
				label, label, new BMessage(kChosen), B_FOLLOW_LEFT | B_FOLLOW_TOP,
				B_WILL_DRAW | B_NAVIGABLE);
			box->AddChild(radio);
			if (first == nullptr)
				first = radio;
			left = right + 5;
		}
		first->SetValue(B_CONTROL_ON);

		BRect a = first->Frame();
		float l = LabelWidth("Width of icon:");
		BTextControl* width = new BTextControl(
			BRect(10, a.bottom + 1, 10 + l + 5 + 30, a.bottom + 16), "Width", "Width of icon:", "9",
			new BMessage(kChosen), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
		box->AddChild(width);
		width->SetDivider(l + 5);
		// Refuses each code from 0 to 255 that is not a digit; with the two-byte limit below, the
		// largest entry is 99.
		for (uint32 code = 0; code < 256; code++) {
			if (code < '0' || code > '9')
				width->TextView()->DisallowChar(code);
		}
		width->TextView()->SetMaxBytes(2);

		BRect w = width->Frame();
		float resetLeft = w.right + 35;
		// Beside a field 15 high this runs from 3 above its top to 9 below it: 13 rows, like the
		// small button in _AddButtons().
		box->AddChild(
			new BButton(BRect(resetLeft, w.top - 3,
							resetLeft + LabelWidth("Reset To Defaults") + 30, w.bottom - 6),
				"ResetButton", "Reset To Defaults", new BMessage(kChosen)));
	}

	void _AddFields(BRect frame)
	{
		BBox* box = new BBox(frame, "fields");
		box->SetLabel("Text");
		AddChild(box);
		const char* labels[] = {"Name:", "Comment:", "Disabled:"};
		const char* texts[] = {"Zolvex Mk7", "A load meter", "Read only"};
		// The widest label plus 8 becomes the divider of all three fields, so their text areas
		// line up.
		float divider = 0;
		for (const char* label : labels)
			divider = std::max(divider, LabelWidth(label) + 8);
		for (int i = 0; i < 3; i++) {
			float top = 24 + i * 24;
			BTextControl* field = new BTextControl(BRect(12, top, frame.Width() - 12,
													   top + kFieldHeight),
				labels[i], labels[i], texts[i], new BMessage(kChosen));
			field->SetDivider(divider);
			box->AddChild(field);
			if (i == 0)
				fFirstField = field;
			if (i == 2)
				field->SetEnabled(false);
		}
	}

	void _AddChoices(BRect frame)
	{
		BBox* box = new BBox(frame, "choices");
		box->SetLabel("Choices");
		AddChild(box);
		const char* labels[] = {"First choice", "Second choice", "Disabled choice"};
		for (int i = 0; i < 3; i++) {
			float top = 24 + i * 24;
			BRadioButton* radio = new BRadioButton(BRect(12, top, 12 + LabelWidth(labels[i]) + 20,
													   top + kRadioHeight),
				labels[i], labels[i], new BMessage(kChosen));
			box->AddChild(radio);
			if (i == 1)
				radio->SetValue(B_CONTROL_ON);
			if (i == 2)
				radio->SetEnabled(false);
		}

		// Radio buttons exclude only their siblings. This nested box starts a second group, so
		// "Small" and "Second choice" can both be on.
		BBox* plain = new BBox(BRect(146, 18, frame.Width() - 12, frame.Height() - 12), "plain",
			B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_FRAME_EVENTS, B_PLAIN_BORDER);
		plain->SetLabel("Plain border");
		box->AddChild(plain);
		const char* sizes[] = {"Small", "Large"};
		for (int i = 0; i < 2; i++) {
			float top = 22 + i * 24;
			BRadioButton* radio = new BRadioButton(BRect(10, top, 10 + LabelWidth(sizes[i]) + 20,
													   top + kRadioHeight),
				sizes[i], sizes[i], new BMessage(kChosen));
			plain->AddChild(radio);
			if (i == 0)
				radio->SetValue(B_CONTROL_ON);
		}
	}

	void _AddActions(float top)
	{
		float left = kMargin;
		const char* labels[] = {"Show Alert...", "Pop-Up Menu..."};
		uint32 codes[] = {kShowAlert, kShowMenu};
		for (int i = 0; i < 2; i++) {
			float width = std::max(100.0f, LabelWidth(labels[i]) + 24);
			BButton* button = new BButton(BRect(left, top, left + width - 1, top + kButtonHeight),
				labels[i], labels[i], new BMessage(codes[i]));
			AddChild(button);
			if (codes[i] == kShowMenu)
				fMenuButton = button;
			left += width + 8;
		}
		// The label's baseline on the buttons' baseline.
		font_height fh;
		be_plain_font->GetHeight(&fh);
		// The first term is the baseline of text centred in a button's 24 rows, the second the
		// label's baseline within its box. With ascent 9 and descent 2 that is floor(15.5 + 0.5) -
		// floor(9.5) = 16 - 9, so the box starts 7 below the buttons' top.
		float shift = std::floor((kButtonHeight + 1 + fh.ascent - fh.descent) / 2 + 0.5f)
			- std::floor(fh.ascent + 0.5f);
		BBox* none = new BBox(BRect(left + 8, top + shift, Bounds().right - kMargin,
								  top + kButtonHeight),
			"none", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW, B_NO_BORDER);
		none->SetLabel("A box without a border keeps its label.");
		AddChild(none);
	}

	void _TakeSnapshot()
	{
		// Reposting returns to the message loop, which has to run for the activation to be
		// handled; waiting here would block it.
		if (!IsActive()) {
			// The activation is still on its way; look again after it.
			PostMessage(kSnapshot);
			return;
		}
		if (fFirstField != nullptr) {
			fFirstField->MakeFocus(true);
			BTextView* text = fFirstField->TextView();
			text->Select(text->TextLength(), text->TextLength());
		}
		// The saved pixels are those already drawn, so the redraw caused by the focus and caret
		// changes is carried out and flushed first.
		UpdateIfNeeded();
		Sync();
		status_t status = DisplayBackend::Default()->SaveWindowPNG(*_Display(),
			fScreenshot.c_str());
		if (status != B_OK)
			fprintf(stderr, "gallery: cannot write %s\n", fScreenshot.c_str());
		be_app->PostMessage(B_QUIT_REQUESTED);
	}

	std::string fScreenshot;
	BPopUpMenu* fMenu = nullptr;
	BButton* fMenuButton = nullptr;
	BTextControl* fFirstField = nullptr;
};


class GalleryApp : public BApplication {
public:
	explicit GalleryApp(std::string screenshot) :
		BApplication(kSignature),
		fScreenshot(std::move(screenshot))
	{
	}

	// Show() comes first because it starts the window's loop, which handles what Snapshot()
	// queues. The window deletes itself when it quits, so no pointer is kept.
	void ReadyToRun() override
	{
		GalleryWindow* window = new GalleryWindow(fScreenshot);
		window->Show();
		if (!fScreenshot.empty())
			window->Snapshot();
	}

private:
	std::string fScreenshot;
};

}


int
main(int argc, char** argv)
{
	std::string screenshot;
	for (int i = 1; i < argc; i++) {
		// A final --screenshot with no path after it falls through to the usage message. An empty
		// path counts as none, since ReadyToRun() tests for emptiness.
		if (strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
			screenshot = argv[++i];
		} else {
			fprintf(stderr, "usage: %s [--screenshot PATH]\n", argv[0]);
			return 2;
		}
	}
	GalleryApp* app = new GalleryApp(screenshot);
	app->Run();
	delete app;
	return 0;
}
