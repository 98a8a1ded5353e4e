// SPDX-License-Identifier: MIT
// A headless window for control tests: it records every message that
// reaches the window itself (the controls' reports, since the window is
// their default target), and the fixture injects input as the display would
// deliver it.
#ifndef TESTS_CONTROLS_FIXTURE_H
#define TESTS_CONTROLS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <DisplayBackend.h>
#include <DisplayEvents.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <Messenger.h>
#include <View.h>
#include <Window.h>

#include "Wait.h"

// Sent to the window to find out that everything before it was handled.
constexpr uint32 kSettled = 'stld';


class RecordingWindow : public BWindow {
public:
	explicit RecordingWindow(BRect frame, uint32 flags = B_ASYNCHRONOUS_CONTROLS) :
		BWindow(frame, "controls", B_TITLED_WINDOW, flags)
	{
	}

	void MessageReceived(BMessage* message) override
	{
		std::lock_guard<std::mutex> guard(fLock);
		fMessages.push_back(*message);
	}

	std::vector<BMessage> Messages(uint32 what) const
	{
		std::lock_guard<std::mutex> guard(fLock);
		std::vector<BMessage> found;
		for (const BMessage& message : fMessages) {
			if (message.what == what)
				found.push_back(message);
		}
		return found;
	}

	size_t Count(uint32 what) const { return Messages(what).size(); }

private:
	mutable std::mutex fLock;
	std::vector<BMessage> fMessages;
};


// Quits the windows a test made that are still open.
inline void
QuitWindows(const std::vector<BMessenger>& windows)
{
	for (const BMessenger& window : windows) {
		BLooper* looper = nullptr;
		if (window.LockTarget()) {
			window.Target(&looper);
			looper->Quit();
		}
	}
}


// Sends the window a message and waits for it, twice: reports that the
// messages before the first one sent (a click's, say) come before the
// second. More rounds while the queue is still busy.
inline void
SettleWindow(RecordingWindow* window)
{
	for (int round = 0; round < 10; round++) {
		size_t before = window->Count(kSettled);
		BMessenger(window).SendMessage(kSettled);
		ASSERT_TRUE(test::WaitFor([&] { return window->Count(kSettled) > before; }));
		if (round >= 1 && window->CountMessages() == 0)
			return;
	}
}


class ControlsFixture : public ::testing::Test {
protected:
	static void SetUpTestSuite() { DisplayBackend::ForceHeadless(); }

	void SetUp() override { fWindow = new RecordingWindow(BRect(100, 100, 419, 299)); }

	void TearDown() override
	{
		if (fWindow->Lock())
			fWindow->Quit();
	}

	// Shows the window and makes it the active one, as a click would.
	void ShowActive()
	{
		fWindow->Show();
		Inject(MakeWindowActivated(true));
		Settle();
	}

	void Inject(BMessage event)
	{
		ASSERT_EQ(DisplayBackend::Default()->Inject(*fWindow->_Display(), event), B_OK);
	}

	// Waits until everything sent so far has been handled (bounded), and
	// what handling it sent in turn (a control's report): a message sent
	// now is handled after all of it.
	void Settle() { SettleWindow(fWindow); }

	template <typename Function> auto Locked(Function&& function)
	{
		EXPECT_TRUE(fWindow->Lock());
		struct Unlocker {
			BWindow* window;
			~Unlocker() { window->Unlock(); }
		} unlocker{fWindow};
		return function();
	}

	BPoint InWindow(BView* view, BPoint local)
	{
		return Locked([&] { return view->ConvertToScreen(local) - fWindow->Frame().LeftTop(); });
	}

	BPoint OnScreen(BPoint inWindow) { return inWindow + fWindow->Frame().LeftTop(); }

	void Press(BView* view, BPoint local, int32 modifiers = 0, int32 clicks = 1)
	{
		BPoint where = InWindow(view, local);
		Inject(MakeMouseDown(where, OnScreen(where), B_PRIMARY_MOUSE_BUTTON, clicks, modifiers));
	}

	void MoveHeld(BView* view, BPoint local)
	{
		BPoint where = InWindow(view, local);
		Inject(MakeMouseMoved(where, OnScreen(where), B_PRIMARY_MOUSE_BUTTON, 0));
	}

	void Release(BView* view, BPoint local)
	{
		BPoint where = InWindow(view, local);
		Inject(MakeMouseUp(where, OnScreen(where), 0, 0));
	}

	void Click(BView* view, BPoint local, int32 modifiers = 0, int32 clicks = 1)
	{
		Press(view, local, modifiers, clicks);
		Release(view, local);
		Settle();
	}

	void Key(const char* bytes, int32 modifiers = 0)
	{
		Inject(MakeKeyDown(bytes, 0, modifiers));
		Inject(MakeKeyUp(bytes, 0, modifiers));
	}

	void Key(char byte, int32 modifiers = 0)
	{
		const char bytes[2] = {byte, 0};
		Key(bytes, modifiers);
	}

	// One key per UTF-8 character, as a keyboard would send them.
	void Type(const char* text)
	{
		for (size_t i = 0; text[i] != '\0';) {
			size_t length = 1;
			while ((static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
				length++;
			Key(std::string(text + i, length).c_str());
			i += length;
		}
		Settle();
	}

	std::string FocusName()
	{
		return Locked([&] {
			BView* focus = fWindow->CurrentFocus();
			return std::string(
				focus != nullptr && focus->Name() != nullptr ? focus->Name() : "none");
		});
	}

	RecordingWindow* fWindow = nullptr;
};

#endif // TESTS_CONTROLS_FIXTURE_H
