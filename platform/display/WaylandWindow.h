// SPDX-License-Identifier: MIT
// One kit window on a Wayland compositor, in two halves: WaylandWindow, the
// DisplayWindow its BWindow owns and calls from any thread, and
// WaylandWindowState, what that window and the connection's Wayland thread
// share.
//
// The surface's role (xdg_toplevel, or xdg_popup for a pop-up menu) is made
// when the window is shown and let go when it is hidden; the surface itself
// lives as long as the window. Buffer() and Present() belong to the window's
// own thread (WaylandSurface.cpp).
#ifndef _WAYLAND_WINDOW_H
#define _WAYLAND_WINDOW_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Framebuffer.h>
#include <PixelRect.h>

#include "DisplayBackend.h"
#include "EventOutlet.h"

class WaylandConnection;
struct wl_buffer;
struct wl_display;
struct wl_output;
struct wl_surface;
struct xdg_popup;
struct xdg_surface;
struct xdg_toplevel;
struct zxdg_toplevel_decoration_v1;
struct WaylandWindowState;

// One wl_shm buffer of a window: made and destroyed on the Wayland thread;
// its pixels are written under the window's lock while the compositor does
// not hold it.
struct WaylandBuffer {
	WaylandBuffer() = default;
	~WaylandBuffer();
	WaylandBuffer(const WaylandBuffer&) = delete;
	WaylandBuffer& operator=(const WaylandBuffer&) = delete;

	// A buffer of width x height pixels, or NULL when the memory or the
	// compositor refuses it.
	static std::unique_ptr<WaylandBuffer> Make(WaylandConnection& connection,
		WaylandWindowState* owner, int32 width, int32 height);

	wl_buffer* buffer = nullptr;
	uint32* pixels = nullptr;
	size_t bytes = 0;
	int32 width = 0;
	int32 height = 0;
	// Between a commit that gives it to the compositor and its release.
	bool busy = false;
	// Surface pixels (before scaling) where it differs from what the
	// window shows now.
	PixelRect stale;
	// The window it belongs to, for the release listener; the state owns
	// the buffer, so it outlives it.
	WaylandWindowState* owner = nullptr;
};

// Everything the Wayland thread and a window's own thread share about one
// window. The fields under `lock` are shared; the rest below it are the
// Wayland thread's.
struct WaylandWindowState {
	WaylandWindowState(const DisplayWindowParams& params, EventSink sink) :
		outlet(std::move(sink)),
		params(params),
		title(params.title)
	{
	}

	EventOutlet outlet;
	const DisplayWindowParams params;

	// Guarded by lock: shared with the window's thread.
	std::mutex lock;
	Framebuffer staging; // the pixels last presented
	PixelRect pending;   // staging pixels the compositor has yet to get
	bool presentQueued = false;
	BRect frame;
	bool shown = false;
	// NULL before the window is made and once the connection ended; the
	// display goes with the surface.
	wl_surface* surface = nullptr;
	wl_display* display = nullptr;
	// The compositor asked for content (the role's first configure was
	// acknowledged); until then nothing is attached.
	bool configured = false;
	int32 scale = 1;
	std::vector<std::unique_ptr<WaylandBuffer>> buffers;
	// Buffers committed so far, and the scale of the last one.
	int32 commits = 0;
	int32 committedScale = 1;
	// A title bar of our own above the kit's pixels (WaylandTitleBar.h):
	// its height (0: the compositor decorates, or nothing does), its pixels,
	// what they show, and whether they are to be drawn again. `pending` and
	// the buffers' `stale` areas are in the surface's pixels, the kit's
	// moved down by the bar.
	int32 titleHeight = 0;
	Framebuffer titleBar;
	std::string barTitle;
	bool barActive = false;
	bool barDirty = true;

	// The Wayland thread's alone.
	// The connection whose thread dispatches the window's events (a link
	// back: the connection's table holds the state while it has objects).
	WaylandConnection* connection = nullptr;
	std::string title;
	xdg_surface* xdgSurface = nullptr;
	xdg_toplevel* toplevel = nullptr;
	xdg_popup* popup = nullptr;
	zxdg_toplevel_decoration_v1* decoration = nullptr;
	std::weak_ptr<WaylandWindowState> owner; // SetTransientFor(), or a pop-up's parent
	bool grabbed = false;
	std::vector<wl_output*> outputs;
	// The size the last configure asked for (0: ours to choose).
	int32 configuredWidth = 0;
	int32 configuredHeight = 0;
	bool active = false;
};


class WaylandWindow : public DisplayWindow {
public:
	WaylandWindow(std::shared_ptr<WaylandConnection> connection,
		std::shared_ptr<WaylandWindowState> state);
	~WaylandWindow() override;

	void SetTitle(const char* title) override;
	void SetFrame(BRect frame) override;
	BRect Frame() const override;
	void Show() override;
	void Hide() override;
	bool IsShown() const override;
	void Activate() override;
	void SetTransientFor(DisplayWindow* owner) override;
	status_t GrabPointer() override;
	void UngrabPointer() override;
	Framebuffer& Buffer() override;
	void Present(const PixelRect& dirty) override;
	status_t Sync() override;
	void CopyPresented(Framebuffer* out) const override;
	status_t GetPointer(BPoint* where, uint32* buttons) const override;
	uint64 NativeId() const override;

	WaylandWindowState& State() { return *fState; }
	// For tests: how many buffers the compositor has been given.
	int32 CommitCount() const;
	// For tests: the scale the last buffer was given at.
	int32 CommittedScale() const;
	const std::shared_ptr<WaylandWindowState>& SharedState() const { return fState; }

private:
	std::shared_ptr<WaylandConnection> fConnection;
	std::shared_ptr<WaylandWindowState> fState;
	Framebuffer fBuffer; // the window thread's
};


// Window jobs and presenting on the Wayland thread (WaylandWindow.cpp,
// WaylandSurface.cpp).
namespace wayland_window {

void create(WaylandConnection& connection, const std::shared_ptr<WaylandWindowState>& state);
void destroy(WaylandConnection& connection, const std::shared_ptr<WaylandWindowState>& state);
void show(WaylandConnection& connection, const std::shared_ptr<WaylandWindowState>& state);
void hide(WaylandConnection& connection, WaylandWindowState& state);
void apply_size(WaylandWindowState& state);
void set_title(WaylandWindowState& state);
// Whether the window draws a title bar of its own from now on.
void use_own_title_bar(WaylandConnection& connection, WaylandWindowState& state, bool own);
// The keyboard came or went: the own title bar shows it.
void set_active(WaylandConnection& connection, WaylandWindowState& state, bool active);
// Puts what is pending, when a buffer is free (Wayland thread).
void present(WaylandConnection& connection, WaylandWindowState& state);
// The window's scale follows the outputs it is on.
void update_scale(WaylandConnection& connection, WaylandWindowState& state);
// Lets every object of the window go, leaving it a window in memory.
void forget(WaylandWindowState& state);

} // namespace wayland_window

#endif // _WAYLAND_WINDOW_H
