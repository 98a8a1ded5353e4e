#include "X11Backend.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <AppDefs.h>
#include <Framebuffer.h>
#include <InputDefs.h>
#include <Message.h>
#include <PixelRect.h>

#include "DisplayEvents.h"
#include "EventOutlet.h"
#include "X11Input.h"


namespace {

// How long a caller waits for the X thread before giving up on a call.
constexpr int kCallTimeoutMs = 5000;
// How often a grab is retried while a just-mapped window becomes viewable.
constexpr int kGrabAttempts = 20;
constexpr int kGrabRetryMs = 10;
// Rounds of put/sync/drain that Sync() allows before it reports a timeout.
constexpr int kSyncRounds = 50;

constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask |
                            StructureNotifyMask | FocusChangeMask;

// Motif's hints: which of the fields that follow are given, the functions
// the window manager may offer, and the decoration it draws.
constexpr long kMotifHintsFunctions = 1L << 0;
constexpr long kMotifHintsDecorations = 1L << 1;
constexpr long kMotifFunctionMove = 1L << 2;
constexpr long kMotifDecorationBorder = 1L << 1;
constexpr long kMotifDecorationTitle = 1L << 3;

enum AtomIndex {
	kWMProtocols,
	kWMDeleteWindow,
	kNetWMPing,
	kNetWMName,
	kUTF8String,
	kNetWMWindowType,
	kNetWMWindowTypeNormal,
	kNetWMWindowTypeDock,
	kNetWMWindowTypePopupMenu,
	kNetWMWindowTypeDialog,
	kNetWMState,
	kNetWMStateAbove,
	kNetWMStateSticky,
	kNetWMStateSkipTaskbar,
	kNetWMStateSkipPager,
	kNetWMPid,
	kNetActiveWindow,
	kMotifWMHints,
	kAtomCount
};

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


PixelRect
bounds_of(const Framebuffer& buffer)
{
	return pixel_bounds(buffer.Width(), buffer.Height());
}

} // namespace


// Everything the X thread and a window's own thread share about one window.
struct X11WindowState {
	X11WindowState(const DisplayWindowParams& params, EventSink sink)
	    : outlet(std::move(sink)), kind(params.kind), resizable(params.resizable)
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

	// Client-side memory only; the server's side goes with the connection or
	// with XShmDetach on the X thread.
	void _FreeImage()
	{
		if (image != nullptr)
			XDestroyImage(image);
		image = nullptr;
		if (shm.shmaddr != nullptr && shm.shmaddr != reinterpret_cast<char*>(-1))
			shmdt(shm.shmaddr);
		shm = XShmSegmentInfo{};
		shmAttached = false;
	}
};


class X11Connection : public std::enable_shared_from_this<X11Connection> {
public:
	static std::shared_ptr<X11Connection> Open(const char* displayName, status_t* result);
	~X11Connection();

	X11Connection(const X11Connection&) = delete;
	X11Connection& operator=(const X11Connection&) = delete;

	// Ends the thread and closes the display. Windows still alive carry on
	// as windows in memory.
	void Stop();

	// Runs job on the X thread. Post() returns false once the connection has
	// ended; Call() waits for the job and returns B_OK, B_TIMED_OUT or
	// B_ERROR (ended before the job ran).
	bool Post(std::function<void()> job);
	status_t Call(std::function<void()> job);
	void RequestPresent(const std::shared_ptr<X11WindowState>& state);

	BRect ScreenFrame() const { return fScreenFrame; }
	bool UsesSharedMemory() const { return fUseShm.load(); }
	int32 ErrorCount() const { return x_error_count(fDisplay); }
	bool IsConnected() const { return !fIOError.load(); }

	// Jobs (X thread).
	void _CreateWindow(const std::shared_ptr<X11WindowState>& state,
	                   const DisplayWindowParams& params);
	void _DestroyWindow(const std::shared_ptr<X11WindowState>& state);
	void _SetTitle(Window window, const std::string& title);
	void _SetFrame(X11WindowState& state, const PixelRect& frame);
	void _Show(X11WindowState& state);
	void _Hide(X11WindowState& state);
	void _Activate(X11WindowState& state);
	void _SetTransientFor(Window window, Window owner);
	bool _GrabPointer(Window window);
	void _UngrabPointer();
	bool _QueryPointer(Window window, BPoint* where, uint32* buttons);
	bool _SyncAll();

private:
	struct Job {
		std::function<void()> run;
		std::shared_ptr<bool> done; // guarded by fQueueLock; NULL when nobody waits
	};

	X11Connection() = default;

