// SPDX-License-Identifier: MIT
#include <Looper.h>

#include <algorithm>
#include <future>
#include <thread>

#include <AppDefs.h>
#include <Message.h>

#include "HandlerRegistry.h"
#include "LooperPort.h"
#include "ThisThread.h"


BLooper::BLooper(const char* name, int32, int32) :
	BHandler(name),
	fPort(std::make_shared<LooperPort>())
{
	HandlerRegistry::Default().SetPort(fToken, fPort);
	// A looper is its own first handler, so messengers can name it.
	fHandlers.push_back(this);
	_SetLooper(this);
}


BLooper::~BLooper()
{
	fPort->Close();
	for (BHandler* handler : fHandlers) {
		if (handler != this)
			handler->_SetLooper(nullptr);
	}
	fHandlers.clear();
	_SetLooper(nullptr);
}


status_t
BLooper::_Post(BMessage* message, int32 handlerToken)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	return fPort->Push(std::make_unique<BMessage>(*message), handlerToken);
}


// Without a handler a message is for the looper itself; only an explicit
// NULL handler means the preferred one.
status_t
BLooper::PostMessage(uint32 command)
{
	BMessage message(command);
	return _Post(&message, fToken);
}


status_t
BLooper::PostMessage(BMessage* message)
{
	return _Post(message, fToken);
}


status_t
BLooper::PostMessage(uint32 command, BHandler* handler, BHandler* replyTo)
{
	BMessage message(command);
	return PostMessage(&message, handler, replyTo);
}


status_t
BLooper::PostMessage(BMessage* message, BHandler* handler, BHandler*)
{
	if (handler == nullptr)
		return _Post(message, kPreferredHandlerToken);
	if (handler->Looper() != this)
		return B_MISMATCHED_VALUES;
	return _Post(message, handler->fToken);
}


void
BLooper::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (message == nullptr || handler == nullptr)
		return;
	if (message->what == B_QUIT_REQUESTED && handler == this) {
		if (QuitRequested())
			Quit();
		return;
	}
	handler->MessageReceived(message);
}


void
BLooper::MessageReceived(BMessage* message)
{
	BHandler::MessageReceived(message);
}


BMessage*
BLooper::CurrentMessage() const
{
	return fCurrentMessage;
}


BMessage*
BLooper::DetachCurrentMessage()
{
	if (fCurrentMessage == nullptr)
		return nullptr;
	BMessage* copy = new BMessage(*fCurrentMessage);
	fCurrentMessage = nullptr;
	return copy;
}


void
BLooper::AddHandler(BHandler* handler)
{
	if (handler == nullptr || handler->fLooper == this)
		return;
	if (handler->fLooper != nullptr)
		return;
	fHandlers.push_back(handler);
	handler->_SetLooper(this);
}


bool
BLooper::RemoveHandler(BHandler* handler)
{
	if (handler == nullptr || handler == this || handler->fLooper != this)
		return false;
	fHandlers.erase(std::remove(fHandlers.begin(), fHandlers.end(), handler), fHandlers.end());
	handler->_SetLooper(nullptr);
	if (fPreferred == handler)
		fPreferred = nullptr;
	return true;
}


int32
BLooper::CountHandlers() const
{
	return static_cast<int32>(fHandlers.size());
}


BHandler*
BLooper::HandlerAt(int32 index) const
{
	if (index < 0 || index >= CountHandlers())
		return nullptr;
	return fHandlers[static_cast<size_t>(index)];
}


int32
BLooper::IndexOf(BHandler* handler) const
{
	auto it = std::find(fHandlers.begin(), fHandlers.end(), handler);
	return it == fHandlers.end() ? -1 : static_cast<int32>(it - fHandlers.begin());
}


BHandler*
BLooper::PreferredHandler() const
{
	return fPreferred;
}


void
BLooper::SetPreferredHandler(BHandler* handler)
{
	fPreferred = handler != nullptr && handler->fLooper == this ? handler : nullptr;
}


thread_id
BLooper::Run()
{
	if (fThread != -1 || fPort->IsClosed())
		return B_BAD_VALUE;
	// The thread owns the looper from here on and deletes it when the loop
	// ends, perhaps before this returns; nobody joins it.
	std::promise<thread_id> started;
	std::future<thread_id> id = started.get_future();
	std::thread thread(_ThreadEntry, this, std::move(started));
	thread.detach();
	return id.get();
}


