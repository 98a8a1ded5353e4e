// SPDX-License-Identifier: MIT
#include "X11Presenter.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pthread.h>


namespace {

// A PutImage request's fixed part, before its data.
constexpr size_t kPutImageHeaderBytes = 24;


xcb_screen_t*
screen_of(const xcb_setup_t* setup, int number)
{
	xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
	for (int i = 0; screens.rem > 0; i++, xcb_screen_next(&screens)) {
		if (i == number)
			return screens.data;
	}
	return nullptr;
}


bool
stores_24_bits_in_32(const xcb_setup_t* setup)
{
	xcb_format_iterator_t formats = xcb_setup_pixmap_formats_iterator(setup);
	for (; formats.rem > 0; xcb_format_next(&formats)) {
		if (formats.data->depth == 24)
			return formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
	}
	return false;
}


// XCB writes with writev(), and a write to a server that has gone raises
// SIGPIPE, which would end the process. The first put from a thread blocks
// it on that thread for good, as the X thread does for itself: the write
// then just fails, and the connection counts as broken.
void
quiet_pipe_signal()
{
	thread_local bool quiet = false;
	if (quiet)
		return;
	sigset_t pipeSignal;
	sigemptyset(&pipeSignal);
	sigaddset(&pipeSignal, SIGPIPE);
	pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
	quiet = true;
}

} // namespace


std::shared_ptr<X11Presenter>
X11Presenter::Open(const std::string& displayName)
{
	int screenNumber = 0;
	xcb_connection_t* connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(),
		&screenNumber);
	// Even a connection that failed is to be disconnected.
	std::shared_ptr<X11Presenter> presenter(new X11Presenter(connection));
	if (presenter->IsBroken())
		return nullptr;
	const xcb_setup_t* setup = xcb_get_setup(connection);
	xcb_screen_t* screen = screen_of(setup, screenNumber);
	if (screen == nullptr || !stores_24_bits_in_32(setup))
		return nullptr;
	presenter->fSwapBytes = setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST;

	// A context for every window of ours (all 24 bits deep), made on a
	// drawable of that depth: the root's may differ.
	const xcb_pixmap_t pixmap = xcb_generate_id(connection);
	xcb_create_pixmap(connection, 24, pixmap, screen->root, 1, 1);
	presenter->fContext = xcb_generate_id(connection);
	const uint32 noExposures = 0;
	xcb_create_gc(connection, presenter->fContext, pixmap, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
	xcb_free_pixmap(connection, pixmap);

	const size_t maximum = size_t(xcb_get_maximum_request_length(connection)) * 4;
	if (maximum <= kPutImageHeaderBytes + 4 || !presenter->Sync())
		return nullptr;
	presenter->fRequestBytes = maximum - kPutImageHeaderBytes;
	return presenter;
}


X11Presenter::~X11Presenter()
{
	// Also right for a broken connection: XCB only lets its memory go.
	xcb_disconnect(fConnection);
}


void
X11Presenter::Put(uint32 window, const Framebuffer& pixels, const PixelRect& wanted)
{
	const PixelRect area = wanted.Intersect(pixel_bounds(pixels.Width(), pixels.Height()));
	if (window == 0 || area.IsEmpty() || IsBroken())
		return;
	quiet_pipe_signal();
	const size_t rowBytes = size_t(area.Width()) * sizeof(uint32);
	const int32 bandRows = int32(std::max<size_t>(1, fRequestBytes / rowBytes));
	// Whole rows in our byte order are sent as they lie; anything else is
	// packed first.
	const bool asTheyLie = !fSwapBytes && area.left == 0 && area.Width() == pixels.Width();

	std::lock_guard<std::mutex> lock(fRowsLock);
	for (int32 top = area.top; top <= area.bottom; top += bandRows) {
		const int32 rows = std::min(bandRows, area.bottom - top + 1);
		const uint32* data = pixels.Row(top);
		if (!asTheyLie) {
			fRows.resize(size_t(rows) * size_t(area.Width()));
			for (int32 row = 0; row < rows; row++) {
				uint32* target = fRows.data() + size_t(row) * size_t(area.Width());
				const uint32* source = pixels.Row(top + row) + area.left;
				if (fSwapBytes) {
					for (int32 column = 0; column < area.Width(); column++)
						target[column] = __builtin_bswap32(source[column]);
				} else {
					std::memcpy(target, source, rowBytes);
				}
			}
			data = fRows.data();
		}
		xcb_put_image(fConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, fContext,
			uint16(area.Width()), uint16(rows), int16(area.left), int16(top), 0, 24,
			uint32(size_t(rows) * rowBytes), reinterpret_cast<const uint8*>(data));
	}
}


void
X11Presenter::Flush()
{
	quiet_pipe_signal();
	xcb_flush(fConnection);
}


bool
X11Presenter::Sync()
{
	quiet_pipe_signal();
	xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(fConnection,
		xcb_get_input_focus(fConnection), nullptr);
	free(reply);
	// What came in before the reply (errors) was read with it.
	while (xcb_generic_event_t* event = xcb_poll_for_queued_event(fConnection))
		free(event);
	return reply != nullptr;
}


bool
X11Presenter::Drain()
{
	while (xcb_generic_event_t* event = xcb_poll_for_event(fConnection))
		free(event);
	return !IsBroken();
}
