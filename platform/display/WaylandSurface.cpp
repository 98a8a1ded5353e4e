// SPDX-License-Identifier: MIT
// Presenting on Wayland: a window's thread copies the dirty rows of its
// framebuffer into the window's staging copy (under the window's lock),
// and from there into a wl_shm buffer the compositor does not hold, which
// it attaches, damages and commits itself: a tick wakes that thread alone.
// Only what differs from the staging copy goes out, so a meter whose bars
// stayed as they were sends nothing.
//
// Each window has two buffers (a third while a resize leaves an old one
// with the compositor). A buffer the compositor holds is never written: a
// buffer's `stale` area says what changed since it was last given, and is
// copied in before it is given again. The Wayland thread makes and lets go
// of buffers; when the window's thread finds no free buffer of its size, it
// leaves the pixels pending and asks that thread, which presents them once a
// buffer is made or released.
//
// At scale 2 (an output of scale 2) each pixel is doubled into the buffer,
// and the surface's buffer scale says so: the kit's coordinates stay as
// they are.
#include "WaylandWindow.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

#include "WaylandConnection.h"
#include "WaylandTitleBar.h"


namespace {

// Buffers of the current size a window keeps at most.
constexpr size_t kBuffersPerSize = 2;


void
buffer_release(void* data, wl_buffer*)
{
	WaylandBuffer* buffer = static_cast<WaylandBuffer*>(data);
	WaylandWindowState* state = buffer->owner;
	bool again;
	{
		std::lock_guard<std::mutex> lock(state->lock);
		buffer->busy = false;
		again = !state->pending.IsEmpty();
	}
	if (again)
		wayland_window::present(*state->connection, *state);
}


const wl_buffer_listener kBufferListener = {buffer_release};


// Copies area (source pixels) of source into the buffer, top rows further
// down, each pixel as a scale x scale square.
void
copy_scaled(const Framebuffer& source, const PixelRect& wanted, int32 top, int32 scale,
	WaylandBuffer& target)
{
	const PixelRect fits = pixel_bounds(target.width / scale, target.height / scale - top);
	const PixelRect area = wanted.Intersect(pixel_bounds(source.Width(), source.Height()))
							   .Intersect(fits);
	if (area.IsEmpty())
		return;
	for (int32 y = area.top; y <= area.bottom; y++) {
		const uint32* row = source.Row(y) + area.left;
		uint32* out = target.pixels + size_t(y + top) * size_t(scale) * size_t(target.width)
			+ size_t(area.left) * size_t(scale);
		if (scale == 1) {
			std::memcpy(out, row, size_t(area.Width()) * sizeof(uint32));
			continue;
		}
		for (int32 x = 0; x < area.Width(); x++)
			std::fill_n(out + size_t(x) * size_t(scale), scale, row[x]);
		for (int32 copy = 1; copy < scale; copy++) {
			std::memcpy(out + size_t(copy) * size_t(target.width), out,
				size_t(area.Width()) * size_t(scale) * sizeof(uint32));
		}
	}
}


PixelRect
offset_rect(const PixelRect& area, int32 dy)
{
	return PixelRect{area.left, area.top + dy, area.right, area.bottom + dy};
}


PixelRect
scaled(const PixelRect& area, int32 scale)
{
	if (area.IsEmpty())
		return area;
	return PixelRect{area.left * scale, area.top * scale, (area.right + 1) * scale - 1,
		(area.bottom + 1) * scale - 1};
}


// Gives the compositor what is pending, in a free buffer of the window's
// size, with the window's lock held. False when the Wayland thread is
// needed: no such buffer is free, or the socket could not take it all.
bool
commit_pending(WaylandWindowState& state)
{
	if (state.surface == nullptr || !state.configured || state.staging.Width() == 0
		|| state.staging.Height() == 0)
		return true;
	const int32 bar = state.titleHeight;
	if (bar > 0 && (state.barDirty || state.titleBar.Width() != state.staging.Width())) {
		draw_wayland_title_bar(&state.titleBar, state.staging.Width(), state.barTitle,
			state.barActive, state.params);
		state.barDirty = false;
		state.pending = state.pending.Union(pixel_bounds(state.staging.Width(), bar));
	}
	if (state.pending.IsEmpty())
		return true;
	const int32 width = state.staging.Width() * state.scale;
	const int32 height = (state.staging.Height() + bar) * state.scale;
	WaylandBuffer* chosen = nullptr;
	for (const std::unique_ptr<WaylandBuffer>& buffer : state.buffers) {
		if (!buffer->busy && buffer->width == width && buffer->height == height) {
			chosen = buffer.get();
			break;
		}
	}
	if (chosen == nullptr)
		return false;
	for (const std::unique_ptr<WaylandBuffer>& buffer : state.buffers) {
		if (buffer.get() != chosen)
			buffer->stale = buffer->stale.Union(state.pending);
	}
	const PixelRect copy = chosen->stale.Union(state.pending);
	if (bar > 0)
		copy_scaled(state.titleBar, copy, 0, state.scale, *chosen);
	copy_scaled(state.staging, offset_rect(copy, -bar), bar, state.scale, *chosen);
	chosen->stale = PixelRect{};
	chosen->busy = true;
	const PixelRect damage = scaled(state.pending, state.scale);
	state.pending = PixelRect{};
	wl_surface_attach(state.surface, chosen->buffer, 0, 0);
	wl_surface_set_buffer_scale(state.surface, state.scale);
	wl_surface_damage_buffer(state.surface, damage.left, damage.top, damage.Width(),
		damage.Height());
	wl_surface_commit(state.surface);
	state.commits++;
	state.committedScale = state.scale;
	// Under the lock: once the connection ends, the surface is gone before
	// the display is, so a flush here never meets a closed display. What a
	// full socket does not take now, the Wayland thread sends once it can.
	const int flushed = wl_display_flush(state.display);
	return flushed >= 0 || errno != EAGAIN;
}

} // namespace


