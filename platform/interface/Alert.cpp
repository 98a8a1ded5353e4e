// SPDX-License-Identifier: MIT
#include <Alert.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <AppDefs.h>
#include <Button.h>
#include <DisplayBackend.h>
#include <Invoker.h>
#include <Looper.h>
#include <Message.h>
#include <OS.h>

#include "ControlLook.h"

// The answer of an alert, shared with the thread waiting in Go(), which must
// not touch the alert itself once it is shown.
struct AlertAnswer {
	std::mutex lock;
	std::condition_variable answered;
	bool done = false;
	int32 index = -1;

	// The first answer counts.
	void Give(int32 value)
	{
		std::lock_guard<std::mutex> guard(lock);
		if (done)
			return;
		done = true;
		index = value;
		answered.notify_all();
	}
};

namespace {

constexpr uint32 kButtonPressed = 'alBP';

constexpr float kMargin = 12;
constexpr float kStripeWidth = 30;
constexpr float kIconLeft = 14;
constexpr float kIconTop = 12;
constexpr float kIconSize = 32;
constexpr float kTextLeftWithIcon = 60;
constexpr float kTextTop = 12;
constexpr float kMaxTextWidth = 300;
constexpr float kMinTextWidth = 160;
constexpr float kGapAboveButtons = 14;
constexpr float kButtonGap = 8;
constexpr float kOffsetGap = 24;
constexpr float kUsualButtonWidth = 75;
constexpr float kButtonPadding = 24;
// How long a closing alert waits for the window that showed it.
constexpr bigtime_t kLockOpenerTimeout = 100000;


// Breaks the text at its line breaks, and between words where a line would
// grow wider than maxWidth. A word wider than that keeps a line of its own.
std::vector<std::string>
WrapText(const BFont& font, const std::string& text, float maxWidth)
{
	std::vector<std::string> lines;
	size_t start = 0;
	while (start <= text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		std::string paragraph = text.substr(start, end - start);
		std::string line;
		size_t position = 0;
		while (position < paragraph.size()) {
			size_t space = paragraph.find(' ', position);
			if (space == std::string::npos)
				space = paragraph.size();
			std::string word = paragraph.substr(position, space - position);
			std::string candidate = line.empty() ? word : line + " " + word;
			if (!line.empty() && font.StringWidth(candidate.c_str()) > maxWidth) {
				lines.push_back(line);
				line = word;
			} else {
				line = candidate;
			}
			position = space + 1;
		}
		lines.push_back(line);
		start = end + 1;
	}
	return lines;
}


// The alert's background: the stripe with the icon, and the text.
class AlertView : public BView {
public:
	AlertView(BRect frame, alert_type type, std::vector<std::string> lines, float textLeft) :
		BView(frame, "_alert_", B_FOLLOW_ALL_SIDES, B_WILL_DRAW),
		fType(type),
		fLines(std::move(lines)),
		fTextLeft(textLeft)
	{
		SetViewColor(ControlLook::PanelColor());
	}

	static float LineHeight(const BFont& font)
	{
		font_height fh;
		font.GetHeight(&fh);
		return std::ceil(fh.ascent + fh.descent + fh.leading) + 2;
	}

	void Draw(BRect) override
	{
		if (fType != B_EMPTY_ALERT) {
			SetHighColor(ControlLook::Mix(ControlLook::PanelColor(), make_color(0, 0, 0), 0.08f));
			FillRect(BRect(0, 0, kStripeWidth - 1, Bounds().bottom));
			_DrawIcon(BPoint(kIconLeft, kIconTop));
		}
		font_height fh;
		GetFontHeight(&fh);
		BFont font;
		GetFont(&font);
		float lineHeight = LineHeight(font);
		float baseline = kTextTop + std::ceil(fh.ascent);
		SetHighColor(ControlLook::TextColor());
		for (const std::string& line : fLines) {
			DrawString(line.c_str(), BPoint(fTextLeft, baseline));
			baseline += lineHeight;
		}
	}

private:
	// A round badge with a mark: "i" for information and ideas, "!" for
	// warnings, a bar for stops.
	void _DrawIcon(BPoint at)
	{
		rgb_color badge;
		switch (fType) {
			case B_IDEA_ALERT:
				badge = make_color(226, 170, 32);
				break;
			case B_WARNING_ALERT:
				badge = make_color(230, 128, 24);
				break;
			case B_STOP_ALERT:
				badge = make_color(196, 44, 40);
				break;
			case B_INFO_ALERT:
			default:
				badge = make_color(52, 104, 188);
				break;
		}
		BRect circle(at.x, at.y, at.x + kIconSize - 1, at.y + kIconSize - 1);
		SetHighColor(ControlLook::Mix(badge, make_color(0, 0, 0), 0.3f));
		FillEllipse(circle);
		SetHighColor(badge);
		FillEllipse(circle.InsetByCopy(1, 1));
		SetHighColor(255, 255, 255);
		float x = at.x;
		float y = at.y;
		switch (fType) {
			case B_STOP_ALERT:
				FillRect(BRect(x + 7, y + 14, x + 24, y + 17));
				break;
			case B_WARNING_ALERT:
				FillRect(BRect(x + 14, y + 6, x + 17, y + 19));
				FillRect(BRect(x + 14, y + 22, x + 17, y + 25));
				break;
			case B_INFO_ALERT:
			case B_IDEA_ALERT:
			default:
				FillRect(BRect(x + 14, y + 6, x + 17, y + 9));
				FillRect(BRect(x + 14, y + 12, x + 17, y + 25));
				break;
		}
	}

