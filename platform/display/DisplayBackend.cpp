// SPDX-License-Identifier: MIT
#include "DisplayBackend.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <Framebuffer.h>
#include <Message.h>
#include <Messenger.h>

#include "HeadlessBackend.h"
#include "WaylandBackend.h"
#include "X11Backend.h"


namespace {

std::mutex sDefaultLock;
// Never destroyed: windows, and the threads that make them, may outlive
// main(), and Default() never answers NULL.
DisplayBackend* sDefault = nullptr;
bool sForceHeadless = false;
bool sPreferX11 = false;


bool
is_set(const char* variable)
{
	const char* value = getenv(variable);
	return value != nullptr && value[0] != '\0';
}


bool
chosen(const char* system)
{
	const char* choice = getenv("ZOLVEX_DISPLAY");
	return choice != nullptr && strcmp(choice, system) == 0;
}


std::unique_ptr<DisplayBackend>
open_x11()
{
	return is_set("DISPLAY") ? DisplayBackend::OpenX11(getenv("DISPLAY")) : nullptr;
}


// Only a compositor the environment names: libwayland would otherwise try
// "wayland-0" on a desktop that runs none of ours.
std::unique_ptr<DisplayBackend>
open_wayland()
{
	return is_set("WAYLAND_DISPLAY") || is_set("WAYLAND_SOCKET")
		? DisplayBackend::OpenWayland(nullptr)
		: nullptr;
}


// Headless asked for, by the program or by $ZOLVEX_DISPLAY.
bool
headless_requested()
{
	return sForceHeadless || chosen("headless");
}


// What $ZOLVEX_DISPLAY forces, else Wayland where a compositor answers (X11
// first for a program that asked for it), else X11; NULL: headless.
std::unique_ptr<DisplayBackend>
open_chosen()
{
	if (headless_requested())
		return nullptr;
	if (chosen("x11"))
		return open_x11();
	if (chosen("wayland"))
		return open_wayland();
	std::unique_ptr<DisplayBackend> first = sPreferX11 ? open_x11() : open_wayland();
	if (first)
		return first;
	return sPreferX11 ? open_wayland() : open_x11();
}


// The process's X11 backend lets its server go at exit: its thread is
// joined and its display closed while everything the thread may use still
// stands. Registered once the backend exists, so it runs before the
// destructors of every static made before it (the exit runs those in
// reverse order); what the thread uses beyond its own connection (the
// handler registry its events go to) is never destroyed.
void
close_default_display()
{
	DisplayBackend* backend;
	{
		std::lock_guard<std::mutex> lock(sDefaultLock);
		backend = sDefault;
	}
	if (X11Backend* x11 = dynamic_cast<X11Backend*>(backend))
		x11->CloseForExit();
	else if (WaylandBackend* wayland = dynamic_cast<WaylandBackend*>(backend))
		wayland->CloseForExit();
}

} // namespace


EventSink
MessengerSink(const BMessenger& target)
{
	return [target](BMessage& event) { target.SendMessage(&event); };
}


DisplayBackend*
DisplayBackend::Default()
{
	std::lock_guard<std::mutex> lock(sDefaultLock);
	if (sDefault != nullptr)
		return sDefault;

	if (std::unique_ptr<DisplayBackend> backend = open_chosen()) {
		sDefault = backend.release();
		std::atexit(close_default_display);
	}
	if (sDefault == nullptr)
		sDefault = new HeadlessBackend;
	return sDefault;
}


status_t
DisplayBackend::ForceHeadless()
{
	std::lock_guard<std::mutex> lock(sDefaultLock);
	if (sDefault != nullptr && !sDefault->IsHeadless())
		return B_NOT_ALLOWED;
	sForceHeadless = true;
	return B_OK;
}


bool
DisplayBackend::NothingShows()
{
	const bool headless = Default()->IsHeadless();
	std::lock_guard<std::mutex> lock(sDefaultLock);
	return headless && !headless_requested();
}


std::unique_ptr<DisplayBackend>
DisplayBackend::OpenX11(const char* displayName, status_t* result)
{
	return X11Backend::Open(displayName, result);
}


status_t
DisplayBackend::PreferX11()
{
	std::lock_guard<std::mutex> lock(sDefaultLock);
	if (sDefault != nullptr)
		return B_NOT_ALLOWED;
	sPreferX11 = true;
	return B_OK;
}


std::unique_ptr<DisplayBackend>
DisplayBackend::OpenWayland(const char* socketName, status_t* result)
{
	return WaylandBackend::Open(socketName, result);
}


std::unique_ptr<DisplayBackend>
DisplayBackend::CreateHeadless()
{
	return std::make_unique<HeadlessBackend>();
}


status_t
DisplayBackend::SaveWindowPNG(const DisplayWindow& window, const char* path) const
{
	Framebuffer pixels;
	window.CopyPresented(&pixels);
	return pixels.WritePNG(path);
}
