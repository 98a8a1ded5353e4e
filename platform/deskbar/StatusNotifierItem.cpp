// SPDX-License-Identifier: MIT
#include "StatusNotifierItem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "HostLog.h"
#include "StatusNotifierWatch.h"


namespace {

const char* const kItemInterface = "org.kde.StatusNotifierItem";
const char* const kMenuInterface = "com.canonical.dbusmenu";
// Serves three uses: the destination and the interface of the registration call in _Register(),
// and the name whose change of owner Open() watches for.
const char* const kWatcherName = "org.kde.StatusNotifierWatcher";
const char* const kWatcherPath = "/StatusNotifierWatcher";
const char* const kTitle = "Zolvex Mk7";
// A call of ours that the bus does not answer in this time fails.
const uint64 kCallTimeout = 1000000;
const uint32 kMenuVersion = 3;

// The sd-bus callbacks are static functions; Open() hands `this` to sd-bus as their user data, and
// this turns it back. The table entries have offset 0, so a property getter gets the same pointer
// as a method handler.
StatusNotifierItem*
item_of(void* data)
{
	return static_cast<StatusNotifierItem*>(data);
}


// Writes the bytes one at a time in the order alpha, red, green, blue, so the result does not
// depend on the machine's byte order. The pixel's own top byte is dropped and alpha is always
// full: 0x00112233 becomes ff 11 22 33.
void
append_argb(std::vector<uint8>* out, uint32 pixel)
{
	out->push_back(0xff);
	out->push_back(uint8(pixel >> 16));
	out->push_back(uint8(pixel >> 8));
	out->push_back(uint8(pixel));
}

} // namespace


// Touches no bus; until Open() has connected, fBus is null and the methods that poll or serve the
// connection do nothing or return neutral values.
StatusNotifierItem::StatusNotifierItem(int32 number, Actions actions) :
	fNumber(number),
	fActions(std::move(actions))
{
}


// The registration slot goes first: its callback holds `this`, and a slot kept by the caller also
// holds a reference to the bus. The object tables and the match were added without a slot of their
// own, so they go with the bus. Flushing sends what is still queued before the connection closes.
StatusNotifierItem::~StatusNotifierItem()
{
	sd_bus_slot_unref(fRegisterSlot);
	if (fBus != nullptr)
		sd_bus_flush_close_unref(fBus);
}