	alert_type fType;
	std::vector<std::string> fLines;
	float fTextLeft;
};

}


BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
	const char* button2, button_width width, alert_type type) :
	BWindow(BRect(0, 0, 99, 99), title, B_MODAL_WINDOW,
		B_NOT_CLOSABLE | B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE
			| B_ASYNCHRONOUS_CONTROLS),
	fAnswer(std::make_shared<AlertAnswer>())
{
	const char* labels[3] = {button0, button1, button2};
	_Init(text, labels, width, B_EVEN_SPACING, type);
}


BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
	const char* button2, button_width width, button_spacing spacing, alert_type type) :
	BWindow(BRect(0, 0, 99, 99), title, B_MODAL_WINDOW,
		B_NOT_CLOSABLE | B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE
			| B_ASYNCHRONOUS_CONTROLS),
	fAnswer(std::make_shared<AlertAnswer>())
{
	const char* labels[3] = {button0, button1, button2};
	_Init(text, labels, width, spacing, type);
}


// Whatever closes the alert without a button answers -1.
BAlert::~BAlert()
{
	fAnswer->Give(-1);
}


void
BAlert::_Init(const char* text, const char* const givenLabels[3], button_width width,
	button_spacing spacing, alert_type type)
{
	fText = text != nullptr ? text : "";
	switch (type) {
		case B_EMPTY_ALERT:
		case B_INFO_ALERT:
		case B_IDEA_ALERT:
		case B_WARNING_ALERT:
		case B_STOP_ALERT:
			fType = type;
			break;
		default:
			fType = B_INFO_ALERT;
			break;
	}

	// Buttons stop at the first missing label; an alert always has one.
	const char* labels[3] = {};
	for (int32 i = 0; i < 3 && givenLabels[i] != nullptr; i++)
		labels[fButtonCount++] = givenLabels[i];
	if (fButtonCount == 0)
		labels[fButtonCount++] = "OK";

	const BFont& font = *be_plain_font;
	font_height fh;
	font.GetHeight(&fh);
	float textLeft = fType == B_EMPTY_ALERT ? kMargin : kTextLeftWithIcon;
	std::vector<std::string> lines = WrapText(font, fText, kMaxTextWidth);
	float textWidth = kMinTextWidth;
	for (const std::string& line : lines)
		textWidth = std::max(textWidth, std::ceil(font.StringWidth(line.c_str())));
	float textBottom = kTextTop + lines.size() * AlertView::LineHeight(font);
	if (fType != B_EMPTY_ALERT)
		textBottom = std::max(textBottom, kIconTop + kIconSize);

	float buttonWidths[3] = {};
	float widest = 0;
	for (int32 i = 0; i < fButtonCount; i++) {
		float labelWidth = std::ceil(font.StringWidth(labels[i])) + kButtonPadding;
		buttonWidths[i] = width == B_WIDTH_FROM_LABEL ? labelWidth
													  : std::max(labelWidth, kUsualButtonWidth);
		widest = std::max(widest, buttonWidths[i]);
	}
	if (width == B_WIDTH_FROM_WIDEST) {
		for (int32 i = 0; i < fButtonCount; i++)
			buttonWidths[i] = widest;
	}
	float buttonHeight = std::ceil(fh.ascent + fh.descent) + 12;
	bool offset = spacing == B_OFFSET_SPACING && fButtonCount > 1;
	float rowWidth = (fButtonCount - 1) * kButtonGap + (offset ? kOffsetGap : 0);
	for (int32 i = 0; i < fButtonCount; i++)
		rowWidth += buttonWidths[i];

	float contentWidth = std::max(textWidth, rowWidth);
	float windowWidth = textLeft + contentWidth + kMargin - 1;
	float rowTop = std::ceil(textBottom + kGapAboveButtons);
	float windowHeight = rowTop + buttonHeight + kMargin - 1;

	ResizeTo(windowWidth, windowHeight);
	AlertView* background = new AlertView(Bounds(), fType, std::move(lines), textLeft);
	AddChild(background);

	// Left to right in index order, ending at the right margin; with offset
	// spacing the first one starts at the text's left edge instead.
	float right = windowWidth - kMargin + 1;
	for (int32 i = fButtonCount - 1; i >= 0; i--) {
		float left = right - buttonWidths[i];
		if (offset && i == 0)
			left = textLeft;
		BMessage* message = new BMessage(kButtonPressed);
		message->AddInt32("index", i);
		BRect frame(left, rowTop, left + buttonWidths[i] - 1, rowTop + buttonHeight - 1);
		fButtons[i] = new BButton(frame, labels[i], labels[i], message);
		background->AddChild(fButtons[i]);
		right = left - kButtonGap;
	}
	fButtons[fButtonCount - 1]->MakeDefault(true);

	// A third of the way down the screen, centred across it.
	BRect screen = DisplayBackend::Default()->ScreenFrame();
	if (screen.IsValid()) {
		MoveTo(std::floor(screen.left + (screen.Width() - windowWidth) / 2),
			std::floor(screen.top + (screen.Height() - windowHeight) / 3));
	}
}


