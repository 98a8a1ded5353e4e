// SPDX-License-Identifier: MIT
// One Deskbar item as a StatusNotifierItem on the session bus, with its menu
// as com.canonical.dbusmenu: a connection of its own (so that its bus name,
// org.kde.StatusNotifierItem-<pid>-<n>, is the item's alone), objects at
// /StatusNotifierItem and /MenuBar, registered with the
// org.kde.StatusNotifierWatcher and registered again whenever a watcher
// takes that name.
//
// The item shows the last TraySnapshot its window handed over: IconPixmap
// holds the window's pixels exactly, in ARGB32 in network byte order, at
// their own size, followed by two copies for hosts that scale or want
// squares (see Pixmaps()). NewIcon goes out once per new snapshot whose
// pixels differ, LayoutUpdated once per new menu; NewToolTip at most once a
// second, only when its words changed.
//
// What the tray host asks of the item comes back through Actions, which
// the serving thread turns into messages to the item's window.
//
// Threads: the host's serving thread only. The connection is served from
// that thread's poll(): Fd(), Events() and Deadline() say what to wait for,
// Process() does what is due.
#ifndef _STATUS_NOTIFIER_ITEM_H
#define _STATUS_NOTIFIER_ITEM_H

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <OS.h>
#include <SupportDefs.h>

#include "TraySnapshot.h"

#include <systemd/sd-bus.h>

class StatusNotifierItem {
public:
	struct Actions {
		std::function<void(int32 index)> choose; // a menu entry, by TraySnapshot::menu index
		std::function<void(int32 x, int32 y)> openMenu;
		std::function<void()> readMenu; // the host is about to show the menu
	};

	// One pixmap as IconPixmap carries it.
	struct Pixmap {
		int32 width;
		int32 height;
		std::vector<uint8> argb; // network byte order
	};

	StatusNotifierItem(int32 number, Actions actions);
	~StatusNotifierItem();

	StatusNotifierItem(const StatusNotifierItem&) = delete;
	StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

	// Connects to the bus at `address` (NULL: the session bus), takes the
	// item's name and registers with the watcher. *problem says why not.
	status_t Open(const char* address, std::string* problem);
	const std::string& BusName() const { return fBusName; }
	// False once the bus went away.
	bool Connected() const;

	int Fd() const;
	short Events() const;
	// When Process() is due without the descriptor ready (or max()).
	std::chrono::steady_clock::time_point Deadline() const;
	void Process();

	void Show(std::shared_ptr<const TraySnapshot> snapshot);

	// The pixels at their own size; then, for a picture of at most
	// kMaxDoubled pixels a side, a copy at twice the size, each pixel doubled
	// (hosts on outputs of scale 2 take the largest and halve it); then,
	// for a picture that is not square, a square copy with transparent rows
	// (or columns) on both sides, for hosts that show only squares.
	static std::vector<Pixmap> Pixmaps(const TrayPicture& picture);
	static constexpr int32 kMaxDoubled = 256;

	// Words for the tool tip, from two samples of the processors' times.
	static std::string LoadWords(const system_info& before, const system_info& after,
		bigtime_t elapsed);
	static constexpr bigtime_t kToolTipInterval = 1000000;

	static constexpr const char* kItemPath = "/StatusNotifierItem";
	static constexpr const char* kMenuPath = "/MenuBar";

private:
	static int _GetProperty(sd_bus* bus, const char* path, const char* interface,
		const char* property, sd_bus_message* reply, void* data, sd_bus_error* error);
	static int _GetMenuProperty(sd_bus* bus, const char* path, const char* interface,
		const char* property, sd_bus_message* reply, void* data, sd_bus_error* error);
	static int _ContextMenu(sd_bus_message* message, void* data, sd_bus_error* error);
	static int _Nothing(sd_bus_message* message, void* data, sd_bus_error* error);
	static int _GetLayout(sd_bus_message* message, void* data, sd_bus_error* error);
	static int _GetGroupProperties(sd_bus_message* message, void* data, sd_bus_error* error);
	static int _GetMenuItemProperty(sd_bus_message* message, void* data, sd_bus_error* error);
	static int _Event(sd_bus_message* message, void* data, sd_bus_error* error);
	static int _EventGroup(sd_bus_message* message, void* data, sd_bus_error* error);
	static int _AboutToShow(sd_bus_message* message, void* data, sd_bus_error* error);
	static int _AboutToShowGroup(sd_bus_message* message, void* data, sd_bus_error* error);
	static int _WatcherChanged(sd_bus_message* message, void* data, sd_bus_error* error);
	static int _Registered(sd_bus_message* message, void* data, sd_bus_error* error);

	void _Register();
	int _AppendPixmaps(sd_bus_message* reply) const;
	int _AppendToolTip(sd_bus_message* reply) const;
	int _AppendMenuItem(sd_bus_message* reply, int32 id, bool withChildren) const;
	int _AppendMenuProperties(sd_bus_message* reply, int32 id) const;
	void _Clicked(int32 id);
	void _UpdateToolTip();

	const int32 fNumber;
	const Actions fActions;
	std::string fBusName;
	sd_bus* fBus = nullptr;
	sd_bus_slot* fRegisterSlot = nullptr;
	std::shared_ptr<const TraySnapshot> fSnapshot;
	std::vector<Pixmap> fPixmaps;
	uint32 fRevision = 1;

	std::string fToolTip;
	bool fSampled = false;
	system_info fSample{};
	bigtime_t fToolTipTime = 0;
};

#endif // _STATUS_NOTIFIER_ITEM_H
