// SPDX-License-Identifier: MIT
// The Deskbar host's serving thread: one poll() (HostLoop) over the
// mailbox, the connections (HostTransport) and whatever other part of the
// host adds. It answers every request from the items (HostItems) without
// ever waiting for an item's window: windows are told what to do by
// messages, report back through the mailbox, and are closed by threads of
// their own.
//
// Connections: the peer's user is checked before a byte is read; each
// connection has its own buffers and a deadline, is read without blocking
// and carries one request and its answer, so no client can hold up another.
//
// The end, for a signal, a quit request, the application being asked to
// quit, or the display going away (EndForDisplayLoss): the socket goes, so a
// new host may take over once this one is gone; every item window is closed,
// deleting its view on its own thread; nothing is forgotten. When a window
// has not closed within kEndTimeout the host says which and leaves at once
// with status 1.
#ifndef _HOST_SERVER_H
#define _HOST_SERVER_H

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <Rect.h>

#include "DeskbarAddress.h"
#include "HostItems.h"
#include "HostLoop.h"
#include "HostTransport.h"

class BMessage;
class HostMailbox;

// Takes the display's socket for this process: holds the lock beside it for
// the process's life (flock), replaces a socket that a dead host left, and
// listens. B_OK with both descriptors set; B_NAME_IN_USE when another host
// answers there (*other is its process); otherwise an error, *problem saying
// why.
status_t host_claim_socket(const DeskbarAddress& address, int* listenFd, int* lockFd, pid_t* other,
	std::string* problem);

class HostServer {
public:
	// Takes over both descriptors. program is the host's own file, for the
	// autostart entry; screen the frame the items are placed in; tray the
	// tray asked for on the command line (HostItems).
	HostServer(HostMailbox* mailbox, const DeskbarAddress& address, int listenFd, int lockFd,
		const std::string& program, BRect screen, const std::string& tray = "");
	~HostServer();

	HostServer(const HostServer&) = delete;
	HostServer& operator=(const HostServer&) = delete;

	// Another part of the host waits in the serving thread's one poll() by
	// adding a source, before Start() or from the serving thread itself.
	// The source must outlive the server.
	void AddPollSource(HostPollSource* source) { fLoop.Add(source); }

	// A host started on demand ends by itself once it has held nothing,
	// and served no one, for kEmptyLinger; one started by hand stays until
	// told. Before Start().
	void EndWhenEmpty(bool end) { fEndWhenEmpty = end; }

	void Start();
	void Join();
	// True once the end is complete (the application may quit then).
	bool Finished() const { return fFinished.load(); }
	int ExitStatus() const { return fExitStatus; }

	// Any thread: the window system went away. The display backend's report
	// of a lost X server is to be handed here; the host then ends in order,
	// as for SIGTERM.
	void EndForDisplayLoss();

	// Requests wait, at most this long, for the remembered items to come
	// back, so that the first request already finds them.
	static constexpr std::chrono::seconds kRestoreTimeout{2};
	// The bound of the end.
	static constexpr std::chrono::seconds kEndTimeout{5};
	static constexpr std::chrono::seconds kEmptyLinger{3};

private:
	using Clock = std::chrono::steady_clock;

	void _Run();
	void _HandleWake();
	void _Handle(uint64 serial, const BMessage& request);
	void _CheckEnd(Clock::time_point now);
	HostCallbackSource::Wait _WaitForEmpty();

	void _BeginEnd(const char* reason);
	[[noreturn]] void _GiveUp();

	HostMailbox* const fMailbox;
	const DeskbarAddress fAddress;
	const int fLockFd;

	HostLoop fLoop;
	HostCallbackSource fMailboxSource;
	HostCallbackSource fEndSource;
	HostTransport fTransport;
	HostItems fItems;
	HostCallbackSource fSurvivalSource;
	Clock::time_point fSurvivalDeadline = Clock::time_point::max();
	bool fSurvived = false;
	bool fEndWhenEmpty = false;
	HostCallbackSource fEmptySource;
	Clock::time_point fEmptySince = Clock::time_point::max();

	std::thread fThread;
	bool fEnding = false;
	Clock::time_point fEndDeadline;
	std::atomic<bool> fFinished{false};
	int fExitStatus = 0;
};

#endif // _HOST_SERVER_H