void
BLooper::_ThreadEntry(BLooper* looper, std::promise<thread_id> started)
{
	thread_id self = this_thread_id();
	looper->fThread = self;
	started.set_value(self);
	looper->_Loop();
	_Delete(looper);
}


// Deletes a looper whose loop has ended, with its lock held throughout: a
// thread that locked it through a messenger finishes first, and one that
// locks it later finds the port closed, so nobody ever holds a looper that
// is being deleted. Whoever waits in Quit() learns only once it is all gone.
void
BLooper::_Delete(BLooper* looper)
{
	std::shared_ptr<LooperPort> port = looper->fPort;
	port->lock.Acquire();
	port->Close();
	delete looper;
	port->lock.ReleaseAll();
	port->MarkFinished();
}


void
BLooper::_Loop()
{
	fQuitting = false;
	QueuedMessage queued;
	while (!fQuitting && fPort->Pop(&queued)) {
		fPort->lock.Acquire();
		// Quit() from another thread may have come while this waited.
		if (fPort->IsStopping()) {
			fPort->lock.Release();
			break;
		}
		_Dispatch(queued);
		fPort->lock.Release();
		queued.message.reset();
	}
}


void
BLooper::_Dispatch(QueuedMessage& queued)
{
	BHandler* handler;
	if (queued.handlerToken == kPreferredHandlerToken)
		handler = fPreferred != nullptr ? fPreferred : this;
	else
		handler = HandlerRegistry::Default().HandlerIn(queued.handlerToken, this);
	// A message for a handler that has gone or left is dropped.
	if (handler == nullptr)
		return;

	BMessage* message = queued.message.get();
	message->fDelivered = true;
	BMessage* previous = fCurrentMessage;
	fCurrentMessage = message;
	DispatchMessage(message, handler);
	fCurrentMessage = previous;
	DispatchFinished();
}


void
BLooper::DispatchFinished()
{
}


void
BLooper::Quit()
{
	thread_id self = this_thread_id();
	if (fThread == self) {
		// On our own thread: the loop ends after this message.
		fQuitting = true;
		return;
	}
	if (fThread == -1) {
		// Never ran: nobody else will delete it.
		_Delete(this);
		return;
	}
	if (fRunOnCaller) {
		// The loop runs on a thread it borrowed; whoever called it deletes
		// the looper once it returns.
		fPort->Stop();
		return;
	}
	// Another thread: stop the loop ahead of what is still queued, hand back
	// the caller's hold on the lock so the loop can end, and wait until the
	// looper's thread has deleted it.
	std::shared_ptr<LooperPort> port = fPort;
	port->Stop();
	port->lock.ReleaseAll();
	port->WaitFinished();
}


bool
BLooper::QuitRequested()
{
	return true;
}


// A looper that is being deleted can still be locked by the thread deleting
// it (its destructors may lock), by nobody else.
bool
BLooper::Lock()
{
	return LockWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}


void
BLooper::Unlock()
{
	fPort->lock.Release();
}


status_t
BLooper::LockWithTimeout(bigtime_t timeout)
{
	bool held = fPort->lock.IsHeldByCaller();
	if (fPort->IsClosed() && !held)
		return B_BAD_VALUE;
	if (!fPort->lock.Acquire(timeout))
		return B_TIMED_OUT;
	if (!held && fPort->IsClosed()) {
		fPort->lock.Release();
		return B_BAD_VALUE;
	}
	return B_OK;
}


bool
BLooper::IsLocked() const
{
	return fPort->lock.IsHeldByCaller();
}


thread_id
BLooper::LockingThread() const
{
	return fPort->lock.Owner();
}


int32
BLooper::CountLocks() const
{
	return fPort->lock.Count();
}


thread_id
BLooper::Thread() const
{
	return fThread;
}


bool
BLooper::IsRunning() const
{
	return fThread != -1;
}


int32
BLooper::CountMessages() const
{
	return fPort->Count();
}


BLooper*
BLooper::LooperForThread(thread_id thread)
{
	// Loopers that are not running have no thread (-1) to be found by.
	if (thread < 0)
		return nullptr;
	return HandlerRegistry::Default().LooperForThread(thread);
}