// The order matters: objects and match are in place before the name is taken, and the name is
// taken before the watcher hears of it, so a host that asks at once finds everything there. After
// a failure past the connect, fBus stays set and the destructor releases it.
status_t
StatusNotifierItem::Open(const char* address, std::string* problem)
{
	char name[96];
	// Process id and item number together keep the name unique: item 3 of process 4242 becomes
	// org.kde.StatusNotifierItem-4242-3.
	snprintf(name, sizeof(name), "org.kde.StatusNotifierItem-%d-%d", int(getpid()), int(fNumber));
	fBusName = name;

	int result = status_notifier_open_bus(address, &fBus);
	if (result < 0) {
		*problem = std::string("cannot reach the session bus: ") + strerror(-result);
		return B_ERROR;
	}
	// The timeout is in microseconds, so a call is given up after one second.
	sd_bus_set_method_call_timeout(fBus, kCallTimeout);

	// sd-bus's tables are built of designated initializers that leave
	// fields out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
	static const sd_bus_vtable kItemTable[] = {
		SD_BUS_VTABLE_START(0),
		SD_BUS_PROPERTY("Category", "s", _GetProperty, 0, 0),
		SD_BUS_PROPERTY("Id", "s", _GetProperty, 0, 0),
		SD_BUS_PROPERTY("Title", "s", _GetProperty, 0, 0),
		SD_BUS_PROPERTY("Status", "s", _GetProperty, 0, 0),
		SD_BUS_PROPERTY("WindowId", "i", _GetProperty, 0, 0),
		SD_BUS_PROPERTY("IconName", "s", _GetProperty, 0, 0),
		SD_BUS_PROPERTY("IconThemePath", "s", _GetProperty, 0, 0),
		SD_BUS_PROPERTY("IconPixmap", "a(iiay)", _GetProperty, 0, 0),
		SD_BUS_PROPERTY("OverlayIconName", "s", _GetProperty, 0, 0),
		SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", _GetProperty, 0, 0),
		SD_BUS_PROPERTY("AttentionIconName", "s", _GetProperty, 0, 0),
		SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", _GetProperty, 0, 0),
		SD_BUS_PROPERTY("AttentionMovieName", "s", _GetProperty, 0, 0),
		SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", _GetProperty, 0, 0),
		SD_BUS_PROPERTY("ItemIsMenu", "b", _GetProperty, 0, 0),
		SD_BUS_PROPERTY("Menu", "o", _GetProperty, 0, 0),
		SD_BUS_METHOD("ContextMenu", "ii", "", _ContextMenu, 0),
		SD_BUS_METHOD("Activate", "ii", "", _Nothing, 0),
		SD_BUS_METHOD("SecondaryActivate", "ii", "", _Nothing, 0),
		SD_BUS_METHOD("Scroll", "is", "", _Nothing, 0),
		SD_BUS_SIGNAL("NewTitle", "", 0),
		SD_BUS_SIGNAL("NewIcon", "", 0),
		SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
		SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
		SD_BUS_SIGNAL("NewToolTip", "", 0),
		SD_BUS_SIGNAL("NewStatus", "s", 0),
		SD_BUS_VTABLE_END,
	};
	// sd-bus keeps a pointer to the table instead of a copy, so it must live as long as the
	// connection; static storage sees to that. The signatures here must agree with what the
	// handlers append, or the reply fails.
	static const sd_bus_vtable kMenuTable[] = {
		SD_BUS_VTABLE_START(0),
		SD_BUS_PROPERTY("Version", "u", _GetMenuProperty, 0, 0),
		SD_BUS_PROPERTY("TextDirection", "s", _GetMenuProperty, 0, 0),
		SD_BUS_PROPERTY("Status", "s", _GetMenuProperty, 0, 0),
		SD_BUS_PROPERTY("IconThemePath", "as", _GetMenuProperty, 0, 0),
		SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", _GetLayout, 0),
		SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", _GetGroupProperties, 0),
		SD_BUS_METHOD("GetProperty", "is", "v", _GetMenuItemProperty, 0),
		SD_BUS_METHOD("Event", "isvu", "", _Event, 0),
		SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", _EventGroup, 0),
		SD_BUS_METHOD("AboutToShow", "i", "b", _AboutToShow, 0),
		SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", _AboutToShowGroup, 0),
		SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
		SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
		SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
		SD_BUS_VTABLE_END,
	};
#pragma GCC diagnostic pop

	// `this` is stored as user data for the life of the connection, so the item must keep its
	// address; the class is not copyable for that reason too.
	result = sd_bus_add_object_vtable(fBus, nullptr, kItemPath, kItemInterface, kItemTable, this);
	if (result >= 0)
		result = sd_bus_add_object_vtable(fBus, nullptr, kMenuPath, kMenuInterface, kMenuTable,
			this);
	if (result >= 0) {
		char match[256];
		// arg0 narrows the match to the watcher's name; without it each change of owner on the bus
		// would run _WatcherChanged() and register the item again.
		snprintf(match, sizeof(match),
			"type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
			"member='NameOwnerChanged',arg0='%s'",
			kWatcherName);
		result = sd_bus_add_match(fBus, nullptr, match, _WatcherChanged, this);
	}
	if (result >= 0)
		result = sd_bus_request_name(fBus, fBusName.c_str(), 0);
	if (result < 0) {
		*problem = "cannot offer " + fBusName + " on the session bus: " + strerror(-result);
		return B_ERROR;
	}
	// Only sends the request; the answer arrives in _Registered() during a later Process(). B_OK
	// therefore means the item is on the bus, not that a watcher has accepted it.
	_Register();
	return B_OK;
}


bool
StatusNotifierItem::Connected() const
{
	return fBus != nullptr && sd_bus_is_open(fBus) > 0;
}


