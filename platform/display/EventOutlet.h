// SPDX-License-Identifier: MIT
// The end of a window's event path: the sink, behind a lock, so that the
// backend's thread and a test's Inject() deliver one at a time and so that
// Close() (from the window's destructor, on any thread) returns only when
// no delivery is running and none will start.
#ifndef _EVENT_OUTLET_H
#define _EVENT_OUTLET_H

#include <mutex>

#include "DisplayBackend.h"

class EventOutlet {
public:
	explicit EventOutlet(EventSink sink) :
		fSink(std::move(sink))
	{
	}

	EventOutlet(const EventOutlet&) = delete;
	EventOutlet& operator=(const EventOutlet&) = delete;

	// Returns false once closed (or when there never was a sink).
	bool Deliver(BMessage& event)
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (!fSink)
			return false;
		fSink(event);
		return true;
	}

	void Close()
	{
		std::lock_guard<std::mutex> lock(fLock);
		fSink = nullptr;
	}

private:
	std::mutex fLock;
	EventSink fSink;
};

#endif // _EVENT_OUTLET_H
