// SPDX-License-Identifier: MIT
#include "StatusNotifierWatch.h"

#include <cstdio>
#include <cstring>
#include <systemd/sd-bus.h>


namespace {

// Follows over sd-bus whether the watcher's name has an owner. Open() connects, subscribes to
// owner changes and asks for the present state; from then on Process() runs the waiting messages,
// and _OwnerChanged() updates fPresent from within it. Fd(), Events() and Deadline() tell a poll
// loop when Process() is due. Once Process() finds the connection lost it releases it, and the
// accessors then answer as they do without a bus.
const char* const kWatcherName = "org.kde.StatusNotifierWatcher";
// In microseconds, as sd-bus counts: one second, which bounds how long the blocking question in
// Open() can hold the thread.
const uint64 kCallTimeout = 1000000;

} // namespace


int
status_notifier_open_bus(const char* address, sd_bus** bus)
{
	if (address == nullptr)
		return sd_bus_open_user(bus);
	int result = sd_bus_new(bus);
	if (result >= 0)
		result = sd_bus_set_address(*bus, address);
	// Makes sd_bus_start() greet the other end with the Hello a message bus expects, so it has to
	// come before the start.
	if (result >= 0)
		result = sd_bus_set_bus_client(*bus, 1);
	if (result >= 0)
		result = sd_bus_start(*bus);
	if (result < 0) {
		sd_bus_unref(*bus);
		*bus = nullptr;
	}
	return result;
}


StatusNotifierWatch::~StatusNotifierWatch()
{
	if (fBus != nullptr)
		sd_bus_flush_close_unref(fBus);
}


status_t
StatusNotifierWatch::Open(const char* address, std::string* problem)
{
	int result = status_notifier_open_bus(address, &fBus);
	if (result < 0) {
		*problem = std::string("cannot reach the session bus: ") + strerror(-result);
		return B_ERROR;
	}
	sd_bus_set_method_call_timeout(fBus, kCallTimeout);
	char match[256];
	snprintf(match, sizeof(match),
		"type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
		"member='NameOwnerChanged',arg0='%s'",
		kWatcherName);
	// The match is in place before the question, so no change falls between.
	result = sd_bus_add_match(fBus, nullptr, match, _OwnerChanged, this);
	if (result < 0) {
		*problem = std::string("cannot follow the session bus's names: ") + strerror(-result);
		return B_ERROR;
	}
	sd_bus_error error = SD_BUS_ERROR_NULL;
	sd_bus_message* reply = nullptr;
	result = sd_bus_call_method(fBus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
		"org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s", kWatcherName);
	// sd-bus writes a "b" value into an int, so a bool here would be too small.
	int present = 0;
	if (result >= 0)
		result = sd_bus_message_read(reply, "b", &present);
	sd_bus_message_unref(reply);
	sd_bus_error_free(&error);
	if (result < 0) {
		*problem = std::string("cannot ask the session bus: ") + strerror(-result);
		return B_ERROR;
	}
	fPresent = present != 0;
	// Remembers the state last seen, while Connected() asks sd-bus afresh; Process() finds a loss
	// by comparing the two.
	fConnected = true;
	return B_OK;
}


bool
StatusNotifierWatch::Connected() const
{
	return fBus != nullptr && sd_bus_is_open(fBus) > 0;
}


int
StatusNotifierWatch::Fd() const
{
	return fBus != nullptr ? sd_bus_get_fd(fBus) : -1;
}


short
StatusNotifierWatch::Events() const
{
	// A negative error cast to short would look like a set of poll flags, so it becomes 0.
	const int events = fBus != nullptr ? sd_bus_get_events(fBus) : 0;
	return static_cast<short>(events > 0 ? events : 0);
}


std::chrono::steady_clock::time_point
StatusNotifierWatch::Deadline() const
{
	uint64 usec = 0;
	if (fBus == nullptr || sd_bus_get_timeout(fBus, &usec) < 0 || usec == UINT64_MAX)
		return std::chrono::steady_clock::time_point::max();
	// sd-bus gives an absolute time on the monotonic clock, which steady_clock also reads on
	// Linux, so no current time is added: 5000000 means five seconds after the clock's start, not
	// from now.
	return std::chrono::steady_clock::time_point(std::chrono::microseconds(usec));
}


bool
StatusNotifierWatch::Process()
{
	if (fBus == nullptr)
		return false;
	const bool present = fPresent;
	// Each call handles about one message; the bound keeps a busy bus from holding the thread, and
	// what remains waits for the next round. An error also ends the loop and shows in Connected()
	// if it cost the connection.
	for (int i = 0; i < 64; i++) {
		if (sd_bus_process(fBus, nullptr) <= 0)
			break;
	}
	const bool connected = Connected();
	if (!connected) {
		// No owner change arrives over a dead connection, so the watcher is marked gone here.
		fPresent = false;
		sd_bus_flush_close_unref(fBus);
		fBus = nullptr;
	}
	const bool changed = present != fPresent || connected != fConnected;
	fConnected = connected;
	return changed;
}


int
StatusNotifierWatch::_OwnerChanged(sd_bus_message* message, void* data, sd_bus_error*)
{
	const char* name = nullptr;
	const char* before = nullptr;
	const char* after = nullptr;
	// The last string is the new owner, empty when the name was released: a change from ":1.5" to
	// ":1.9" keeps the watcher present, one from ":1.5" to "" ends it.
	if (sd_bus_message_read(message, "sss", &name, &before, &after) >= 0)
		static_cast<StatusNotifierWatch*>(data)->fPresent = after != nullptr && after[0] != '\0';
	return 0;
}
