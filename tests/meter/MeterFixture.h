// SPDX-License-Identifier: MIT
// What the meter's tests share: each test gets a settings directory of its
// own (XDG_CONFIG_HOME), the headless display, and fake processor counters
// and clock that it sets as it needs; the fakes are lifted when it ends.
//
// ZView lets this fixture (its friend) reach its private state, so tests can
// set up the sampler and read back loads and colours.
#ifndef TESTS_METER_FIXTURE_H
#define TESTS_METER_FIXTURE_H

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <DisplayBackend.h>
#include <Message.h>
#include <ScratchDirectory.h>
#include <SystemInfoSeam.h>
#include <Window.h>

#include "LockedWindow.h"
#include "Preconditions.h"
#include "Prefs.h"
#include "Wait.h"
#include "ZView.h"

class ZViewTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(DisplayBackend::ForceHeadless(), B_OK);
		ZOLVEX_REQUIRE(fScratch.InitCheck() == B_OK,
			"no directory with user attributes: " << fScratch.Problem());
		fConfigHome = std::make_unique<ScopedEnvironmentVariable>("XDG_CONFIG_HOME",
			fScratch.Path().c_str());
		fInfo = std::make_unique<ScopedSystemInfoOverride>(make_system_info(1, {0}));
		fClock = std::make_unique<ScopedSystemTimeOverride>(0);
	}

	void TearDown() override
	{
		fClock.reset();
		fInfo.reset();
		fConfigHome.reset();
	}

	std::string SettingsPath() const { return fScratch.Child("Zolvex_Mk_7_Settings"); }

	void SetProcessors(int32 count, std::initializer_list<bigtime_t> activeTimes)
	{
		fInfo->Set(make_system_info(count, activeTimes));
	}
	void SetClock(bigtime_t now) { fClock->Set(now); }

	// Writes settings into the file as a running meter would leave them.
	static void WriteSettings(int32 iconWidth, int32 frame, int32 idle, int32 active)
	{
		Prefs prefs;
		prefs.icon_width = iconWidth;
		prefs.frame_color = frame;
		prefs.idle_color = idle;
		prefs.active_color = active;
		ASSERT_TRUE(prefs.Save());
	}

	// The view's private state.
	static BPopUpMenu* PopUpMenu(ZView* view) { return view->popup_menu; }
	static BMenuItem* PrefItem(ZView* view) { return view->pref_item; }
	static BMenuItem* AboutItem(ZView* view) { return view->about_item; }
	static BMenuItem* QuitItem(ZView* view) { return view->quit_item; }
	static ConfigWindow* ConfigWindowOf(ZView* view) { return view->config_window; }
	static Prefs* PrefsOf(ZView* view) { return view->prefs; }
	static BRect UpdateRect(ZView* view) { return view->update_rect; }
	static BMessageRunner* TickRunner(ZView* view) { return view->tick_runner; }
	static BMessenger MessengerOf(ZView* view) { return view->messenger; }
	static BMessenger ConfigMessengerOf(ZView* view) { return view->config_messenger; }
	static rgb_color& FrameColor(ZView* view) { return view->frame_color; }
	static rgb_color& ActiveColor(ZView* view) { return view->active_color; }
	static rgb_color& IdleColor(ZView* view) { return view->idle_color; }
	static double* Loads(ZView* view) { return view->cpu_load; }
	static bigtime_t* PrevActiveTimes(ZView* view) { return view->prev_active_time; }
	static bigtime_t& PrevTime(ZView* view) { return view->prev_time; }

	// Chooses "Preferences" on a running meter (anything with Locked(), as
	// the message tests have) and waits for the window; the window's
	// messenger, not valid when none opened.
	template <typename Meter> static BMessenger OpenPreferencesOf(Meter& meter)
	{
		const BMessenger view = meter.Locked([](ZView* v) { return v->messenger; });
		EXPECT_EQ(view.SendMessage('pref'), B_OK);
		auto window = [&] { return meter.Locked([](ZView* v) { return v->config_messenger; }); };
		EXPECT_TRUE(test::WaitFor([&] { return window().IsValid(); })) << "no window opened";
		return window();
	}

	// A meter in a shown window of its own, once its first tick has reached
	// it (the clock reads 777000 then); the test quits the window.
	BWindow* ShowTickedMeter(ZView** meter)
	{
		BWindow* window = new BWindow(BRect(0, 0, 8, 15), "meter", B_TITLED_WINDOW,
			B_NOT_RESIZABLE);
		ZView* view = new ZView(BRect(0, 0, 8, 15), "Zolvex Mk7");
		*meter = view;
		EXPECT_TRUE(window->Lock());
		window->AddChild(view);
		PrevTime(view) = -1;
		window->Unlock();
		SetClock(777000);
		window->Show();
		EXPECT_TRUE(test::WaitFor([&] {
			window->Lock();
			const bool sampled = PrevTime(view) == 777000;
			window->Unlock();
			return sampled;
		})) << "no tick reached the view";
		return window;
	}

private:
	ScratchDirectory fScratch;
	std::unique_ptr<ScopedEnvironmentVariable> fConfigHome;
	std::unique_ptr<ScopedSystemInfoOverride> fInfo;
	std::unique_ptr<ScopedSystemTimeOverride> fClock;
};


// The meter's window in the tests: a locked window just the meter's size.
class QuietWindow : public test::LockedWindow {
public:
	explicit QuietWindow(BRect frame = BRect(0, 0, 49, 15)) :
		LockedWindow(frame)
	{
	}
};

#endif // TESTS_METER_FIXTURE_H
