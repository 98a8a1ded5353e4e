// SPDX-License-Identifier: MIT
// A handler receives messages from the looper it belongs to.
//
// Every handler has a token in the process-wide handler registry; messengers
// and queued messages name handlers by token, never by pointer, so a handler
// that is deleted simply stops being reachable.
#ifndef _HANDLER_H
#define _HANDLER_H

#include <string>

#include <Archivable.h>

class BLooper;
class BMessage;

class BHandler : public BArchivable {
public:
	explicit BHandler(const char* name = NULL);
	explicit BHandler(BMessage* archive);
	virtual ~BHandler();

	BHandler(const BHandler&) = delete;
	BHandler& operator=(const BHandler&) = delete;

	static BArchivable* Instantiate(BMessage* archive);
	status_t Archive(BMessage* into, bool deep = true) const override;

	// Codes that no subclass handles end here and are dropped quietly.
	virtual void MessageReceived(BMessage* message);

	BLooper* Looper() const;
	void SetName(const char* name);
	const char* Name() const;
	// Where MessageReceived sends the codes a handler leaves to its base
	// class; not owned.
	virtual void SetNextHandler(BHandler* handler);
	BHandler* NextHandler() const;

	bool LockLooper();
	status_t LockLooperWithTimeout(bigtime_t timeout);
	void UnlockLooper();

private:
	friend class BLooper;
	friend class BMessenger;
	friend struct HandlerRegistry;

	void _SetLooper(BLooper* looper);

	int32 fToken;
	std::string fName;
	BLooper* fLooper = nullptr;
	BHandler* fNextHandler = nullptr;
};

#endif // _HANDLER_H
