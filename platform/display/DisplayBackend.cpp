#include "DisplayBackend.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <Framebuffer.h>
#include <Message.h>
#include <Messenger.h>

#include "HeadlessBackend.h"
#include "X11Backend.h"


namespace {

std::mutex sDefaultLock;
// Never destroyed: windows, and the threads that make them, may outlive
// main(), and Default() never answers NULL.
DisplayBackend* sDefault = nullptr;
bool sForceHeadless = false;


bool
headless_requested()
{
	const char* choice = getenv("ZOLVEX_DISPLAY");
	return sForceHeadless || (choice != nullptr && strcmp(choice, "headless") == 0);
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

	const char* display = getenv("DISPLAY");
	if (!headless_requested() && display != nullptr && display[0] != '\0') {
		std::unique_ptr<DisplayBackend> x11 = OpenX11(display);
		if (x11) {
			sDefault = x11.release();
			std::atexit(close_default_display);
		}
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