	void _EnsureThread();
	void _Run();
	static bool _ServerGone(int xfd);
	void _RunJobs();
	void _PresentAll();
	void _Present(const std::shared_ptr<X11WindowState>& state);
	bool _EnsureImage(X11WindowState& state, int32 width, int32 height);
	void _DrainEvents();
	void _FlushCoalesced();
	X11WindowState* _Find(Window window);
	// A copy of the window table, for loops whose sinks may add or remove.
	std::vector<std::shared_ptr<X11WindowState>> _Windows() const;
	void _Deliver(X11WindowState& state, BMessage message);
	void _FlushMotion(X11WindowState& state);

	// One small function per X event type, each making at most one message.
	void _OnButtonPress(X11WindowState& state, const XButtonEvent& event);
	void _OnButtonRelease(X11WindowState& state, const XButtonEvent& event);
	void _OnMotion(X11WindowState& state, const XMotionEvent& event);
	void _OnCrossing(X11WindowState& state, const XCrossingEvent& event);
	void _OnKey(X11WindowState& state, XKeyEvent& event);
	void _OnExpose(X11WindowState& state, const XExposeEvent& event);
	void _OnConfigure(X11WindowState& state, const XConfigureEvent& event);
	void _OnClientMessage(X11WindowState& state, const XClientMessageEvent& event);
	void _OnFocus(X11WindowState& state, const XFocusChangeEvent& event);
	void _OnMap(X11WindowState& state);
	void _OnUnmap(X11WindowState& state);
	void _OnShmCompletion(X11WindowState& state);
	void _HandleEvent(XEvent& event);

	static void _IOErrorExit(Display* display, void* connection);

	// Set before the thread starts, then read-only.
	Display* fDisplay = nullptr;
	int fScreen = 0;
	Window fRoot = 0;
	Visual* fVisual = nullptr;
	int fDepth = 24;
	Colormap fColormap = 0;
	bool fOwnColormap = false;
	int fShmEventBase = -1;
	Atom fAtoms[kAtomCount] = {};
	BRect fScreenFrame;
	int fWakePipe[2] = {-1, -1};

	std::atomic<bool> fUseShm{false};
	std::atomic<bool> fIOError{false};

	// The X thread's alone.
	std::unordered_map<Window, std::shared_ptr<X11WindowState>> fWindows;
	ClickCounter fClicks;

	// The queue between other threads and the X thread.
	std::mutex fQueueLock;
	std::condition_variable fQueueChanged;
	std::deque<Job> fJobs;
	std::vector<std::shared_ptr<X11WindowState>> fPresents;
	bool fStopping = false;
	bool fEnded = false;
	std::thread fThread;
	std::atomic<std::thread::id> fThreadId;
};


// One kit window on the X server, as its owner sees it.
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

	X11WindowState& State() { return *fState; }

private:
	std::shared_ptr<X11Connection> fConnection;
	std::shared_ptr<X11WindowState> fState;
	Framebuffer fBuffer; // the window thread's
};


