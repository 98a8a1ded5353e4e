// SPDX-License-Identifier: MIT
// sni_tray [SECONDS]: the least a StatusNotifierItem tray does, for the
// benchmarks: it owns org.kde.StatusNotifierWatcher on the session bus,
// takes every item that registers, reads its IconPixmap then and again on
// each NewIcon (as tray hosts do), and at the end says how many NewIcon
// signals came and how many pixmap bytes it read. Runs for SECONDS (default
// forever) or until SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <systemd/sd-bus.h>

namespace {

volatile sig_atomic_t sStop = 0;
sd_bus* sBus = nullptr;
long sNewIcons = 0;
long sBytes = 0;


void
read_pixmap(const char* service)
{
	sd_bus_message* reply = nullptr;
	if (sd_bus_get_property(sBus, service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
			"IconPixmap", nullptr, &reply, "a(iiay)")
		< 0)
		return;
	sd_bus_message_enter_container(reply, 'a', "(iiay)");
	while (sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
		int width = 0;
		int height = 0;
		const void* data = nullptr;
		size_t size = 0;
		sd_bus_message_read(reply, "ii", &width, &height);
		sd_bus_message_read_array(reply, 'y', &data, &size);
		sBytes += long(size);
		sd_bus_message_exit_container(reply);
	}
	sd_bus_message_unref(reply);
}


int
on_register(sd_bus_message* message, void*, sd_bus_error*)
{
	const char* service = nullptr;
	sd_bus_message_read(message, "s", &service);
	const int result = sd_bus_reply_method_return(message, "");
	if (service != nullptr)
		read_pixmap(service);
	return result;
}


int
on_new_icon(sd_bus_message* message, void*, sd_bus_error*)
{
	sNewIcons++;
	read_pixmap(sd_bus_message_get_sender(message));
	return 0;
}

} // namespace


int
main(int argc, char** argv)
{
	const long seconds = argc > 1 ? atol(argv[1]) : 0;
	signal(SIGTERM, [](int) { sStop = 1; });
	signal(SIGINT, [](int) { sStop = 1; });
	if (sd_bus_open_user(&sBus) < 0) {
		fprintf(stderr, "sni_tray: no session bus\n");
		return 1;
	}
	static const sd_bus_vtable kTable[] = {
		SD_BUS_VTABLE_START(0),
		SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", on_register, 0),
		SD_BUS_VTABLE_END,
	};
	sd_bus_add_object_vtable(sBus, nullptr, "/StatusNotifierWatcher",
		"org.kde.StatusNotifierWatcher", kTable, nullptr);
	sd_bus_add_match(sBus, nullptr,
		"type='signal',interface='org.kde.StatusNotifierItem',member='NewIcon'", on_new_icon,
		nullptr);
	if (sd_bus_request_name(sBus, "org.kde.StatusNotifierWatcher", 0) < 0) {
		fprintf(stderr, "sni_tray: the watcher's name is taken\n");
		return 1;
	}
	const time_t end = seconds > 0 ? time(nullptr) + seconds : 0;
	while (!sStop && (end == 0 || time(nullptr) < end)) {
		while (sd_bus_process(sBus, nullptr) > 0) {
		}
		sd_bus_wait(sBus, 500000);
	}
	printf("sni_tray: %ld NewIcon, %ld pixmap bytes read\n", sNewIcons, sBytes);
	sd_bus_flush_close_unref(sBus);
	return 0;
}
