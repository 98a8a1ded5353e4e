// SPDX-License-Identifier: MIT
#include "WaylandConnection.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <wayland-client.h>

#include "BackendThreadStop.h"
#include "WaylandInput.h"
#include "WaylandWindow.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"


namespace {

// How long Call() waits for the thread, and Stop(true) for it to end.
constexpr int kCallTimeoutMs = 5000;
constexpr int kExitStopTimeoutMs = 3000;
// The screen we report before an output told us its size.
constexpr int32 kDefaultScreenWidth = 1024;
constexpr int32 kDefaultScreenHeight = 768;

// The versions we speak; a compositor may offer less.
constexpr uint32 kCompositorVersion = 4;
constexpr uint32 kWmBaseVersion = 2;
constexpr uint32 kSeatVersion = 5;
constexpr uint32 kOutputVersion = 2;


WaylandConnection*
connection_of(void* data)
{
	// Holds because the registry, the wm_base and every output are given the connection itself as
	// their listener data.
	return static_cast<WaylandConnection*>(data);
}


void
registry_global(void* data, wl_registry* registry, uint32 name, const char* interface,
	uint32 version)
{
	connection_of(data)->_OnGlobal(registry, name, interface, version);
}


void
registry_global_remove(void* data, wl_registry*, uint32 name)
{
	connection_of(data)->_OnGlobalRemove(name);
}


const wl_registry_listener kRegistryListener = {registry_global, registry_global_remove};


void
wm_base_ping(void*, xdg_wm_base* base, uint32 serial)
{
	// A compositor may take a client that leaves pings unanswered for hung, so a long job on this
	// thread delays more than input.
	xdg_wm_base_pong(base, serial);
}


const xdg_wm_base_listener kWmBaseListener = {wm_base_ping};


void
output_geometry(void*, wl_output*, int32, int32, int32, int32, int32, const char*, const char*,
	int32)
{
}


void
output_mode(void* data, wl_output* output, uint32 flags, int32 width, int32 height, int32)
{
	// Modes not in use may be announced too; only the current one gives the size. It reaches the
	// screen frame later, in output_done().
	if ((flags & WL_OUTPUT_MODE_CURRENT) == 0)
		return;
	if (WaylandConnection::Output* known = connection_of(data)->_FindOutput(output)) {
		known->width = width;
		known->height = height;
	}
}


void
output_done(void* data, wl_output*)
{
	// Size and scale come before this event, so both are applied together and not half changed.
	connection_of(data)->_ScaleChanged();
}


void
output_scale(void* data, wl_output* output, int32 factor)
{
	// The lower bound matters to _ScaleChanged(), which divides by the scale: a factor of 0 is
	// stored as 1, and 12 as 8.
	if (WaylandConnection::Output* known = connection_of(data)->_FindOutput(output))
		known->scale = std::clamp(factor, 1, 8);
}


// Name and description come with version 4, later than we bind.
const wl_output_listener kOutputListener = {output_geometry, output_mode, output_done, output_scale,
	nullptr, nullptr};

} // namespace


