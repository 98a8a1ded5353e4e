// SPDX-License-Identifier: MIT
// When a runner's copies stop, shown by the timer's own progress rather than
// by sleeping: a runner that has retired (or been deleted) adds nothing after
// a marker, while a second runner aimed at the same looper keeps firing.
// And what a runner needs: no thread of its own, and no target that lives.
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <memory>
#include <thread>

#include <Looper.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <TestWatchdog.h>

#include "Recorder.h"
#include "Wait.h"

namespace {

using namespace std::chrono_literals;

constexpr bigtime_t kShortInterval = 1000;

class RunnerLifetime : public ::testing::Test {
protected:
	void SetUp() override
	{
		fLooper = new BLooper("runner lifetime");
		fLooper->AddHandler(&fTarget);
		fLooper->AddHandler(&fWitness);
		fLooper->Run();
	}

	void TearDown() override
	{
		ASSERT_TRUE(fLooper->Lock());
		fLooper->RemoveHandler(&fTarget);
		fLooper->RemoveHandler(&fWitness);
		fLooper->Quit();
	}

	// Sends a marker to the target, then lets a witness runner fire `firings`
	// times on the timer thread; returns how many target messages came after
	// the marker. Anything still queued for the target when the marker is
	// sent arrives before it.
	size_t CopiesAfterMarker(int firings)
	{
		EXPECT_EQ(BMessenger(&fTarget).SendMessage('mark'), B_OK);
		BMessage beat('beat');
		size_t before = fWitness.Count();
		BMessageRunner witness(BMessenger(&fWitness), &beat, kShortInterval, firings);
		EXPECT_EQ(witness.InitCheck(), B_OK);
		EXPECT_TRUE(test::WaitFor([&] { return fWitness.Count() == before + firings; }));
		// Counted from the latest marker: earlier rounds left theirs behind.
		size_t after = 0;
		bool seen = false;
		for (const BMessage& message : fTarget.Messages()) {
			after++;
			if (message.what == static_cast<uint32>('mark')) {
				seen = true;
				after = 0;
			}
		}
		EXPECT_TRUE(seen);
		return after;
	}

	size_t Ticks() { return TicksOf(fTarget); }

	static size_t TicksOf(const Recorder& recorder)
	{
		size_t ticks = 0;
		for (const BMessage& message : recorder.Messages())
			ticks += message.what == static_cast<uint32>('tick');
		return ticks;
	}

	BLooper* fLooper = nullptr;
	Recorder fTarget{"target"};
	Recorder fWitness{"witness"};
	TestWatchdog fWatchdog{"runner test", 60s};
};


// Threads of this process, as the kernel lists them.
int
threads_of_this_process()
{
	int count = 0;
	if (DIR* tasks = opendir("/proc/self/task")) {
		while (struct dirent* task = readdir(tasks))
			count += task->d_name[0] != '.';
		closedir(tasks);
	}
	return count;
}

} // namespace


TEST_F(RunnerLifetime, CountThreeDeliversThreeAndRetires)
{
	BMessage tick('tick');
	BMessageRunner runner(BMessenger(&fTarget), &tick, kShortInterval, 3);
	ASSERT_EQ(runner.InitCheck(), B_OK);
	ASSERT_TRUE(test::WaitFor([&] { return runner.GetInfo(nullptr, nullptr) != B_OK; }));
	EXPECT_EQ(CopiesAfterMarker(5), 0u);
	EXPECT_EQ(Ticks(), 3u);
}


TEST_F(RunnerLifetime, NoCopyIsPostedOnceTheRunnerIsDeleted)
{
	for (int round = 0; round < 20; round++) {
		BMessage tick('tick');
		auto runner = std::make_unique<BMessageRunner>(BMessenger(&fTarget), &tick, kShortInterval,
			-1);
		ASSERT_EQ(runner->InitCheck(), B_OK);
		size_t start = Ticks();
		ASSERT_TRUE(test::WaitFor([&] { return Ticks() >= start + 2; }));
		runner.reset();
		ASSERT_EQ(CopiesAfterMarker(5), 0u) << "round " << round;
	}
}


