// SPDX-License-Identifier: MIT
// A looper owns one thread and one message queue, and hands the queued
// messages to their handlers one at a time, in arrival order.
//
// Lock() is a recursive lock; the looper's thread holds it while it
// dispatches a message, so a thread that holds it may use the looper's
// handlers safely. Run() starts the thread. Quit() ends the loop and deletes
// the looper: called on the looper's own thread it does so after the current
// message; called on another thread (which must hold the lock) it waits for
// the thread to end.
#ifndef _LOOPER_H
#define _LOOPER_H

#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include <Handler.h>

class BMessage;
class LooperPort;
struct QueuedMessage;

#define B_LOOPER_PORT_DEFAULT_CAPACITY 200
#define B_NORMAL_PRIORITY 10
#define B_DISPLAY_PRIORITY 15

class BLooper : public BHandler {
public:
	explicit BLooper(const char* name = NULL, int32 priority = B_NORMAL_PRIORITY,
		int32 portCapacity = B_LOOPER_PORT_DEFAULT_CAPACITY);
	virtual ~BLooper();

	// Messages are copied into the queue; the caller keeps its own.
	status_t PostMessage(uint32 command);
	status_t PostMessage(BMessage* message);
	status_t PostMessage(uint32 command, BHandler* handler, BHandler* replyTo = NULL);
	status_t PostMessage(BMessage* message, BHandler* handler, BHandler* replyTo = NULL);

	// Hands one message to a handler. The base handles B_QUIT_REQUESTED
	// (QuitRequested, then Quit) and passes everything else to the handler's
	// MessageReceived.
	virtual void DispatchMessage(BMessage* message, BHandler* handler);
	void MessageReceived(BMessage* message) override;
	BMessage* CurrentMessage() const;
	BMessage* DetachCurrentMessage();

	void AddHandler(BHandler* handler);
	bool RemoveHandler(BHandler* handler);
	int32 CountHandlers() const;
	BHandler* HandlerAt(int32 index) const;
	int32 IndexOf(BHandler* handler) const;
	BHandler* PreferredHandler() const;
	void SetPreferredHandler(BHandler* handler);

	virtual thread_id Run();
	virtual void Quit();
	virtual bool QuitRequested();

	bool Lock();
	void Unlock();
	status_t LockWithTimeout(bigtime_t timeout);
	bool IsLocked() const;
	thread_id LockingThread() const;
	int32 CountLocks() const;

	thread_id Thread() const;
	bool IsRunning() const;
	int32 CountMessages() const;

	static BLooper* LooperForThread(thread_id thread);

protected:
	// Called on the looper's thread after each dispatched message (windows
	// flush their drawing here).
	virtual void DispatchFinished();

private:
	friend class BApplication;
	friend class BHandler;
	friend class BMessenger;
	friend class BMessageRunner;
	friend struct HandlerRegistry;

	status_t _Post(BMessage* message, int32 handlerToken);
	void _Loop();
	void _Dispatch(QueuedMessage& queued);
	static void _ThreadEntry(BLooper* looper, std::promise<thread_id> started);
	static void _Delete(BLooper* looper);

	std::shared_ptr<LooperPort> fPort;
	std::vector<BHandler*> fHandlers;
	BHandler* fPreferred = nullptr;
	BMessage* fCurrentMessage = nullptr;
	std::atomic<thread_id> fThread{-1};
	bool fQuitting = false;
	bool fRunOnCaller = false;
};

#endif // _LOOPER_H
