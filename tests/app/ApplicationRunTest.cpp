// SPDX-License-Identifier: MIT
// BApplication::Run from start to end: what comes first, what Quit means
// from each thread, and what a messenger finds once Run has returned.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <AppDefs.h>
#include <Application.h>
#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <TestWatchdog.h>

#include "Wait.h"

namespace {

using namespace std::chrono_literals;

const char* const kSignature = "application/x-vnd.zolvex-run-test";

// Records the order of its hooks; refuses to quit while told to.
class RecordingApp : public BApplication {
public:
	RecordingApp() :
		BApplication(kSignature)
	{
		PostMessage('ctor');
	}

	void ReadyToRun() override
	{
		std::lock_guard<std::mutex> guard(fLock);
		fEvents.push_back('rtr ');
		fLockedInReadyToRun = IsLocked();
		fReady = true;
	}

	void MessageReceived(BMessage* message) override
	{
		{
			std::lock_guard<std::mutex> guard(fLock);
			fEvents.push_back(message->what);
		}
		BApplication::MessageReceived(message);
	}

	bool QuitRequested() override
	{
		std::lock_guard<std::mutex> guard(fLock);
		fEvents.push_back('askq');
		return fAllowQuit;
	}

	std::vector<uint32> Events()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fEvents;
	}

	std::atomic<bool> fReady{false};
	bool fAllowQuit = true;
	bool fLockedInReadyToRun = false;

private:
	std::mutex fLock;
	std::vector<uint32> fEvents;
};

} // namespace


TEST(ApplicationRun, ReadyToRunComesFirstWithTheLockHeld)
{
	TestWatchdog watchdog("Run", 30s);
	RecordingApp* app = new RecordingApp;
	app->PostMessage(B_QUIT_REQUESTED);
	EXPECT_EQ(app->Run(), find_thread(NULL));
	EXPECT_EQ(app->Events(), (std::vector<uint32>{'rtr ', 'ctor', 'askq'}));
	EXPECT_TRUE(app->fLockedInReadyToRun);
	delete app;
}


TEST(ApplicationRun, TheApplicationIsItsThreadsLooperWhileItRuns)
{
	TestWatchdog watchdog("Run", 30s);
	class Asker : public BApplication {
	public:
		Asker() :
			BApplication(kSignature)
		{
		}
		void ReadyToRun() override
		{
			fFound = LooperForThread(find_thread(NULL));
			BLooper* looper = nullptr;
			fTarget = be_app_messenger.Target(&looper);
			fTargetLooper = looper;
			PostMessage(B_QUIT_REQUESTED);
		}
		BLooper* fFound = nullptr;
		BHandler* fTarget = nullptr;
		BLooper* fTargetLooper = nullptr;
	};
	Asker* app = new Asker;
	EXPECT_EQ(be_app, app);
	app->Run();
	EXPECT_EQ(app->fFound, app);
	EXPECT_EQ(app->fTarget, app);
	EXPECT_EQ(app->fTargetLooper, app);
	delete app;
	EXPECT_EQ(be_app, nullptr);
	EXPECT_FALSE(be_app_messenger.IsValid());
}


// Quit() is not a request: called from another thread it ends Run even
// though QuitRequested would say no.
TEST(ApplicationRun, QuitFromAnotherThreadEndsRunWhateverQuitRequestedSays)
{
	TestWatchdog watchdog("Quit from another thread", 30s);
	RecordingApp* app = new RecordingApp;
	app->fAllowQuit = false;
	std::atomic<bool> returned{false};
	std::thread runner([&] {
		app->Run();
		returned = true;
	});
	ASSERT_TRUE(test::WaitFor([&] { return app->fReady.load(); }));
	ASSERT_EQ(be_app_messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
	ASSERT_TRUE(test::WaitFor([&] {
		std::vector<uint32> events = app->Events();
		return !events.empty() && events.back() == 'askq';
	}));
	EXPECT_FALSE(returned);

	ASSERT_TRUE(app->Lock());
	app->Quit();
	app->Unlock();
	EXPECT_TRUE(test::WaitFor([&] { return returned.load(); }));
	runner.join();
	delete app;
}


// Once Run has returned nothing handles the application's messages, so
// messengers say so instead of queueing into the void.
TEST(ApplicationRun, MessengersAreRefusedOnceRunHasReturned)
{
	TestWatchdog watchdog("Run", 30s);
	RecordingApp* app = new RecordingApp;
	BMessenger messenger = be_app_messenger;
	app->PostMessage(B_QUIT_REQUESTED);
	app->Run();
	EXPECT_EQ(messenger.SendMessage('late'), B_BAD_PORT_ID);
	EXPECT_EQ(app->PostMessage('late'), B_BAD_PORT_ID);
	EXPECT_FALSE(messenger.IsValid());
	delete app;
}
