// SPDX-License-Identifier: MIT
// Presenting: a window's thread copies the dirty rows of its framebuffer
// into the window's staging copy (under the window's lock), where the X
// thread finds them again when the server asks for an exposed area back.
//
// Most windows' pixels then go to the server from the window's own thread,
// over the presenting connection (X11Presenter.h): a tick wakes that thread
// alone. The X thread puts there too, also under the window's lock, so the
// server gets one window's puts in the order its pixels changed.
//
// A large image, where the server offers MIT-SHM, lives in shared memory
// instead, which only the X thread touches: it puts the image and waits for
// ShmCompletion before writing that memory again. Below a size the copy
// through the connection costs less than the completion event, which would
// wake the X thread a second time for every present. Without a presenting
// connection the X thread puts every window's pixels, with XPutImage.
#include "X11Window.h"

#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xutil.h>

#include "X11Connection.h"
#include "X11Presenter.h"


namespace {

// Below this many bytes an image is put through the connection.
constexpr size_t kSharedImageMinimumBytes = 64 * 1024;

} // namespace


std::shared_ptr<X11Presenter>
X11Connection::PresenterFor(int32 width, int32 height)
{
	if (fUseShm && size_t(width) * size_t(height) * 4 >= kSharedImageMinimumBytes)
		return nullptr;
	std::lock_guard<std::mutex> lock(fPresenterLock);
	return fPresenter;
}


std::shared_ptr<X11Presenter>
X11Connection::_Presenter()
{
	std::lock_guard<std::mutex> lock(fPresenterLock);
	return fPresenter;
}


void
X11Connection::_SetPresenter(std::shared_ptr<X11Presenter> presenter)
{
	std::lock_guard<std::mutex> lock(fPresenterLock);
	fPresenter = std::move(presenter);
}


void
X11Connection::_LetPresenterGo()
{
	_SetPresenter(nullptr);
	std::vector<std::shared_ptr<X11WindowState>> queue;
	for (const std::shared_ptr<X11WindowState>& state : _Windows()) {
		std::lock_guard<std::mutex> lock(state->lock);
		state->pending = bounds_of(state->staging);
		if (!state->presentQueued && !state->pending.IsEmpty()) {
			state->presentQueued = true;
			queue.push_back(state);
		}
	}
	std::lock_guard<std::mutex> lock(fQueueLock);
	fPresents.insert(fPresents.end(), queue.begin(), queue.end());
}


// #pragma mark - the window's thread


Framebuffer&
X11Window::Buffer()
{
	const BRect frame = Frame();
	fBuffer.Resize(frame.IntegerWidth() + 1, frame.IntegerHeight() + 1);
	return fBuffer;
}


void
X11Window::Present(const PixelRect& dirty)
{
	const PixelRect area = dirty.Intersect(bounds_of(fBuffer));
	const std::shared_ptr<X11Presenter> presenter = fConnection->PresenterFor(fBuffer.Width(),
		fBuffer.Height());
	bool put = false;
	bool request = false;
	{
		std::lock_guard<std::mutex> lock(fState->lock);
		// The server has what staging holds, or is about to be given it, so
		// only what differs goes out: a meter whose bars stayed as they were
		// sends nothing. (A presenting connection that broke has lost what
		// it was given: the X thread puts every window again when it lets
		// that connection go, and everything after that itself.)
		const PixelRect changed = fState->staging.CopyChanges(fBuffer, area);
		if (changed.IsEmpty())
			return;
		if (presenter != nullptr && !presenter->IsBroken()) {
			// Before the window is made, the X thread puts it all when it is
			// first exposed.
			presenter->Put(uint32(fState->xid.load()), fState->staging, changed);
			put = true;
		} else {
			fState->pending = fState->pending.Union(changed);
			request = !fState->presentQueued;
			fState->presentQueued = true;
		}
	}
	if (put)
		presenter->Flush();
	else if (request)
		fConnection->RequestPresent(fState);
}


void
X11Window::CopyPresented(Framebuffer* out) const
{
	if (out == nullptr)
		return;
	std::lock_guard<std::mutex> lock(fState->lock);
	out->CopyFrom(fState->staging);
}


// #pragma mark - the X thread


void
X11Connection::_PresentAll()
{
	std::vector<std::shared_ptr<X11WindowState>> presents;
	{
		std::lock_guard<std::mutex> lock(fQueueLock);
		presents.swap(fPresents);
	}
	for (const std::shared_ptr<X11WindowState>& state : presents)
		_Present(state);
}


