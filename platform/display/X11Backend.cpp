// SPDX-License-Identifier: MIT
#include "X11Backend.h"

#include <PixelRect.h>

#include "X11Connection.h"
#include "X11Window.h"


std::unique_ptr<DisplayBackend>
X11Backend::Open(const char* displayName, status_t* result)
{
	std::shared_ptr<X11Connection> connection = X11Connection::Open(displayName, result);
	if (!connection)
		return nullptr;
	// The constructor is private, so std::make_unique could not reach it.
	return std::unique_ptr<DisplayBackend>(new X11Backend(std::move(connection)));
}


X11Backend::X11Backend(std::shared_ptr<X11Connection> connection) :
	fConnection(std::move(connection))
{
}


X11Backend::~X11Backend()
{
	// Stopped explicitly, since the connection is shared: dropping this pointer ends the thread
	// only when no one else holds one.
	fConnection->Stop();
}


BRect
X11Backend::ScreenFrame() const
{
	return fConnection->ScreenFrame();
}


std::unique_ptr<DisplayWindow>
X11Backend::CreateWindow(const DisplayWindowParams& params, EventSink sink)
{
	auto state = std::make_shared<X11WindowState>(params, std::move(sink));
	{
		// Filled in before the job is queued, so the window has a frame even if the job never
		// runs.
		std::lock_guard<std::mutex> lock(state->lock);
		state->frame = to_rect(frame_pixels(params.frame));
	}
	// The job owns copies of all it uses: Call() gives up after 5 seconds and leaves it queued, so
	// it may run after this method returned.
	auto connection = fConnection;
	// When the server cannot make the window, it still works in memory.
	connection->Call([connection, state, params] { connection->_CreateWindow(state, params); });
	return std::make_unique<X11Window>(fConnection, std::move(state));
}


status_t
X11Backend::Inject(DisplayWindow& window, BMessage& event)
{
	X11Window* x11 = dynamic_cast<X11Window*>(&window);
	if (x11 == nullptr)
		return B_BAD_VALUE;
	return x11->State().outlet.Deliver(event) ? B_OK : B_NO_INIT;
}


// After a loss the handler runs at once, on the caller's thread with fLossLock held, so it must
// not call back in here.
void
X11Backend::SetLossHandler(std::function<void()> handler)
{
	fConnection->SetLossHandler(std::move(handler));
}


bool
X11Backend::UsesSharedMemory() const
{
	return fConnection->UsesSharedMemory();
}


int32
X11Backend::ErrorCount() const
{
	return fConnection->ErrorCount();
}


// Only a lost server turns this false; an orderly Stop() does not.
bool
X11Backend::IsConnected() const
{
	return fConnection->IsConnected();
}


void
X11Backend::CloseForExit()
{
	fConnection->StopForExit();
}
