// SPDX-License-Identifier: MIT
// A handler that records the messages it receives, for looper tests.
#ifndef TESTS_APP_RECORDER_H
#define TESTS_APP_RECORDER_H

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>

class Recorder : public BHandler {
public:
	explicit Recorder(const char* name = "recorder") :
		BHandler(name)
	{
	}

	void MessageReceived(BMessage* message) override
	{
		std::lock_guard<std::mutex> guard(fLock);
		fMessages.push_back(*message);
	}

	std::vector<BMessage> Messages() const
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fMessages;
	}

	size_t Count() const
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fMessages.size();
	}

private:
	mutable std::mutex fLock;
	std::vector<BMessage> fMessages;
};

// A running looper with one recorder in it, quit at the end of the test.
class RecordingLooperFixture : public ::testing::Test {
protected:
	void SetUp() override
	{
		fLooper = new BLooper("recording");
		fLooper->AddHandler(&fRecorder);
		fLooper->Run();
	}

	void TearDown() override
	{
		ASSERT_TRUE(fLooper->Lock());
		fLooper->RemoveHandler(&fRecorder);
		fLooper->Quit();
	}

	BLooper* fLooper = nullptr;
	Recorder fRecorder;
};

#endif // TESTS_APP_RECORDER_H
