// SPDX-License-Identifier: MIT
// Whether a StatusNotifierWatcher owns org.kde.StatusNotifierWatcher on the
// session bus now: asked once as the connection opens, then followed by the
// bus's NameOwnerChanged. The host chooses its items' tray from this.
//
// Threads: the host's serving thread only, served from its poll() like
// StatusNotifierItem.
#ifndef _STATUS_NOTIFIER_WATCH_H
#define _STATUS_NOTIFIER_WATCH_H

#include <chrono>
#include <string>

#include <SupportDefs.h>

#include <systemd/sd-bus.h>

class StatusNotifierWatch {
public:
	StatusNotifierWatch() = default;
	~StatusNotifierWatch();

	StatusNotifierWatch(const StatusNotifierWatch&) = delete;
	StatusNotifierWatch& operator=(const StatusNotifierWatch&) = delete;

	// Connects to the bus at `address` (NULL: the session bus).
	status_t Open(const char* address, std::string* problem);
	// False once the bus went away (or never came).
	bool Connected() const;
	bool WatcherPresent() const { return fPresent; }

	int Fd() const;
	short Events() const;
	std::chrono::steady_clock::time_point Deadline() const;
	// Serves the connection; true when WatcherPresent() or Connected()
	// changed.
	bool Process();

private:
	static int _OwnerChanged(sd_bus_message* message, void* data, sd_bus_error* error);

	sd_bus* fBus = nullptr;
	bool fPresent = false;
	bool fConnected = false;
};

// Opens a connection to the bus at `address`, or the session bus. The one
// place that knows how the host reaches its bus.
int status_notifier_open_bus(const char* address, sd_bus** bus);

#endif // _STATUS_NOTIFIER_WATCH_H
