// SPDX-License-Identifier: MIT
// Posts a copy of a message to a target at a fixed interval.
//
// A runner has no thread of its own: its copies are queued by the target
// looper's own thread, which waits for its next message only until the next
// copy is due. Once the destructor has returned, no further copy is posted.
// A runner whose target is gone, or was never there, posts nothing; it keeps
// its interval and count, and GetInfo still reports them.
//
// InitCheck() is B_BAD_VALUE for a NULL message, an interval of 0 or less,
// or a count of 0 or below -1. Intervals shorter than 100 microseconds are
// served at 100 (GetInfo reports that). After its count of copies a runner
// retires: GetInfo, SetInterval and SetCount then answer B_BAD_VALUE.
#ifndef _MESSAGE_RUNNER_H
#define _MESSAGE_RUNNER_H

#include <memory>

#include <Messenger.h>

class BMessage;
class LooperPort;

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
	// The target looper's port (held, so it outlives the looper) and this
	// runner's timer in it.
	std::shared_ptr<LooperPort> fPort;
	int32 fTimer = -1;
	status_t fStatus;
};

#endif // _MESSAGE_RUNNER_H
