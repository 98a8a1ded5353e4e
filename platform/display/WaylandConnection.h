// SPDX-License-Identifier: MIT
// The Wayland backend's connection to one compositor and the one thread that
// reads and dispatches its events.
//
// Other threads hand the thread jobs through a queue and a wake-up pipe;
// the thread waits with poll() over the display's socket and that pipe (and
// until the next key repeat), runs the jobs, presents what windows asked it
// to, then reads and dispatches the compositor's events, each turned into a
// kit message for its window's sink.
//
// The backend's files, one job each:
//   WaylandConnection.cpp  opening, the globals, the thread and its queue, a
//                          lost compositor, ending
//   WaylandWindow.cpp      the kit's window and its jobs here: xdg_toplevel
//                          and xdg_popup roles, titles, sizes, decorations,
//                          closing
//   WaylandSurface.cpp     presenting: the staging copy and the wl_shm
//                          buffers the compositor is given
//   WaylandInput.cpp       the seat: pointer, keyboard (xkbcommon), cursor
//   WaylandTitleBar.cpp    the title bar a window draws where the compositor
//                          draws none
//
// Threads and locks. Every object of libwayland-client is made and
// destroyed on this thread, where every event is dispatched, so no listener
// ever meets an object that another thread let go. A window's own thread
// sends requests on its surface (attach, damage, commit) under that window's
// lock, which libwayland allows from any thread; everything else goes
// through jobs. The queue (fJobs, fPresents, fStopping, fEnded) is under
// fQueueLock.
#ifndef _WAYLAND_CONNECTION_H
#define _WAYLAND_CONNECTION_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <Message.h>
#include <Rect.h>
#include <SupportDefs.h>

#include "DisplayBackend.h"

struct wl_compositor;
struct wl_display;
struct wl_output;
struct wl_registry;
struct wl_shm;
struct wl_surface;
struct xdg_wm_base;
struct zxdg_decoration_manager_v1;
class WaylandSeat;
struct WaylandWindowState;

class WaylandConnection : public std::enable_shared_from_this<WaylandConnection> {
public:
	// NULL (with *result set) when no compositor answers on the socket
	// (NULL: $WAYLAND_DISPLAY) or it lacks wl_shm or xdg_wm_base.
	static std::shared_ptr<WaylandConnection> Open(const char* socketName, status_t* result);
	~WaylandConnection();

	WaylandConnection(const WaylandConnection&) = delete;
	WaylandConnection& operator=(const WaylandConnection&) = delete;

	// Ends the thread (waiting for it, at most a few seconds when bounded)
	// and closes the display. Windows still alive carry on in memory. Safe
	// to call more than once, from any thread.
	void Stop(bool bounded = false);

	// Runs job on the Wayland thread. Post() returns false once the
	// connection has ended; Call() waits for the job and returns B_OK,
	// B_TIMED_OUT or B_ERROR (ended before the job ran).
	bool Post(std::function<void()> job);
	status_t Call(std::function<void()> job);
	// Asks the thread to present what the window's staging holds and its
	// own thread could not put (no buffer of the size, or both held).
	void RequestPresent(const std::shared_ptr<WaylandWindowState>& state);

	// Logical size of the first output (1024 x 768 until one is known).
	BRect ScreenFrame() const;
	bool IsConnected() const { return !fLost.load(); }
	bool OffersServerDecorations() const { return fDecorations != nullptr; }
	// Whether titled windows draw their own title bar even where the
	// compositor offers to decorate them ($ZOLVEX_WAYLAND_OWN_TITLE_BAR, read
	// when the connection opens).
	bool WantsOwnTitleBars() const { return fOwnTitleBars; }
	void SetLossHandler(std::function<void()> handler);

	// The objects the windows use (Wayland thread, and the window's thread
	// for requests on objects it was handed).
	wl_display* Display() const { return fDisplay; }
	wl_compositor* Compositor() const { return fCompositor; }
	wl_shm* Shm() const { return fShm; }
	xdg_wm_base* WmBase() const { return fWmBase; }
	zxdg_decoration_manager_v1* Decorations() const { return fDecorations; }
	WaylandSeat* Seat() const { return fSeat.get(); }

	// The window table (Wayland thread).
	void _Add(const std::shared_ptr<WaylandWindowState>& state);
	void _Remove(const WaylandWindowState* state);
	std::shared_ptr<WaylandWindowState> _Find(const wl_surface* surface) const;
	std::vector<std::shared_ptr<WaylandWindowState>> _Windows() const { return fWindows; }
	// The scale of an output we know (1 for one we do not).
	int32 _OutputScale(const wl_output* output) const;
	// A surface's outputs changed scale: its windows draw again.
	void _ScaleChanged();
	void _Deliver(WaylandWindowState& state, BMessage message);

	struct Output {
		wl_output* output = nullptr;
		uint32 name = 0;
		int32 scale = 1;
		int32 width = 0;
		int32 height = 0;
	};

	// Registry events (Wayland thread).
	void _OnGlobal(wl_registry* registry, uint32 name, const char* interface, uint32 version);
	void _OnGlobalRemove(uint32 name);
	Output* _FindOutput(const wl_output* output);

private:
	struct Job {
		std::function<void()> run;
		std::shared_ptr<bool> done; // guarded by fQueueLock; NULL when nobody waits
	};

	WaylandConnection() = default;

	void _Wake();
	void _Run();
	void _RunJobs();
	void _PresentRequested();
	// Lets every window's objects go (Wayland thread, at the end).
	void _Leave();
	void _ReportLoss();

	wl_display* fDisplay = nullptr;
	wl_registry* fRegistry = nullptr;
	wl_compositor* fCompositor = nullptr;
	wl_shm* fShm = nullptr;
	xdg_wm_base* fWmBase = nullptr;
	zxdg_decoration_manager_v1* fDecorations = nullptr;
	std::unique_ptr<WaylandSeat> fSeat;
	std::vector<Output> fOutputs;
	int fWakePipe[2] = {-1, -1};
	std::atomic<bool> fLost{false};
	bool fOwnTitleBars = false;

	// The first output's logical size, for any thread.
	mutable std::mutex fScreenLock;
	BRect fScreenFrame;

	// Wayland thread.
	std::vector<std::shared_ptr<WaylandWindowState>> fWindows;

	std::mutex fLossLock;
	std::function<void()> fLossHandler;
	bool fLossReported = false;

	std::mutex fQueueLock;
	std::condition_variable fQueueChanged;
	std::deque<Job> fJobs;
	std::vector<std::shared_ptr<WaylandWindowState>> fPresents;
	bool fStopping = false;
	bool fEnded = false;
	bool fThreadDone = false;
	std::thread fThread;
	std::atomic<std::thread::id> fThreadId;

	std::mutex fStopLock;
	bool fStopped = false;
};

#endif // _WAYLAND_CONNECTION_H
