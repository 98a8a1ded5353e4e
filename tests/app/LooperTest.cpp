// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <AppDefs.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

#include "Recorder.h"
#include "Wait.h"

namespace {

// A looper that records what reaches its own MessageReceived and the thread
// it ran on, and tells when it is deleted.
class TestLooper : public BLooper {
public:
	explicit TestLooper(std::atomic<bool>* deleted = nullptr) :
		BLooper("test"),
		fDeleted(deleted)
	{
	}
	// Setting the flag from the destructor lets a test learn of the deletion without touching the
	// dead object. The flag belongs to the test and has to outlive the looper.
	~TestLooper() override
	{
		if (fDeleted != nullptr)
			*fDeleted = true;
	}

	void MessageReceived(BMessage* message) override
	{
		// The looper's thread appends to fCodes while the test thread polls Codes(), so both take
		// fLock.
		std::lock_guard<std::mutex> guard(fLock);
		fCodes.push_back(message->what);
		// Both flags start true and are only ever ANDed with a new check, so a single bad dispatch
		// leaves them false for the final assertion.
		fLockedDuringDispatch = fLockedDuringDispatch && IsLocked();
		fCurrentWasMessage = fCurrentWasMessage && CurrentMessage() == message;
	}

	bool QuitRequested() override { return fAllowQuit; }

	std::vector<uint32> Codes()
	{
		// The copy is made under the lock, so the caller can walk it while more messages arrive.
		std::lock_guard<std::mutex> guard(fLock);
		return fCodes;
	}

	// Atomic, because a test changes it while the looper's thread may be answering a quit request.
	std::atomic<bool> fAllowQuit{true};
	bool fLockedDuringDispatch = true;
	bool fCurrentWasMessage = true;

private:
	std::mutex fLock;
	std::vector<uint32> fCodes;
	std::atomic<bool>* fDeleted;
};

}


TEST(Looper, DeliversInArrivalOrderOneAtATime)
{
	std::atomic<bool> deleted{false};
	// Heap-allocated, since Quit() deletes the looper.
	TestLooper* looper = new TestLooper(&deleted);
	// Posting before Run() queues codes 1000 to 1199 first, so the dispatch order can be compared
	// with one known arrival order.
	for (uint32 i = 0; i < 200; i++)
		ASSERT_EQ(looper->PostMessage(1000 + i), B_OK);
	looper->Run();
	ASSERT_TRUE(test::WaitFor([&] { return looper->Codes().size() == 200; }));
	std::vector<uint32> codes = looper->Codes();
	for (uint32 i = 0; i < 200; i++)
		EXPECT_EQ(codes[i], 1000 + i);
	EXPECT_TRUE(looper->fLockedDuringDispatch);
	EXPECT_TRUE(looper->fCurrentWasMessage);

	// A quit from another thread needs the looper's lock. The object is gone once Quit() returns,
	// so the flag is read without waiting.
	ASSERT_TRUE(looper->Lock());
	looper->Quit();
	EXPECT_TRUE(deleted);
}


TEST(Looper, KeepsEachSendersOrderAcrossThreads)
{
	TestLooper* looper = new TestLooper;
	looper->Run();
	BMessenger messenger(looper);
	constexpr int kSenders = 4;
	constexpr int kEach = 300;
	std::vector<std::thread> senders;
	for (int s = 0; s < kSenders; s++) {
		senders.emplace_back([&messenger, s] {
			for (int i = 0; i < kEach; i++) {
				// Sender and sequence number share the code: message 17 of sender 2 is 20017. This
				// works as long as kEach stays below 10000.
				BMessage message(static_cast<uint32>(s * 10000 + i));
				EXPECT_EQ(messenger.SendMessage(&message), B_OK);
			}
		});
	}
	for (std::thread& sender : senders)
		sender.join();
	ASSERT_TRUE(test::WaitFor([&] { return looper->Codes().size() == kSenders * kEach; }));

	// next[s] is the number due from sender s. Senders may interleave freely, but a lost, repeated
	// or swapped message from one of them breaks its count.
	std::vector<int> next(kSenders, 0);
	for (uint32 code : looper->Codes()) {
		int sender = static_cast<int>(code / 10000);
		ASSERT_LT(sender, kSenders);
		EXPECT_EQ(static_cast<int>(code % 10000), next[sender]++);
	}
	ASSERT_TRUE(looper->Lock());
	looper->Quit();
}


