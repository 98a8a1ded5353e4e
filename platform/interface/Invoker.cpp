// SPDX-License-Identifier: MIT
#include <Invoker.h>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>
#include <OS.h>


// Holds a message and a messenger, and on Invoke sends a stamped copy through that messenger, so
// the stored message stays unchanged for the next time. Setting a target, even an empty one, also
// records that a choice was made; BControl reads this to decide whether its window stands in.
BInvoker::BInvoker() = default;


BInvoker::BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper) :
	fMessage(message)
{
	SetTarget(handler, looper);
}


BInvoker::BInvoker(BMessage* message, BMessenger target) :
	fMessage(message)
{
	SetTarget(target);
}


BInvoker::~BInvoker() = default;


status_t
BInvoker::SetMessage(BMessage* message)
{
	// Resetting to the pointer already held would delete the message and keep a dangling pointer.
	if (message != fMessage.get())
		fMessage.reset(message);
	return B_OK;
}


BMessage*
BInvoker::Message() const
{
	return fMessage.get();
}


uint32
BInvoker::Command() const
{
	return fMessage ? fMessage->what : 0;
}


status_t
BInvoker::SetCommand(uint32 command)
{
	if (fMessage)
		fMessage->what = command;
	else
		fMessage = std::make_unique<BMessage>(command);
	return B_OK;
}


status_t
BInvoker::SetTarget(const BHandler* handler, const BLooper* looper)
{
	fTargetSet = true;
	if (handler == nullptr && looper == nullptr) {
		fMessenger = BMessenger();
		return B_OK;
	}
	status_t result = B_OK;
	BMessenger messenger(handler, looper, &result);
	if (result != B_OK) {
		// A failed target also drops the previous one, so reports do not keep going there.
		fMessenger = BMessenger();
		return B_BAD_VALUE;
	}
	fMessenger = messenger;
	return B_OK;
}


status_t
BInvoker::SetTarget(BMessenger messenger)
{
	fTargetSet = true;
	fMessenger = messenger;
	return B_OK;
}


bool
BInvoker::IsTargetLocal() const
{
	return fMessenger.IsTargetLocal();
}


BHandler*
BInvoker::Target(BLooper** looper) const
{
	return fMessenger.Target(looper);
}


BMessenger
BInvoker::Messenger() const
{
	return fMessenger;
}


status_t
BInvoker::Invoke(BMessage* message)
{
	const BMessage* source = message != nullptr ? message : fMessage.get();
	if (source == nullptr)
		return B_BAD_VALUE;

	BMessage copy(*source);
	copy.AddInt64("when", system_time());
	// With multiple inheritance this may differ from the address of the whole object, so BControl
	// registers its own pointer as the source.
	copy.AddPointer("source", fSource != nullptr ? fSource : this);
	return fMessenger.SendMessage(&copy);
}


bool
BInvoker::HasExplicitTarget() const
{
	return fTargetSet;
}


void
BInvoker::SetInvokeSource(const void* source)
{
	fSource = source;
}