int
StatusNotifierItem::Fd() const
{
	// poll() skips a negative descriptor, so an item without a bus can stay in the poll set.
	return fBus != nullptr ? sd_bus_get_fd(fBus) : -1;
}


short
StatusNotifierItem::Events() const
{
	// sd-bus reports an error as a negative number, which would turn into a random set of poll
	// flags if cast; it becomes 0 instead.
	const int events = fBus != nullptr ? sd_bus_get_events(fBus) : 0;
	return static_cast<short>(events > 0 ? events : 0);
}


// The time is absolute, not a span from now. A value of 0 from sd-bus means work is due at once
// and gives a point in the past, so the caller must not wait; UINT64_MAX means no timeout at all.
std::chrono::steady_clock::time_point
StatusNotifierItem::Deadline() const
{
	uint64 usec = 0;
	if (fBus == nullptr || sd_bus_get_timeout(fBus, &usec) < 0 || usec == UINT64_MAX)
		return std::chrono::steady_clock::time_point::max();
	// sd-bus counts on CLOCK_MONOTONIC, as steady_clock does here.
	return std::chrono::steady_clock::time_point(std::chrono::microseconds(usec));
}


void
StatusNotifierItem::Process()
{
	if (fBus == nullptr)
		return;
	// One sd_bus_process() call handles at most one step, so it is repeated until nothing is left
	// (0) or an error comes up. The limit of 64 keeps a busy connection from holding the serving
	// thread; what remains is done on the next call.
	for (int i = 0; i < 64; i++) {
		if (sd_bus_process(fBus, nullptr) <= 0)
			break;
	}
}


// Takes over a snapshot and tells the host only what differs from the last one. A null snapshot
// changes nothing, and the first one is stored without NewIcon or LayoutUpdated.
void
StatusNotifierItem::Show(std::shared_ptr<const TraySnapshot> snapshot)
{
	if (snapshot == nullptr)
		return;
	// All three comparisons need the old snapshot, so they come before it is replaced.
	const bool first = fSnapshot == nullptr;
	const bool newPixels = first || !(fSnapshot->picture == snapshot->picture);
	const bool newMenu = first || fSnapshot->menu != snapshot->menu;
	fSnapshot = std::move(snapshot);
	// The pixmaps are built here once per changed picture, so that each IconPixmap request only
	// has to copy them out. This happens without a bus as well.
	if (newPixels)
		fPixmaps = Pixmaps(fSnapshot->picture);
	if (fBus == nullptr)
		return;
	if (newPixels && !first)
		sd_bus_emit_signal(fBus, kItemPath, kItemInterface, "NewIcon", "");
	// The revision moves on before it is sent, so a GetLayout that follows answers with the same
	// number: the first change of menu announces 2. The closing 0 names the root, meaning the
	// whole menu is to be read again.
	if (newMenu && !first)
		sd_bus_emit_signal(fBus, kMenuPath, kMenuInterface, "LayoutUpdated", "ui", ++fRevision, 0);
	// Tool tip samples are taken only when the picture changes; while it stands still, the words
	// stay as they are.
	if (newPixels)
		_UpdateToolTip();
}


