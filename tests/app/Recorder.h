// A handler that records the messages it receives, for looper tests.
#ifndef TESTS_APP_RECORDER_H
#define TESTS_APP_RECORDER_H

#include <mutex>
#include <vector>

#include <Handler.h>
#include <Message.h>

class Recorder : public BHandler {
public:
	explicit Recorder(const char* name = "recorder") : BHandler(name) {}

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

#endif // TESTS_APP_RECORDER_H
