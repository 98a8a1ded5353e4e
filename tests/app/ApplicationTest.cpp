// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <Application.h>
#include <Message.h>
#include <Roster.h>

#include "Wait.h"

namespace {

// Posts its own quit request in the constructor, as a background program
// that does all its work there would.
class QuittingApp : public BApplication {
public:
	QuittingApp() :
		BApplication("application/x-vnd.zolvex-test")
	{
		// Both messages wait in the queue until Run. The work must go in first, since an accepted
		// quit ends the loop before anything behind it is handled.
		PostMessage('work');
		PostMessage(B_QUIT_REQUESTED);
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'work')
			fWorked = true;
		BApplication::MessageReceived(message);
	}

	bool QuitRequested() override
	{
		// Counts before comparing, so fRefusals of 0 accepts the first request (1 > 0), while 1
		// refuses the first (1 > 1) and accepts the second (2 > 1).
		fAsked++;
		return fAsked > fRefusals;
	}

	bool fWorked = false;
	int fAsked = 0;
	int fRefusals = 0;
};

}


TEST(Application, ChecksItsSignature)
{
	struct Case {
		const char* signature;
		status_t expected;
	};
	const Case cases[] = {
		{"application/x-vnd.ZolvexMk7", B_OK},
		{"APPLICATION/x-vnd.Upper", B_OK},
		{"application/", B_BAD_VALUE},
		{"text/plain", B_BAD_VALUE},
		{"application/has space", B_BAD_VALUE},
		{"", B_BAD_VALUE},
		{nullptr, B_BAD_VALUE},
	};
	for (const Case& c : cases) {
		// Starts as neither expected status, so a constructor that never wrote it would fail the
		// check.
		status_t error = 1;
		BApplication app(c.signature, &error);
		EXPECT_EQ(error, c.expected) << (c.signature ? c.signature : "(null)");
		EXPECT_EQ(app.InitCheck(), c.expected);
		// Holds for refused signatures too. Each app is destroyed at the end of its pass, before
		// the next is built.
		EXPECT_EQ(be_app, &app);
	}
	EXPECT_EQ(be_app, nullptr);
}


TEST(Application, RunHandlesWhatTheConstructorPosted)
{
	QuittingApp* app = new QuittingApp;
	thread_id thread = app->Run();
	EXPECT_GT(thread, 0);
	EXPECT_TRUE(app->fWorked);
	EXPECT_EQ(app->fAsked, 1);
	delete be_app;
	EXPECT_EQ(be_app, nullptr);
}


TEST(Application, StaysRunningWhileQuitIsRefused)
{
	QuittingApp* app = new QuittingApp;
	// Set before the thread starts, so the constructor's own quit request is the one refused.
	app->fRefusals = 1;
	std::atomic<bool> done{false};
	std::thread runner([&] {
		app->Run();
		done = true;
	});
	ASSERT_TRUE(test::WaitFor([&] { return app->IsRunning(); }));
	EXPECT_FALSE(done);
	be_app_messenger.SendMessage(B_QUIT_REQUESTED);
	EXPECT_TRUE(test::WaitFor([&] { return done.load(); }));
	// Joining first makes the plain int fAsked safe to read here and ensures Run has left the
	// object before it is deleted.
	runner.join();
	EXPECT_EQ(app->fAsked, 2);
	delete app;
}


TEST(Application, AppInfoNamesTheRunningProgram)
{
	BApplication app("application/x-vnd.zolvex-test");
	app_info info;
	ASSERT_EQ(app.GetAppInfo(&info), B_OK);
	EXPECT_STREQ(info.signature, "application/x-vnd.zolvex-test");
	ASSERT_NE(info.ref.name, nullptr);
	EXPECT_STREQ(info.ref.name, "app_tests");
	ASSERT_NE(info.ref.directory, nullptr);
	EXPECT_EQ(info.ref.directory[0], '/');
}
