// SPDX-License-Identifier: MIT
#include "X11Connection.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "BackendThreadStop.h"
#include "X11Presenter.h"
#include "X11Window.h"


namespace {

// How long a caller waits for the X thread before giving up on a call.
constexpr int kCallTimeoutMs = 5000;
// How long the process's exit waits for the X thread to end.
constexpr int kExitStopTimeoutMs = 3000;
// Rounds of put/sync/drain that Sync() allows before it reports a timeout.
constexpr int kSyncRounds = 50;
// How long the Xlib connection may take to show the end of a server that the
// presenting connection already saw go; a presenting connection cut alone
// costs the X thread this wait once.
constexpr int kServerGoneWaitMs = 250;

// In the order of AtomIndex.
const char* const kAtomNames[kAtomCount] = {
	"WM_PROTOCOLS",
	"WM_DELETE_WINDOW",
	"_NET_WM_PING",
	"_NET_WM_NAME",
	"UTF8_STRING",
	"_NET_WM_WINDOW_TYPE",
	"_NET_WM_WINDOW_TYPE_NORMAL",
	"_NET_WM_WINDOW_TYPE_DOCK",
	"_NET_WM_WINDOW_TYPE_POPUP_MENU",
	"_NET_WM_WINDOW_TYPE_DIALOG",
	"_NET_WM_STATE",
	"_NET_WM_STATE_ABOVE",
	"_NET_WM_STATE_STICKY",
	"_NET_WM_STATE_SKIP_TASKBAR",
	"_NET_WM_STATE_SKIP_PAGER",
	"_NET_WM_PID",
	"_NET_ACTIVE_WINDOW",
	"_MOTIF_WM_HINTS",
	"MANAGER",
	"_NET_SYSTEM_TRAY_OPCODE",
	"_NET_SYSTEM_TRAY_VISUAL",
	"_XEMBED",
	"_XEMBED_INFO",
};


// X errors (BadWindow for a window that just went away, BadAccess for
// shared memory on a remote server...) are counted per display and ignored.
std::mutex sErrorLock;
std::unordered_map<Display*, int32> sErrorCounts;


int
count_x_error(Display* display, XErrorEvent*)
{
	std::lock_guard<std::mutex> lock(sErrorLock);
	sErrorCounts[display]++;
	return 0;
}


int32
x_error_count(Display* display)
{
	std::lock_guard<std::mutex> lock(sErrorLock);
	auto found = sErrorCounts.find(display);
	return found != sErrorCounts.end() ? found->second : 0;
}


// Xlib calls this on a lost connection; the exit handler below then keeps
// the process alive instead of exiting.
int
quiet_io_error(Display*)
{
	return 0;
}


// Once its server is gone, Xlib cannot close a connection or free its
// graphics contexts without risking a wait that never ends (its lock may
// still name the reader that met the error). What a lost connection holds is
// kept here, reachable, and the process's exit reclaims it: a few hundred
// bytes per lost server.
struct LostConnection {
	Display* display;
	std::vector<GC> contexts;
};
std::mutex sLostLock;
// Never destroyed, so that it still holds them when the process ends.
std::vector<LostConnection>* sLostConnections = new std::vector<LostConnection>;


void
keep_lost_connection(Display* display, std::vector<GC> contexts)
{
	std::lock_guard<std::mutex> lock(sLostLock);
	sLostConnections->push_back(LostConnection{display, std::move(contexts)});
}

} // namespace


// #pragma mark - setting up