WaylandBuffer::~WaylandBuffer()
{
	if (buffer != nullptr)
		wl_buffer_destroy(buffer);
	if (pixels != nullptr)
		munmap(pixels, bytes);
}


std::unique_ptr<WaylandBuffer>
WaylandBuffer::Make(WaylandConnection& connection, WaylandWindowState* owner, int32 width,
	int32 height)
{
	if (width <= 0 || height <= 0 || width > Framebuffer::kMaxSide * 8
		|| height > Framebuffer::kMaxSide * 8)
		return nullptr;
	const size_t stride = size_t(width) * sizeof(uint32);
	const size_t bytes = stride * size_t(height);
	const int fd = memfd_create("zolvex-window", MFD_CLOEXEC);
	if (fd < 0)
		return nullptr;
	if (ftruncate(fd, off_t(bytes)) != 0) {
		close(fd);
		return nullptr;
	}
	void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if (memory == MAP_FAILED) {
		close(fd);
		return nullptr;
	}
	auto result = std::make_unique<WaylandBuffer>();
	result->pixels = static_cast<uint32*>(memory);
	result->bytes = bytes;
	result->width = width;
	result->height = height;
	result->owner = owner;
	result->stale = pixel_bounds(width, height);
	wl_shm_pool* pool = wl_shm_create_pool(connection.Shm(), fd, int32(bytes));
	close(fd);
	// XRGB8888 is the framebuffer's 0x00RRGGBB, little-endian as it lies.
	result->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, int32(stride),
		WL_SHM_FORMAT_XRGB8888);
	wl_shm_pool_destroy(pool);
	if (result->buffer == nullptr)
		return nullptr;
	wl_buffer_add_listener(result->buffer, &kBufferListener, result.get());
	return result;
}


// #pragma mark - the window's thread


Framebuffer&
WaylandWindow::Buffer()
{
	const BRect frame = Frame();
	fBuffer.Resize(frame.IntegerWidth() + 1, frame.IntegerHeight() + 1);
	return fBuffer;
}


void
WaylandWindow::Present(const PixelRect& dirty)
{
	const PixelRect area = dirty.Intersect(pixel_bounds(fBuffer.Width(), fBuffer.Height()));
	bool request = false;
	{
		std::lock_guard<std::mutex> lock(fState->lock);
		const PixelRect changed = fState->staging.CopyChanges(fBuffer, area);
		if (changed.IsEmpty())
			return;
		fState->pending = fState->pending.Union(offset_rect(changed, fState->titleHeight));
		if (!commit_pending(*fState)) {
			request = !fState->presentQueued;
			fState->presentQueued = true;
		}
	}
	if (request)
		fConnection->RequestPresent(fState);
}


int32
WaylandWindow::CommitCount() const
{
	std::lock_guard<std::mutex> lock(fState->lock);
	return fState->commits;
}


int32
WaylandWindow::CommittedScale() const
{
	std::lock_guard<std::mutex> lock(fState->lock);
	return fState->committedScale;
}


void
WaylandWindow::CopyPresented(Framebuffer* out) const
{
	if (out == nullptr)
		return;
	std::lock_guard<std::mutex> lock(fState->lock);
	out->CopyFrom(fState->staging);
}


// #pragma mark - the Wayland thread


void
wayland_window::present(WaylandConnection& connection, WaylandWindowState& state)
{
	std::lock_guard<std::mutex> lock(state.lock);
	state.presentQueued = false;
	if (state.surface == nullptr || !state.configured
		|| (state.pending.IsEmpty() && !state.barDirty))
		return;
	const int32 width = state.staging.Width() * state.scale;
	const int32 height = (state.staging.Height() + state.titleHeight) * state.scale;
	// Buffers of another size are let go once the compositor gave them back.
	std::erase_if(state.buffers, [&](const std::unique_ptr<WaylandBuffer>& buffer) {
		return !buffer->busy && (buffer->width != width || buffer->height != height);
	});
	const size_t ofSize = size_t(std::count_if(state.buffers.begin(), state.buffers.end(),
		[&](const auto& buffer) { return buffer->width == width && buffer->height == height; }));
	if (commit_pending(state))
		return;
	if (ofSize < kBuffersPerSize) {
		if (std::unique_ptr<WaylandBuffer> buffer = WaylandBuffer::Make(connection, &state, width,
				height))
			state.buffers.push_back(std::move(buffer));
		commit_pending(state);
	}
	// Else both are with the compositor: the first to come back takes it.
}
