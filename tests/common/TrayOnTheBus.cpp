// SPDX-License-Identifier: MIT
#include "TrayOnTheBus.h"

#include <cstdlib>

#include "Wait.h"

namespace test {

namespace {

// Plays the host side of the tray protocol over one sd-bus connection. Connect() comes first,
// since the other calls use fBus. The property and menu readers make blocking calls and copy what
// they need out of the reply before dropping it. Incoming traffic reaches _Register() and
// _NewIcon() when the bus is processed, as Pump() does, and they record it in fRegistered and
// fNewIcons.
const char* const kWatcherName = "org.kde.StatusNotifierWatcher";
const char* const kItemInterface = "org.kde.StatusNotifierItem";
const char* const kMenuInterface = "com.canonical.dbusmenu";

} // namespace


uint32
Pixmap::At(int32 x, int32 y) const
{
	// Rows follow each other without padding, four bytes a pixel: with a width of 16, At(3, 2)
	// starts at byte (2 * 16 + 3) * 4 = 140. The caller keeps x and y inside the picture.
	const uint8* p = &argb[(size_t(y) * width + x) * 4];
	return (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | p[3];
}


TrayOnTheBus::~TrayOnTheBus()
{
	// A slot holds its bus.
	sd_bus_slot_unref(fSlot);
	if (fBus != nullptr)
		sd_bus_flush_close_unref(fBus);
}


bool
TrayOnTheBus::Connect(const std::string& address)
{
	int result = 0;
	if (address.empty()) {
		result = sd_bus_open_user(&fBus);
	} else {
		// A connection built by hand must be marked as a bus client before it starts, or sd-bus
		// would not say Hello to the daemon and get a unique name.
		result = sd_bus_new(&fBus);
		if (result >= 0)
			result = sd_bus_set_address(fBus, address.c_str());
		if (result >= 0)
			result = sd_bus_set_bus_client(fBus, 1);
		if (result >= 0)
			result = sd_bus_start(fBus);
	}
	if (result < 0)
		return false;
	// Without a slot to return, the match belongs to the bus and lives as long as it does.
	sd_bus_add_match(fBus, nullptr,
		"type='signal',interface='org.kde.StatusNotifierItem',member='NewIcon'", _NewIcon, this);
	return true;
}


bool
TrayOnTheBus::OwnWatcher()
{
	// Static because sd-bus keeps using the table after the call returns.
	static const sd_bus_vtable kTable[] = {
		SD_BUS_VTABLE_START(0),
		SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", _Register, 0),
		SD_BUS_VTABLE_END,
	};
	// The object is added once and before the name is requested, so whoever sees the name finds
	// the method. After ReleaseWatcher() a new call only asks for the name again.
	if (fSlot == nullptr
		&& sd_bus_add_object_vtable(fBus, &fSlot, "/StatusNotifierWatcher", kWatcherName, kTable,
			   this)
			< 0)
		return false;
	// Without flags the request is not queued: it fails when another connection holds the name.
	return sd_bus_request_name(fBus, kWatcherName, 0) >= 0;
}


void
TrayOnTheBus::ReleaseWatcher()
{
	sd_bus_release_name(fBus, kWatcherName);
}


void
TrayOnTheBus::Pump(std::chrono::milliseconds time)
{
	// At least one round runs, even for a time of zero. Each round empties the queue, then sleeps
	// up to 5000 microseconds for more, so the call can overrun its time by about 5 ms.
	const auto end = std::chrono::steady_clock::now() + time;
	do {
		while (sd_bus_process(fBus, nullptr) > 0) {
		}
		sd_bus_wait(fBus, 5000);
	} while (std::chrono::steady_clock::now() < end);
}


bool
TrayOnTheBus::WaitForRegistration(std::string* name, std::chrono::milliseconds limit)
{
	// Only items that register during this wait count, not those already in fRegistered. When
	// several arrive in one round, the last one is given.
	const size_t before = fRegistered.size();
	const bool came = WaitFor(
		[&] {
			Pump(std::chrono::milliseconds(5));
			return fRegistered.size() > before;
		},
		limit);
	if (came)
		*name = fRegistered.back();
	return came;
}


std::string
TrayOnTheBus::StringProperty(const std::string& service, const char* property)
{
	char* value = nullptr;
	sd_bus_error error = SD_BUS_ERROR_NULL;
	std::string text = "<none>";
	if (sd_bus_get_property_string(fBus, service.c_str(), "/StatusNotifierItem", kItemInterface,
			property, &error, &value)
		>= 0)
		text = value;
	free(value);
	sd_bus_error_free(&error);
	return text;
}


int
TrayOnTheBus::BoolProperty(const std::string& service, const char* property)
{
	sd_bus_message* reply = nullptr;
	// Stays -1 when the property cannot be read; otherwise 0 or 1. It is an int because sd-bus
	// stores a "b" in one.
	int value = -1;
	if (sd_bus_get_property(fBus, service.c_str(), "/StatusNotifierItem", kItemInterface, property,
			nullptr, &reply, "b")
		>= 0)
		sd_bus_message_read(reply, "b", &value);
	sd_bus_message_unref(reply);
	return value;
}


std::string
TrayOnTheBus::MenuPath(const std::string& service)
{
	sd_bus_message* reply = nullptr;
	// Points into the reply once read, so it is copied to text before the reply is released.
	const char* path = nullptr;
	std::string text;
	if (sd_bus_get_property(fBus, service.c_str(), "/StatusNotifierItem", kItemInterface, "Menu",
			nullptr, &reply, "o")
			>= 0
		&& sd_bus_message_read(reply, "o", &path) >= 0)
		text = path;
	sd_bus_message_unref(reply);
	return text;
}


std::vector<Pixmap>
TrayOnTheBus::Pixmaps(const std::string& service)
{
	std::vector<Pixmap> pixmaps;
	sd_bus_message* reply = nullptr;
	if (sd_bus_get_property(fBus, service.c_str(), "/StatusNotifierItem", kItemInterface,
			"IconPixmap", nullptr, &reply, "a(iiay)")
		< 0)
		return pixmaps;
	sd_bus_message_enter_container(reply, 'a', "(iiay)");
	// Entering gives 0 at the end of the array, which ends the loop; each struct holds one size of
	// the icon.
	while (sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
		Pixmap pixmap;
		const void* data = nullptr;
		size_t size = 0;
		sd_bus_message_read(reply, "ii", &pixmap.width, &pixmap.height);
		// The bytes still belong to the reply; assign() below makes the pixmap's own copy.
		sd_bus_message_read_array(reply, 'y', &data, &size);
		pixmap.argb.assign(static_cast<const uint8*>(data), static_cast<const uint8*>(data) + size);
		sd_bus_message_exit_container(reply);
		pixmaps.push_back(std::move(pixmap));
	}
	sd_bus_message_unref(reply);
	return pixmaps;
}


std::vector<MenuEntry>
TrayOnTheBus::Menu(const std::string& service, const std::string& path)
{
	std::vector<MenuEntry> entries;
	sd_bus_message* reply = nullptr;
	sd_bus_error error = SD_BUS_ERROR_NULL;
	// Asks for the root item 0 at unlimited depth (-1); the last 0 is the length of an empty list
	// of property names, which asks for all of them.
	if (sd_bus_call_method(fBus, service.c_str(), path.c_str(), kMenuInterface, "GetLayout", &error,
			&reply, "iias", 0, -1, 0)
		< 0) {
		sd_bus_error_free(&error);
		return entries;
	}
	uint32_t revision = 0;
	int32_t id = 0;
	// The reply is a revision and the root item. The root's id and properties are only read past;
	// its children, each wrapped in a variant, become the entries.
	sd_bus_message_read(reply, "u", &revision);
	sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
	sd_bus_message_read(reply, "i", &id);
	sd_bus_message_skip(reply, "a{sv}");
	sd_bus_message_enter_container(reply, 'a', "v");
	while (sd_bus_message_enter_container(reply, 'v', "(ia{sv}av)") > 0) {
		sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
		MenuEntry entry;
		sd_bus_message_read(reply, "i", &entry.id);
		sd_bus_message_enter_container(reply, 'a', "{sv}");
		while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
			const char* key = nullptr;
			sd_bus_message_read(reply, "s", &key);
			const std::string name = key;
			char type = 0;
			const char* contents = nullptr;
			// Looks inside the variant without consuming it, so a label or type that is not a
			// string is skipped rather than misread.
			sd_bus_message_peek_type(reply, &type, &contents);
			if ((name == "label" || name == "type") && std::string(contents) == "s") {
				const char* value = nullptr;
				sd_bus_message_read(reply, "v", "s", &value);
				(name == "label" ? entry.label : entry.type) = value;
			} else {
				sd_bus_message_skip(reply, "v");
			}
			sd_bus_message_exit_container(reply);
		}
		sd_bus_message_exit_container(reply);
		// Submenus are not collected, but they must be consumed: a container with unread contents
		// cannot be exited.
		sd_bus_message_skip(reply, "av");
		sd_bus_message_exit_container(reply);
		sd_bus_message_exit_container(reply);
		entries.push_back(entry);
	}
	sd_bus_message_unref(reply);
	return entries;
}


bool
TrayOnTheBus::Click(const std::string& service, const std::string& path, int32 id)
{
	sd_bus_error error = SD_BUS_ERROR_NULL;
	// The variant takes two arguments, its signature "i" and the value 0; the final 0u is the
	// event's timestamp.
	const int result = sd_bus_call_method(fBus, service.c_str(), path.c_str(), kMenuInterface,
		"Event", &error, nullptr, "isvu", id, "clicked", "i", 0, 0u);
	sd_bus_error_free(&error);
	return result >= 0;
}


bool
TrayOnTheBus::ContextMenu(const std::string& service, int32 x, int32 y)
{
	sd_bus_error error = SD_BUS_ERROR_NULL;
	const int result = sd_bus_call_method(fBus, service.c_str(), "/StatusNotifierItem",
		kItemInterface, "ContextMenu", &error, nullptr, "ii", x, y);
	sd_bus_error_free(&error);
	return result >= 0;
}


std::vector<std::string>
TrayOnTheBus::WatchedItems()
{
	std::vector<std::string> items;
	sd_bus_message* reply = nullptr;
	if (sd_bus_get_property(fBus, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
			"RegisteredStatusNotifierItems", nullptr, &reply, "as")
		< 0)
		return items;
	// sd-bus allocates both the list and each string in it, so both are freed here.
	char** names = nullptr;
	if (sd_bus_message_read_strv(reply, &names) >= 0 && names != nullptr) {
		for (char** name = names; *name != nullptr; name++) {
			items.push_back(*name);
			free(*name);
		}
		free(names);
	}
	sd_bus_message_unref(reply);
	return items;
}


bool
TrayOnTheBus::NameHasOwner(const std::string& name)
{
	sd_bus_message* reply = nullptr;
	int has = 0;
	if (sd_bus_call_method(fBus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
			"org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s", name.c_str())
		>= 0)
		sd_bus_message_read(reply, "b", &has);
	sd_bus_message_unref(reply);
	return has != 0;
}


int
TrayOnTheBus::_Register(sd_bus_message* message, void* data, sd_bus_error*)
{
	const char* name = nullptr;
	sd_bus_message_read(message, "s", &name);
	static_cast<TrayOnTheBus*>(data)->fRegistered.push_back(name != nullptr ? name : "");
	// The empty reply completes the item's call; without it the caller would wait until its
	// timeout.
	return sd_bus_reply_method_return(message, "");
}


int
TrayOnTheBus::_NewIcon(sd_bus_message*, void* data, sd_bus_error*)
{
	static_cast<TrayOnTheBus*>(data)->fNewIcons++;
	// Zero lets other handlers of the same signal run too.
	return 0;
}

} // namespace test
