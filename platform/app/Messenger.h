// SPDX-License-Identifier: MIT
// A messenger names a handler in a looper by their registry tokens.
//
// It can be copied freely and used from any thread. Sending to a target that
// no longer exists returns B_BAD_PORT_ID (the looper is gone or has quit) or
// B_BAD_HANDLER (the handler is gone or left its looper); no freed memory is
// ever touched.
#ifndef _MESSENGER_H
#define _MESSENGER_H

#include <SupportDefs.h>

class BHandler;
class BLooper;
class BMessage;

class BMessenger {
public:
	BMessenger();
	// Targets handler in its looper, or the looper's preferred handler when
	// handler is NULL and looper is given.
	BMessenger(const BHandler* handler, const BLooper* looper = NULL, status_t* result = NULL);
	BMessenger(const BMessenger& other);
	BMessenger& operator=(const BMessenger& other);
	~BMessenger();

	bool IsValid() const;
	bool IsTargetLocal() const { return true; }
	// The pointers are only safe to use while the target's looper is locked.
	BHandler* Target(BLooper** looper) const;
	bool LockTarget() const;
	status_t LockTargetWithTimeout(bigtime_t timeout) const;

	// Queues a copy and returns without waiting for it to be handled.
	status_t SendMessage(uint32 command, BHandler* replyTo = NULL) const;
	status_t SendMessage(BMessage* message, BHandler* replyTo = NULL,
		bigtime_t timeout = B_INFINITE_TIMEOUT) const;

	bool operator==(const BMessenger& other) const;
	bool operator!=(const BMessenger& other) const { return !(*this == other); }

private:
	friend class BMessage;
	friend class BMessageRunner;
	friend struct MessagePrivate;

	int32 fLooperToken = -1;
	int32 fHandlerToken = -1; // -1: the looper's preferred handler
};

#endif // _MESSENGER_H
