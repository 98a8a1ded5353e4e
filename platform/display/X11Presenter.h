// SPDX-License-Identifier: MIT
// The connection that windows' pixels go to the server on, beside the X
// thread's Xlib connection: an XCB connection of its own, which XCB makes
// safe to use from any thread. A window's thread puts what it presents
// itself, so a tick wakes only that thread; the X thread puts here too when
// the server asks for an exposed area back. Nothing but images is sent here,
// and nothing is read back but the errors of puts that met a window already
// gone (the X thread drains them when the connection is readable).
//
// Xlib is never called on this connection, nor XCB on the X thread's. A
// thread that puts, flushes or syncs here has SIGPIPE blocked from then on
// (X11Presenter.cpp).
#ifndef _X11_PRESENTER_H
#define _X11_PRESENTER_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include <Framebuffer.h>
#include <PixelRect.h>
#include <SupportDefs.h>

class X11Presenter {
public:
	// NULL when the display cannot be reached or does not store a 24-bit
	// pixel in 32 bits (the X thread then puts every window's pixels).
	static std::shared_ptr<X11Presenter> Open(const std::string& displayName);
	~X11Presenter();

	X11Presenter(const X11Presenter&) = delete;
	X11Presenter& operator=(const X11Presenter&) = delete;

	// Puts pixels' area into window at the same place, in as many requests
	// as the server's request size needs; sent at the next Flush(). Any
	// thread; requests go out in the order of the calls.
	void Put(uint32 window, const Framebuffer& pixels, const PixelRect& area);
	void Flush();
	// Until the server has done everything sent before; false on a broken
	// connection.
	bool Sync();
	// Reads and drops what the server sent (errors of puts to a window that
	// was destroyed meanwhile). False once the connection is broken.
	bool Drain();

	int FileDescriptor() const { return xcb_get_file_descriptor(fConnection); }
	bool IsBroken() const { return xcb_connection_has_error(fConnection) != 0; }

private:
	explicit X11Presenter(xcb_connection_t* connection) :
		fConnection(connection)
	{
	}

	xcb_connection_t* const fConnection;
	xcb_gcontext_t fContext = 0;
	bool fSwapBytes = false;
	// Largest image data of one request, in bytes.
	size_t fRequestBytes = 0;

	// Guards fRows, the packed rows of the put being made.
	std::mutex fRowsLock;
	std::vector<uint32> fRows;
};

#endif // _X11_PRESENTER_H
