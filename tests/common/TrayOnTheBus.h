// SPDX-License-Identifier: MIT
// A tray's side of a session bus, for tests: it reads StatusNotifierItems
// and their menus as tray hosts do, counts NewIcon signals, and may itself
// be the StatusNotifierWatcher (recording who registers). It is served only
// while the test pumps it, or during its own calls; every call is bounded
// (sd-bus's call timeout).
//
// Used on one thread.
#ifndef TESTS_COMMON_TRAY_ON_THE_BUS_H
#define TESTS_COMMON_TRAY_ON_THE_BUS_H

#include <chrono>
#include <string>
#include <systemd/sd-bus.h>
#include <vector>

#include <SupportDefs.h>

namespace test {

struct Pixmap {
	int32 width = 0;
	int32 height = 0;
	std::vector<uint8> argb; // network byte order

	// 0xAARRGGBB
	uint32 At(int32 x, int32 y) const;
};

struct MenuEntry {
	int32 id = 0;
	std::string label;
	std::string type;
};

class TrayOnTheBus {
public:
	TrayOnTheBus() = default;
	~TrayOnTheBus();

	TrayOnTheBus(const TrayOnTheBus&) = delete;
	TrayOnTheBus& operator=(const TrayOnTheBus&) = delete;

	// The bus at `address`, or the session bus ($DBUS_SESSION_BUS_ADDRESS).
	bool Connect(const std::string& address = "");

	bool OwnWatcher();
	void ReleaseWatcher();
	// Serves what came, for a little while.
	void Pump(std::chrono::milliseconds time = std::chrono::milliseconds(20));
	// Waits for the next item to register with this watcher.
	bool WaitForRegistration(std::string* name, std::chrono::milliseconds limit);
	const std::vector<std::string>& Registered() const { return fRegistered; }
	// The items another watcher holds ("service/path" or "service").
	std::vector<std::string> WatchedItems();

	std::string StringProperty(const std::string& service, const char* property);
	int BoolProperty(const std::string& service, const char* property);
	std::string MenuPath(const std::string& service);
	std::vector<Pixmap> Pixmaps(const std::string& service);
	std::vector<MenuEntry> Menu(const std::string& service, const std::string& path);
	bool Click(const std::string& service, const std::string& path, int32 id);
	// The item's ContextMenu(x, y), as hosts without a menu of their own call it.
	bool ContextMenu(const std::string& service, int32 x, int32 y);
	bool NameHasOwner(const std::string& name);

	int NewIcons() const { return fNewIcons; }

private:
	static int _Register(sd_bus_message* message, void* data, sd_bus_error* error);
	static int _NewIcon(sd_bus_message* message, void* data, sd_bus_error* error);

	sd_bus* fBus = nullptr;
	sd_bus_slot* fSlot = nullptr;
	std::vector<std::string> fRegistered;
	int fNewIcons = 0;
};

} // namespace test

#endif // TESTS_COMMON_TRAY_ON_THE_BUS_H