std::vector<StatusNotifierItem::Pixmap>
StatusNotifierItem::Pixmaps(const TrayPicture& picture)
{
	std::vector<Pixmap> pixmaps;
	const int32 width = picture.width;
	const int32 height = picture.height;
	// The loops below index by width and height, so a pixel count that does not match would read
	// out of bounds. Such a picture, or an empty one, gives no pixmaps.
	if (width <= 0 || height <= 0 || picture.pixels.size() != size_t(width) * size_t(height))
		return pixmaps;

	Pixmap exact{width, height, {}};
	exact.argb.reserve(picture.pixels.size() * 4);
	for (uint32 pixel : picture.pixels)
		append_argb(&exact.argb, pixel);
	pixmaps.push_back(std::move(exact));

	// A 48 x 16 picture takes 3072 bytes at its own size and four times that, 12288, at 96 x 32.
	// The limit on the sides bounds this growth.
	if (width <= kMaxDoubled && height <= kMaxDoubled) {
		Pixmap doubled{width * 2, height * 2, {}};
		doubled.argb.reserve(picture.pixels.size() * 16);
		for (int32 y = 0; y < height * 2; y++) {
			// Halving both coordinates makes each source pixel cover a 2 x 2 block: x = 4 and x =
			// 5 both read source column 2.
			for (int32 x = 0; x < width * 2; x++)
				append_argb(&doubled.argb, picture.pixels[size_t(y / 2) * width + x / 2]);
		}
		pixmaps.push_back(std::move(doubled));
	}

	if (width != height) {
		const int32 side = std::max(width, height);
		// One of the two margins is 0. For 48 x 16 the side is 48 and top is 16, leaving 16 clear
		// rows above and below. An odd difference puts the extra row or column at the bottom or
		// right: 5 x 2 gets one row above and two below.
		const int32 left = (side - width) / 2;
		const int32 top = (side - height) / 2;
		// Filled with zeros, alpha included, so whatever the picture does not cover stays
		// transparent.
		Pixmap square{side, side, std::vector<uint8>(size_t(side) * side * 4, 0)};
		for (int32 y = 0; y < height; y++) {
			for (int32 x = 0; x < width; x++) {
				const uint32 pixel = picture.pixels[size_t(y) * width + x];
				uint8* out = &square.argb[(size_t(y + top) * side + (x + left)) * 4];
				out[0] = 0xff;
				out[1] = uint8(pixel >> 16);
				out[2] = uint8(pixel >> 8);
				out[3] = uint8(pixel);
			}
		}
		pixmaps.push_back(std::move(square));
	}
	return pixmaps;
}


// Gives one line for each processor, without a newline at the end, or an empty string when the
// samples cannot be compared.
std::string
StatusNotifierItem::LoadWords(const system_info& before, const system_info& after,
	bigtime_t elapsed)
{
	std::string words;
	const int32 count = std::min(before.cpu_count, after.cpu_count);
	// A span of 0 would divide by zero, and the count must stay within the cpu_infos array.
	if (elapsed <= 0 || count <= 0 || count > B_MAX_CPU_COUNT)
		return words;
	for (int32 i = 0; i < count; i++) {
		const bigtime_t busy = after.cpu_infos[i].active_time - before.cpu_infos[i].active_time;
		// Both times are in microseconds. The clamp holds the share within 0 and 1 when the
		// processor times and the measured span do not quite agree. 126000 busy out of 1000000 is
		// 0.126, and adding 0.5 before the cut to int below rounds it to 13 %.
		const double share = std::clamp(double(busy) / double(elapsed), 0.0, 1.0);
		char line[64];
		snprintf(line, sizeof(line), "%sProcessor %d: %d %% busy", i > 0 ? "\n" : "", int(i + 1),
			int(share * 100 + 0.5));
		words += line;
	}
	return words;
}


// At most once a second, and only a change is told.
void
StatusNotifierItem::_UpdateToolTip()
{
	const bigtime_t now = system_time();
	// The first call always passes, since there is no earlier sample to keep a distance from.
	// Later calls within the interval leave the old sample alone, so the measured span is never
	// shorter than one second.
	if (fSampled && now - fToolTipTime < kToolTipInterval)
		return;
	system_info sample{};
	// On failure the old sample and its time stay, and the next call measures over the longer
	// span.
	if (get_system_info(&sample) != B_OK)
		return;
	// A load needs two samples; the first call only stores its own and leaves the tool tip empty.
	if (fSampled) {
		std::string words = LoadWords(fSample, sample, now - fToolTipTime);
		if (words != fToolTip) {
			fToolTip = std::move(words);
			sd_bus_emit_signal(fBus, kItemPath, kItemInterface, "NewToolTip", "");
		}
	}
	// Sample and time move on together, even when the words came out the same, because the next
	// share is computed from both.
	fSample = sample;
	fSampled = true;
	fToolTipTime = now;
}


