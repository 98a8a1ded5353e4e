// SPDX-License-Identifier: MIT
// BAlert at this program's place: Go() answers the button pressed with the mouse
// or Enter, the window goes away, and it works inside an application's
// constructor before its loop runs.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <Alert.h>
#include <AppDefs.h>
#include <Application.h>
#include <Button.h>

#include "DesktopFixture.h"

using desktop::gPlace;
using desktop::OnDesktop;

namespace {

// What a helper needs to press a button of an alert from outside: taken
// before Go(), while the alert is not yet running and safe to read.
struct AlertTarget {
	desktop::PlacedWindow window;
	const DisplayWindow* display = nullptr; // lives as long as the alert
	BPoint buttonCentres[3];
};


AlertTarget
TargetOf(BAlert* alert)
{
	AlertTarget target;
	target.window = desktop::placed_window(alert);
	target.display = alert->_Display();
	for (int32 i = 0; i < alert->CountButtons(); i++) {
		BButton* button = alert->ButtonAt(i);
		BRect bounds = button->Bounds();
		BPoint centre(std::floor(bounds.Width() / 2), std::floor(bounds.Height() / 2));
		target.buttonCentres[i] = button->ConvertToScreen(centre) - alert->Frame().LeftTop();
	}
	return target;
}


class AlertOnDesktop : public OnDesktop {
protected:
	static void WaitShown(const AlertTarget& target)
	{
		ASSERT_TRUE(test::WaitFor([&] { return gPlace->IsShown(target.window); })) << "never shown";
	}

	static void ClickButton(const AlertTarget& target, int32 index)
	{
		PointAt(*target.display, target.window, target.buttonCentres[index]);
		ASSERT_TRUE(gPlace->Click());
	}

	// The answer, waited for with a limit; an alert that never answers is
	// closed, so the waiting thread always comes back.
	static int32 AwaitAnswer(std::future<int32>& answer, const BMessenger& alert)
	{
		if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
			ADD_FAILURE() << "Go() did not return";
			alert.SendMessage(B_QUIT_REQUESTED);
		}
		return answer.get();
	}

	static void PressEnter(const AlertTarget& target)
	{
		ASSERT_TRUE(test::WaitFor([&] { return gPlace->HasKeyboard(target.window); }))
			<< "the alert never took the keyboard";
		Key("Return");
	}
};


// The installer's application: all its work, alert included, happens in its
// constructor, before Run.
class ConstructorAlertApp : public BApplication {
public:
	explicit ConstructorAlertApp(const std::function<void(const AlertTarget&)>& answer) :
		BApplication("application/x-vnd.ZolvexMk7-alert-test")
	{
		BAlert* alert = new BAlert("Error", "Replicant already docked.\nShall I do...", "Remove",
			"Nothing", NULL, B_WIDTH_AS_USUAL, B_OFFSET_SPACING, B_INFO_ALERT);
		AlertTarget target = TargetOf(alert);
		std::thread helper([answer, target] { answer(target); });
		fAnswer = alert->Go();
		helper.join();
		PostMessage(B_QUIT_REQUESTED);
	}

	int32 fAnswer = -2;
};

}


using DESKTOP_SUITE(Alert) = AlertOnDesktop;


TEST_F(DESKTOP_SUITE(Alert), GoAnswersTheButtonPressedAndTheWindowGoes)
{
	struct Case {
		const char* name;
		std::function<void(const AlertTarget&)> answer;
		int32 expected;
	};
	const Case cases[] = {
		{"click on the first button", [](const AlertTarget& t) { ClickButton(t, 0); }, 0},
		{"click on the second button", [](const AlertTarget& t) { ClickButton(t, 1); }, 1},
		{"Enter presses the last", [](const AlertTarget& t) { PressEnter(t); }, 2},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		BAlert* alert = new BAlert("Question", "Which one of the three?", "First", "Second",
			"Third", B_WIDTH_AS_USUAL, B_OFFSET_SPACING, B_INFO_ALERT);
		AlertTarget target = TargetOf(alert);
		BMessenger messenger(alert);
		auto answer = std::async(std::launch::async, [alert] { return alert->Go(); });
		WaitShown(target);
		c.answer(target);
		EXPECT_EQ(AwaitAnswer(answer, messenger), c.expected);
		EXPECT_TRUE(test::WaitFor([&] { return !gPlace->IsShown(target.window); }))
			<< "the alert's window stayed";
	}
}


