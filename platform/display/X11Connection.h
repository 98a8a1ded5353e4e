// SPDX-License-Identifier: MIT
// The X11 backend's connection to one server and the one thread that makes
// every Xlib call on it.
//
// Other threads hand the thread jobs through a queue and a wake-up pipe;
// the thread waits with poll() over the X connection and that pipe, runs the
// jobs, sends the framebuffers that were presented, then drains the burst of
// X events and turns each into a kit message for its window's sink.
//
// The backend's files, one job each:
//   X11Connection.cpp  opening, the thread and its queue, X errors, a lost
//                      server, ending
//   X11Window.cpp      the kit's window and its jobs here: creating,
//                      properties and hints, showing, focus, pointer grabs
//   X11Surface.cpp     presenting: the staging copy, the puts over the
//                      presenting connection, MIT-SHM images and the plain
//                      XPutImage path
//   X11Presenter.cpp   the presenting connection (XCB), for any thread
//   X11Events.cpp      X events into kit messages, one small function each
//   X11Input.cpp       pure key and button translation
//   X11Tray.cpp        X11Tray: docking into a freedesktop system tray
//                      (XEmbed) and the way back out; the connection owns
//                      one and hands it the events it does not handle
//   X11Remake.cpp      windows made again after another client destroyed
//                      them or cut the connection
//
// Threads and locks. Members marked "X thread" are that thread's alone. The
// queue (fJobs, fPresents, fStopping, fEnded) is under fQueueLock; a
// window's shared state is under its own lock (X11Window.h). No Xlib call is
// made with fQueueLock held. The wake-up pipe is open from Open() to the
// destructor, so writing to it needs no lock. The presenting connection is
// shared (fPresenterLock guards which one it is); it is XCB's, and XCB
// locks it itself.
#ifndef _X11_CONNECTION_H
#define _X11_CONNECTION_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <X11/Xlib.h>

#include <Message.h>
#include <PixelRect.h>
#include <Rect.h>
#include <SupportDefs.h>

#include "DisplayBackend.h"
#include "X11Input.h"
#include "X11Tray.h"

class X11Presenter;
struct X11WindowState;

// The atoms the backend uses, interned once when the connection opens.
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
	kManager,
	kNetSystemTrayOpcode,
	kNetSystemTrayVisual,
	kXEmbed,
	kXEmbedInfo,
	kAtomCount
};


class X11Connection {
public:
	// NULL (with *result set) when the display cannot be opened or has no
	// 24-bit TrueColor visual. $ZOLVEX_X11_SHM=0 turns MIT-SHM off.
	static std::shared_ptr<X11Connection> Open(const char* displayName, status_t* result);
	~X11Connection();

	X11Connection(const X11Connection&) = delete;
	X11Connection& operator=(const X11Connection&) = delete;

	// Ends the thread (waiting for it) and closes the display. Windows
	// still alive carry on as windows in memory. Safe to call more than
	// once, from any thread.
	void Stop();
	// Stop() for the process's exit, which a server that stopped answering
	// must not hold up: after a few seconds the thread is left running, with
	// its display, until the process ends. Only for a connection that is
	// never destroyed (the process's own).
	void StopForExit();

	// Runs job on the X thread. Post() returns false once the connection has
	// ended; Call() waits for the job and returns B_OK, B_TIMED_OUT or
	// B_ERROR (ended before the job ran).
	bool Post(std::function<void()> job);
	status_t Call(std::function<void()> job);
	void RequestPresent(const std::shared_ptr<X11WindowState>& state);
	// The presenting connection for a window of this size, or NULL when the
	// X thread puts it (a large shared image, or no presenting connection).
	// Any thread.
	std::shared_ptr<X11Presenter> PresenterFor(int32 width, int32 height);

	BRect ScreenFrame() const { return fScreenFrame; }
	bool UsesSharedMemory() const { return fUseShm.load(); }
	int32 ErrorCount() const;
	bool IsConnected() const { return !fIOError.load(); }

	// DisplayBackend::SetLossHandler: called once, on the X thread, when the
	// server is gone for good (not when only our connection was cut and
	// could be opened again).
	void SetLossHandler(std::function<void()> handler);

	// Window jobs (X thread; X11Window.cpp).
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

	// Tray jobs (X thread; X11Remake.cpp, then the tray's).
	void _DockInTray(const std::shared_ptr<X11WindowState>& state, uint32 background);

	// Puts, syncs and drains until nothing is in flight (X thread).
	bool _SyncAll();

private:
	struct Job {
		std::function<void()> run;
		std::shared_ptr<bool> done; // guarded by fQueueLock; NULL when nobody waits
	};

	X11Connection() = default;