std::shared_ptr<WaylandConnection>
WaylandConnection::Open(const char* socketName, status_t* result)
{
	auto fail = [result](status_t error) {
		if (result != nullptr)
			*result = error;
		return nullptr;
	};
	wl_display* display = wl_display_connect(socketName);
	if (display == nullptr)
		return fail(B_ERROR);
	// From here on the object owns the display, so every failure below ends in its destructor.
	std::shared_ptr<WaylandConnection> connection(new WaylandConnection);
	connection->fDisplay = display;
	connection->fOwnTitleBars = getenv("ZOLVEX_WAYLAND_OWN_TITLE_BAR") != nullptr;
	connection->fScreenFrame = BRect(0, 0, kDefaultScreenWidth - 1, kDefaultScreenHeight - 1);
	connection->fRegistry = wl_display_get_registry(display);
	wl_registry_add_listener(connection->fRegistry, &kRegistryListener, connection.get());
	// The globals, then what the outputs and the seat say of themselves.
	if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0)
		return fail(B_ERROR);
	// These three are required. The decoration manager, the seat and the outputs may be missing,
	// and their users check for that.
	if (connection->fCompositor == nullptr || connection->fShm == nullptr
		|| connection->fWmBase == nullptr)
		return fail(B_UNSUPPORTED);
	// Neither end may block: a full pipe must not hold up a thread that posts work, and the loop
	// that drains it ends when a read finds nothing.
	if (pipe2(connection->fWakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
		return fail(B_NO_MEMORY);

	// _Run() takes this lock before its first job, so the new thread waits until fThreadId is set.
	// Otherwise a job that used Call() could fail to recognise its own thread.
	std::lock_guard<std::mutex> lock(connection->fQueueLock);
	connection->fThread = std::thread([raw = connection.get()] {
		pthread_setname_np(pthread_self(), "Wayland");
		raw->_Run();
	});
	connection->fThreadId = connection->fThread.get_id();
	return connection;
}


WaylandConnection::~WaylandConnection()
{
	Stop();
	for (int fd : fWakePipe) {
		if (fd >= 0)
			close(fd);
	}
}


void
WaylandConnection::_OnGlobal(wl_registry* registry, uint32 name, const char* interface,
	uint32 version)
{
	auto bind = [&](const wl_interface* wanted, uint32 ours) {
		// Asking for more than is offered is a protocol error, so the lower version wins: offered
		// 6 with ours 4 binds 4, offered 3 binds 3.
		return wl_registry_bind(registry, name, wanted, std::min(version, ours));
	};
	if (strcmp(interface, wl_compositor_interface.name) == 0 && fCompositor == nullptr) {
		fCompositor = static_cast<wl_compositor*>(
			bind(&wl_compositor_interface, kCompositorVersion));
	} else if (strcmp(interface, wl_shm_interface.name) == 0 && fShm == nullptr) {
		fShm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
	} else if (strcmp(interface, xdg_wm_base_interface.name) == 0 && fWmBase == nullptr) {
		fWmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, kWmBaseVersion));
		xdg_wm_base_add_listener(fWmBase, &kWmBaseListener, this);
	} else if (strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0
		&& fDecorations == nullptr) {
		fDecorations = static_cast<zxdg_decoration_manager_v1*>(
			bind(&zxdg_decoration_manager_v1_interface, 1));
	} else if (strcmp(interface, wl_seat_interface.name) == 0 && fSeat == nullptr) {
		// The first seat is the user's; a second one (rare) is left alone.
		fSeat = std::make_unique<WaylandSeat>(*this,
			static_cast<wl_seat*>(bind(&wl_seat_interface, kSeatVersion)));
	} else if (strcmp(interface, wl_output_interface.name) == 0) {
		Output output;
		// The registry names a removed global by this number alone, so it is kept for
		// _OnGlobalRemove().
		output.name = name;
		output.output = static_cast<wl_output*>(bind(&wl_output_interface, kOutputVersion));
		fOutputs.push_back(output);
		// The listener gets the connection and not the Output, whose address changes when the
		// vector grows or loses an element.
		wl_output_add_listener(output.output, &kOutputListener, this);
	}
}


void
WaylandConnection::_OnGlobalRemove(uint32 name)
{
	// Only outputs are looked up; the removal of any other global finds nothing and is ignored.
	auto gone = std::find_if(fOutputs.begin(), fOutputs.end(),
		[name](const Output& output) { return output.name == name; });
	if (gone == fOutputs.end())
		return;
	wl_output* output = gone->output;
	// The entry goes first, so that scales worked out below no longer count it. The wl_output is
	// destroyed last, once no window's list names it.
	fOutputs.erase(gone);
	for (const std::shared_ptr<WaylandWindowState>& state : fWindows) {
		std::erase(state->outputs, output);
		wayland_window::update_scale(*this, *state);
	}
	wl_output_destroy(output);
	_ScaleChanged();
}