// #pragma mark - X11Connection: setting up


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
	connection->fDisplay = display;
	XSetIOErrorExitHandler(display, _IOErrorExit, connection.get());
	connection->fScreen = DefaultScreen(display);
	connection->fRoot = RootWindow(display, connection->fScreen);
	connection->fScreenFrame = BRect(0, 0, DisplayWidth(display, connection->fScreen) - 1,
	                                 DisplayHeight(display, connection->fScreen) - 1);

	// Our pixels are 0x00RRGGBB words: we need a 24-bit TrueColor visual with
	// those masks, stored 32 bits per pixel.
	XVisualInfo info;
	bool found = false;
	Visual* standard = DefaultVisual(display, connection->fScreen);
	if (DefaultDepth(display, connection->fScreen) == 24 && standard->c_class == TrueColor &&
	    standard->red_mask == 0xff0000 && standard->green_mask == 0xff00 &&
	    standard->blue_mask == 0xff) {
		connection->fVisual = standard;
		connection->fColormap = DefaultColormap(display, connection->fScreen);
		found = true;
	} else if (XMatchVisualInfo(display, connection->fScreen, 24, TrueColor, &info) != 0 &&
	           info.red_mask == 0xff0000 && info.green_mask == 0xff00 && info.blue_mask == 0xff) {
		connection->fVisual = info.visual;
		connection->fColormap = XCreateColormap(display, connection->fRoot, info.visual, AllocNone);
		connection->fOwnColormap = true;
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
		return fail(B_UNSUPPORTED);

	XInternAtoms(display, const_cast<char**>(kAtomNames), kAtomCount, False, connection->fAtoms);
	// Held keys repeat as presses only, without a release between them.
	XkbSetDetectableAutoRepeat(display, True, nullptr);

	const char* shmSetting = getenv("ZOLVEX_X11_SHM");
	const bool shmWanted = shmSetting == nullptr || strcmp(shmSetting, "0") != 0;
	if (shmWanted && XShmQueryExtension(display)) {
		connection->fUseShm = true;
		connection->fShmEventBase = XShmGetEventBase(display);
	}

	if (pipe2(connection->fWakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
		return fail(B_ERROR);
	if (result != nullptr)
		*result = B_OK;
	return connection;
}


X11Connection::~X11Connection()
{
	Stop();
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
X11Connection::Stop()
{
	{
		std::lock_guard<std::mutex> lock(fQueueLock);
		if (fStopping && !fThread.joinable() && fDisplay == nullptr)
			return;
		fStopping = true;
	}
	if (fWakePipe[1] >= 0) {
		const char byte = 0;
		[[maybe_unused]] ssize_t written = write(fWakePipe[1], &byte, 1);
	}
	if (fThread.joinable()) {
		if (std::this_thread::get_id() == fThread.get_id())
			fThread.detach();
		else
			fThread.join();
	}
	std::lock_guard<std::mutex> lock(fQueueLock);
	fEnded = true;
	fJobs.clear();
	fPresents.clear();
	fQueueChanged.notify_all();
	// The windows' shared state may outlive us; they stop referring to the
	// display once fEnded is set.
	fWindows.clear();
	if (fDisplay != nullptr) {
		if (!fIOError) {
			if (fOwnColormap)
				XFreeColormap(fDisplay, fColormap);
			XCloseDisplay(fDisplay);
		}
		{
			std::lock_guard<std::mutex> errors(sErrorLock);
			sErrorCounts.erase(fDisplay);
		}
		fDisplay = nullptr;
	}
	for (int& fd : fWakePipe) {
		if (fd >= 0)
			close(fd);
		fd = -1;
	}
}


void
X11Connection::_EnsureThread()
{
	// Called with fQueueLock held.
	if (fThread.joinable() || fStopping || fEnded)
		return;
	fThread = std::thread([this] { _Run(); });
	fThreadId = fThread.get_id();
}


// #pragma mark - X11Connection: the queue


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
	const char byte = 0;
	[[maybe_unused]] ssize_t written = write(fWakePipe[1], &byte, 1);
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
	const char byte = 0;
	[[maybe_unused]] ssize_t written = write(fWakePipe[1], &byte, 1);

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
	const char byte = 0;
	[[maybe_unused]] ssize_t written = write(fWakePipe[1], &byte, 1);
}


// #pragma mark - X11Connection: the thread


void
X11Connection::_Run()
{
	// A write to a server that has gone raises SIGPIPE; on this thread it
	// stays pending and the write just fails, instead of ending the process.
	sigset_t pipeSignal;
	sigemptyset(&pipeSignal);
	sigaddset(&pipeSignal, SIGPIPE);
	pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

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
				pollfd fds[2] = {{xfd, POLLIN, 0}, {fWakePipe[0], POLLIN, 0}};
				poll(fds, 2, -1);
				if (fds[0].revents != 0 && _ServerGone(xfd)) {
					fIOError = true;
					break;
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
		if (!fIOError)
			XFlush(fDisplay);
		if (fIOError)
			break;
	}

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
	std::lock_guard<std::mutex> lock(fQueueLock);
	fEnded = true;
	fJobs.clear();
	fPresents.clear();
	fQueueChanged.notify_all();
}


bool
X11Connection::_ServerGone(int xfd)
{
	pollfd fd = {xfd, POLLIN, 0};
	if (poll(&fd, 1, 0) <= 0)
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

	if (fUseShm) {
		state.image =
		    XShmCreateImage(fDisplay, fVisual, 24, ZPixmap, nullptr, &state.shm, width, height);
		if (state.image != nullptr) {
			state.shm.shmid =
			    shmget(IPC_PRIVATE, size_t(state.image->bytes_per_line) * state.image->height,
			           IPC_CREAT | 0600);
			if (state.shm.shmid >= 0) {
				state.shm.shmaddr = static_cast<char*>(shmat(state.shm.shmid, nullptr, 0));
				state.image->data = state.shm.shmaddr;
				state.shm.readOnly = False;
				const int32 errorsBefore = ErrorCount();
				const bool attached = state.shm.shmaddr != reinterpret_cast<char*>(-1) &&
				                      XShmAttach(fDisplay, &state.shm) != 0;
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
	state.image =
	    XCreateImage(fDisplay, fVisual, 24, ZPixmap, 0, data, width, height, 32, width * 4);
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
	if (window == 0 || state.gc == nullptr || fIOError)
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
			uint32* target = reinterpret_cast<uint32*>(state.image->data +
			                                           ptrdiff_t(y) * state.image->bytes_per_line);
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
X11Connection::_SyncAll()
{
	for (int round = 0; round < kSyncRounds && !fIOError; round++) {
		_PresentAll();
		XSync(fDisplay, False);
		_DrainEvents();
		_FlushCoalesced();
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


// #pragma mark - X11Connection: window jobs


void
X11Connection::_CreateWindow(const std::shared_ptr<X11WindowState>& state,
                             const DisplayWindowParams& params)
{
	const PixelRect frame = frame_pixels(params.frame);
	XSetWindowAttributes attributes{};
	attributes.background_pixmap = None;
	attributes.border_pixel = 0;
	attributes.colormap = fColormap;
	attributes.event_mask = kEventMask;
	attributes.override_redirect = params.kind == kPopUpWindow ? True : False;
	attributes.bit_gravity = NorthWestGravity;
	const Window window = XCreateWindow(
	    fDisplay, fRoot, frame.left, frame.top, uint32(frame.Width()), uint32(frame.Height()), 0,
	    24, InputOutput, fVisual,
	    CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask | CWOverrideRedirect | CWBitGravity,
	    &attributes);
	if (window == 0)
		return;

	Atom protocols[] = {fAtoms[kWMDeleteWindow], fAtoms[kNetWMPing]};
	XSetWMProtocols(fDisplay, window, protocols, 2);

	XClassHint classHint;
	classHint.res_name = const_cast<char*>(params.instanceName.c_str());
	classHint.res_class = const_cast<char*>(params.className.c_str());
	XSetClassHint(fDisplay, window, &classHint);

	XWMHints wmHints{};
	wmHints.flags = InputHint | StateHint;
	wmHints.input = params.acceptsFocus ? True : False;
	wmHints.initial_state = NormalState;
	XSetWMHints(fDisplay, window, &wmHints);

	const long pid = long(getpid());
	XChangeProperty(fDisplay, window, fAtoms[kNetWMPid], XA_CARDINAL, 32, PropModeReplace,
	                reinterpret_cast<const unsigned char*>(&pid), 1);

	Atom type = fAtoms[kNetWMWindowTypeNormal];
	if (params.kind == kTrayWindow)
		type = fAtoms[kNetWMWindowTypeDock];
	else if (params.kind == kPopUpWindow)
		type = fAtoms[kNetWMWindowTypePopupMenu];
	else if (params.kind == kDialogWindow)
		type = fAtoms[kNetWMWindowTypeDialog];
	XChangeProperty(fDisplay, window, fAtoms[kNetWMWindowType], XA_ATOM, 32, PropModeReplace,
	                reinterpret_cast<const unsigned char*>(&type), 1);

	if (params.kind == kTrayWindow) {
		Atom states[] = {fAtoms[kNetWMStateAbove], fAtoms[kNetWMStateSticky],
		                 fAtoms[kNetWMStateSkipTaskbar], fAtoms[kNetWMStateSkipPager]};
		XChangeProperty(fDisplay, window, fAtoms[kNetWMState], XA_ATOM, 32, PropModeReplace,
		                reinterpret_cast<const unsigned char*>(states), 4);
	}
	if (params.kind == kBorderlessWindow || params.kind == kTrayWindow) {
		// flags, functions, decorations, input mode, status
		const long hints[5] = {kMotifHintsDecorations, 0, 0, 0, 0};
		XChangeProperty(fDisplay, window, fAtoms[kMotifWMHints], fAtoms[kMotifWMHints], 32,
		                PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
	} else if (params.kind == kDialogWindow) {
		const long hints[5] = {kMotifHintsFunctions | kMotifHintsDecorations, kMotifFunctionMove,
		                       kMotifDecorationBorder | kMotifDecorationTitle, 0, 0};
		XChangeProperty(fDisplay, window, fAtoms[kMotifWMHints], fAtoms[kMotifWMHints], 32,
		                PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
	}

	state->gc = XCreateGC(fDisplay, window, 0, nullptr);
	{
		std::lock_guard<std::mutex> lock(state->lock);
		state->frame = to_rect(frame);
	}
	state->xid = window;
	fWindows[window] = state;
	_SetTitle(window, params.title);
	_SetFrame(*state, frame);
}


void
X11Connection::_DestroyWindow(const std::shared_ptr<X11WindowState>& state)
{
	const Window window = Window(state->xid.load());
	if (window == 0)
		return;
	if (state->shmAttached)
		XShmDetach(fDisplay, &state->shm);
	if (state->gc != nullptr)
		XFreeGC(fDisplay, state->gc);
	state->gc = nullptr;
	XDestroyWindow(fDisplay, window);
	state->_FreeImage();
	fWindows.erase(window);
}


void
X11Connection::_SetTitle(Window window, const std::string& title)
{
	XStoreName(fDisplay, window, title.c_str());
	XChangeProperty(fDisplay, window, fAtoms[kNetWMName], fAtoms[kUTF8String], 8, PropModeReplace,
	                reinterpret_cast<const unsigned char*>(title.c_str()), int(title.size()));
}


void
X11Connection::_SetFrame(X11WindowState& state, const PixelRect& frame)
{
	const Window window = Window(state.xid.load());
	// Static gravity: the frame names the inside of the window, wherever the
	// window manager puts its decoration.
	XSizeHints hints{};
	hints.flags = USPosition | USSize | PPosition | PSize | PWinGravity;
	hints.x = frame.left;
	hints.y = frame.top;
	hints.width = frame.Width();
	hints.height = frame.Height();
	hints.win_gravity = StaticGravity;
	if (!state.resizable) {
		hints.flags |= PMinSize | PMaxSize;
		hints.min_width = hints.max_width = frame.Width();
		hints.min_height = hints.max_height = frame.Height();
	}
	XSetWMNormalHints(fDisplay, window, &hints);
	XMoveResizeWindow(fDisplay, window, frame.left, frame.top, uint32(frame.Width()),
	                  uint32(frame.Height()));
}


void
X11Connection::_Show(X11WindowState& state)
{
	XMapRaised(fDisplay, Window(state.xid.load()));
}


void
X11Connection::_Hide(X11WindowState& state)
{
	const Window window = Window(state.xid.load());
	if (state.kind == kPopUpWindow)
		XUnmapWindow(fDisplay, window);
	else
		XWithdrawWindow(fDisplay, window, fScreen);
}


void
X11Connection::_Activate(X11WindowState& state)
{
	const Window window = Window(state.xid.load());
	XRaiseWindow(fDisplay, window);
	// Ask a window manager, if one listens, then take the focus ourselves
	// in case none does. Focus needs a viewable window: wait for the map.
	XEvent event{};
	event.xclient.type = ClientMessage;
	event.xclient.window = window;
	event.xclient.message_type = fAtoms[kNetActiveWindow];
	event.xclient.format = 32;
	event.xclient.data.l[0] = 1; // from an application
	event.xclient.data.l[1] = CurrentTime;
	XSendEvent(fDisplay, fRoot, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
	if (state.mapped)
		XSetInputFocus(fDisplay, window, RevertToParent, CurrentTime);
	else
		state.activateOnMap = true;
}


void
X11Connection::_SetTransientFor(Window window, Window owner)
{
	if (owner != 0)
		XSetTransientForHint(fDisplay, window, owner);
	else
		XDeleteProperty(fDisplay, window, XA_WM_TRANSIENT_FOR);
}


bool
X11Connection::_GrabPointer(Window window)
{
	const unsigned int mask =
	    ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
	for (int attempt = 0; attempt < kGrabAttempts; attempt++) {
		const int result = XGrabPointer(fDisplay, window, False, mask, GrabModeAsync, GrabModeAsync,
		                                None, None, CurrentTime);
		if (result == GrabSuccess)
			return true;
		if (result != GrabNotViewable || fIOError)
			return false;
		// Just mapped: the server (or the window manager) has yet to show it.
		std::this_thread::sleep_for(std::chrono::milliseconds(kGrabRetryMs));
	}
	return false;
}


void
X11Connection::_UngrabPointer()
{
	XUngrabPointer(fDisplay, CurrentTime);
}


bool
X11Connection::_QueryPointer(Window window, BPoint* where, uint32* buttons)
{
	Window root;
	Window child;
	int rootX;
	int rootY;
	int x;
	int y;
	unsigned int mask;
	if (!XQueryPointer(fDisplay, window, &root, &child, &rootX, &rootY, &x, &y, &mask))
		return false;
	*where = BPoint(x, y);
	*buttons = uint32(x11_buttons_from_state(mask));
	return true;
}


// #pragma mark - X11Connection: events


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


void
X11Connection::_Deliver(X11WindowState& state, BMessage message)
{
	state.outlet.Deliver(message);
}


void
X11Connection::_FlushMotion(X11WindowState& state)
{
	if (!state.motionPending)
		return;
	state.motionPending = false;
	const XMotionEvent& event = state.motion;
	_Deliver(state, MakeMouseMoved(BPoint(event.x, event.y), BPoint(event.x_root, event.y_root),
	                               x11_buttons_from_state(event.state),
	                               x11_modifiers_from_state(event.state), B_INSIDE_VIEW));
}


void
X11Connection::_OnButtonPress(X11WindowState& state, const XButtonEvent& event)
{
	const int32 button = x11_button(event.button);
	if (button == 0)
		return; // the wheel and extra buttons have no kit meaning here
	const BPoint screen(event.x_root, event.y_root);
	const int32 clicks = fClicks.Press(event.window, button, screen, uint32(event.time));
	_Deliver(state, MakeMouseDown(BPoint(event.x, event.y), screen,
	                              x11_buttons_from_state(event.state) | button, clicks,
	                              x11_modifiers_from_state(event.state)));
}


void
X11Connection::_OnButtonRelease(X11WindowState& state, const XButtonEvent& event)
{
	const int32 button = x11_button(event.button);
	if (button == 0)
		return;
	_Deliver(state, MakeMouseUp(BPoint(event.x, event.y), BPoint(event.x_root, event.y_root),
	                            x11_buttons_from_state(event.state) & ~button,
	                            x11_modifiers_from_state(event.state)));
}


void
X11Connection::_OnMotion(X11WindowState& state, const XMotionEvent& event)
{
	// Only the last position of a burst matters; it goes out before any
	// other event of the window, or when the burst is drained.
	state.motion = event;
	state.motionPending = true;
}


void
X11Connection::_OnCrossing(X11WindowState& state, const XCrossingEvent& event)
{
	if (event.mode != NotifyNormal)
		return; // crossings caused by grabs are not the pointer moving
	_Deliver(state, MakeMouseMoved(BPoint(event.x, event.y), BPoint(event.x_root, event.y_root),
	                               x11_buttons_from_state(event.state),
	                               x11_modifiers_from_state(event.state),
	                               event.type == EnterNotify ? B_ENTERED_VIEW : B_EXITED_VIEW));
}


void
X11Connection::_OnKey(X11WindowState& state, XKeyEvent& event)
{
	char text[32];
	KeySym keysym = NoSymbol;
	const int length = XLookupString(&event, text, sizeof(text), &keysym, nullptr);
	if (IsModifierKey(keysym))
		return;
	const KeySym unshifted = XLookupKeysym(&event, 0);
	const int32 modifiers = x11_modifiers_from_state(event.state);
	const KeyBytes key = x11_key_bytes(keysym, unshifted, text, length, modifiers);
	if (key.bytes.empty())
		return;
	if (event.type == KeyPress)
		_Deliver(state,
		         MakeKeyDown(key.bytes.c_str(), int32(event.keycode), modifiers, key.rawChar));
	else
		_Deliver(state, MakeKeyUp(key.bytes.c_str(), int32(event.keycode), modifiers, key.rawChar));
}


void
X11Connection::_OnExpose(X11WindowState& state, const XExposeEvent& event)
{
	const PixelRect area{event.x, event.y, event.x + event.width - 1, event.y + event.height - 1};
	state.exposed = state.exposed.Union(area);
	// What was presented before is put back at once; the window redraws too.
	std::lock_guard<std::mutex> lock(state.lock);
	state.pending = state.pending.Union(area.Intersect(bounds_of(state.staging)));
}


void
X11Connection::_OnConfigure(X11WindowState& state, const XConfigureEvent& event)
{
	int x = event.x;
	int y = event.y;
	if (!event.send_event) {
		// A real event is relative to the parent, which a window manager
		// may have put around us; the window manager's synthetic one is not.
		Window child;
		XTranslateCoordinates(fDisplay, event.window, fRoot, 0, 0, &x, &y, &child);
	}
	const BRect frame(x, y, x + event.width - 1, y + event.height - 1);
	BRect old;
	{
		std::lock_guard<std::mutex> lock(state.lock);
		old = state.frame;
		state.frame = frame;
	}
	if (frame.LeftTop() != old.LeftTop())
		_Deliver(state, MakeWindowMoved(frame.LeftTop()));
	if (frame.Width() != old.Width() || frame.Height() != old.Height())
		_Deliver(state, MakeWindowResized(frame.Width(), frame.Height()));
}


void
X11Connection::_OnClientMessage(X11WindowState& state, const XClientMessageEvent& event)
{
	if (event.message_type != fAtoms[kWMProtocols] || event.format != 32)
		return;
	const Atom protocol = Atom(event.data.l[0]);
	if (protocol == fAtoms[kWMDeleteWindow]) {
		_Deliver(state, MakeQuitRequested());
	} else if (protocol == fAtoms[kNetWMPing]) {
		// The window manager asks whether we still answer.
		XEvent reply{};
		reply.xclient = event;
		reply.xclient.window = fRoot;
		XSendEvent(fDisplay, fRoot, False, SubstructureRedirectMask | SubstructureNotifyMask,
		           &reply);
	}
}


void
X11Connection::_OnFocus(X11WindowState& state, const XFocusChangeEvent& event)
{
	if (event.detail == NotifyPointer || event.detail == NotifyInferior)
		return;
	const bool active = event.type == FocusIn;
	if (active == state.active)
		return;
	state.active = active;
	_Deliver(state, MakeWindowActivated(active));
}


void
X11Connection::_OnMap(X11WindowState& state)
{
	state.mapped = true;
	if (state.activateOnMap) {
		state.activateOnMap = false;
		XSetInputFocus(fDisplay, Window(state.xid.load()), RevertToParent, CurrentTime);
	}
}


void
X11Connection::_OnUnmap(X11WindowState& state)
{
	state.mapped = false;
}


void
X11Connection::_OnShmCompletion(X11WindowState& state)
{
	state.putInFlight = false;
	bool more;
	{
		std::lock_guard<std::mutex> lock(state.lock);
		more = !state.pending.IsEmpty();
	}
	auto found = fWindows.find(Window(state.xid.load()));
	if (more && found != fWindows.end())
		_Present(found->second);
}


void
X11Connection::_HandleEvent(XEvent& event)
{
	if (event.type == MappingNotify) {
		XRefreshKeyboardMapping(&event.xmapping);
		return;
	}
	X11WindowState* state = _Find(event.xany.window);
	if (fShmEventBase >= 0 && event.type == fShmEventBase + ShmCompletion) {
		state = _Find(reinterpret_cast<XShmCompletionEvent&>(event).drawable);
		if (state != nullptr)
			_OnShmCompletion(*state);
		return;
	}
	if (state == nullptr)
		return; // a window that has gone, or none of ours

	if (event.type != MotionNotify && event.type != Expose)
		_FlushMotion(*state);
	switch (event.type) {
		case ButtonPress:
			_OnButtonPress(*state, event.xbutton);
			break;
		case ButtonRelease:
			_OnButtonRelease(*state, event.xbutton);
			break;
		case MotionNotify:
			_OnMotion(*state, event.xmotion);
			break;
		case EnterNotify:
		case LeaveNotify:
			_OnCrossing(*state, event.xcrossing);
			break;
		case KeyPress:
		case KeyRelease:
			_OnKey(*state, event.xkey);
			break;
		case Expose:
			_OnExpose(*state, event.xexpose);
			break;
		case ConfigureNotify:
			_OnConfigure(*state, event.xconfigure);
			break;
		case ClientMessage:
			_OnClientMessage(*state, event.xclient);
			break;
		case FocusIn:
		case FocusOut:
			_OnFocus(*state, event.xfocus);
			break;
		case MapNotify:
			_OnMap(*state);
			break;
		case UnmapNotify:
			_OnUnmap(*state);
			break;
		default:
			break;
	}
}


void
X11Connection::_DrainEvents()
{
	while (!fIOError && XPending(fDisplay) > 0) {
		XEvent event;
		XNextEvent(fDisplay, &event);
		_HandleEvent(event);
	}
}


void
X11Connection::_FlushCoalesced()
{
	for (const std::shared_ptr<X11WindowState>& state : _Windows()) {
		_FlushMotion(*state);
		if (!state->exposed.IsEmpty()) {
			const PixelRect exposed = state->exposed;
			state->exposed = PixelRect{};
			_Present(state);
			_Deliver(*state, MakeUpdate(to_rect(exposed)));
		}
	}
}


// #pragma mark - X11Window


X11Window::X11Window(std::shared_ptr<X11Connection> connection,
                     std::shared_ptr<X11WindowState> state)
    : fConnection(std::move(connection)), fState(std::move(state))
{
}


X11Window::~X11Window()
{
	fState->outlet.Close();
	// Destroyed on the X thread; the job keeps the state alive until then.
	std::shared_ptr<X11Connection> connection = fConnection;
	std::shared_ptr<X11WindowState> state = fState;
	connection->Post([connection, state] { connection->_DestroyWindow(state); });
}


void
X11Window::SetTitle(const char* title)
{
	std::string copy = title != nullptr ? title : "";
	auto connection = fConnection;
	auto state = fState;
	fConnection->Post([connection, state, copy] {
		if (state->xid != 0)
			connection->_SetTitle(Window(state->xid.load()), copy);
	});
}


void
X11Window::SetFrame(BRect frame)
{
	const PixelRect pixels = frame_pixels(frame);
	if (pixels.IsEmpty())
		return;
	{
		std::lock_guard<std::mutex> lock(fState->lock);
		fState->frame = to_rect(pixels);
	}
	auto connection = fConnection;
	auto state = fState;
	fConnection->Post([connection, state, pixels] {
		if (state->xid != 0)
			connection->_SetFrame(*state, pixels);
	});
}


BRect
X11Window::Frame() const
{
	std::lock_guard<std::mutex> lock(fState->lock);
	return fState->frame;
}


void
X11Window::Show()
{
	{
		std::lock_guard<std::mutex> lock(fState->lock);
		fState->shown = true;
	}
	auto connection = fConnection;
	auto state = fState;
	fConnection->Post([connection, state] {
		if (state->xid != 0)
			connection->_Show(*state);
	});
}


void
X11Window::Hide()
{
	{
		std::lock_guard<std::mutex> lock(fState->lock);
		fState->shown = false;
	}
	auto connection = fConnection;
	auto state = fState;
	fConnection->Post([connection, state] {
		if (state->xid != 0)
			connection->_Hide(*state);
	});
}


bool
X11Window::IsShown() const
{
	std::lock_guard<std::mutex> lock(fState->lock);
	return fState->shown;
}


void
X11Window::Activate()
{
	auto connection = fConnection;
	auto state = fState;
	fConnection->Post([connection, state] {
		if (state->xid != 0)
			connection->_Activate(*state);
	});
}


void
X11Window::SetTransientFor(DisplayWindow* owner)
{
	const Window ownerId = owner != nullptr ? Window(owner->NativeId()) : 0;
	auto connection = fConnection;
	auto state = fState;
	fConnection->Post([connection, state, ownerId] {
		if (state->xid != 0)
			connection->_SetTransientFor(Window(state->xid.load()), ownerId);
	});
}


status_t
X11Window::GrabPointer()
{
	bool grabbed = false;
	auto connection = fConnection;
	auto state = fState;
	const status_t result = fConnection->Call([&] {
		if (state->xid != 0)
			grabbed = connection->_GrabPointer(Window(state->xid.load()));
	});
	if (result != B_OK)
		return result;
	return grabbed ? B_OK : B_ERROR;
}


void
X11Window::UngrabPointer()
{
	auto connection = fConnection;
	fConnection->Post([connection] { connection->_UngrabPointer(); });
}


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
	bool request;
	{
		std::lock_guard<std::mutex> lock(fState->lock);
		Framebuffer& staging = fState->staging;
		if (staging.Width() != fBuffer.Width() || staging.Height() != fBuffer.Height())
			staging.Resize(fBuffer.Width(), fBuffer.Height());
		if (area.IsEmpty())
			return;
		for (int32 y = area.top; y <= area.bottom; y++) {
			std::memcpy(staging.Row(y) + area.left, fBuffer.Row(y) + area.left,
			            size_t(area.Width()) * sizeof(uint32));
		}
		fState->pending = fState->pending.Union(area);
		request = !fState->presentQueued;
		fState->presentQueued = true;
	}
	if (request)
		fConnection->RequestPresent(fState);
}


status_t
X11Window::Sync()
{
	bool synced = false;
	auto connection = fConnection;
	const status_t result = fConnection->Call([&] { synced = connection->_SyncAll(); });
	if (result != B_OK)
		return result;
	return synced ? B_OK : B_TIMED_OUT;
}


void
X11Window::CopyPresented(Framebuffer* out) const
{
	if (out == nullptr)
		return;
	std::lock_guard<std::mutex> lock(fState->lock);
	out->CopyFrom(fState->staging);
}


status_t
X11Window::GetPointer(BPoint* where, uint32* buttons) const
{
	BPoint position;
	uint32 held = 0;
	bool known = false;
	auto connection = fConnection;
	auto state = fState;
	const status_t result = fConnection->Call([&] {
		if (state->xid != 0)
			known = connection->_QueryPointer(Window(state->xid.load()), &position, &held);
	});
	if (result != B_OK)
		return result;
	if (!known)
		return B_ERROR;
	if (where != nullptr)
		*where = position;
	if (buttons != nullptr)
		*buttons = held;
	return B_OK;
}


// #pragma mark - X11Backend


std::unique_ptr<DisplayBackend>
X11Backend::Open(const char* displayName, status_t* result)
{
	std::shared_ptr<X11Connection> connection = X11Connection::Open(displayName, result);
	if (!connection)
		return nullptr;
	return std::unique_ptr<DisplayBackend>(new X11Backend(std::move(connection)));
}


X11Backend::X11Backend(std::shared_ptr<X11Connection> connection)
    : fConnection(std::move(connection))
{
}


X11Backend::~X11Backend()
{
	fConnection->Stop();
}


BRect
X11Backend::ScreenFrame() const
{
	return fConnection->ScreenFrame();
}


std::unique_ptr<DisplayWindow>
X11Backend::CreateWindow(const DisplayWindowParams& params, EventSink sink)
{
	auto state = std::make_shared<X11WindowState>(params, std::move(sink));
	{
		std::lock_guard<std::mutex> lock(state->lock);
		state->frame = to_rect(frame_pixels(params.frame));
	}
	auto connection = fConnection;
	// When the server cannot make the window, it still works in memory.
	connection->Call([connection, state, params] { connection->_CreateWindow(state, params); });
	return std::make_unique<X11Window>(fConnection, std::move(state));
}


status_t
X11Backend::Inject(DisplayWindow& window, BMessage& event)
{
	X11Window* x11 = dynamic_cast<X11Window*>(&window);
	if (x11 == nullptr)
		return B_BAD_VALUE;
	return x11->State().outlet.Deliver(event) ? B_OK : B_NO_INIT;
}


bool
X11Backend::UsesSharedMemory() const
{
	return fConnection->UsesSharedMemory();
}


int32
X11Backend::ErrorCount() const
{
	return fConnection->ErrorCount();
}


bool
X11Backend::IsConnected() const
{
	return fConnection->IsConnected();
}
