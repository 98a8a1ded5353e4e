// SPDX-License-Identifier: MIT
// What reaches the Deskbar host's serving thread from elsewhere: the
// add-ons' loaders, the item windows' reports, the ends of windows being closed, signals and the
// loss of the display. Each wakes the thread's poll() through one pipe.
//
// Post() and RequestEnd() may be called from any thread; Take(), Drain()
// and TakeEndRequest() belong to the serving thread. RequestEnd() is the one
// call safe in a signal handler. The mailbox lives as long as the process (nothing that may post
// outlives it).
#ifndef _HOST_MAILBOX_H
#define _HOST_MAILBOX_H

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include <SupportDefs.h>

#include "TraySnapshot.h"

struct HostEvent {
	enum Kind {
		// An item window built its view (status B_OK, name set) or not.
		kViewBuilt,
		// An item window is gone, its view deleted.
		kWindowClosed,
		// An add-on's file was loaded (status B_OK, entryPoint set) or not.
		kAddOnLoaded,
		// An item shows as a StatusNotifierItem, as `snapshot` says now.
		kTrayShown,
		// An item left the StatusNotifierItem tray for another.
		kTrayWithdrawn,
	};
	explicit HostEvent(Kind what = kViewBuilt, int32 item = 0) :
		kind(what),
		id(item)
	{
	}

	Kind kind;
	int32 id;
	status_t status = B_OK;
	std::string name;
	void* entryPoint = nullptr;
	std::shared_ptr<const TraySnapshot> snapshot;
};

class HostMailbox {
public:
	HostMailbox();
	~HostMailbox();

	HostMailbox(const HostMailbox&) = delete;
	HostMailbox& operator=(const HostMailbox&) = delete;

	status_t InitCheck() const;
	// The descriptor to poll for reading.
	int WakeFd() const { return fPipe[0]; }

	void Post(HostEvent event);
	bool Take(HostEvent* event);
	// Empties the pipe after a wake.
	void Drain();

	// Why the host is to end: a signal's number, or one of these.
	enum {
		kDisplayLost = -1,
		kApplicationQuit = -2,
	};
	// Async-signal-safe: records the reason and wakes the thread.
	void RequestEnd(int reason);
	// The last reason recorded, or 0; clears it.
	int TakeEndRequest();

private:
	void _Wake();

	int fPipe[2] = {-1, -1};
	std::mutex fLock;
	std::deque<HostEvent> fEvents;
	std::atomic<int> fEndReason{0}; // lock-free, so a signal handler may set it
};

#endif // _HOST_MAILBOX_H