WaylandConnection::Output*
WaylandConnection::_FindOutput(const wl_output* output)
{
	for (Output& known : fOutputs) {
		if (known.output == output)
			return &known;
	}
	return nullptr;
}


int32
WaylandConnection::_OutputScale(const wl_output* output) const
{
	for (const Output& known : fOutputs) {
		if (known.output == output)
			return known.scale;
	}
	// An output that is unknown or already removed counts as unscaled.
	return 1;
}


void
WaylandConnection::_ScaleChanged()
{
	// The first output stands for the screen, in unscaled units: 3840 x 2160 at scale 2 gives (0,
	// 0, 1919, 1079). With no output left, or no size yet, the last frame stays.
	if (!fOutputs.empty() && fOutputs.front().width > 0) {
		const Output& first = fOutputs.front();
		std::lock_guard<std::mutex> lock(fScreenLock);
		fScreenFrame = BRect(0, 0, first.width / first.scale - 1, first.height / first.scale - 1);
	}
	for (const std::shared_ptr<WaylandWindowState>& state : fWindows)
		wayland_window::update_scale(*this, *state);
}


BRect
WaylandConnection::ScreenFrame() const
{
	std::lock_guard<std::mutex> lock(fScreenLock);
	return fScreenFrame;
}


void
WaylandConnection::_Add(const std::shared_ptr<WaylandWindowState>& state)
{
	fWindows.push_back(state);
}


void
WaylandConnection::_Remove(const WaylandWindowState* state)
{
	std::erase_if(fWindows, [state](const auto& known) { return known.get() == state; });
}


std::shared_ptr<WaylandWindowState>
WaylandConnection::_Find(const wl_surface* surface) const
{
	// Windows without a surface hold NULL, so a NULL argument would otherwise match the first of
	// them.
	if (surface == nullptr)
		return nullptr;
	for (const std::shared_ptr<WaylandWindowState>& state : fWindows) {
		// The surface pointer only changes on this thread.
		std::lock_guard<std::mutex> lock(state->lock);
		if (state->surface == surface)
			return state;
	}
	return nullptr;
}


void
WaylandConnection::_Deliver(WaylandWindowState& state, BMessage message)
{
	// The sink takes a reference it may write to, which the by-value message provides. A closed
	// outlet drops the event.
	state.outlet.Deliver(message);
}


// #pragma mark - ending


void
WaylandConnection::Stop(bool bounded)
{
	// A second caller waits here until the first has finished, then finds fStopped set.
	std::lock_guard<std::mutex> stopping(fStopLock);
	if (fStopped)
		return;
	// When this reports failure, everything below is skipped: the display and its objects are left
	// alone, as the thread may still be using them.
	if (!stop_backend_thread(fThread, fQueueLock, fQueueChanged, fStopping, fThreadDone, bounded,
			kExitStopTimeoutMs, [this] { _Wake(); })) {
		fStopped = true;
		return;
	}
	fStopped = true;
	{
		// Whoever waits in Call() is woken and sees fEnded; later posts are refused.
		std::lock_guard<std::mutex> lock(fQueueLock);
		fEnded = true;
		fJobs.clear();
		fPresents.clear();
		fQueueChanged.notify_all();
	}
	// The seat and the other protocol objects go before the display is disconnected, since
	// destroying them still needs it.
	fSeat.reset();
	for (Output& output : fOutputs)
		wl_output_destroy(output.output);
	fOutputs.clear();
	if (fDecorations != nullptr)
		zxdg_decoration_manager_v1_destroy(fDecorations);
	if (fWmBase != nullptr)
		xdg_wm_base_destroy(fWmBase);
	if (fShm != nullptr)
		wl_shm_destroy(fShm);
	if (fCompositor != nullptr)
		wl_compositor_destroy(fCompositor);
	if (fRegistry != nullptr)
		wl_registry_destroy(fRegistry);
	fDecorations = nullptr;
	fWmBase = nullptr;
	fShm = nullptr;
	fCompositor = nullptr;
	fRegistry = nullptr;
	if (fDisplay != nullptr)
		wl_display_disconnect(fDisplay);
	fDisplay = nullptr;
}


