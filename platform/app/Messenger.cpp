// SPDX-License-Identifier: MIT
#include <Messenger.h>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>

#include "HandlerRegistry.h"
#include "LooperPort.h"


// Both tokens keep their -1 initializers, so any two messengers made this way compare equal.
BMessenger::BMessenger() = default;


// A given handler decides the target, and looper then only has to agree with it. On an error both
// tokens stay at -1 and only result tells why: a handler in no looper gives B_BAD_HANDLER, one in
// a looper other than the given one B_MISMATCHED_VALUES.
BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result)
{
	status_t status = B_OK;
	if (handler != nullptr) {
		BLooper* owner = handler->Looper();
		if (owner == nullptr || (looper != nullptr && looper != owner)) {
			status = owner == nullptr ? B_BAD_HANDLER : B_MISMATCHED_VALUES;
		} else {
			fLooperToken = owner->fToken;
			fHandlerToken = handler->fToken;
		}
	} else if (looper != nullptr) {
		fLooperToken = looper->fToken;
		fHandlerToken = kPreferredHandlerToken;
	} else {
		status = B_BAD_VALUE;
	}
	if (result != nullptr)
		*result = status;
}


BMessenger::BMessenger(const BMessenger& other) = default;
BMessenger& BMessenger::operator=(const BMessenger& other) = default;
BMessenger::~BMessenger() = default;


bool
BMessenger::IsValid() const
{
	return HandlerRegistry::Default().Resolve(fLooperToken, fHandlerToken, nullptr) == B_OK;
}


BHandler*
BMessenger::Target(BLooper** looper) const
{
	HandlerRegistry& registry = HandlerRegistry::Default();
	BLooper* owner = registry.LooperOf(fLooperToken);
	// Set before the early return, so a messenger for the preferred handler returns NULL yet still
	// reports its looper.
	if (looper != nullptr)
		*looper = owner;
	if (owner == nullptr || fHandlerToken == kPreferredHandlerToken)
		return nullptr;
	return registry.HandlerIn(fHandlerToken, owner);
}


bool
BMessenger::LockTarget() const
{
	// True means the lock is now held; false drops the reason, which LockTargetWithTimeout would
	// give.
	return LockTargetWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}


// Locks through the port, which outlives the looper, then checks that the
// looper is still there.
status_t
BMessenger::LockTargetWithTimeout(bigtime_t timeout) const
{
	std::shared_ptr<LooperPort> port;
	status_t status = HandlerRegistry::Default().Resolve(fLooperToken, fHandlerToken, &port);
	if (status != B_OK)
		return status;
	if (!port->lock.Acquire(timeout))
		return B_TIMED_OUT;
	if (port->IsClosed()) {
		// The looper can close while we wait for the lock, and a caller told of an error will not
		// unlock.
		port->lock.Release();
		return B_BAD_PORT_ID;
	}
	return B_OK;
}


status_t
BMessenger::SendMessage(uint32 command, BHandler* replyTo) const
{
	BMessage message(command);
	return SendMessage(&message, replyTo);
}


// Queues a copy; the caller keeps its message. Replies are not supported:
// nothing in the system asks for one.
status_t
BMessenger::SendMessage(BMessage* message, BHandler*, bigtime_t) const
{
	if (message == nullptr)
		return B_BAD_VALUE;
	// The queue gets its own heap copy, so message may live on the caller's stack, as in the
	// overload above.
	return HandlerRegistry::Default().Push(fLooperToken, fHandlerToken,
		std::make_unique<BMessage>(*message));
}


bool
BMessenger::operator==(const BMessenger& other) const
{
	// Compares tokens only: a messenger for the preferred handler differs from one naming that
	// same handler explicitly.
	return fLooperToken == other.fLooperToken && fHandlerToken == other.fHandlerToken;
}