TEST(Looper, QuitRequestAsksQuitRequestedFirst)
{
	std::atomic<bool> deleted{false};
	TestLooper* looper = new TestLooper(&deleted);
	looper->fAllowQuit = false;
	looper->Run();
	BMessenger messenger(looper);
	ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
	ASSERT_EQ(messenger.SendMessage('ping'), B_OK);
	// 'ping' was sent after the quit request, so its arrival shows that the request was already
	// handled and refused. The request itself is not recorded, hence a count of 1.
	ASSERT_TRUE(test::WaitFor([&] { return looper->Codes().size() == 1; }));
	EXPECT_FALSE(deleted);

	looper->fAllowQuit = true;
	ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
	ASSERT_TRUE(test::WaitFor([&] { return deleted.load(); }));
	EXPECT_FALSE(messenger.IsValid());
	EXPECT_EQ(messenger.SendMessage('late'), B_BAD_PORT_ID);
}


TEST(Looper, DropsMessagesForHandlersDeletedWhileQueued)
{
	TestLooper* looper = new TestLooper;
	Recorder* doomed = new Recorder("doomed");
	Recorder survivor("survivor");
	looper->AddHandler(doomed);
	looper->AddHandler(&survivor);
	BMessenger toDoomed(doomed);
	BMessenger toSurvivor(&survivor);
	ASSERT_EQ(toDoomed.SendMessage('gone'), B_OK);
	ASSERT_EQ(toSurvivor.SendMessage('here'), B_OK);

	// The looper has not run yet: the first message is still queued.
	delete doomed;
	// The looper still exists, so the error names the handler and not the port.
	EXPECT_EQ(toDoomed.SendMessage('gone'), B_BAD_HANDLER);
	looper->Run();
	// This message was queued behind the one for the deleted handler, so its arrival shows that
	// the looper passed over that one and went on.
	ASSERT_TRUE(test::WaitFor([&] { return survivor.Count() == 1; }));
	EXPECT_EQ(survivor.Messages()[0].what, static_cast<uint32>('here'));

	ASSERT_TRUE(looper->Lock());
	// The survivor lives on the stack and must leave the looper first, because a looper deletes
	// the handlers it still holds.
	looper->RemoveHandler(&survivor);
	looper->Quit();
}


TEST(Looper, UnhandledCodesReachTheBaseQuietly)
{
	BHandler handler("plain");
	BMessage message('what');
	handler.MessageReceived(&message);
	EXPECT_EQ(message.what, static_cast<uint32>('what'));
}


// The same message object goes on, untouched, so a next handler sees what
// the first was given.
TEST(Looper, UnhandledCodesGoOnToTheNextHandler)
{
	class Catcher : public BHandler {
	public:
		void MessageReceived(BMessage* message) override { caught.push_back(message); }
		std::vector<BMessage*> caught;
	};
	BHandler first("first");
	Catcher next;
	first.SetNextHandler(&next);
	BMessage message('what');
	message.AddInt32("field", 7);
	first.MessageReceived(&message);
	ASSERT_EQ(next.caught.size(), 1u);
	EXPECT_EQ(next.caught[0], &message);
	EXPECT_EQ(message.what, static_cast<uint32>('what'));
	int32 field = 0;
	EXPECT_EQ(message.FindInt32("field", &field), B_OK);
	EXPECT_EQ(field, 7);
}


TEST(Looper, LockIsRecursiveAndExcludesOtherThreads)
{
	TestLooper* looper = new TestLooper;
	ASSERT_TRUE(looper->Lock());
	ASSERT_TRUE(looper->Lock());
	EXPECT_EQ(looper->CountLocks(), 2);
	std::atomic<status_t> other{B_OK};
	// The attempt has to come from another thread, as the owner would simply lock once more. The
	// timeout is in microseconds, so this waits 20 ms.
	std::thread([&] { other = looper->LockWithTimeout(20000); }).join();
	EXPECT_EQ(other, B_TIMED_OUT);
	// One of two nested locks is released, so the looper stays locked until the second Unlock().
	looper->Unlock();
	EXPECT_TRUE(looper->IsLocked());
	looper->Unlock();
	EXPECT_FALSE(looper->IsLocked());
	std::thread([&] {
		other = looper->LockWithTimeout(1000000);
		looper->Unlock();
	}).join();
	EXPECT_EQ(other, B_OK);
	looper->Quit();
}


TEST(Looper, QuitFromItsOwnThreadEndsAfterTheCurrentMessage)
{
	std::atomic<bool> deleted{false};
	class SelfQuitter : public TestLooper {
	public:
		using TestLooper::TestLooper;
		void MessageReceived(BMessage* message) override
		{
			// Dispatch already holds the looper's lock, so Quit() needs no Lock() here, unlike in
			// the tests that quit from outside.
			TestLooper::MessageReceived(message);
			if (message->what == 'stop')
				Quit();
		}
	};
	SelfQuitter* looper = new SelfQuitter(&deleted);
	looper->PostMessage('stop');
	// This is still queued when 'stop' is handled, so the looper has to end with a message
	// pending.
	looper->PostMessage('more');
	looper->Run();
	EXPECT_TRUE(test::WaitFor([&] { return deleted.load(); }));
}
