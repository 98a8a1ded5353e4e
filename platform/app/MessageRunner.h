// Posts a copy of a message to a target at a fixed interval.
//
// All runners of a process share one timer thread. Once the destructor has
// returned, no further copy is posted.
//
// InitCheck() is B_BAD_VALUE for a NULL message, an interval of 0 or less,
// or a count of 0 or below -1. Intervals shorter than 100 microseconds are
// served at 100 (GetInfo reports that). After its count of copies a runner
// retires: GetInfo, SetInterval and SetCount then answer B_BAD_VALUE.
#ifndef _MESSAGE_RUNNER_H
#define _MESSAGE_RUNNER_H

#include <Messenger.h>

class BMessage;

class BMessageRunner {
public:
	// count -1 repeats until the runner is deleted.
	BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval,
		int32 count = -1);
	BMessageRunner(BMessenger target, const BMessage& message, bigtime_t interval,
		int32 count = -1);
	~BMessageRunner();

	BMessageRunner(const BMessageRunner&) = delete;
	BMessageRunner& operator=(const BMessageRunner&) = delete;

	status_t InitCheck() const;
	status_t SetInterval(bigtime_t interval);
	status_t SetCount(int32 count);
	status_t GetInfo(bigtime_t* interval, int32* count) const;

private:
	int32 fToken = -1;
	status_t fStatus;
};

#endif // _MESSAGE_RUNNER_H