// Asks the watcher to list the item, without waiting for the answer, so a slow watcher does not
// hold up the serving thread. Called from Open() and again for each new owner of the watcher's
// name.
void
StatusNotifierItem::_Register()
{
	// Dropping the slot cancels a call still under way, so its late answer cannot reach
	// _Registered() after a newer request went out.
	sd_bus_slot_unref(fRegisterSlot);
	fRegisterSlot = nullptr;
	sd_bus_call_method_async(fBus, &fRegisterSlot, kWatcherName, kWatcherPath, kWatcherName,
		"RegisterStatusNotifierItem", _Registered, this, "s", fBusName.c_str());
}


int
StatusNotifierItem::_Registered(sd_bus_message* message, void* data, sd_bus_error*)
{
	StatusNotifierItem* item = item_of(data);
	const sd_bus_error* error = sd_bus_message_get_error(message);
	// No watcher yet is no fault: the item registers when one comes.
	if (error != nullptr && !sd_bus_error_has_name(error, SD_BUS_ERROR_SERVICE_UNKNOWN)
		&& !sd_bus_error_has_name(error, SD_BUS_ERROR_NAME_HAS_NO_OWNER)) {
		host_log("the StatusNotifierWatcher refused %s: %s", item->fBusName.c_str(),
			error->message != nullptr ? error->message : error->name);
	}
	return 0;
}


int
StatusNotifierItem::_WatcherChanged(sd_bus_message* message, void* data, sd_bus_error*)
{
	const char* name = nullptr;
	const char* before = nullptr;
	const char* after = nullptr;
	// The three strings are the name, its old owner and its new owner. An empty new owner means
	// the watcher left, and there is nobody to register with; the next one to take the name
	// triggers this again.
	if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0)
		return 0;
	if (after != nullptr && after[0] != '\0')
		item_of(data)->_Register();
	return 0;
}


// #pragma mark - the item


int
StatusNotifierItem::_GetProperty(sd_bus*, const char*, const char*, const char* property,
	sd_bus_message* reply, void* data, sd_bus_error*)
{
	StatusNotifierItem* item = item_of(data);
	const std::string name = property;
	if (name == "Category")
		return sd_bus_message_append(reply, "s", "Hardware");
	if (name == "Id") {
		char id[48];
		snprintf(id, sizeof(id), "zolvex-mk7-%d", int(item->fNumber));
		return sd_bus_message_append(reply, "s", id);
	}
	if (name == "Title") {
		// The fixed title stands in until the first snapshot arrives, and whenever a snapshot has
		// no title.
		const std::string title = item->fSnapshot != nullptr && !item->fSnapshot->title.empty()
			? item->fSnapshot->title
			: kTitle;
		return sd_bus_message_append(reply, "s", title.c_str());
	}
	if (name == "Status")
		return sd_bus_message_append(reply, "s", "Active");
	if (name == "WindowId")
		return sd_bus_message_append(reply, "i", 0);
	if (name == "IconPixmap")
		return item->_AppendPixmaps(reply);
	// The 0 is the number of array elements, so the reply is an empty array of the right type.
	if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
		return sd_bus_message_append(reply, "a(iiay)", 0);
	if (name == "ToolTip")
		return item->_AppendToolTip(reply);
	if (name == "ItemIsMenu")
		return sd_bus_message_append(reply, "b", 0);
	if (name == "Menu")
		return sd_bus_message_append(reply, "o", kMenuPath);
	// Catches the remaining properties of the table, which all have type "s". A new property of
	// another type needs a branch of its own above, or its reply would not match the declared
	// signature.
	return sd_bus_message_append(reply, "s", "");
}


int
StatusNotifierItem::_AppendPixmaps(sd_bus_message* reply) const
{
	// After the first failure the remaining steps are skipped and the error reaches sd-bus through
	// the return value. Without pixmaps the array is opened and closed empty, which is still a
	// valid reply.
	int result = sd_bus_message_open_container(reply, 'a', "(iiay)");
	for (const Pixmap& pixmap : fPixmaps) {
		if (result >= 0)
			result = sd_bus_message_open_container(reply, 'r', "iiay");
		if (result >= 0)
			result = sd_bus_message_append(reply, "ii", pixmap.width, pixmap.height);
		if (result >= 0)
			result = sd_bus_message_append_array(reply, 'y', pixmap.argb.data(),
				pixmap.argb.size());
		if (result >= 0)
			result = sd_bus_message_close_container(reply);
	}
	if (result >= 0)
		result = sd_bus_message_close_container(reply);
	return result;
}