	// Everything Open() learns of a display it opened: screen, visual,
	// atoms, extensions (any thread before the X thread starts; the X thread
	// after). False when the display does not suit us.
	bool _Setup(Display* display);

	// The thread and its queue (X11Connection.cpp).
	void _Stop(bool bounded);
	void _Wake();
	void _EnsureThread();
	void _Run();
	// The loop of _Run() until the connection ends or is lost, and what
	// follows the end.
	void _Serve();
	void _Leave();
	// Whether the server closed the connection, waiting up to waitMs for a
	// sign either way.
	static bool _ServerGone(int xfd, int waitMs = 0);
	void _RunJobs();
	static void _IOErrorExit(Display* display, void* connection);
	// What a lost connection holds is kept until the process ends.
	static void _KeepLost(Display* display, std::vector<GC> contexts);

	// The window table (X thread).
	X11WindowState* _Find(Window window);
	// A copy of the window table, for loops whose sinks may add or remove.
	std::vector<std::shared_ptr<X11WindowState>> _Windows() const;

	// Presenting (X thread; X11Surface.cpp).
	void _PresentAll();
	void _Present(const std::shared_ptr<X11WindowState>& state);
	// Puts what is pending over the presenting connection; false when the X
	// thread puts this window itself.
	bool _PresentThroughPresenter(X11WindowState& state, Window window);
	std::shared_ptr<X11Presenter> _Presenter();
	void _SetPresenter(std::shared_ptr<X11Presenter> presenter);
	// Lets a broken presenting connection go, and puts every window whole
	// again: what was sent on it lately may never have reached the server.
	void _LetPresenterGo();
	bool _EnsureImage(X11WindowState& state, int32 width, int32 height);

	// Events (X thread; X11Events.cpp): one small function per X event
	// type, each making at most one message.
	void _DrainEvents();
	void _HandleEvent(XEvent& event);
	void _FlushCoalesced();
	void _Deliver(X11WindowState& state, BMessage message);
	void _FlushMotion(X11WindowState& state);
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
	void _OnDestroy(X11WindowState& state);

	// Making a window (X11Window.cpp): the X window with its properties.
	Window _NewXWindow(X11WindowState& state, const PixelRect& frame);

	// Where on the screen the window now is, told its owner when it moved
	// (X11Events.cpp).
	void _NoteScreenOrigin(X11WindowState& state, BPoint where);

	// Made again (X thread; X11Remake.cpp).
	void _Remake(const std::shared_ptr<X11WindowState>& state);
	bool _Reconnect();
	void _ReportLoss();

	// The tray reaches the display, the atoms and the window table here.
	friend class X11Tray;

	// Set before the thread starts, then the X thread's; only a
	// reconnection (X11Remake.cpp) changes them, on that thread.
	Display* fDisplay = nullptr;
	int fScreen = 0;
	Window fRoot = 0;
	Visual* fVisual = nullptr;
	Colormap fColormap = 0;
	bool fOwnColormap = false;
	int fShmEventBase = -1;
	Atom fAtoms[kAtomCount] = {};
	BRect fScreenFrame;
	int fWakePipe[2] = {-1, -1};
	std::string fDisplayName;
	// fDisplay, for ErrorCount() on other threads.
	std::atomic<Display*> fErrorDisplay{nullptr};

	std::atomic<bool> fUseShm{false};
	std::atomic<bool> fIOError{false};

	// Opened with the display; NULL when it could not be, or once it broke.
	std::mutex fPresenterLock;
	std::shared_ptr<X11Presenter> fPresenter;

	// X thread.
	std::unordered_map<Window, std::shared_ptr<X11WindowState>> fWindows;
	ClickCounter fClicks;
	// Docking (X thread).
	X11Tray fTray{*this};
	// Set once a window docks: a connection cut by another client
	// (XKillClient) is then opened again rather than given up.
	bool fReconnects = false;
	// An atom of a name only this connection made (X11Remake.cpp): a server
	// that knows it is the one we lost the connection to, not another that
	// took its display since.
	std::string fServerMark;

	// The loss handler and whether the loss happened.
	std::mutex fLossLock;
	std::function<void()> fLossHandler;
	bool fLost = false;

	// The queue between other threads and the X thread.
	std::mutex fQueueLock;
	std::condition_variable fQueueChanged;
	std::deque<Job> fJobs;
	std::vector<std::shared_ptr<X11WindowState>> fPresents;
	bool fStopping = false;
	bool fEnded = false;
	bool fThreadDone = false; // _Run() has returned, or is about to
	std::thread fThread;
	std::atomic<std::thread::id> fThreadId;

	// Held through Stop().
	std::mutex fStopLock;
	bool fStopped = false;
};

#endif // _X11_CONNECTION_H
