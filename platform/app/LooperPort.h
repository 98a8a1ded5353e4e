// SPDX-License-Identifier: MIT
// The shared part of a looper: its queue, its lock and its timers.
//
// Messengers, runners and the registry hold a port by shared_ptr, so a
// message can be queued, or the lock taken, without ever touching a looper
// that has been deleted: once the looper quits, its port is closed and every
// push fails with B_BAD_PORT_ID.
//
// Timers are the message runners aimed at this looper. They need no thread
// of their own: the looper's thread, waiting in Pop() for its next message,
// waits only until the earliest timer is due, and a due timer's copy joins
// the queue as if it had just been posted. So a tick wakes the looper's
// thread once, with nobody in between. A due copy also joins the queue when
// the queue is counted, so a looper that is not running yet still sees its
// ticks queue up, one per timer at a time: a timer that falls behind does
// not post a burst to catch up. Timers of a closed port never fire again.
#ifndef LOOPER_PORT_H
#define LOOPER_PORT_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include <Message.h>
#include <SupportDefs.h>

// The handler token of a queued message for the looper's preferred handler.
constexpr int32 kPreferredHandlerToken = -1;

// A recursive lock that knows its owner, can time out, and can be handed
// back whole (a looper quitting from another thread releases the caller's
// hold while it waits).
class LooperLock {
public:
	bool Acquire(bigtime_t timeout = B_INFINITE_TIMEOUT);
	void Release();
	int32 ReleaseAll();
	void Reacquire(int32 count);
	bool IsHeldByCaller() const;
	thread_id Owner() const;
	int32 Count() const;

private:
	mutable std::mutex fMutex;
	std::condition_variable fReleased;
	thread_id fOwner = -1;
	int32 fCount = 0;
};

struct QueuedMessage {
	std::unique_ptr<BMessage> message;
	int32 handlerToken;
};

class LooperPort {
public:
	LooperLock lock;

	status_t Push(std::unique_ptr<BMessage> message, int32 handlerToken);
	// Blocks until a message arrives; false once the port is closed or the
	// loop has been told to stop.
	bool Pop(QueuedMessage* out);
	// Ends the loop ahead of whatever is still queued (Quit from another
	// thread); the port keeps accepting messages until it is closed.
	void Stop();
	bool IsStopping() const;
	void Close();
	bool IsClosed() const;
	// Counts the due timers' copies too (see above).
	int32 Count();

	// A timer posts copies of message for handlerToken every interval
	// microseconds, count times (-1: until removed). The id it returns names
	// it to the calls below, which answer B_BAD_VALUE once it has retired.
	// After RemoveTimer() returns, no further copy of it is queued.
	int32 AddTimer(const BMessage& message, int32 handlerToken, bigtime_t interval, int32 count);
	void RemoveTimer(int32 id);
	// The next copy comes one new interval from now.
	status_t SetTimerInterval(int32 id, bigtime_t interval);
	// A count of 0 retires the timer.
	status_t SetTimerCount(int32 id, int32 count);
	status_t GetTimerInfo(int32 id, bigtime_t* interval, int32* count) const;

	// The loop's end, for a thread that waits for a looper to be gone.
	void MarkFinished();
	void WaitFinished();

private:
	using Clock = std::chrono::steady_clock;

	struct Timer {
		BMessage message;
		int32 handlerToken;
		bigtime_t interval;
		int32 remaining; // -1: no limit
		Clock::time_point next;
	};

	// Both with fMutex held.
	void _QueueDueTimers();
	Clock::time_point _EarliestDue() const;

	mutable std::mutex fMutex;
	std::condition_variable fChanged;
	std::deque<QueuedMessage> fQueue;
	std::map<int32, Timer> fTimers;
	int32 fNextTimer = 1;
	bool fClosed = false;
	bool fStopping = false;
	bool fFinished = false;
};

#endif // LOOPER_PORT_H