int
StatusNotifierItem::_AppendToolTip(sd_bus_message* reply) const
{
	int result = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
	// The 0 stands for an empty list of pixmaps; the two strings after it are the heading and the
	// text below it.
	if (result >= 0)
		result = sd_bus_message_append(reply, "sa(iiay)ss", "", 0, kTitle, fToolTip.c_str());
	if (result >= 0)
		result = sd_bus_message_close_container(reply);
	return result;
}


int
StatusNotifierItem::_ContextMenu(sd_bus_message* message, void* data, sd_bus_error*)
{
	int32_t x = 0;
	int32_t y = 0;
	if (sd_bus_message_read(message, "ii", &x, &y) >= 0 && item_of(data)->fActions.openMenu)
		item_of(data)->fActions.openMenu(x, y);
	// Replies whether or not a callback is set, so the caller does not wait for its timeout.
	return sd_bus_reply_method_return(message, "");
}


// A primary or middle click, or the wheel, on the view does nothing.
int
StatusNotifierItem::_Nothing(sd_bus_message* message, void*, sd_bus_error*)
{
	return sd_bus_reply_method_return(message, "");
}


// #pragma mark - the menu


int
StatusNotifierItem::_GetMenuProperty(sd_bus*, const char*, const char*, const char* property,
	sd_bus_message* reply, void*, sd_bus_error*)
{
	const std::string name = property;
	if (name == "Version")
		return sd_bus_message_append(reply, "u", kMenuVersion);
	if (name == "TextDirection")
		return sd_bus_message_append(reply, "s", "ltr");
	if (name == "Status")
		return sd_bus_message_append(reply, "s", "normal");
	// Only IconThemePath is left at this point, and its type is a list of strings; the 0 makes the
	// list empty.
	return sd_bus_message_append(reply, "as", 0);
}


// Entry i of the snapshot's menu is item i + 1; 0 is the root.
int
StatusNotifierItem::_AppendMenuProperties(sd_bus_message* reply, int32 id) const
{
	// The dictionary is opened and closed for an unknown id too, so the enclosing message keeps
	// its signature; such an id just gets no properties.
	int result = sd_bus_message_open_container(reply, 'a', "{sv}");
	const size_t count = fSnapshot != nullptr ? fSnapshot->menu.size() : 0;
	if (id == 0) {
		if (result >= 0)
			result = sd_bus_message_append(reply, "{sv}", "children-display", "s", "submenu");
	} else if (id > 0 && size_t(id) <= count) {
		// Id 3 reads menu[2]. The range check above keeps id 0 from wrapping around to a huge
		// index.
		const TrayMenuEntry& entry = fSnapshot->menu[size_t(id) - 1];
		if (entry.separator) {
			if (result >= 0)
				result = sd_bus_message_append(reply, "{sv}", "type", "s", "separator");
		} else {
			if (result >= 0)
				result = sd_bus_message_append(reply, "{sv}", "label", "s", entry.label.c_str());
			if (result >= 0)
				result = sd_bus_message_append(reply, "{sv}", "enabled", "b", entry.enabled);
			// An entry without a mark gets no toggle properties at all, so it is a plain entry and
			// not an unchecked one.
			if (entry.marked && result >= 0) {
				result = sd_bus_message_append(reply, "{sv}{sv}", "toggle-type", "s", "checkmark",
					"toggle-state", "i", 1);
			}
		}
	}
	if (result >= 0)
		result = sd_bus_message_close_container(reply);
	return result;
}


