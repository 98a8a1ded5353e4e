// SPDX-License-Identifier: MIT
// The display backend for a Wayland compositor.
//
// One WaylandConnection per backend owns the wl_display and the one thread
// that reads and dispatches its events; WaylandConnection.h says how that
// thread runs and lists the files the backend is made of. Windows are
// xdg_toplevels (pop-up menus xdg_popups) with wl_shm buffers.
//
// Wayland leaves a window's place to the compositor: a frame keeps the
// place it was given, and its size is the window's.
#ifndef _WAYLAND_BACKEND_H
#define _WAYLAND_BACKEND_H

#include <functional>
#include <memory>

#include "DisplayBackend.h"

class WaylandConnection;

class WaylandBackend : public DisplayBackend {
public:
	// NULL (with *result set) when no compositor answers on the socket
	// (NULL: $WAYLAND_DISPLAY) or it offers no wl_shm or xdg-shell.
	static std::unique_ptr<DisplayBackend> Open(const char* socketName, status_t* result);
	~WaylandBackend() override;

	bool IsHeadless() const override { return false; }
	BRect ScreenFrame() const override;
	std::unique_ptr<DisplayWindow> CreateWindow(const DisplayWindowParams& params,
		EventSink sink) override;
	status_t Inject(DisplayWindow& window, BMessage& event) override;
	void SetLossHandler(std::function<void()> handler) override;

	// Whether the connection still works (false once the compositor went).
	bool IsConnected() const;
	bool OffersServerDecorations() const;

	// The process's own backend, never destroyed, lets its compositor go at
	// exit (within a few seconds); its windows go on in memory.
	void CloseForExit();

private:
	explicit WaylandBackend(std::shared_ptr<WaylandConnection> connection);

	std::shared_ptr<WaylandConnection> fConnection;
};

#endif // _WAYLAND_BACKEND_H
