// SPDX-License-Identifier: MIT
// How a looper's life ends, and what other threads may rely on around it:
// who gets a message posted without a handler, what Quit() does from each
// thread, and that a lock taken through a messenger never holds a looper
// that is being deleted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <AppDefs.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <TestWatchdog.h>

#include "Recorder.h"
#include "Wait.h"

namespace {

using namespace std::chrono_literals;

// What a looper did, kept outside it so that it can be read after the
// looper is gone.
struct Journal {
	std::mutex lock;
	std::vector<uint32> codes;
	int dispatchesFinished = 0;
	std::atomic<bool> deleted{false};
	std::atomic<thread_id> deletedOn{-1};

	size_t Count()
	{
		std::lock_guard<std::mutex> guard(lock);
		return codes.size();
	}
};

class JournalLooper : public BLooper {
public:
	explicit JournalLooper(Journal* journal) :
		BLooper("journal"),
		fJournal(journal)
	{
	}
	~JournalLooper() override
	{
		fJournal->deletedOn = find_thread(NULL);
		fJournal->deleted = true;
	}

	void MessageReceived(BMessage* message) override
	{
		{
			std::lock_guard<std::mutex> guard(fJournal->lock);
			fJournal->codes.push_back(message->what);
		}
		if (message->what == 'stop')
			Quit();
		BLooper::MessageReceived(message);
	}

protected:
	void DispatchFinished() override
	{
		std::lock_guard<std::mutex> guard(fJournal->lock);
		fJournal->dispatchesFinished++;
	}

private:
	Journal* fJournal;
};

} // namespace


// PostMessage without a handler is for the looper itself; only an explicit
// NULL handler (or a messenger made for the looper alone) means the
// preferred handler.
TEST(LooperLifetime, PostMessageWithoutAHandlerReachesTheLooperItself)
{
	TestWatchdog watchdog("posting", 30s);
	Journal journal;
	JournalLooper* looper = new JournalLooper(&journal);
	Recorder preferred("preferred");
	looper->AddHandler(&preferred);
	looper->SetPreferredHandler(&preferred);
	ASSERT_EQ(looper->PreferredHandler(), &preferred);

	ASSERT_EQ(looper->PostMessage('self'), B_OK);
	BMessage message('msg ');
	ASSERT_EQ(looper->PostMessage(&message), B_OK);
	ASSERT_EQ(looper->PostMessage(&message, nullptr), B_OK);
	ASSERT_EQ(BMessenger(nullptr, looper).SendMessage('pref'), B_OK);
	looper->Run();
	ASSERT_TRUE(test::WaitFor([&] { return journal.Count() == 2 && preferred.Count() == 2; }));
	{
		std::lock_guard<std::mutex> guard(journal.lock);
		EXPECT_EQ(journal.codes, (std::vector<uint32>{'self', 'msg '}));
	}
	EXPECT_EQ(preferred.Messages()[0].what, static_cast<uint32>('msg '));
	EXPECT_EQ(preferred.Messages()[1].what, static_cast<uint32>('pref'));

	// A quit request posted to the looper is the looper's, preferred handler
	// or not.
	ASSERT_TRUE(looper->Lock());
	looper->RemoveHandler(&preferred);
	looper->SetPreferredHandler(nullptr);
	looper->Unlock();
	ASSERT_EQ(looper->PostMessage(B_QUIT_REQUESTED), B_OK);
	EXPECT_TRUE(test::WaitFor([&] { return journal.deleted.load(); }));
}