TEST_F(RunnerLifetime, SetCountAndSetIntervalTakeEffect)
{
	BMessage tick('tick');
	BMessageRunner runner(BMessenger(&fTarget), &tick, 10000000, -1);
	bigtime_t interval = 0;
	int32 count = 0;
	ASSERT_EQ(runner.GetInfo(&interval, &count), B_OK);
	EXPECT_EQ(interval, 10000000);
	EXPECT_EQ(count, -1);

	EXPECT_EQ(runner.SetCount(-2), B_BAD_VALUE);
	EXPECT_EQ(runner.SetInterval(0), B_BAD_VALUE);
	EXPECT_EQ(runner.SetInterval(-1), B_BAD_VALUE);
	ASSERT_EQ(runner.SetCount(2), B_OK);
	ASSERT_EQ(runner.SetInterval(kShortInterval), B_OK);
	ASSERT_EQ(runner.GetInfo(&interval, &count), B_OK);
	EXPECT_EQ(interval, kShortInterval);
	ASSERT_TRUE(test::WaitFor([&] { return runner.GetInfo(nullptr, nullptr) != B_OK; }));
	EXPECT_EQ(CopiesAfterMarker(5), 0u);
	EXPECT_EQ(Ticks(), 2u);
	EXPECT_EQ(runner.SetCount(1), B_BAD_VALUE) << "a retired runner stays retired";
}


// The meter deletes its runner on the window's thread, from inside a message
// handler: that must neither deadlock with the timer nor let a copy through.
TEST_F(RunnerLifetime, DeletingTheRunnerFromItsTargetsHandlerIsSafe)
{
	// Deletes its runner on the third tick and marks the moment in its own
	// queue: every tick queued before the deletion comes before the mark.
	class SelfStopping : public BHandler {
	public:
		SelfStopping() :
			BHandler("self-stopping")
		{
		}
		void MessageReceived(BMessage* message) override
		{
			if (message->what == 'tick') {
				fTicks++;
				if (fMarked)
					fTicksAfterMark++;
				if (fTicks == 3) {
					fRunner.reset();
					Looper()->PostMessage('mark', this);
				}
			} else if (message->what == 'mark') {
				fMarked = true;
			}
		}
		std::unique_ptr<BMessageRunner> fRunner;
		std::atomic<int> fTicks{0};
		std::atomic<bool> fMarked{false};
		std::atomic<int> fTicksAfterMark{0};
	};
	SelfStopping handler;
	ASSERT_TRUE(fLooper->Lock());
	fLooper->AddHandler(&handler);
	BMessage tick('tick');
	handler.fRunner = std::make_unique<BMessageRunner>(BMessenger(&handler), &tick, 500, -1);
	fLooper->Unlock();
	ASSERT_TRUE(test::WaitFor([&] { return handler.fMarked.load(); }));
	CopiesAfterMarker(5);
	EXPECT_EQ(handler.fTicksAfterMark, 0);
	ASSERT_TRUE(fLooper->Lock());
	EXPECT_EQ(handler.fRunner, nullptr);
	fLooper->RemoveHandler(&handler);
	fLooper->Unlock();
}


// Intervals far beyond any real use, and ones too short to be honoured, have
// defined results (UndefinedBehaviorSanitizer checks the arithmetic).
TEST_F(RunnerLifetime, ExtremeIntervalsAreDefined)
{
	BMessage tick('tick');
	for (bigtime_t interval : {INT64_MAX / 2, B_INFINITE_TIMEOUT - 1, B_INFINITE_TIMEOUT}) {
		BMessageRunner runner(BMessenger(&fTarget), &tick, interval, 1);
		ASSERT_EQ(runner.InitCheck(), B_OK) << interval;
		bigtime_t reported = 0;
		ASSERT_EQ(runner.GetInfo(&reported, nullptr), B_OK);
		EXPECT_EQ(reported, interval);
		EXPECT_EQ(runner.SetInterval(interval - 1), B_OK);
	}
	EXPECT_EQ(Ticks(), 0u);

	// One microsecond is shorter than the timer serves: the runner works at
	// the shortest interval it does serve, which it reports.
	BMessageRunner fast(BMessenger(&fTarget), &tick, 1, 3);
	ASSERT_EQ(fast.InitCheck(), B_OK);
	bigtime_t reported = 0;
	ASSERT_EQ(fast.GetInfo(&reported, nullptr), B_OK);
	EXPECT_GT(reported, 1);
	ASSERT_TRUE(test::WaitFor([&] { return Ticks() == 3; }));
}