int32
BAlert::Go()
{
	if (_SaidInstead())
		return -1;
	std::shared_ptr<AlertAnswer> answer = fAnswer;
	BWindow* opener = _ActiveWindowOfCaller();
	Show();
	// From here on the alert may be gone at any moment: only the answer is
	// ours to touch.
	int32 index;
	{
		std::unique_lock<std::mutex> guard(answer->lock);
		answer->answered.wait(guard, [&] { return answer->done; });
		index = answer->index;
	}
	// Without a window manager the keyboard would stay with nobody.
	if (opener != nullptr)
		opener->Activate(true);
	return index;
}


status_t
BAlert::Go(BInvoker* invoker)
{
	if (_SaidInstead()) {
		delete invoker;
		return B_OK;
	}
	fInvoker.reset(invoker);
	if (BWindow* opener = _ActiveWindowOfCaller())
		fOpener = BMessenger(opener);
	Show();
	return B_OK;
}


// With no display, nobody could ever answer: the text goes to standard
// error as one line, no button is chosen (-1, as when an alert is closed),
// and the alert goes.
bool
BAlert::_SaidInstead()
{
	if (!DisplayBackend::NothingShows())
		return false;
	std::string line = fText;
	std::replace(line.begin(), line.end(), '\n', ' ');
	std::fprintf(stderr, "%s\n", line.c_str());
	std::fflush(stderr);
	Quit();
	return true;
}


// The window whose thread is calling, when it has the keyboard; read on
// that thread, which holds its lock while it dispatches.
BWindow*
BAlert::_ActiveWindowOfCaller()
{
	BWindow* window = dynamic_cast<BWindow*>(BLooper::LooperForThread(find_thread(NULL)));
	return window != nullptr && window != this && window->IsActive() ? window : nullptr;
}


// Bounded, so that a busy opener never holds the alert up.
void
BAlert::_ReturnKeyboard()
{
	if (!fOpener.IsValid() || fOpener.LockTargetWithTimeout(kLockOpenerTimeout) != B_OK)
		return;
	BLooper* looper = nullptr;
	fOpener.Target(&looper);
	if (BWindow* opener = dynamic_cast<BWindow*>(looper))
		opener->Activate(true);
	if (looper != nullptr)
		looper->Unlock();
}


void
BAlert::SetShortcut(int32 index, char key)
{
	if (index >= 0 && index < fButtonCount)
		fShortcuts[index] = key;
}


char
BAlert::Shortcut(int32 index) const
{
	return index >= 0 && index < fButtonCount ? fShortcuts[index] : 0;
}


BButton*
BAlert::ButtonAt(int32 index) const
{
	return index >= 0 && index < fButtonCount ? fButtons[index] : nullptr;
}


int32
BAlert::CountButtons() const
{
	return fButtonCount;
}


const char*
BAlert::Text() const
{
	return fText.c_str();
}


alert_type
BAlert::Type() const
{
	return fType;
}


void
BAlert::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (message->what == B_KEY_DOWN) {
		const char* bytes = nullptr;
		if (message->FindString("bytes", &bytes) == B_OK && bytes != nullptr
			&& std::strlen(bytes) == 1) {
			for (int32 i = 0; i < fButtonCount; i++) {
				if (fShortcuts[i] != 0 && fShortcuts[i] == bytes[0]) {
					_Pressed(i);
					return;
				}
			}
		}
	}
	BWindow::DispatchMessage(message, handler);
}


void
BAlert::MessageReceived(BMessage* message)
{
	int32 index;
	if (message->what == kButtonPressed && message->FindInt32("index", &index) == B_OK) {
		_Pressed(index);
		return;
	}
	BWindow::MessageReceived(message);
}


bool
BAlert::QuitRequested()
{
	Hide();
	_ReturnKeyboard();
	return true;
}


void
BAlert::_Pressed(int32 index)
{
	// A second press queued before the window went answers nothing.
	if (index < 0 || index >= fButtonCount || fClosing)
		return;
	fClosing = true;
	fAnswer->Give(index);
	if (fInvoker != nullptr && fInvoker->Message() != nullptr) {
		BMessage report(*fInvoker->Message());
		if (report.ReplaceInt32("which", index) != B_OK)
			report.AddInt32("which", index);
		fInvoker->Invoke(&report);
	}
	Hide();
	_ReturnKeyboard();
	Quit();
}