void
WaylandConnection::SetLossHandler(std::function<void()> handler)
{
	std::lock_guard<std::mutex> lock(fLossLock);
	fLossHandler = std::move(handler);
	// The loss came before the handler, so it runs now, on the caller's thread. Moving it out
	// first means it cannot run a second time.
	if (fLossReported && fLossHandler) {
		std::function<void()> once = std::move(fLossHandler);
		fLossHandler = nullptr;
		once();
	}
}


void
WaylandConnection::_ReportLoss()
{
	fLost = true;
	std::lock_guard<std::mutex> lock(fLossLock);
	fLossReported = true;
	if (fLossHandler) {
		std::function<void()> once = std::move(fLossHandler);
		fLossHandler = nullptr;
		once();
	}
}


// #pragma mark - the queue


void
WaylandConnection::_Wake()
{
	// There is no pipe yet when Open() failed early.
	if (fWakePipe[1] < 0)
		return;
	const char byte = 0;
	// A failed write does no harm when the pipe is full, because the bytes in it wake the thread
	// anyway.
	[[maybe_unused]] ssize_t written = write(fWakePipe[1], &byte, 1);
}


bool
WaylandConnection::Post(std::function<void()> job)
{
	{
		std::lock_guard<std::mutex> lock(fQueueLock);
		if (fStopping || fEnded)
			return false;
		fJobs.push_back(Job{std::move(job), nullptr});
	}
	_Wake();
	return true;
}


status_t
WaylandConnection::Call(std::function<void()> job)
{
	// The thread would wait for itself here, so its own calls run at once.
	if (std::this_thread::get_id() == fThreadId.load()) {
		job();
		return B_OK;
	}
	// Shared with the queue, because the job may finish after this call has timed out and
	// returned.
	auto done = std::make_shared<bool>(false);
	{
		std::lock_guard<std::mutex> lock(fQueueLock);
		if (fStopping || fEnded)
			return B_ERROR;
		fJobs.push_back(Job{std::move(job), done});
	}
	_Wake();
	std::unique_lock<std::mutex> lock(fQueueLock);
	// The condition is checked before sleeping, so a job finished between the unlock above and
	// this line is not missed.
	const bool finished = fQueueChanged.wait_for(lock, std::chrono::milliseconds(kCallTimeoutMs),
		[&] { return *done || fEnded || fThreadDone; });
	if (*done)
		return B_OK;
	// B_ERROR means the thread ended without running the job. After B_TIMED_OUT the job may still
	// run, so it must own whatever it uses.
	return finished ? B_ERROR : B_TIMED_OUT;
}


void
WaylandConnection::RequestPresent(const std::shared_ptr<WaylandWindowState>& state)
{
	{
		std::lock_guard<std::mutex> lock(fQueueLock);
		if (fStopping || fEnded)
			return;
		fPresents.push_back(state);
	}
	_Wake();
}


void
WaylandConnection::_RunJobs()
{
	for (;;) {
		Job job;
		{
			std::lock_guard<std::mutex> lock(fQueueLock);
			if (fJobs.empty())
				return;
			job = std::move(fJobs.front());
			fJobs.pop_front();
		}
		// Runs without the lock, so a job may post others; they are taken in this same loop.
		job.run();
		if (job.done) {
			std::lock_guard<std::mutex> lock(fQueueLock);
			*job.done = true;
			fQueueChanged.notify_all();
		}
	}
}


