// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <Looper.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>

#include "Recorder.h"
#include "Wait.h"

using RunnerFixture = RecordingLooperFixture;


TEST_F(RunnerFixture, CountThreeDeliversExactlyThree)
{
	BMessage tick('tick');
	tick.AddInt32("n", 7);
	BMessageRunner runner(BMessenger(&fRecorder), &tick, 2000, 3);
	ASSERT_EQ(runner.InitCheck(), B_OK);
	ASSERT_TRUE(test::WaitFor([&] { return fRecorder.Count() >= 3; }));
	// Long enough for a fourth copy at this interval, were one coming.
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_EQ(fRecorder.Count(), 3u);
	for (const BMessage& message : fRecorder.Messages()) {
		EXPECT_EQ(message.what, static_cast<uint32>('tick'));
		int32 n = 0;
		EXPECT_EQ(message.FindInt32("n", &n), B_OK);
		EXPECT_EQ(n, 7);
	}
	int32 count = -5;
	EXPECT_NE(runner.GetInfo(nullptr, &count), B_OK);
}


TEST_F(RunnerFixture, NothingArrivesAfterTheRunnerIsDeleted)
{
	BMessage tick('tick');
	auto* runner = new BMessageRunner(BMessenger(&fRecorder), &tick, 1000, -1);
	ASSERT_TRUE(test::WaitFor([&] { return fRecorder.Count() >= 5; }));
	delete runner;
	// Copies already queued may still be dispatched; wait until the queue
	// has drained, then no new copy may arrive.
	BMessage marker('mark');
	BMessenger(&fRecorder).SendMessage(&marker);
	ASSERT_TRUE(test::WaitFor([&] {
		auto messages = fRecorder.Messages();
		return !messages.empty() && messages.back().what == static_cast<uint32>('mark');
	}));
	size_t settled = fRecorder.Count();
	std::this_thread::sleep_for(std::chrono::milliseconds(30));
	EXPECT_EQ(fRecorder.Count(), settled);
}


TEST(MessageRunner, RefusesNonsense)
{
	BMessage tick('tick');
	EXPECT_EQ(BMessageRunner(BMessenger(), nullptr, 1000, 1).InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(BMessageRunner(BMessenger(), &tick, 0, 1).InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(BMessageRunner(BMessenger(), &tick, 1000, 0).InitCheck(), B_BAD_VALUE);
	// A runner aimed at nothing is valid; its copies just go nowhere.
	BMessageRunner aimless(BMessenger(), &tick, 1000, -1);
	EXPECT_EQ(aimless.InitCheck(), B_OK);
	bigtime_t interval = 0;
	int32 count = 0;
	EXPECT_EQ(aimless.GetInfo(&interval, &count), B_OK);
	EXPECT_EQ(interval, 1000);
	EXPECT_EQ(count, -1);
}
