// SPDX-License-Identifier: MIT
// One kit window on an X server, in two halves: X11Window, the
// DisplayWindow its BWindow owns and calls from any thread, and
// X11WindowState, what that window and the connection's X thread share.
//
// X11Window's methods hand their work to the X thread as jobs
// (X11Connection::Post or Call) and never call Xlib themselves; Buffer() and
// Present() belong to the window's own thread (X11Surface.cpp).
#ifndef _X11_WINDOW_H
#define _X11_WINDOW_H

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <Framebuffer.h>
#include <PixelRect.h>

#include "DisplayBackend.h"
#include "EventOutlet.h"

class X11Connection;

// Everything the X thread and a window's own thread share about one window.
// The fields under `lock` are shared; the rest below it are the X thread's.
struct X11WindowState {
	X11WindowState(const DisplayWindowParams& params, EventSink sink) :
		outlet(std::move(sink)),
		kind(params.kind),
		resizable(params.resizable),
		params(params),
		title(params.title)
	{
	}

	~X11WindowState() { _FreeImage(); }

	EventOutlet outlet;
	const display_window_kind kind;
	const bool resizable;
	std::atomic<uint64> xid{0};

	// Guarded by lock: shared with the window's thread.
	std::mutex lock;
	Framebuffer staging; // the pixels last presented
	PixelRect pending;   // staging pixels still to be put on the screen
	bool presentQueued = false;
	BRect frame;
	bool shown = false;
	// In a tray's icon window: the frame's place is the screen's, and
	// SetFrame() takes only its size (X11Tray.cpp).
	bool inTray = false;

	// The X thread's alone.
	GC gc = nullptr;
	XImage* image = nullptr;
	XShmSegmentInfo shm{};
	bool shmAttached = false;
	bool putInFlight = false;
	PixelRect exposed;
	bool motionPending = false;
	XMotionEvent motion{};
	bool mapped = false;
	bool activateOnMap = false;
	bool active = false;

	// What it was made with and its title now, to make it again.
	const DisplayWindowParams params;
	std::string title;
	// Docking into the system tray (X11Tray.cpp): asked for, the colour
	// around the frame in an icon larger than it, where the window stands
	// when not docked, the icon window that holds it (0: none), the tray it
	// asked, whether that tray took it, and the icon's size as the tray made
	// it, and the alpha bits that make a pixel of its visual opaque.
	bool docks = false;
	uint32 background = 0;
	PixelRect ownFrame;
	Window icon = 0;
	Window iconTray = 0;
	bool docked = false;
	bool awaitingRelease = false;
	// Until when the tray may take the icon; cleared once it did.
	std::chrono::steady_clock::time_point dockDeadline{};
	bool dockPending = false;
	// An icon the tray was slow to take, waiting while the window stands on
	// its own (0: none).
	Window waitingIcon = 0;
	int32 iconWidth = 0;
	int32 iconHeight = 0;
	unsigned long iconOpaque = 0;
	bool destroyed = false; // by us: its DestroyNotify is no surprise

	// Client-side memory only; the server's side goes with the connection or
	// with XShmDetach on the X thread (X11Surface.cpp).
	void _FreeImage();

	// The server's window is gone (or about to be made again): nothing on its
	// way to it is coming back, and it has no icon. The X thread's.
	void _ForgetServerWindow()
	{
		icon = 0;
		iconTray = 0;
		putInFlight = false;
		mapped = false;
		motionPending = false;
		exposed = PixelRect{};
		awaitingRelease = false;
		waitingIcon = 0;
	}
};


// The window as its owner sees it.
class X11Window : public DisplayWindow {
public:
	X11Window(std::shared_ptr<X11Connection> connection, std::shared_ptr<X11WindowState> state);
	~X11Window() override;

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
	uint64 NativeId() const override { return fState->xid.load(); }
	void DockInTray(uint32 background) override;

	X11WindowState& State() { return *fState; }

private:
	std::shared_ptr<X11Connection> fConnection;
	std::shared_ptr<X11WindowState> fState;
	Framebuffer fBuffer; // the window thread's
};


// The whole of a framebuffer, in its own pixels.
inline PixelRect
bounds_of(const Framebuffer& buffer)
{
	return pixel_bounds(buffer.Width(), buffer.Height());
}

#endif // _X11_WINDOW_H
