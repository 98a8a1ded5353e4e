// SPDX-License-Identifier: MIT
// zolvex_virtual_pointer: real pointer input for tests on a wlroots
// compositor (sway), which without input devices gives clients no pointer.
// It creates one zwlr_virtual_pointer_v1 on the default seat and keeps it for
// as long as it runs, so the seat has a pointer the whole time and clients
// bind theirs before the first click.
//
// Commands come one per line on standard input (or, when given, as the
// program's arguments, each a whole command):
//   move X Y W H     absolute motion to (X, Y) on a layout of W x H
//   press BUTTON     BUTTON: left, right, middle or a Linux button code
//   release BUTTON
//   click BUTTON     press and release
//   scroll STEPS     vertical wheel steps (positive: down)
// Each command ends with a frame and a round trip to the compositor, so the
// compositor has handled it when the reply comes: "ok", or "error: <why>"
// for a line it does not understand (and nothing is sent for it). After the
// pointer is made it prints "ready". It exits at the end of its input: 0 when
// every command was done, 1 when one was not or the compositor offers no
// virtual pointers.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

struct Globals {
	wl_seat* seat = nullptr;
	zwlr_virtual_pointer_manager_v1* manager = nullptr;
};


void
global_added(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
	Globals* globals = static_cast<Globals*>(data);
	if (strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr) {
		globals->seat = static_cast<wl_seat*>(
			wl_registry_bind(registry, name, &wl_seat_interface, 1));
	} else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
		globals->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
			wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
	}
}


void
global_removed(void*, wl_registry*, uint32_t)
{
}


const wl_registry_listener kRegistryListener = {global_added, global_removed};


uint32_t
now_ms()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return uint32_t(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}


std::optional<uint32_t>
parse_button(const std::string& word)
{
	if (word == "left")
		return BTN_LEFT;
	if (word == "right")
		return BTN_RIGHT;
	if (word == "middle")
		return BTN_MIDDLE;
	char* end = nullptr;
	errno = 0;
	const unsigned long code = strtoul(word.c_str(), &end, 0);
	if (word.empty() || *end != '\0' || errno != 0 || code < BTN_MISC || code > KEY_MAX)
		return std::nullopt;
	return uint32_t(code);
}


// Sends what one command asks for; false, with the reason, for a bad one.
bool
perform(zwlr_virtual_pointer_v1* pointer, const std::string& line, std::string* error)
{
	std::istringstream words(line);
	std::string verb;
	words >> verb;
	if (verb == "move") {
		long long x, y, width, height;
		if (!(words >> x >> y >> width >> height) || width <= 0 || height <= 0 || x < 0 || y < 0
			|| x > width || y > height || width > 1000000 || height > 1000000) {
			*error = "move needs X Y W H with 0 <= X <= W and 0 <= Y <= H";
			return false;
		}
		zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), uint32_t(x), uint32_t(y),
			uint32_t(width), uint32_t(height));
	} else if (verb == "press" || verb == "release" || verb == "click") {
		std::string word;
		words >> word;
		const std::optional<uint32_t> button = parse_button(word);
		if (!button) {
			*error = "unknown button '" + word + "'";
			return false;
		}
		if (verb != "release") {
			zwlr_virtual_pointer_v1_button(pointer, now_ms(), *button,
				WL_POINTER_BUTTON_STATE_PRESSED);
		}
		if (verb == "click")
			zwlr_virtual_pointer_v1_frame(pointer);
		if (verb != "press") {
			zwlr_virtual_pointer_v1_button(pointer, now_ms(), *button,
				WL_POINTER_BUTTON_STATE_RELEASED);
		}
	} else if (verb == "scroll") {
		int steps;
		if (!(words >> steps) || steps < -100 || steps > 100) {
			*error = "scroll needs a number of steps from -100 to 100";
			return false;
		}
		zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
		zwlr_virtual_pointer_v1_axis_discrete(pointer, now_ms(), WL_POINTER_AXIS_VERTICAL_SCROLL,
			wl_fixed_from_int(steps * 15), steps);
	} else {
		*error = "unknown command '" + verb + "'";
		return false;
	}
	std::string rest;
	if (words >> rest) {
		*error = "unexpected '" + rest + "'";
		return false;
	}
	zwlr_virtual_pointer_v1_frame(pointer);
	return true;
}

} // namespace


int
main(int argc, char** argv)
{
	wl_display* display = wl_display_connect(nullptr);
	if (display == nullptr) {
		fprintf(stderr, "zolvex_virtual_pointer: cannot connect to the Wayland display\n");
		return 1;
	}
	Globals globals;
	wl_registry* registry = wl_display_get_registry(display);
	wl_registry_add_listener(registry, &kRegistryListener, &globals);
	wl_display_roundtrip(display);
	if (globals.manager == nullptr) {
		fprintf(stderr,
			"zolvex_virtual_pointer: the compositor offers no "
			"zwlr_virtual_pointer_manager_v1\n");
		wl_display_disconnect(display);
		return 1;
	}
	zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(
		globals.manager, globals.seat);
	if (wl_display_roundtrip(display) < 0) {
		fprintf(stderr, "zolvex_virtual_pointer: the compositor refused a virtual pointer\n");
		return 1;
	}
	std::cout << "ready" << std::endl;

	int status = 0;
	auto handle = [&](const std::string& line) {
		std::string error;
		if (!perform(pointer, line, &error)) {
			std::cout << "error: " << error << std::endl;
			status = 1;
			return true;
		}
		if (wl_display_roundtrip(display) < 0) {
			std::cout << "error: the connection to the compositor broke" << std::endl;
			status = 1;
			return false;
		}
		std::cout << "ok" << std::endl;
		return true;
	};
	if (argc > 1) {
		for (int i = 1; i < argc && handle(argv[i]); i++) {
		}
	} else {
		std::string line;
		while (std::getline(std::cin, line) && (line.empty() || handle(line))) {
		}
	}

	zwlr_virtual_pointer_v1_destroy(pointer);
	zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
	if (globals.seat != nullptr)
		wl_seat_destroy(globals.seat);
	wl_registry_destroy(registry);
	wl_display_roundtrip(display);
	wl_display_disconnect(display);
	return status;
}
