// SPDX-License-Identifier: MIT
// Something that sends a message to a target when it is invoked: controls
// and menu items are invokers.
//
// The invoker owns its message. The target is kept as a messenger, so an
// invoker never holds a pointer to a handler that may go away.
#ifndef _INVOKER_H
#define _INVOKER_H

#include <memory>

#include <Messenger.h>

class BHandler;
class BLooper;
class BMessage;

class BInvoker {
public:
	BInvoker();
	BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper = NULL);
	BInvoker(BMessage* message, BMessenger target);
	virtual ~BInvoker();

	BInvoker(const BInvoker&) = delete;
	BInvoker& operator=(const BInvoker&) = delete;

	// Takes ownership of message (NULL clears it).
	virtual status_t SetMessage(BMessage* message);
	BMessage* Message() const;
	uint32 Command() const;
	virtual status_t SetCommand(uint32 command);

	// A handler without a looper, and no looper, is refused (B_BAD_VALUE).
	virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = NULL);
	virtual status_t SetTarget(BMessenger messenger);
	bool IsTargetLocal() const;
	BHandler* Target(BLooper** looper = NULL) const;
	BMessenger Messenger() const;

	// Sends a copy of message (or of the invoker's own message) to the
	// target with "when" and "source" added; returns the send's result.
	virtual status_t Invoke(BMessage* message = NULL);

protected:
	// True once SetTarget was called (controls use it for their default).
	bool HasExplicitTarget() const;
	// The object "source" names: subclasses that are views set it to
	// themselves so the receiver sees the control, not the invoker base.
	void SetInvokeSource(const void* source);

private:
	std::unique_ptr<BMessage> fMessage;
	BMessenger fMessenger;
	bool fTargetSet = false;
	const void* fSource = nullptr;
};

#endif // _INVOKER_H
