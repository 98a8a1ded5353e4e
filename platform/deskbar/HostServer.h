// The Deskbar host's serving thread: one poll() over the listening socket,
// every connection, and the mailbox. It holds the table of items, the
// remembered list and the autostart entry, and answers every request itself
// without ever waiting for an item's window: windows are told what to do by
// messages, report back through the mailbox, and are closed by threads of
// their own (a window's Lock waits for whatever its view is doing, even for
// a request that view is making of this very thread).
//
// Connections: the peer's user is checked before a byte is read; each
// connection has its own buffers and a deadline, is read without blocking
// and carries one request and its answer, so no client can hold up another.
//
// Trays: the serving thread follows the session bus (StatusNotifierWatch)
// in the same poll(), and each item that shows as a StatusNotifierItem has
// its connection served there too. Item windows hear whether a watcher is
// there (kHostTrayFacts) and choose their tray themselves (Tray.h); the
// tray the user forced is remembered with the items.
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
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <Messenger.h>
#include <Rect.h>

#include "DeskbarAddress.h"
#include "HostItemList.h"
#include "HostTray.h"
#include "StatusNotifierItem.h"
#include "StatusNotifierWatch.h"
#include "Tray.h"

class BMessage;
class HostMailbox;
struct HostEvent;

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
	// tray asked for on the command line (a tray_force_name(), or empty for
	// the one remembered).
	HostServer(HostMailbox* mailbox, const DeskbarAddress& address, int listenFd, int lockFd,
		const std::string& program, BRect screen, const std::string& tray = "");
	~HostServer();

	HostServer(const HostServer&) = delete;
	HostServer& operator=(const HostServer&) = delete;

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
	// Bounds of the end and of a connection's life.
	static constexpr std::chrono::seconds kEndTimeout{5};
	static constexpr std::chrono::seconds kRequestTimeout{5};
	static constexpr size_t kMaxConnections = 32;

private:
	using Clock = std::chrono::steady_clock;

	struct Connection {
		int fd = -1;
		enum State { kReading, kWaiting, kWriting } state = kReading;
		std::string input;
		size_t expected = 0; // the body's length, once the header is in
		std::string output;
		size_t written = 0;
		Clock::time_point deadline;
		bool closing = false;
	};

	struct Item {
		int32 id;
		std::string name;
		std::string path;
	};

	struct ItemWindowRecord {
		BMessenger messenger;
		std::string path;
		uint64 requester = 0; // the connection waiting for the add, or 0
		bool remember = false;
		bool restoring = false; // a remembered item, brought back at start
		bool building = true;   // until the window reports its view
		bool closing = false;
		std::thread closer;
	};

	void _Run();
	void _PollOnce();
	void _HandleWake();
	void _HandleEvent(HostEvent& event);
	void _Accept();
	void _Read(uint64 serial, Connection& connection);
	void _Write(Connection& connection);
	void _Handle(uint64 serial, Connection& connection);
	void _Answer(Connection& connection, const BMessage& answer);
	void _AnswerWaiting(uint64 serial, const BMessage& answer);
	void _Sweep(Clock::time_point now);

	status_t _StartAdd(const std::string& path, uint64 requester, bool remember,
		bool restoring = false);
	void _AddFailed(const ItemWindowRecord& record, status_t status);
	status_t _RemoveItem(const std::string& name);
	void _CloseWindow(int32 id);
	void _SyncAutostart();
	std::vector<Item>::iterator _FindItem(const std::string& name);

	void _BeginEnd(const char* reason);
	bool _EndComplete() const;
	bool _Restoring() const;
	[[noreturn]] void _GiveUp();

	void _OpenBus();
	void _ProcessBus();
	void _TellWindows();
	void _ShowNotifier(int32 id, std::shared_ptr<const TraySnapshot> snapshot);

	HostMailbox* const fMailbox;
	const DeskbarAddress fAddress;
	int fListenFd;
	const int fLockFd;
	const std::string fProgram;
	HostTray fTray;
	HostItemList fList;
	const std::string fTrayAsked;
	TrayForce fForce = TrayForce::kAuto;
	StatusNotifierWatch fWatch;
	bool fBusLost = false;
	std::map<int32, std::unique_ptr<StatusNotifierItem>> fNotifiers;
	int32 fNextNotifier = 1;

	std::thread fThread;
	std::map<uint64, Connection> fConnections;
	uint64 fNextSerial = 1;
	std::vector<Item> fItems; // in the order added
	std::map<int32, ItemWindowRecord> fWindows;
	int32 fNextId = 1;
	Clock::time_point fRestoreDeadline;

	bool fEnding = false;
	Clock::time_point fEndDeadline;
	std::atomic<bool> fFinished{false};
	int fExitStatus = 0;
};

#endif // _HOST_SERVER_H