// Writes one (ia{sv}av) structure: id, properties, children. The last part must be there even for
// an entry without children, as an empty array.
int
StatusNotifierItem::_AppendMenuItem(sd_bus_message* reply, int32 id, bool withChildren) const
{
	int result = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
	if (result >= 0)
		result = sd_bus_message_append(reply, "i", id);
	if (result >= 0)
		result = _AppendMenuProperties(reply, id);
	if (result >= 0)
		result = sd_bus_message_open_container(reply, 'a', "v");
	if (id == 0 && withChildren && fSnapshot != nullptr) {
		for (size_t i = 0; i < fSnapshot->menu.size() && result >= 0; i++) {
			result = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
			// The menu has one level below the root, so the recursion passes false and ends after
			// one step. Each child sits in a variant because the layout type cannot contain
			// itself.
			if (result >= 0)
				result = _AppendMenuItem(reply, int32(i + 1), false);
			if (result >= 0)
				result = sd_bus_message_close_container(reply);
		}
	}
	if (result >= 0)
		result = sd_bus_message_close_container(reply);
	if (result >= 0)
		result = sd_bus_message_close_container(reply);
	return result;
}


int
StatusNotifierItem::_GetLayout(sd_bus_message* message, void* data, sd_bus_error* error)
{
	StatusNotifierItem* item = item_of(data);
	int32_t parent = 0;
	int32_t depth = -1;
	// The list of property names that follows in the message is not read; the reply carries every
	// property _AppendMenuProperties() knows for the item.
	if (sd_bus_message_read(message, "ii", &parent, &depth) < 0)
		return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "bad arguments");
	const size_t count = item->fSnapshot != nullptr ? item->fSnapshot->menu.size() : 0;
	// The root counts as an item here: with four entries, parents 0 to 4 are accepted.
	if (parent < 0 || size_t(parent) > count)
		return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no such menu item");
	sd_bus_message* reply = nullptr;
	int result = sd_bus_message_new_method_return(message, &reply);
	if (result >= 0)
		result = sd_bus_message_append(reply, "u", item->fRevision);
	// Depth 0 asks for the parent alone. Any other value, -1 for no limit included, gives the
	// children, as there are no deeper levels to cut off.
	if (result >= 0)
		result = item->_AppendMenuItem(reply, parent, depth != 0);
	if (result >= 0)
		result = sd_bus_send(nullptr, reply, nullptr);
	// The message is owned here, and sending takes a reference of its own; unref accepts the null
	// left when creating the reply failed.
	sd_bus_message_unref(reply);
	return result;
}


int
StatusNotifierItem::_GetGroupProperties(sd_bus_message* message, void* data, sd_bus_error*)
{
	StatusNotifierItem* item = item_of(data);
	std::vector<int32> ids;
	int result = sd_bus_message_enter_container(message, 'a', "i");
	int32_t id = 0;
	// The read returns 0 at the end of the array, which ends the loop without being an error.
	while (result >= 0 && (result = sd_bus_message_read(message, "i", &id)) > 0)
		ids.push_back(id);
	sd_bus_message* reply = nullptr;
	result = sd_bus_message_new_method_return(message, &reply);
	if (result >= 0)
		result = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
	const size_t count = item->fSnapshot != nullptr ? item->fSnapshot->menu.size() : 0;
	for (int32 one : ids) {
		// Ids outside the menu are left out of the reply instead of failing the request: with four
		// entries, asking for 2 and 9 returns 2 alone.
		if (one < 0 || size_t(one) > count)
			continue;
		if (result >= 0)
			result = sd_bus_message_open_container(reply, 'r', "ia{sv}");
		if (result >= 0)
			result = sd_bus_message_append(reply, "i", one);
		if (result >= 0)
			result = item->_AppendMenuProperties(reply, one);
		if (result >= 0)
			result = sd_bus_message_close_container(reply);
	}
	if (result >= 0)
		result = sd_bus_message_close_container(reply);
	if (result >= 0)
		result = sd_bus_send(nullptr, reply, nullptr);
	sd_bus_message_unref(reply);
	return result;
}


