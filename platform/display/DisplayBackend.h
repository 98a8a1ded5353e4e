// SPDX-License-Identifier: MIT
// The seam between the kit's windows and the window system.
//
// A BWindow owns one DisplayWindow, made by the process's DisplayBackend: a
// Wayland or an X11 window when a compositor or a display can be reached, a
// window in memory otherwise. Nothing outside platform/display sees a type
// of either; everything crosses this seam as kit types (BRect, BPoint,
// BMessage) and plain pixels.
//
// Threads. Buffer() and Present() belong to the thread that draws the
// window (the window's own); every other method may be called from any
// thread. The X11 backend keeps one connection and one thread
// per process, started with the first window, and makes every Xlib call on
// that thread; the methods here hand their work to it. The Wayland backend
// likewise keeps one thread that dispatches every event and makes every
// protocol object, and a window's own thread commits its buffers. A call that cannot
// reach the window system (the server went away) fails or does nothing, and
// the window keeps its framebuffer as a window in memory would.
//
// Events. The window system's input reaches the window as kit messages
// handed to the EventSink given at creation, on the backend's thread, one at
// a time. The sink is never called again once the DisplayWindow's destructor
// has returned. DisplayEvents.h lists the messages and their fields.
#ifndef _DISPLAY_BACKEND_H
#define _DISPLAY_BACKEND_H

#include <functional>
#include <memory>
#include <string>

#include <PixelRect.h>
#include <Rect.h>
#include <SupportDefs.h>

class BMessage;
class BMessenger;
class Framebuffer;

// Receives one event. Called on the backend's thread; must not block for long
// and must not call back into the DisplayWindow that delivers it.
using EventSink = std::function<void(BMessage& event)>;

// A sink that posts each event to the messenger's target (a window's looper).
// A target that is gone makes the post fail quietly.
EventSink MessengerSink(const BMessenger& target);

enum display_window_kind {
	// A normal window with the window manager's title bar and border.
	kTitledWindow,
	// No decoration, but managed (moves, focus) by the window manager.
	kBorderlessWindow,
	// Undecorated, above all others, on every workspace: trays, docks.
	kTrayWindow,
	// Not managed at all (override-redirect), above all others: pop-up menus.
	// It takes the pointer as it is shown (see GrabPointer()).
	kPopUpWindow,
	// A titled window the user can only move: alerts. The window manager
	// offers no close, minimize, maximize or resize for it.
	kDialogWindow,
};

struct DisplayWindowParams {
	// Screen frame in kit coordinates, edges inclusive: (100, 100, 390, 230)
	// is a window of 291 x 131 pixels at (100, 100). The frame is the inside
	// of the window; the window manager's decoration lies around it.
	BRect frame = BRect(0, 0, 99, 99);
	std::string title;
	display_window_kind kind = kTitledWindow;
	bool resizable = true;
	// Whether clicking the window should give it the keyboard.
	bool acceptsFocus = true;
	// The kit's colours (0x00RRGGBB) for a title bar that a backend draws
	// itself where the window system draws none: the tab, its text, and the
	// frame around the close box.
	uint32 tabColor = 0xffcb00;
	uint32 tabTextColor = 0x000000;
	uint32 tabFrameColor = 0x808080;
	// WM_CLASS: the instance name, and the class name.
	std::string instanceName = "zolvex";
	std::string className = "Zolvex";
};

// One window on the screen (or in memory) with its framebuffer.
class DisplayWindow {
public:
	virtual ~DisplayWindow() = default;

	DisplayWindow(const DisplayWindow&) = delete;
	DisplayWindow& operator=(const DisplayWindow&) = delete;

	virtual void SetTitle(const char* title) = 0;
	// Moves and resizes the window (kit coordinates, see DisplayWindowParams).
	// Frames below 1 x 1 pixel are raised to 1 x 1. The window manager may still place it
	// elsewhere; what it does comes back as B_WINDOW_MOVED / B_WINDOW_RESIZED.
	virtual void SetFrame(BRect frame) = 0;
	// The frame as last set or reported by the window system.
	virtual BRect Frame() const = 0;
	virtual void Show() = 0;
	virtual void Hide() = 0;
	virtual bool IsShown() const = 0;
	// Raises the window and gives it the keyboard, with or without a window
	// manager.
	virtual void Activate() = 0;
	// Keeps this window above the other (dialogs above their owners); NULL
	// clears it.
	virtual void SetTransientFor(DisplayWindow* owner) = 0;

	// Pop-up menus take every pointer event, wherever the pointer is, and
	// every key, until released. Fails with B_ERROR when another client
	// holds the pointer (the keyboard is taken where it can be). A
	// kPopUpWindow is given both in the same step that shows it, so no click
	// or key can come between; GrabPointer() then confirms the grab.
	virtual status_t GrabPointer() = 0;
	// Returns once the pointer and the keyboard are released.
	virtual void UngrabPointer() = 0;

