// SPDX-License-Identifier: MIT
// What the preferences window's tests share: the headless display, a
// running looper whose recorder stands in for the meter view, and a window
// opened on it the way the view opens one.
//
// ConfigWindow lets this fixture (its friend) reach its controls and the
// colours it holds.
#ifndef TESTS_CONFIG_FIXTURE_H
#define TESTS_CONFIG_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Button.h>
#include <DisplayBackend.h>
#include <Looper.h>
#include <Messenger.h>
#include <RadioButton.h>
#include <TextControl.h>

#include "ConfigWindow.h"
#include "RTColorControl.h"
#include "Recorder.h"
#include "Wait.h"

class ConfigWindowTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(DisplayBackend::ForceHeadless(), B_OK);
		fLooper = new BLooper("meter view");
		fLooper->AddHandler(&fView);
		fLooper->Run();
		fTarget = BMessenger(&fView);
	}

	void TearDown() override
	{
		if (fWindow.LockTarget()) {
			BLooper* looper = nullptr;
			fWindow.Target(&looper);
			looper->Quit();
		}
		ASSERT_TRUE(fLooper->Lock());
		fLooper->RemoveHandler(&fView);
		fLooper->Quit();
	}

	static passing_things DefaultThings()
	{
		passing_things things;
		things.frame_color = {32, 32, 32, 255};
		things.idle_color = {32, 64, 32, 255};
		things.active_color = {32, 192, 32, 255};
		things.icon_width = 8;
		things.messenger = nullptr;
		return things;
	}

	// Builds the window as the view does; shown unless asked otherwise.
	ConfigWindow* Open(passing_things things, BRect frame = BRect(100, 100, 390, 230),
		bool show = true)
	{
		things.messenger = &fTarget;
		ConfigWindow* window = new ConfigWindow(frame, "Zolvex Mark 7 Preferences", things);
		fWindow = BMessenger(window);
		if (show)
			window->Show();
		return window;
	}

	// Runs `function` on the window's state with the window locked.
	template <typename Function> auto Locked(ConfigWindow* window, Function&& function)
	{
		EXPECT_TRUE(window->Lock());
		struct Unlocker {
			ConfigWindow* window;
			~Unlocker() { window->Unlock(); }
		} unlocker{window};
		return function();
	}

	// What the view has received, once it holds `count` messages.
	std::vector<BMessage> WaitForMessages(size_t count)
	{
		EXPECT_TRUE(test::WaitFor([&] { return fView.Count() >= count; }))
			<< "the view has " << fView.Count() << " of " << count << " messages";
		return fView.Messages();
	}

	// Asks the window for the width, which it always sends: everything the
	// window sent before it has arrived once it has. Returns every message
	// from `from` on, the width's included.
	std::vector<BMessage> SendWidthAndCollect(ConfigWindow* window, size_t from)
	{
		const size_t before = fView.Count();
		EXPECT_EQ(BMessenger(window).SendMessage('nsiw'), B_OK);
		EXPECT_TRUE(test::WaitFor([&] {
			std::vector<BMessage> all = fView.Messages();
			for (size_t i = before; i < all.size(); i++) {
				if (all[i].what == 'nsiw')
					return true;
			}
			return false;
		}));
		std::vector<BMessage> all = fView.Messages();
		return std::vector<BMessage>(all.begin() + std::min(from, all.size()), all.end());
	}

	static RTColorControl* ColorControl(ConfigWindow* w) { return w->color_control; }
	static BRadioButton* ActiveRadio(ConfigWindow* w) { return w->active_radio; }
	static BRadioButton* IdleRadio(ConfigWindow* w) { return w->idle_radio; }
	static BRadioButton* FrameRadio(ConfigWindow* w) { return w->frame_radio; }
	static BTextControl* WidthControl(ConfigWindow* w) { return w->width_control; }
	static BButton* ResetButton(ConfigWindow* w) { return w->reset_button; }
	static int32 FrameColor(ConfigWindow* w) { return w->frame_color; }
	static int32 IdleColor(ConfigWindow* w) { return w->idle_color; }
	static int32 ActiveColor(ConfigWindow* w) { return w->active_color; }
	static int32 IconWidth(ConfigWindow* w) { return w->icon_width; }

	Recorder fView{"meter view"};
	BLooper* fLooper = nullptr;
	BMessenger fTarget;
	BMessenger fWindow;
};


// The names of a message's fields, in order.
inline std::vector<std::string>
FieldNames(const BMessage& message)
{
	std::vector<std::string> names;
	const char* name = nullptr;
	type_code type;
	for (int32 i = 0; message.GetInfo(B_ANY_TYPE, i, &name, &type) == B_OK; i++)
		names.push_back(name);
	return names;
}

#endif // TESTS_CONFIG_FIXTURE_H