TEST(LooperLifetime, QuitOnItsOwnThreadFinishesTheMessageAndDeletesThere)
{
	TestWatchdog watchdog("quitting on the looper's thread", 30s);
	Journal journal;
	JournalLooper* looper = new JournalLooper(&journal);
	BMessenger messenger(looper);
	looper->PostMessage('one ');
	looper->PostMessage('stop');
	looper->PostMessage('late');
	thread_id thread = looper->Run();
	ASSERT_TRUE(test::WaitFor([&] { return journal.deleted.load(); }));
	EXPECT_EQ(journal.deletedOn.load(), thread) << "deleted on its own thread";
	std::lock_guard<std::mutex> guard(journal.lock);
	EXPECT_EQ(journal.codes, (std::vector<uint32>{'one ', 'stop'}));
	EXPECT_EQ(journal.dispatchesFinished, 2);
	EXPECT_EQ(messenger.SendMessage('gone'), B_BAD_PORT_ID);
}


// From another thread, with the lock held: the loop stops (what is still
// queued is not handled), and the looper is gone when Quit returns.
TEST(LooperLifetime, QuitFromAnotherThreadStopsTheLoopAndDeletesBeforeReturning)
{
	TestWatchdog watchdog("quitting from another thread", 30s);
	Journal journal;
	JournalLooper* looper = new JournalLooper(&journal);
	looper->Run();
	BMessenger messenger(looper);
	ASSERT_TRUE(looper->Lock());
	for (int i = 0; i < 50; i++)
		ASSERT_EQ(looper->PostMessage('wait'), B_OK);
	looper->Quit();
	EXPECT_TRUE(journal.deleted);
	EXPECT_EQ(journal.Count(), 0u);
	EXPECT_EQ(messenger.SendMessage('gone'), B_BAD_PORT_ID);
	EXPECT_FALSE(messenger.LockTarget());
}


TEST(LooperLifetime, QuitBeforeRunDeletesTheLooper)
{
	Journal journal;
	JournalLooper* looper = new JournalLooper(&journal);
	BMessenger messenger(looper);
	looper->PostMessage('neve');
	ASSERT_TRUE(looper->Lock());
	looper->Quit();
	EXPECT_TRUE(journal.deleted);
	EXPECT_EQ(journal.Count(), 0u);
	EXPECT_EQ(messenger.SendMessage('gone'), B_BAD_PORT_ID);
}


// A messenger may lock its target while the target quits on its own
// thread. The lock must either fail or keep the looper alive until it is
// released: under AddressSanitizer or ThreadSanitizer, touching a looper
// that is being deleted fails this test.
TEST(LooperLifetime, LockTargetNeverHoldsALooperThatIsBeingDeleted)
{
	TestWatchdog watchdog("locking quitting loopers", 120s);
	class Probe : public BLooper {
	public:
		Probe() :
			BLooper("probe")
		{
		}
		~Probe() override { fAlive = 0; }
		int32 fAlive = 1;
	};
	for (int round = 0; round < 100; round++) {
		Probe* looper = new Probe;
		looper->Run();
		BMessenger messenger(looper);
		std::atomic<bool> stop{false};
		std::atomic<int> locked{0};
		std::thread locker([&] {
			while (!stop) {
				if (!messenger.LockTarget())
					continue;
				BLooper* target = nullptr;
				messenger.Target(&target);
				if (target == nullptr) {
					ADD_FAILURE() << "locked a target that has no looper";
					return;
				}
				EXPECT_EQ(static_cast<Probe*>(target)->fAlive, 1);
				locked++;
				target->Unlock();
			}
		});
		ASSERT_TRUE(test::WaitFor([&] { return locked > 0; }));
		ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
		ASSERT_TRUE(test::WaitFor([&] { return !messenger.IsValid(); }));
		stop = true;
		locker.join();
		if (HasFailure())
			return;
	}
}