	// The pixels the window's thread draws into. Each call first resizes it
	// to the current Frame() (keeping the pixels both sizes share), so after
	// a B_WINDOW_RESIZED it already has the new size.
	virtual Framebuffer& Buffer() = 0;
	// Sends the dirty pixels (window pixels, cut to the buffer) of the
	// framebuffer to the screen. It returns once the pixels are copied out of
	// the framebuffer, so drawing may go on at once. An empty rectangle, or
	// pixels the screen was given already, send nothing.
	virtual void Present(const PixelRect& dirty) = 0;
	// Waits (bounded by a few seconds) until everything asked of the window
	// system so far has been carried out, so a screenshot shows it.
	virtual status_t Sync() = 0;
	// The pixels last presented, for tests and screenshots of one window.
	// Safe from any thread.
	virtual void CopyPresented(Framebuffer* out) const = 0;

	// The pointer in window coordinates and the buttons held, as the window
	// system knows them now.
	virtual status_t GetPointer(BPoint* where, uint32* buttons) const = 0;

	// The X window id, or 0 for a window in memory.
	virtual uint64 NativeId() const = 0;

	// From this call on, the window docks into the desktop's system tray as
	// an icon of its own whenever a tray is running, and stands as a
	// top-level kTrayWindow where SetFrame() puts it while none is. The icon
	// asks for the frame's size; where the tray makes it larger, the frame's
	// pixels sit in its middle and the rest shows `background` (0x00RRGGBB).
	// Each change between the two is reported to the sink (kTrayDockChanged,
	// DisplayEvents.h). While docked, the frame keeps its own size, and
	// B_WINDOW_MOVED gives its place on the screen; a window destroyed by
	// another client is made again. A window in memory never docks.
	virtual void DockInTray(uint32 /*background*/) {}

protected:
	DisplayWindow() = default;
};

// The process's connection to the window system.
class DisplayBackend {
public:
	virtual ~DisplayBackend() = default;

	DisplayBackend(const DisplayBackend&) = delete;
	DisplayBackend& operator=(const DisplayBackend&) = delete;

	// The process-wide backend, chosen on first use: headless when
	// $ZOLVEX_DISPLAY is "headless" or ForceHeadless() was called; only
	// X11 ($DISPLAY) or only Wayland ($WAYLAND_DISPLAY) when it is "x11" or
	// "wayland"; else Wayland when $WAYLAND_DISPLAY is set and a compositor
	// answers, else X11 when $DISPLAY is set and the server answers (the
	// other way round after PreferX11()); else headless. Never NULL, never
	// destroyed; a connected one closes its connection at exit (its thread
	// ends), after which windows still open go on as windows in memory.
	static DisplayBackend* Default();
	// Makes Default() choose the headless backend. Returns B_NOT_ALLOWED once
	// Default() has chosen another; B_OK otherwise.
	static status_t ForceHeadless();
	// Makes Default() try X11 before Wayland where both answer (a program
	// that docks into an X11 system tray). $ZOLVEX_DISPLAY still decides.
	// B_NOT_ALLOWED once Default() has chosen.
	static status_t PreferX11();
	// True when Default() is headless for want of a display, not because
	// headless was asked for: a window shown then is seen by nobody.
	static bool NothingShows();

	// A private backend, for tests that want one apart from the process's:
	// X11 on the named display (NULL: $DISPLAY), or NULL with *result set.
	static std::unique_ptr<DisplayBackend> OpenX11(const char* displayName,
		status_t* result = nullptr);
	// Wayland on the named socket (NULL: $WAYLAND_DISPLAY).
	static std::unique_ptr<DisplayBackend> OpenWayland(const char* socketName,
		status_t* result = nullptr);
	static std::unique_ptr<DisplayBackend> CreateHeadless();

	virtual bool IsHeadless() const = 0;
	// The screen's frame in kit coordinates, (0, 0, width - 1, height - 1).
	virtual BRect ScreenFrame() const = 0;

	// Never NULL: when the window system refuses the window, the result still
	// works as a window in memory (NativeId() 0).
	virtual std::unique_ptr<DisplayWindow> CreateWindow(const DisplayWindowParams& params,
		EventSink sink) = 0;

	// Saves the window's last presented pixels as a PNG file.
	status_t SaveWindowPNG(const DisplayWindow& window, const char* path) const;

	// Hands a kit message to the window's sink exactly as if the window
	// system had sent it, on the caller's thread (tests and tools; see
	// DisplayEvents.h for builders). B_BAD_VALUE for a window of another
	// backend.
	virtual status_t Inject(DisplayWindow& window, BMessage& event) = 0;

	// Called once when the connection to the window system is lost (the X
	// server went away), on the backend's thread, or at once when it was
	// lost already. (A connection with windows that dock, which another
	// client cut while the server still runs, is opened again with every
	// window made anew: that is no loss.) It runs under a lock that this call takes too, so once
	// SetLossHandler(nullptr) has returned the old handler is not running
	// and never will; it must be quick and must not call back into the
	// backend. A backend in memory loses nothing.
	virtual void SetLossHandler(std::function<void()> /*handler*/) {}

protected:
	DisplayBackend() = default;
};

#endif // _DISPLAY_BACKEND_H