int
StatusNotifierItem::_GetMenuItemProperty(sd_bus_message* message, void* data, sd_bus_error* error)
{
	StatusNotifierItem* item = item_of(data);
	int32_t id = 0;
	const char* name = nullptr;
	if (sd_bus_message_read(message, "is", &id, &name) < 0)
		return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "bad arguments");
	const size_t count = item->fSnapshot != nullptr ? item->fSnapshot->menu.size() : 0;
	// Unlike in _GetLayout(), the root is refused, because it has no entry in the snapshot's menu
	// to read from.
	if (id <= 0 || size_t(id) > count)
		return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no such menu item");
	const TrayMenuEntry& entry = item->fSnapshot->menu[size_t(id) - 1];
	const std::string property = name;
	if (property == "label")
		return sd_bus_reply_method_return(message, "v", "s", entry.label.c_str());
	if (property == "enabled")
		return sd_bus_reply_method_return(message, "v", "b", entry.enabled);
	if (property == "type")
		return sd_bus_reply_method_return(message, "v", "s",
			entry.separator ? "separator" : "standard");
	return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no such property");
}


// Both event handlers end up here. The id is checked against the current snapshot, since the host
// may still show an older menu; a click on an id out of range, a separator or a disabled entry is
// dropped.
void
StatusNotifierItem::_Clicked(int32 id)
{
	const size_t count = fSnapshot != nullptr ? fSnapshot->menu.size() : 0;
	if (id <= 0 || size_t(id) > count || !fActions.choose)
		return;
	const TrayMenuEntry& entry = fSnapshot->menu[size_t(id) - 1];
	if (entry.separator || !entry.enabled)
		return;
	// Back from the bus's numbering to the snapshot's: item 3 is index 2.
	fActions.choose(id - 1);
}


int
StatusNotifierItem::_Event(sd_bus_message* message, void* data, sd_bus_error* error)
{
	int32_t id = 0;
	const char* kind = nullptr;
	if (sd_bus_message_read(message, "is", &id, &kind) < 0)
		return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "bad arguments");
	// Other kinds of event are answered but have no effect, and the data and time stamp that
	// follow the kind are not read.
	if (strcmp(kind, "clicked") == 0)
		item_of(data)->_Clicked(id);
	return sd_bus_reply_method_return(message, "");
}


int
StatusNotifierItem::_EventGroup(sd_bus_message* message, void* data, sd_bus_error* error)
{
	int result = sd_bus_message_enter_container(message, 'a', "(isvu)");
	while (result >= 0) {
		// Returns 0 once the array is used up, which leaves the loop with a result that counts as
		// success below.
		result = sd_bus_message_enter_container(message, 'r', "isvu");
		if (result <= 0)
			break;
		int32_t id = 0;
		const char* kind = nullptr;
		result = sd_bus_message_read(message, "is", &id, &kind);
		// A click takes effect while the list is still being read, so the order of the events is
		// kept.
		if (result >= 0 && strcmp(kind, "clicked") == 0)
			item_of(data)->_Clicked(id);
		// sd-bus refuses to leave a container with unread content, so the data and the time stamp
		// have to be skipped before the exit.
		if (result >= 0)
			result = sd_bus_message_skip(message, "vu");
		if (result >= 0)
			result = sd_bus_message_exit_container(message);
	}
	if (result < 0)
		return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "bad arguments");
	return sd_bus_reply_method_return(message, "ai", 0);
}


// The menu may have changed since it was read: the window reads it again
// and, if so, the layout's revision moves on; the host shows what it has.
int
StatusNotifierItem::_AboutToShow(sd_bus_message* message, void* data, sd_bus_error*)
{
	if (item_of(data)->fActions.readMenu)
		item_of(data)->fActions.readMenu();
	return sd_bus_reply_method_return(message, "b", 0);
}


int
StatusNotifierItem::_AboutToShowGroup(sd_bus_message* message, void* data, sd_bus_error*)
{
	// The ids in the request are not read: one call of readMenu covers the whole menu, whichever
	// items are about to show. Both arrays in the reply are empty.
	if (item_of(data)->fActions.readMenu)
		item_of(data)->fActions.readMenu();
	return sd_bus_reply_method_return(message, "aiai", 0, 0);
}