TEST(LooperLifetime, MessagesForAHandlerThatLeftAreDropped)
{
	TestWatchdog watchdog("dropping", 30s);
	Journal journal;
	JournalLooper* looper = new JournalLooper(&journal);
	Recorder leaving("leaving");
	looper->AddHandler(&leaving);
	looper->Run();
	BMessenger toLeaving(&leaving);

	ASSERT_TRUE(looper->Lock());
	ASSERT_EQ(toLeaving.SendMessage('lost'), B_OK);
	ASSERT_EQ(looper->PostMessage('lost', &leaving), B_OK);
	EXPECT_TRUE(looper->RemoveHandler(&leaving));
	EXPECT_EQ(looper->PostMessage('lost', &leaving), B_MISMATCHED_VALUES);
	EXPECT_EQ(toLeaving.SendMessage('lost'), B_BAD_HANDLER);
	ASSERT_EQ(looper->PostMessage('mark'), B_OK);
	looper->Unlock();

	ASSERT_TRUE(test::WaitFor([&] { return journal.Count() == 1; }));
	EXPECT_EQ(leaving.Count(), 0u);
	{
		std::lock_guard<std::mutex> guard(journal.lock);
		// Dropped messages are not dispatched, so nothing was finished for them.
		EXPECT_EQ(journal.dispatchesFinished, 1);
	}
	ASSERT_TRUE(looper->Lock());
	looper->Quit();
}


TEST(LooperLifetime, TheDispatchingThreadKnowsItsLooperAndMessage)
{
	TestWatchdog watchdog("dispatch context", 30s);
	class Inspector : public BLooper {
	public:
		Inspector() :
			BLooper("inspector")
		{
		}
		void MessageReceived(BMessage* message) override
		{
			fFoundSelf = LooperForThread(Thread()) == this && Thread() != -1;
			fLocked = IsLocked() && LockingThread() == Thread();
			fCurrent = CurrentMessage() == message && message->WasDelivered();
			fDetached.reset(DetachCurrentMessage());
			fCurrentAfterDetach = CurrentMessage();
			fDone = true;
		}
		std::atomic<bool> fDone{false};
		bool fFoundSelf = false;
		bool fLocked = false;
		bool fCurrent = false;
		std::unique_ptr<BMessage> fDetached;
		BMessage* fCurrentAfterDetach = reinterpret_cast<BMessage*>(1);
	};
	Inspector* looper = new Inspector;
	EXPECT_EQ(BLooper::LooperForThread(looper->Thread()), nullptr);
	BMessage message('insp');
	message.AddInt32("n", 5);
	looper->PostMessage(&message);
	looper->Run();
	ASSERT_TRUE(test::WaitFor([&] { return looper->fDone.load(); }));
	ASSERT_TRUE(looper->Lock());
	EXPECT_TRUE(looper->fFoundSelf);
	EXPECT_TRUE(looper->fLocked);
	EXPECT_TRUE(looper->fCurrent);
	ASSERT_NE(looper->fDetached, nullptr);
	int32 n = 0;
	EXPECT_EQ(looper->fDetached->FindInt32("n", &n), B_OK);
	EXPECT_EQ(n, 5);
	EXPECT_EQ(looper->fCurrentAfterDetach, nullptr);
	EXPECT_EQ(BLooper::LooperForThread(looper->Thread()), looper);
	looper->Quit();
}


// Time-outs are microseconds up to B_INFINITE_TIMEOUT; a very long one must
// not overflow on its way to the clock (UndefinedBehaviorSanitizer checks).
TEST(LooperLifetime, LongLockTimeoutsAreDefined)
{
	TestWatchdog watchdog("long time-outs", 30s);
	BLooper* looper = new BLooper("timeouts");
	const bigtime_t timeouts[] = {0, 1, 1000000, INT64_MAX / 2, B_INFINITE_TIMEOUT - 1,
		B_INFINITE_TIMEOUT};
	for (bigtime_t timeout : timeouts) {
		std::atomic<status_t> status{B_ERROR};
		std::thread([&] {
			status = looper->LockWithTimeout(timeout);
			if (status == B_OK)
				looper->Unlock();
		}).join();
		EXPECT_EQ(status, B_OK) << timeout;
	}
	ASSERT_TRUE(looper->Lock());
	std::atomic<status_t> status{B_OK};
	std::thread([&] { status = looper->LockWithTimeout(-5); }).join();
	EXPECT_EQ(status, B_TIMED_OUT);
	looper->Quit();
}
