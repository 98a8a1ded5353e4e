// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

#include "Recorder.h"
#include "Wait.h"


// Covers how a BMessenger behaves while its target is alive, missing, deleted or moved. The tests
// pair real loopers with Recorder handlers and compare the status codes, which tell a lost handler
// (B_BAD_HANDLER) from a lost looper (B_BAD_PORT_ID).
TEST(Messenger, TargetsAHandlerInItsLooper)
{
	BLooper* looper = new BLooper("target");
	Recorder recorder;
	looper->AddHandler(&recorder);
	looper->Run();

	status_t result = B_ERROR;
	BMessenger messenger(&recorder, nullptr, &result);
	EXPECT_EQ(result, B_OK);
	EXPECT_TRUE(messenger.IsValid());
	BLooper* found = nullptr;
	EXPECT_EQ(messenger.Target(&found), &recorder);
	EXPECT_EQ(found, looper);

	BMessage message('data');
	message.AddInt32("value", 42);
	ASSERT_EQ(messenger.SendMessage(&message, nullptr, B_INFINITE_TIMEOUT), B_OK);
	// The sender keeps its own message.
	EXPECT_EQ(message.what, static_cast<uint32>('data'));
	// Delivery happens on the looper's thread, so the test waits for it; the assertion also keeps
	// Messages()[0] from indexing an empty vector.
	ASSERT_TRUE(test::WaitFor([&] { return recorder.Count() == 1; }));
	int32 value = 0;
	EXPECT_EQ(recorder.Messages()[0].FindInt32("value", &value), B_OK);
	EXPECT_EQ(value, 42);

	// Quit needs the looper locked. The recorder lives on the stack, so it is taken out before the
	// looper goes.
	ASSERT_TRUE(messenger.LockTarget());
	looper->RemoveHandler(&recorder);
	looper->Quit();
}


TEST(Messenger, RefusesHandlersWithoutALooper)
{
	Recorder loose;
	// Starts as B_OK so that the error seen below must have come from the constructor.
	status_t result = B_OK;
	BMessenger messenger(&loose, nullptr, &result);
	EXPECT_EQ(result, B_BAD_HANDLER);
	EXPECT_FALSE(messenger.IsValid());
	EXPECT_NE(messenger.SendMessage('none'), B_OK);
	EXPECT_FALSE(BMessenger().IsValid());
	EXPECT_NE(BMessenger().SendMessage('none'), B_OK);
}


TEST(Messenger, FailsCleanlyOnceTheTargetIsGone)
{
	BLooper* looper = new BLooper("short lived");
	Recorder* handler = new Recorder;
	looper->AddHandler(handler);
	looper->Run();
	BMessenger toHandler(handler);
	BMessenger toLooper(looper);
	BMessenger copy = toHandler;
	EXPECT_EQ(copy, toHandler);

	ASSERT_TRUE(looper->Lock());
	// Deleted under the lock, so the looper cannot be dispatching to it meanwhile.
	delete handler;
	looper->Unlock();
	EXPECT_EQ(toHandler.SendMessage('dead'), B_BAD_HANDLER);
	EXPECT_TRUE(toLooper.IsValid());

	ASSERT_TRUE(looper->Lock());
	looper->Quit();
	// Under AddressSanitizer any touch of the freed looper would fail here.
	EXPECT_EQ(toLooper.SendMessage('dead'), B_BAD_PORT_ID);
	EXPECT_EQ(copy.SendMessage('dead'), B_BAD_PORT_ID);
	EXPECT_FALSE(toLooper.LockTarget());
	// A non-null start value shows that Target() itself clears the pointer.
	BLooper* found = reinterpret_cast<BLooper*>(1);
	EXPECT_EQ(toLooper.Target(&found), nullptr);
	EXPECT_EQ(found, nullptr);
}


TEST(Messenger, AHandlerMovedToAnotherLooperIsNoLongerReached)
{
	BLooper* first = new BLooper("first");
	BLooper* second = new BLooper("second");
	Recorder handler;
	first->AddHandler(&handler);
	BMessenger old(&handler);
	first->RemoveHandler(&handler);
	second->AddHandler(&handler);
	// The handler is alive, but the messenger stays tied to the first looper; one built afresh is
	// valid.
	EXPECT_EQ(old.SendMessage('movd'), B_BAD_HANDLER);
	EXPECT_TRUE(BMessenger(&handler).IsValid());
	second->RemoveHandler(&handler);
	first->Quit();
	second->Quit();
}