void
WaylandConnection::_PresentRequested()
{
	std::vector<std::shared_ptr<WaylandWindowState>> presents;
	{
		std::lock_guard<std::mutex> lock(fQueueLock);
		// Swapping keeps the lock short. A request that arrives while these are presented waits
		// for the next round, which its wake byte brings about.
		presents.swap(fPresents);
	}
	for (const std::shared_ptr<WaylandWindowState>& state : presents)
		wayland_window::present(*this, *state);
}


// #pragma mark - the thread


void
WaylandConnection::_Run()
{
	// A write to a compositor that has gone raises SIGPIPE; here the write
	// just fails instead of ending the process.
	sigset_t pipeSignal;
	sigemptyset(&pipeSignal);
	sigaddset(&pipeSignal, SIGPIPE);
	pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

	const int fd = wl_display_get_fd(fDisplay);
	for (;;) {
		{
			std::lock_guard<std::mutex> lock(fQueueLock);
			if (fStopping)
				break;
		}
		// Work comes before the flush below, so the requests it makes leave in this round and not
		// after the next wake-up.
		_RunJobs();
		_PresentRequested();
		// Events already read are dispatched before this thread may read
		// more; a connection in error ends the loop.
		bool failed = false;
		while (!failed && wl_display_prepare_read(fDisplay) != 0)
			failed = wl_display_dispatch_pending(fDisplay) < 0;
		if (failed)
			break;
		// What does not fit the socket now goes once it is writable.
		bool flushed = wl_display_flush(fDisplay) >= 0 || errno != EAGAIN;
		// Writability is watched only while output is left over; a socket is writable most of the
		// time, and poll() would return at once.
		pollfd fds[2] = {{fd, short(POLLIN | (flushed ? 0 : POLLOUT)), 0},
			{fWakePipe[0], POLLIN, 0}};
		// Without a seat there are no keys to repeat, and -1 sleeps until the socket or the pipe
		// has something.
		const int timeout = fSeat ? fSeat->RepeatTimeout() : -1;
		// An interrupted poll() leaves both revents at 0, and the round goes on as if nothing
		// came. Any other error must give back the prepared read before leaving.
		if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
			wl_display_cancel_read(fDisplay);
			break;
		}
		if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
			if (wl_display_read_events(fDisplay) < 0)
				break;
		} else {
			// Each successful prepare_read must be matched by a read or a cancel, or the next read
			// could wait forever.
			wl_display_cancel_read(fDisplay);
		}
		if ((fds[1].revents & POLLIN) != 0) {
			char drain[64];
			// Emptying the pipe loses no work: jobs are queued before their byte is written, and
			// the queue is looked at again at the top of the loop.
			while (read(fWakePipe[0], drain, sizeof(drain)) > 0) {
			}
		}
		if (wl_display_dispatch_pending(fDisplay) < 0)
			break;
		if (fSeat)
			fSeat->Repeat();
	}

	// Tells an end that was asked for from a lost connection; only the latter is reported.
	bool stopping;
	{
		std::lock_guard<std::mutex> lock(fQueueLock);
		stopping = fStopping;
	}
	// Windows let go of their surfaces before the loss handler hears of it.
	_Leave();
	if (!stopping)
		_ReportLoss();
	// Comes last, so callers still waiting in Call() are held until the loss handler has returned.
	// Jobs that never ran are dropped, and their callers get B_ERROR.
	std::lock_guard<std::mutex> lock(fQueueLock);
	fThreadDone = true;
	fEnded = true;
	fJobs.clear();
	fPresents.clear();
	fQueueChanged.notify_all();
}


void
WaylandConnection::_Leave()
{
	fLost = true;
	for (const std::shared_ptr<WaylandWindowState>& state : fWindows)
		wayland_window::forget(*state);
	fWindows.clear();
	// The loop will not flush again, so requests still buffered are sent now, as far as the socket
	// takes them.
	if (fDisplay != nullptr)
		wl_display_flush(fDisplay);
}
