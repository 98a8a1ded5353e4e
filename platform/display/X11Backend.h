// SPDX-License-Identifier: MIT
// The display backend for an X server.
//
// One X11Connection per backend owns the Display and the one thread that
// makes every Xlib call; other threads hand it jobs. X11Connection.h says how
// that thread runs and lists the files the backend is made of.
//
// Framebuffers reach the screen through a staging copy per window (guarded
// by that window's mutex): Present() copies the dirty rows there and returns
// at once; the X thread copies them into the window's XImage, in MIT-SHM
// memory where the server offers it, and puts it, waiting for ShmCompletion
// before touching that memory again.
//
// X errors are counted and ignored. When the server goes away the thread
// ends, and the windows go on as windows in memory.
#ifndef _X11_BACKEND_H
#define _X11_BACKEND_H

#include <functional>
#include <memory>

#include "DisplayBackend.h"

class X11Connection;

class X11Backend : public DisplayBackend {
public:
	// NULL (with *result set) when the display cannot be opened or has no
	// 24-bit TrueColor visual. $ZOLVEX_X11_SHM=0 turns MIT-SHM off.
	static std::unique_ptr<DisplayBackend> Open(const char* displayName, status_t* result);
	~X11Backend() override;

	bool IsHeadless() const override { return false; }
	BRect ScreenFrame() const override;
	std::unique_ptr<DisplayWindow> CreateWindow(const DisplayWindowParams& params,
		EventSink sink) override;
	status_t Inject(DisplayWindow& window, BMessage& event) override;
	void SetLossHandler(std::function<void()> handler) override;

	// For tests.
	bool UsesSharedMemory() const;
	int32 ErrorCount() const;
	// Whether the connection still works (false once the server went away).
	bool IsConnected() const;

	// Closes the connection at the process's exit, for the process's own
	// backend, which is never destroyed: the thread is joined (within a few
	// seconds) and the display closed; the backend stays, and its windows
	// go on as windows in memory. A private backend closes on destruction.
	void CloseForExit();

private:
	explicit X11Backend(std::shared_ptr<X11Connection> connection);

	std::shared_ptr<X11Connection> fConnection;
};

#endif // _X11_BACKEND_H