std::shared_ptr<X11Connection>
X11Connection::Open(const char* displayName, status_t* result)
{
	auto fail = [result](status_t error) {
		if (result != nullptr)
			*result = error;
		return std::shared_ptr<X11Connection>();
	};

	static std::once_flag sHandlers;
	std::call_once(sHandlers, [] {
		XSetErrorHandler(count_x_error);
		XSetIOErrorHandler(quiet_io_error);
	});

	Display* display = XOpenDisplay(displayName);
	if (display == nullptr)
		return fail(B_ERROR);

	std::shared_ptr<X11Connection> connection(new X11Connection);
	connection->fDisplayName = displayName != nullptr ? displayName : "";
	if (!connection->_Setup(display))
		return fail(B_UNSUPPORTED);
	connection->fScreenFrame = BRect(0, 0, DisplayWidth(display, connection->fScreen) - 1,
		DisplayHeight(display, connection->fScreen) - 1);

	if (pipe2(connection->fWakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
		return fail(B_ERROR);
	connection->_SetPresenter(X11Presenter::Open(connection->fDisplayName));
	if (result != nullptr)
		*result = B_OK;
	return connection;
}


bool
X11Connection::_Setup(Display* display)
{
	fDisplay = display;
	fErrorDisplay = display;
	XSetIOErrorExitHandler(display, _IOErrorExit, this);
	fScreen = DefaultScreen(display);
	fRoot = RootWindow(display, fScreen);

	// Our pixels are 0x00RRGGBB words: we need a 24-bit TrueColor visual with
	// those masks, stored 32 bits per pixel.
	XVisualInfo info;
	bool found = false;
	Visual* standard = DefaultVisual(display, fScreen);
	fOwnColormap = false;
	if (DefaultDepth(display, fScreen) == 24 && standard->c_class == TrueColor
		&& standard->red_mask == 0xff0000 && standard->green_mask == 0xff00
		&& standard->blue_mask == 0xff) {
		fVisual = standard;
		fColormap = DefaultColormap(display, fScreen);
		found = true;
	} else if (XMatchVisualInfo(display, fScreen, 24, TrueColor, &info) != 0
		&& info.red_mask == 0xff0000 && info.green_mask == 0xff00 && info.blue_mask == 0xff) {
		fVisual = info.visual;
		fColormap = XCreateColormap(display, fRoot, info.visual, AllocNone);
		fOwnColormap = true;
		found = true;
	}
	int formatCount = 0;
	XPixmapFormatValues* formats = XListPixmapFormats(display, &formatCount);
	bool thirtyTwoBits = false;
	for (int i = 0; i < formatCount; i++) {
		if (formats[i].depth == 24 && formats[i].bits_per_pixel == 32)
			thirtyTwoBits = true;
	}
	if (formats != nullptr)
		XFree(formats);
	if (!found || !thirtyTwoBits)
		return false;

	XInternAtoms(display, const_cast<char**>(kAtomNames), kAtomCount, False, fAtoms);
	// Held keys repeat as presses only, without a release between them.
	XkbSetDetectableAutoRepeat(display, True, nullptr);

	const char* shmSetting = getenv("ZOLVEX_X11_SHM");
	const bool shmWanted = shmSetting == nullptr || strcmp(shmSetting, "0") != 0;
	fUseShm = false;
	fShmEventBase = -1;
	if (shmWanted && XShmQueryExtension(display)) {
		fUseShm = true;
		fShmEventBase = XShmGetEventBase(display);
	}
	return true;
}


X11Connection::~X11Connection()
{
	Stop();
	for (int fd : fWakePipe) {
		if (fd >= 0)
			close(fd);
	}
}


// Xlib's last resort when it meets a lost server itself: returning keeps the
// process alive. Xlib's path to here is not made for carrying on (it unlocks
// its display once too often), so _Run() looks for a closed connection
// itself and stops before Xlib reads from it.
void
X11Connection::_IOErrorExit(Display*, void* connection)
{
	static_cast<X11Connection*>(connection)->fIOError = true;
}


void
X11Connection::_KeepLost(Display* display, std::vector<GC> contexts)
{
	keep_lost_connection(display, std::move(contexts));
}


void
X11Connection::Stop()
{
	_Stop(false);
}


void
X11Connection::StopForExit()
{
	_Stop(true);
}


void
X11Connection::_Stop(bool bounded)
{
	// One stop at a time; a later one finds the work done.
	std::lock_guard<std::mutex> stopping(fStopLock);
	if (fStopped)
		return;
	if (!stop_backend_thread(fThread, fQueueLock, fQueueChanged, fStopping, fThreadDone, bounded,
			kExitStopTimeoutMs, [this] { _Wake(); })) {
		fStopped = true;
		return;
	}
	fStopped = true;
	{
		std::lock_guard<std::mutex> lock(fQueueLock);
		fEnded = true;
		fJobs.clear();
		fPresents.clear();
		fQueueChanged.notify_all();
	}
	// The thread is gone, and with it the table's one user. The windows'
	// shared state may outlive us; they stop referring to the display once
	// fEnded is set, and to the presenting connection once it is let go
	// here (a put already under way keeps it until it is done).
	fWindows.clear();
	_SetPresenter(nullptr);
	if (fDisplay != nullptr) {
		if (!fIOError) {
			if (fOwnColormap)
				XFreeColormap(fDisplay, fColormap);
			fTray.FreeColormaps();
			XCloseDisplay(fDisplay);
		}
		{
			std::lock_guard<std::mutex> errors(sErrorLock);
			sErrorCounts.erase(fDisplay);
		}
		fDisplay = nullptr;
	}
}


// Wakes the X thread from its poll(). The pipe stays open until the
// connection is destroyed, so a caller that saw the queue open may still
// write to it after a Stop().
void
X11Connection::_Wake()
{
	if (fWakePipe[1] < 0)
		return;
	const char byte = 0;
	[[maybe_unused]] ssize_t written = write(fWakePipe[1], &byte, 1);
}


void
X11Connection::_EnsureThread()
{
	// Called with fQueueLock held.
	if (fThread.joinable() || fStopping || fEnded)
		return;
	fThread = std::thread([this] {
		// Named, so that it can be told apart in top, a debugger or a test.
		pthread_setname_np(pthread_self(), "X11");
		_Run();
	});
	fThreadId = fThread.get_id();
}


int32
X11Connection::ErrorCount() const
{
	return x_error_count(fErrorDisplay.load());
}


void
X11Connection::SetLossHandler(std::function<void()> handler)
{
	std::lock_guard<std::mutex> lock(fLossLock);
	fLossHandler = std::move(handler);
	if (fLost && fLossHandler) {
		std::function<void()> once = std::move(fLossHandler);
		fLossHandler = nullptr;
		once();
	}
}


void
X11Connection::_ReportLoss()
{
	std::lock_guard<std::mutex> lock(fLossLock);
	fLost = true;
	if (fLossHandler) {
		std::function<void()> once = std::move(fLossHandler);
		fLossHandler = nullptr;
		once();
	}
}


// #pragma mark - the queue


bool
X11Connection::Post(std::function<void()> job)
{
	{
		std::lock_guard<std::mutex> lock(fQueueLock);
		if (fStopping || fEnded)
			return false;
		_EnsureThread();
		fJobs.push_back(Job{std::move(job), nullptr});
	}
	_Wake();
	return true;
}


status_t
X11Connection::Call(std::function<void()> job)
{
	if (std::this_thread::get_id() == fThreadId.load()) {
		// A sink that calls back into its window: run it here rather than
		// wait for ourselves.
		job();
		return B_OK;
	}
	auto done = std::make_shared<bool>(false);
	{
		std::lock_guard<std::mutex> lock(fQueueLock);
		if (fStopping || fEnded)
			return B_ERROR;
		_EnsureThread();
		fJobs.push_back(Job{std::move(job), done});
	}
	_Wake();

	std::unique_lock<std::mutex> lock(fQueueLock);
	const bool finished = fQueueChanged.wait_for(lock, std::chrono::milliseconds(kCallTimeoutMs),
		[&] { return *done || fEnded; });
	if (*done)
		return B_OK;
	return finished ? B_ERROR : B_TIMED_OUT;
}


void
X11Connection::RequestPresent(const std::shared_ptr<X11WindowState>& state)
{
	{
		std::lock_guard<std::mutex> lock(fQueueLock);
		if (fStopping || fEnded)
			return;
		fPresents.push_back(state);
	}
	_Wake();
}


// #pragma mark - the thread


void
X11Connection::_Run()
{
	// A write to a server that has gone raises SIGPIPE; on this thread it
	// stays pending and the write just fails, instead of ending the process.
	sigset_t pipeSignal;
	sigemptyset(&pipeSignal);
	sigaddset(&pipeSignal, SIGPIPE);
	pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

	for (;;) {
		_Serve();
		bool stopping;
		{
			std::lock_guard<std::mutex> lock(fQueueLock);
			stopping = fStopping;
		}
		// Only our connection may have been cut (another client killed it):
		// with the server still there, the windows are made again.
		if (!fIOError || stopping || !_Reconnect())
			break;
	}
	_Leave();
}


void
X11Connection::_Serve()
{
	const int xfd = ConnectionNumber(fDisplay);
	while (!fIOError) {
		// Noticed here, a lost server never reaches Xlib's own error path,
		// which is not made for carrying on afterwards.
		if (_ServerGone(xfd)) {
			fIOError = true;
			break;
		}
		// Xlib may hold events it already read: only sleep when it has none.
		if (XPending(fDisplay) == 0 && !fIOError) {
			bool idle;
			{
				std::lock_guard<std::mutex> lock(fQueueLock);
				idle = fJobs.empty() && fPresents.empty() && !fStopping;
			}
			if (idle) {
				const std::shared_ptr<X11Presenter> presenter = _Presenter();
				pollfd fds[3] = {{xfd, POLLIN, 0}, {fWakePipe[0], POLLIN, 0},
					{presenter != nullptr ? presenter->FileDescriptor() : -1, POLLIN, 0}};
				// Asleep until X, a job, the end of a tray's time to take an
				// icon (X11Tray.cpp), or errors of puts on the presenting
				// connection.
				poll(fds, 3, fTray.Timeout());
				if (fds[0].revents != 0 && _ServerGone(xfd)) {
					fIOError = true;
					break;
				}
				// A broken presenting connection is let go: the X thread
				// puts every window from then on. It breaks with the
				// server, and may hear of it before the Xlib connection
				// shows it: Xlib must not be the one to find out.
				if (fds[2].revents != 0 && !presenter->Drain()) {
					_LetPresenterGo();
					if (_ServerGone(xfd, kServerGoneWaitMs)) {
						fIOError = true;
						break;
					}
				}
			}
		}
		char buffer[64];
		while (read(fWakePipe[0], buffer, sizeof(buffer)) > 0) {
		}
		{
			std::lock_guard<std::mutex> lock(fQueueLock);
			if (fStopping)
				break;
		}
		if (fIOError)
			break;

		_RunJobs();
		_PresentAll();
		_DrainEvents();
		_FlushCoalesced();
		fTray.CheckDockTimes();
		if (const std::shared_ptr<X11Presenter> presenter = _Presenter())
			presenter->Flush();
		if (!fIOError)
			XFlush(fDisplay);
		if (fIOError)
			break;
	}
}


void
X11Connection::_Leave()
{
	// Leaving: what was asked before the end is done (windows destroyed),
	// then the server's resources of the windows still open are let go.
	if (!fIOError) {
		_RunJobs();
		XSync(fDisplay, False);
	}
	std::vector<GC> lostContexts;
	for (const std::shared_ptr<X11WindowState>& state : _Windows()) {
		if (!fIOError) {
			if (state->shmAttached)
				XShmDetach(fDisplay, &state->shm);
			if (state->gc != nullptr)
				XFreeGC(fDisplay, state->gc);
		} else if (state->gc != nullptr) {
			lostContexts.push_back(state->gc);
		}
		state->gc = nullptr;
		state->_FreeImage();
	}
	fWindows.clear();
	if (fIOError)
		keep_lost_connection(fDisplay, std::move(lostContexts));

	// Whoever still waits for a job learns that it will not run.
	{
		std::lock_guard<std::mutex> lock(fQueueLock);
		fEnded = true;
		fJobs.clear();
		fPresents.clear();
	}
	// The server is gone for good: whoever asked hears of it, before the
	// thread counts as done (Stop() joins it then).
	if (fIOError)
		_ReportLoss();
	std::lock_guard<std::mutex> lock(fQueueLock);
	fThreadDone = true;
	fQueueChanged.notify_all();
}


bool
X11Connection::_ServerGone(int xfd, int waitMs)
{
	pollfd fd = {xfd, POLLIN, 0};
	if (poll(&fd, 1, waitMs) <= 0)
		return false;
	if ((fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
		return true;
	// Readable with nothing to read: the server closed the connection.
	char byte;
	return (fd.revents & POLLIN) != 0 && recv(xfd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}


void
X11Connection::_RunJobs()
{
	std::deque<Job> jobs;
	{
		std::lock_guard<std::mutex> lock(fQueueLock);
		jobs.swap(fJobs);
	}
	for (Job& job : jobs) {
		if (!fIOError)
			job.run();
		if (job.done) {
			std::lock_guard<std::mutex> lock(fQueueLock);
			*job.done = !fIOError;
			fQueueChanged.notify_all();
		}
	}
}


bool
X11Connection::_SyncAll()
{
	for (int round = 0; round < kSyncRounds && !fIOError; round++) {
		_PresentAll();
		XSync(fDisplay, False);
		_DrainEvents();
		_FlushCoalesced();
		// What went over the presenting connection, from any thread, is
		// done too.
		if (const std::shared_ptr<X11Presenter> presenter = _Presenter())
			presenter->Sync();
		bool busy = false;
		{
			std::lock_guard<std::mutex> lock(fQueueLock);
			busy = !fPresents.empty();
		}
		for (const std::shared_ptr<X11WindowState>& state : _Windows()) {
			std::lock_guard<std::mutex> lock(state->lock);
			busy = busy || state->putInFlight || !state->pending.IsEmpty();
		}
		if (!busy)
			return true;
	}
	return false;
}


// #pragma mark - the window table


X11WindowState*
X11Connection::_Find(Window window)
{
	auto found = fWindows.find(window);
	return found != fWindows.end() ? found->second.get() : nullptr;
}


std::vector<std::shared_ptr<X11WindowState>>
X11Connection::_Windows() const
{
	std::vector<std::shared_ptr<X11WindowState>> windows;
	windows.reserve(fWindows.size());
	for (const auto& entry : fWindows)
		windows.push_back(entry.second);
	return windows;
}