bool
X11Connection::_EnsureImage(X11WindowState& state, int32 width, int32 height)
{
	if (state.image != nullptr && state.image->width == width && state.image->height == height)
		return true;
	if (state.shmAttached)
		XShmDetach(fDisplay, &state.shm);
	state._FreeImage();
	if (width <= 0 || height <= 0)
		return false;

	if (fUseShm && size_t(width) * size_t(height) * 4 >= kSharedImageMinimumBytes) {
		state.image = XShmCreateImage(fDisplay, fVisual, 24, ZPixmap, nullptr, &state.shm, width,
			height);
		if (state.image != nullptr) {
			state.shm.shmid = shmget(IPC_PRIVATE,
				size_t(state.image->bytes_per_line) * state.image->height, IPC_CREAT | 0600);
			if (state.shm.shmid >= 0) {
				state.shm.shmaddr = static_cast<char*>(shmat(state.shm.shmid, nullptr, 0));
				state.image->data = state.shm.shmaddr;
				state.shm.readOnly = False;
				const int32 errorsBefore = ErrorCount();
				const bool attached = state.shm.shmaddr != reinterpret_cast<char*>(-1)
					&& XShmAttach(fDisplay, &state.shm) != 0;
				XSync(fDisplay, False);
				// Removed at once: the segment goes away with its last user,
				// even if this process crashes.
				shmctl(state.shm.shmid, IPC_RMID, nullptr);
				if (attached && ErrorCount() == errorsBefore) {
					state.shmAttached = true;
					return true;
				}
			}
			state._FreeImage();
		}
		// The server cannot share memory with us (a remote display): put
		// every window's pixels through the connection from now on.
		fUseShm = false;
	}

	char* data = static_cast<char*>(malloc(size_t(width) * height * 4));
	if (data == nullptr)
		return false;
	state.image = XCreateImage(fDisplay, fVisual, 24, ZPixmap, 0, data, width, height, 32,
		width * 4);
	if (state.image == nullptr) {
		free(data);
		return false;
	}
	// Our words are little-endian; Xlib swaps for a server that differs.
	state.image->byte_order = LSBFirst;
	return true;
}


void
X11Connection::_Present(const std::shared_ptr<X11WindowState>& statePointer)
{
	X11WindowState& state = *statePointer;
	const Window window = Window(state.xid.load());
	if (window == 0 || fIOError)
		return;
	if (_PresentThroughPresenter(state, window))
		return;
	if (state.gc == nullptr)
		return;
	// The server still reads the shared image; ShmCompletion comes back here.
	if (state.putInFlight)
		return;

	PixelRect area;
	{
		std::lock_guard<std::mutex> lock(state.lock);
		state.presentQueued = false;
		area = state.pending.Intersect(bounds_of(state.staging));
		state.pending = PixelRect{};
		if (area.IsEmpty())
			return;
		if (!_EnsureImage(state, state.staging.Width(), state.staging.Height()))
			return;
		for (int32 y = area.top; y <= area.bottom; y++) {
			uint32* target = reinterpret_cast<uint32*>(
				state.image->data + ptrdiff_t(y) * state.image->bytes_per_line);
			std::memcpy(target + area.left, state.staging.Row(y) + area.left,
				size_t(area.Width()) * sizeof(uint32));
		}
	}
	if (state.shmAttached) {
		XShmPutImage(fDisplay, window, state.gc, state.image, area.left, area.top, area.left,
			area.top, area.Width(), area.Height(), True);
		state.putInFlight = true;
	} else {
		XPutImage(fDisplay, window, state.gc, state.image, area.left, area.top, area.left, area.top,
			area.Width(), area.Height());
	}
}


bool
X11Connection::_PresentThroughPresenter(X11WindowState& state, Window window)
{
	std::shared_ptr<X11Presenter> presenter;
	{
		std::lock_guard<std::mutex> lock(state.lock);
		presenter = PresenterFor(state.staging.Width(), state.staging.Height());
		if (presenter == nullptr)
			return false;
		state.presentQueued = false;
		const PixelRect area = state.pending.Intersect(bounds_of(state.staging));
		state.pending = PixelRect{};
		presenter->Put(uint32(window), state.staging, area);
	}
	// A shared image left from when the window was larger is not needed
	// any more, once the server is done with it.
	if (state.image != nullptr && !state.putInFlight) {
		if (state.shmAttached)
			XShmDetach(fDisplay, &state.shm);
		state._FreeImage();
	}
	return true;
}


void
X11WindowState::_FreeImage()
{
	if (image != nullptr)
		XDestroyImage(image);
	image = nullptr;
	if (shm.shmaddr != nullptr && shm.shmaddr != reinterpret_cast<char*>(-1))
		shmdt(shm.shmaddr);
	shm = XShmSegmentInfo{};
	shmAttached = false;
}
