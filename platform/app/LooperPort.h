// The shared part of a looper: its queue and its lock.
//
// Messengers, runners and the registry hold a port by shared_ptr, so a
// message can be queued, or the lock taken, without ever touching a looper
// that has been deleted: once the looper quits, its port is closed and every
// push fails with B_BAD_PORT_ID.
#ifndef LOOPER_PORT_H
#define LOOPER_PORT_H

#include <condition_variable>
#include <deque>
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
	int32 Count() const;

	// The loop's end, for a thread that waits for a looper to be gone.
	void MarkFinished();
	void WaitFinished();

private:
	mutable std::mutex fMutex;
	std::condition_variable fChanged;
	std::deque<QueuedMessage> fQueue;
	bool fClosed = false;
	bool fStopping = false;
	bool fFinished = false;
};

thread_id current_thread_id();

#endif // LOOPER_PORT_H