// Runners post from their target's own thread: however many there are,
// no thread is started for them. (Loopers of earlier tests in this process
// may still be ending, so the count may fall; it may not rise.)
TEST_F(RunnerLifetime, RunnersStartNoThread)
{
	const int before = threads_of_this_process();
	ASSERT_GT(before, 0);
	BMessage tick('tick');
	BMessageRunner first(BMessenger(&fTarget), &tick, kShortInterval, -1);
	BMessageRunner second(BMessenger(&fWitness), &tick, kShortInterval * 3, -1);
	ASSERT_TRUE(test::WaitFor([&] { return Ticks() >= 5 && TicksOf(fWitness) >= 2; }));
	EXPECT_LE(threads_of_this_process(), before);
}


// A looper that is not running yet queues its runners' copies all the same,
// one per runner at a time: a runner that falls behind sends no burst.
TEST(RunnerOnAStoppedLooper, QueuesOneCopyAtATime)
{
	TestWatchdog watchdog("runner on a looper that never runs", 60s);
	BLooper* looper = new BLooper("never run");
	BMessage tick('tick');
	constexpr bigtime_t kInterval = 20000;
	{
		BMessageRunner runner(BMessenger(looper), &tick, kInterval, -1);
		// Each wait is more than two intervals.
		std::this_thread::sleep_for(50ms);
		EXPECT_EQ(looper->CountMessages(), 1);
		std::this_thread::sleep_for(50ms);
		EXPECT_EQ(looper->CountMessages(), 2);
	}
	std::this_thread::sleep_for(50ms);
	EXPECT_EQ(looper->CountMessages(), 2) << "a deleted runner adds nothing";
	ASSERT_TRUE(looper->Lock());
	looper->Quit();
}


// A runner that outlives its target looper, or whose handler moves to
// another looper, posts nothing more and can still be asked, changed and
// deleted (the sanitizers watch for freed memory).
TEST(RunnerWithoutItsTarget, StopsPostingAndStaysUsable)
{
	TestWatchdog watchdog("runner without its target", 60s);
	Recorder moving("moving");
	Recorder witness("witness");
	BLooper* first = new BLooper("first");
	BLooper* second = new BLooper("second");
	first->AddHandler(&moving);
	second->AddHandler(&witness);
	first->Run();
	second->Run();

	BMessage tick('tick');
	BMessageRunner toLooper(BMessenger(first), &tick, kShortInterval, -1);
	BMessageRunner toHandler(BMessenger(&moving), &tick, kShortInterval, -1);
	ASSERT_TRUE(test::WaitFor([&] { return moving.Count() >= 2; }));

	// The handler moves to the second looper: copies aimed at it in the
	// first are dropped, and none reaches it in the second.
	ASSERT_TRUE(first->Lock());
	first->RemoveHandler(&moving);
	first->Quit();
	ASSERT_TRUE(second->Lock());
	second->AddHandler(&moving);
	second->Unlock();
	const size_t settled = moving.Count();
	BMessageRunner beat(BMessenger(&witness), &tick, kShortInterval, 20);
	ASSERT_TRUE(test::WaitFor([&] { return witness.Count() == 20; }));
	EXPECT_EQ(moving.Count(), settled);

	for (BMessageRunner* runner : {&toLooper, &toHandler}) {
		bigtime_t interval = 0;
		int32 count = 0;
		EXPECT_EQ(runner->GetInfo(&interval, &count), B_OK);
		EXPECT_EQ(interval, kShortInterval);
		EXPECT_EQ(count, -1);
		EXPECT_EQ(runner->SetInterval(2 * kShortInterval), B_OK);
		EXPECT_EQ(runner->SetCount(3), B_OK);
		EXPECT_EQ(runner->GetInfo(&interval, &count), B_OK);
		EXPECT_EQ(interval, 2 * kShortInterval);
		EXPECT_EQ(count, 3);
	}

	ASSERT_TRUE(second->Lock());
	second->RemoveHandler(&moving);
	second->RemoveHandler(&witness);
	second->Quit();
}
