// SPDX-License-Identifier: MIT
#include "WaylandBackend.h"

#include <PixelRect.h>

#include "WaylandConnection.h"
#include "WaylandWindow.h"


// Ties the general backend interface to one shared WaylandConnection, which does the protocol work
// on its own thread. Open() makes the connection first and the backend only if that worked. Each
// window shares the connection and has a state object of its own, through which injected events
// reach the sink.
std::unique_ptr<DisplayBackend>
WaylandBackend::Open(const char* socketName, status_t* result)
{
	std::shared_ptr<WaylandConnection> connection = WaylandConnection::Open(socketName, result);
	if (!connection)
		return nullptr;
	return std::unique_ptr<DisplayBackend>(new WaylandBackend(std::move(connection)));
}


WaylandBackend::WaylandBackend(std::shared_ptr<WaylandConnection> connection) :
	fConnection(std::move(connection))
{
}


WaylandBackend::~WaylandBackend()
{
	fConnection->Stop();
}


BRect
WaylandBackend::ScreenFrame() const
{
	return fConnection->ScreenFrame();
}


std::unique_ptr<DisplayWindow>
WaylandBackend::CreateWindow(const DisplayWindowParams& params, EventSink sink)
{
	// The state is shared because the queued job holds it too, and that job may still run after
	// Call() has timed out.
	auto state = std::make_shared<WaylandWindowState>(params, std::move(sink));
	{
		std::lock_guard<std::mutex> lock(state->lock);
		state->frame = to_rect(frame_pixels(params.frame));
	}
	auto connection = fConnection;
	// When the compositor cannot make the surface, the window still works
	// in memory.
	connection->Call([connection, state] { wayland_window::create(*connection, state); });
	return std::make_unique<WaylandWindow>(fConnection, std::move(state));
}


status_t
WaylandBackend::Inject(DisplayWindow& window, BMessage& event)
{
	WaylandWindow* wayland = dynamic_cast<WaylandWindow*>(&window);
	if (wayland == nullptr)
		return B_BAD_VALUE;
	// Runs the sink on the caller's thread, without going through the connection's queue.
	return wayland->State().outlet.Deliver(event) ? B_OK : B_NO_INIT;
}


void
WaylandBackend::SetLossHandler(std::function<void()> handler)
{
	fConnection->SetLossHandler(std::move(handler));
}


bool
WaylandBackend::IsConnected() const
{
	return fConnection->IsConnected();
}


bool
WaylandBackend::OffersServerDecorations() const
{
	return fConnection->OffersServerDecorations();
}


void
WaylandBackend::CloseForExit()
{
	fConnection->Stop(true);
}