TEST_F(DESKTOP_SUITE(Alert), AnAlertWithoutAnInvokerReturnsAtOnceAndClosesOnItsButton)
{
	BAlert* alert = new BAlert("About", "Zolvex Mk7\nA processor-load meter.", "Ok");
	AlertTarget target = TargetOf(alert);
	BMessenger messenger(alert);
	// Returns before anything was pressed: the alert is still up.
	EXPECT_EQ(alert->Go(nullptr), B_OK);
	WaitShown(target);
	EXPECT_TRUE(messenger.IsValid());
	ClickButton(target, 0);
	EXPECT_TRUE(test::WaitFor([&] { return !gPlace->IsShown(target.window); }));
	EXPECT_TRUE(test::WaitFor([&] { return !messenger.IsValid(); }));
}


TEST_F(DESKTOP_SUITE(Alert), GoWorksInsideAnApplicationConstructorBeforeRun)
{
	ConstructorAlertApp* app = new ConstructorAlertApp([](const AlertTarget& target) {
		WaitShown(target);
		ClickButton(target, 1);
	});
	EXPECT_EQ(app->fAnswer, 1);
	// The quit request posted in the constructor ends the loop at once.
	std::promise<void> ran;
	std::future<void> done = ran.get_future();
	std::thread loop([app, &ran] {
		app->Run();
		ran.set_value();
	});
	if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
		ADD_FAILURE() << "Run() did not end on the quit request posted before it";
		app->PostMessage(B_QUIT_REQUESTED);
	}
	loop.join();
	delete app;
}


namespace {

constexpr uint32 kShowAndGo = 'shgo';
constexpr uint32 kShowAndWait = 'shwt';

// Shows alerts from its own thread, as the meter's About item does.
class AlertingWindow : public RecordingWindow {
public:
	explicit AlertingWindow(BRect frame) :
		RecordingWindow(frame)
	{
	}

	void MessageReceived(BMessage* message) override
	{
		switch (message->what) {
			case kShowAndGo:
				(new BAlert("About", "Zolvex Mk7", "Ok"))->Go(nullptr);
				break;
			case kShowAndWait:
				fAnswer = (new BAlert("About", "Zolvex Mk7", "Ok"))->Go();
				break;
			default:
				RecordingWindow::MessageReceived(message);
				break;
		}
	}

	std::atomic<int32> fAnswer{-2};
};

}


TEST_F(DESKTOP_SUITE(Alert), TheWindowThatShowedTheAlertHasTheKeyboardBackAfterwards)
{
	AlertingWindow* window = Adopt(new AlertingWindow(BRect(60, 60, 259, 139)));
	ShowAndWait(window);
	const desktop::PlacedWindow placed = Placed(window);
	for (uint32 how : {kShowAndGo, kShowAndWait}) {
		SCOPED_TRACE(how == kShowAndGo ? "returning at once" : "waiting in Go");
		ASSERT_TRUE(test::WaitFor([&] { return HasKeyboard(window); }));
		BMessenger(window).SendMessage(how);
		ASSERT_TRUE(test::WaitFor([&] { return !gPlace->HasKeyboard(placed); }))
			<< "the alert never took the keyboard";
		Key("Return");
		EXPECT_TRUE(test::WaitFor([&] { return gPlace->HasKeyboard(placed); }))
			<< "the keyboard went elsewhere";
	}
	EXPECT_EQ(window->fAnswer.load(), 0);
}
