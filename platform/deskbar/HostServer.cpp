#include "HostServer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <Application.h>
#include <Deskbar.h>
#include <Message.h>

#include "DeskbarClient.h"
#include "DeskbarProtocol.h"
#include "HostAutostart.h"
#include "HostItemWindow.h"
#include "HostLog.h"
#include "HostMailbox.h"
#include "TrayStatusNotifier.h"


namespace {

using Clock = std::chrono::steady_clock;

const char* const kEntryPoint = "instantiate_deskbar_item";
const int kListenBacklog = 16;
// How long a starting host waits for the one that holds the lock to answer.
const auto kClaimTimeout = std::chrono::seconds(10);
const bigtime_t kRivalTimeout = 1000000;


const char*
describe_end(int reason)
{
	switch (reason) {
		case SIGTERM:
			return "SIGTERM";
		case SIGINT:
			return "SIGINT";
		case SIGHUP:
			return "SIGHUP";
		case HostMailbox::kDisplayLost:
			return "the display went away";
		case HostMailbox::kApplicationQuit:
			return "the application was asked to quit";
		default:
			return "a signal";
	}
}

} // namespace


status_t
host_claim_socket(const DeskbarAddress& address, int* listenFd, int* lockFd, pid_t* other,
	std::string* problem)
{
	const int lock = open(address.lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
		0600);
	if (lock < 0) {
		*problem = "cannot open " + address.lockPath + ": " + strerror(errno);
		return b_status_from_errno(errno);
	}

	// Whoever holds the lock serves, or is about to: wait for it to answer.
	// A host that died released its lock with its life.
	const Clock::time_point deadline = Clock::now() + kClaimTimeout;
	for (;;) {
		if (flock(lock, LOCK_EX | LOCK_NB) == 0)
			break;
		if (errno != EWOULDBLOCK && errno != EINTR) {
			*problem = "cannot lock " + address.lockPath + ": " + strerror(errno);
			close(lock);
			return b_status_from_errno(errno);
		}
		BMessage answer;
		pid_t rival = -1;
		const status_t status = deskbar_exchange_at(address, deskbar_request(kDeskbarListItems),
			&answer, kRivalTimeout, &rival);
		if (status == B_OK) {
			*other = rival;
			close(lock);
			return B_NAME_IN_USE;
		}
		if (status == B_MISMATCHED_VALUES) {
			*problem = "a Deskbar host of another version serves display \"" + address.display
				+ "\"";
			close(lock);
			return status;
		}
		if (Clock::now() >= deadline) {
			*problem = "another process holds " + address.lockPath + " but does not answer";
			close(lock);
			return B_TIMED_OUT;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}

	// Ours now: whatever socket is left there belongs to a host that is gone.
	if (unlink(address.socketPath.c_str()) != 0 && errno != ENOENT) {
		*problem = "cannot remove " + address.socketPath + ": " + strerror(errno);
		close(lock);
		return b_status_from_errno(errno);
	}
	sockaddr_un name{};
	name.sun_family = AF_UNIX;
	memcpy(name.sun_path, address.socketPath.c_str(), address.socketPath.size() + 1);
	const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&name), sizeof(name)) != 0
		|| listen(fd, kListenBacklog) != 0) {
		*problem = "cannot listen on " + address.socketPath + ": " + strerror(errno);
		const status_t status = b_status_from_errno(errno);
		if (fd >= 0)
			close(fd);
		close(lock);
		return status;
	}
	// The directory keeps others out already; the socket says so too.
	chmod(address.socketPath.c_str(), 0600);
	*listenFd = fd;
	*lockFd = lock;
	return B_OK;
}


HostServer::HostServer(HostMailbox* mailbox, const DeskbarAddress& address, int listenFd,
	int lockFd, const std::string& program, BRect screen, const std::string& tray) :
	fMailbox(mailbox),
	fAddress(address),
	fListenFd(listenFd),
	fLockFd(lockFd),
	fProgram(program),
	fTray(screen),
	fTrayAsked(tray)
{
}


HostServer::~HostServer()
{
	Join();
	for (auto& [serial, connection] : fConnections)
		close(connection.fd);
	if (fListenFd >= 0)
		close(fListenFd);
	if (fLockFd >= 0)
		close(fLockFd);
}


void
HostServer::Start()
{
	fThread = std::thread([this] { _Run(); });
}


void
HostServer::Join()
{
	if (fThread.joinable())
		fThread.join();
}


void
HostServer::EndForDisplayLoss()
{
	fMailbox->RequestEnd(HostMailbox::kDisplayLost);
}


void
HostServer::_Run()
{
	host_log("serving display \"%s\" on %s", fAddress.display.c_str(), fAddress.socketPath.c_str());

	const status_t loaded = fList.Load();
	if (loaded != B_OK) {
		host_log("cannot read the remembered items from %s (%s); starting with none",
			fList.FilePath().c_str(), deskbar_status_text(loaded));
	}
	_SyncAutostart();
	if (!fTrayAsked.empty()) {
		const status_t remembered = fList.SetTray(fTrayAsked == "auto" ? "" : fTrayAsked);
		if (remembered != B_OK) {
			host_log("cannot remember the tray in %s: %s", fList.FilePath().c_str(),
				deskbar_status_text(remembered));
		}
	}
	if (!fList.Tray().empty() && !tray_force_from_name(fList.Tray(), &fForce))
		host_log("no tray is called \"%s\"; choosing one", fList.Tray().c_str());
	if (!fTrayAsked.empty() && !tray_force_from_name(fTrayAsked, &fForce))
		fForce = TrayForce::kAuto;
	_OpenBus();
	fRestoreDeadline = Clock::now() + kRestoreTimeout;
	for (const std::string& path : fList.Paths()) {
		const status_t status = _StartAdd(path, 0, false, true);
		if (status != B_OK) {
			host_log("cannot bring back %s: %s; it stays remembered", path.c_str(),
				deskbar_status_text(status));
		}
	}

	while (!(fEnding && _EndComplete()))
		_PollOnce();

	for (auto& [serial, connection] : fConnections)
		close(connection.fd);
	fConnections.clear();
	fNotifiers.clear();
	host_log("ended");
	fFinished.store(true);
	if (be_app != nullptr)
		be_app->PostMessage(B_QUIT_REQUESTED);
}


void
HostServer::_PollOnce()
{
	std::vector<pollfd> entries;
	std::vector<uint64> serials;
	entries.push_back({fMailbox->WakeFd(), POLLIN, 0});
	serials.push_back(0);
	if (fListenFd >= 0) {
		entries.push_back({fListenFd, POLLIN, 0});
		serials.push_back(0);
	}
	Clock::time_point next = Clock::time_point::max();
	const bool restoring = _Restoring();
	if (restoring)
		next = fRestoreDeadline;
	for (auto& [serial, connection] : fConnections) {
		// A connection waiting for its add is not polled: a hang-up would
		// wake the loop over and over. Its answer finds out. While the
		// remembered items come back, requests wait.
		if (connection.state == Connection::kWaiting
			|| (restoring && connection.state == Connection::kReading))
			continue;
		entries.push_back({connection.fd,
			static_cast<short>(connection.state == Connection::kReading ? POLLIN : POLLOUT), 0});
		serials.push_back(serial);
		next = std::min(next, connection.deadline);
	}
	if (fEnding)
		next = std::min(next, fEndDeadline);
	// The bus's connections last: a request never waits behind them.
	const size_t busFirst = entries.size();
	if (fWatch.Fd() >= 0) {
		entries.push_back({fWatch.Fd(), fWatch.Events(), 0});
		next = std::min(next, fWatch.Deadline());
	}
	for (auto& [id, notifier] : fNotifiers) {
		if (notifier == nullptr || notifier->Fd() < 0)
			continue;
		entries.push_back({notifier->Fd(), notifier->Events(), 0});
		next = std::min(next, notifier->Deadline());
	}
	const int timeout = next == Clock::time_point::max() ? -1 : poll_milliseconds_until(next);

	if (poll(entries.data(), entries.size(), timeout) < 0 && errno != EINTR) {
		host_log("cannot wait for requests: %s", strerror(errno));
		_exit(1);
	}

	if (entries[0].revents != 0)
		_HandleWake();
	size_t first = 1;
	if (fListenFd >= 0 && entries.size() > 1 && entries[1].fd == fListenFd) {
		if (entries[1].revents != 0)
			_Accept();
		first = 2;
	}
	for (size_t i = first; i < busFirst; i++) {
		if (entries[i].revents == 0)
			continue;
		const auto found = fConnections.find(serials[i]);
		if (found == fConnections.end() || found->second.closing)
			continue;
		Connection& connection = found->second;
		if (connection.state == Connection::kReading)
			_Read(found->first, connection);
		else if (connection.state == Connection::kWriting)
			_Write(connection);
	}
	// sd-bus keeps what it read in its own buffers, so every connection is
	// served after each wake, ready or not; each call returns at once.
	_ProcessBus();
	const Clock::time_point now = Clock::now();
	if (fEnding && now >= fEndDeadline) {
		if (!fWindows.empty())
			_GiveUp();
		// An answer nobody reads keeps nothing from ending.
		for (auto& [serial, connection] : fConnections)
			connection.closing = true;
	}
	_Sweep(now);
}


void
HostServer::_HandleWake()
{
	fMailbox->Drain();
	const int reason = fMailbox->TakeEndRequest();
	if (reason != 0)
		_BeginEnd(describe_end(reason));
	HostEvent event;
	while (fMailbox->Take(&event))
		_HandleEvent(event);
}


void
HostServer::_HandleEvent(HostEvent& event)
{
	const auto found = fWindows.find(event.id);
	if (found == fWindows.end())
		return;
	ItemWindowRecord& record = found->second;

	if (event.kind == HostEvent::kWindowClosed) {
		if (record.closer.joinable())
			record.closer.join();
		fWindows.erase(found);
		fNotifiers.erase(event.id);
		return;
	}
	if (event.kind == HostEvent::kTrayShown) {
		if (!record.closing)
			_ShowNotifier(event.id, std::move(event.snapshot));
		return;
	}
	if (event.kind == HostEvent::kTrayWithdrawn) {
		fNotifiers.erase(event.id);
		return;
	}

	record.building = false;
	// A view built while the host ends goes with its window.
	if (record.closing)
		return;
	status_t status = event.status;
	if (status == B_OK && _FindItem(event.name) != fItems.end())
		status = B_NAME_IN_USE;
	if (status != B_OK) {
		_AddFailed(record, status);
		_CloseWindow(event.id);
		return;
	}

	fItems.push_back(Item{event.id, event.name, record.path});
	if (record.remember) {
		const status_t remembered = fList.Add(record.path);
		if (remembered != B_OK) {
			host_log("cannot remember %s in %s: %s", record.path.c_str(), fList.FilePath().c_str(),
				deskbar_status_text(remembered));
		}
		_SyncAutostart();
	}
	record.messenger.SendMessage(kHostAdoptView);
	host_log("added \"%s\" from %s", event.name.c_str(), record.path.c_str());
	if (record.requester != 0) {
		BMessage answer = deskbar_answer(B_OK);
		answer.AddInt32(kDeskbarIdField, event.id);
		_AnswerWaiting(record.requester, answer);
	}
}


void
HostServer::_Accept()
{
	for (;;) {
		const int fd = accept4(fListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
		if (fd < 0) {
			if (errno == EINTR)
				continue;
			if (errno != EAGAIN && errno != EWOULDBLOCK)
				host_log("cannot accept a connection: %s", strerror(errno));
			return;
		}
		// Nothing of a stranger's is read: the check comes first.
		ucred peer{};
		socklen_t size = sizeof(peer);
		if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
			close(fd);
			host_log("refused a connection from user %u (process %d)",
				static_cast<unsigned>(peer.uid), static_cast<int>(peer.pid));
			continue;
		}
		if (fConnections.size() >= kMaxConnections) {
			close(fd);
			host_log("refused a connection: %zu are open already", fConnections.size());
			continue;
		}
		Connection connection;
		connection.fd = fd;
		connection.deadline = Clock::now() + kRequestTimeout;
		fConnections.emplace(fNextSerial++, std::move(connection));
	}
}


// Reads no further than the one request's end.
void
HostServer::_Read(uint64 serial, Connection& connection)
{
	for (;;) {
		const size_t target = kDeskbarFrameHeaderSize + connection.expected;
		char buffer[4096];
		const size_t wanted = std::min(target - connection.input.size(), sizeof(buffer));
		const ssize_t result = recv(connection.fd, buffer, wanted, 0);
		if (result > 0) {
			connection.input.append(buffer, static_cast<size_t>(result));
			if (connection.expected == 0 && connection.input.size() == kDeskbarFrameHeaderSize) {
				if (deskbar_frame_length(connection.input.data(), &connection.expected) != B_OK) {
					_Answer(connection, deskbar_answer(B_BAD_DATA));
					return;
				}
			} else if (connection.input.size() == target) {
				_Handle(serial, connection);
				return;
			}
			continue;
		}
		if (result == 0) {
			// Cut short: say so, if the other end still listens.
			if (connection.input.empty())
				connection.closing = true;
			else
				_Answer(connection, deskbar_answer(B_BAD_DATA));
			return;
		}
		if (errno == EINTR)
			continue;
		if (errno != EAGAIN && errno != EWOULDBLOCK)
			connection.closing = true;
		return;
	}
}


void
HostServer::_Write(Connection& connection)
{
	while (connection.written < connection.output.size()) {
		const ssize_t result = send(connection.fd, connection.output.data() + connection.written,
			connection.output.size() - connection.written, MSG_NOSIGNAL);
		if (result > 0) {
			connection.written += static_cast<size_t>(result);
			continue;
		}
		if (result < 0 && errno == EINTR)
			continue;
		if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
			return;
		break;
	}
	connection.closing = true;
}


void
HostServer::_Answer(Connection& connection, const BMessage& answer)
{
	if (deskbar_encode_frame(answer, &connection.output) != B_OK)
		deskbar_encode_frame(deskbar_answer(B_NO_MEMORY), &connection.output);
	connection.written = 0;
	connection.state = Connection::kWriting;
	connection.deadline = Clock::now() + kRequestTimeout;
	_Write(connection);
}


void
HostServer::_AnswerWaiting(uint64 serial, const BMessage& answer)
{
	const auto found = fConnections.find(serial);
	if (found == fConnections.end() || found->second.state != Connection::kWaiting)
		return;
	_Answer(found->second, answer);
}


void
HostServer::_Handle(uint64 serial, Connection& connection)
{
	BMessage request;
	status_t status = deskbar_decode_body(connection.input.data() + kDeskbarFrameHeaderSize,
		connection.expected, &request);
	if (status != B_OK) {
		_Answer(connection, deskbar_answer(status));
		return;
	}
	if (fEnding) {
		_Answer(connection, deskbar_answer(B_CANCELED));
		return;
	}

	const char* text = nullptr;
	switch (request.what) {
		case kDeskbarAddItem:
			if (request.FindString(kDeskbarPathField, &text) != B_OK) {
				_Answer(connection, deskbar_answer(B_BAD_VALUE));
				return;
			}
			status = _StartAdd(text, serial, true);
			if (status != B_OK) {
				_Answer(connection, deskbar_answer(status));
				return;
			}
			connection.state = Connection::kWaiting;
			return;

		case kDeskbarHasItem:
		{
			if (request.FindString(kDeskbarNameField, &text) != B_OK) {
				_Answer(connection, deskbar_answer(B_BAD_VALUE));
				return;
			}
			BMessage answer = deskbar_answer(B_OK);
			answer.AddBool(kDeskbarExistsField, _FindItem(text) != fItems.end());
			_Answer(connection, answer);
			return;
		}

		case kDeskbarRemoveItem:
			if (request.FindString(kDeskbarNameField, &text) != B_OK) {
				_Answer(connection, deskbar_answer(B_BAD_VALUE));
				return;
			}
			_Answer(connection, deskbar_answer(_RemoveItem(text)));
			return;

		case kDeskbarListItems:
		{
			BMessage answer = deskbar_answer(B_OK);
			for (const Item& item : fItems)
				answer.AddString(kDeskbarNameField, item.name.c_str());
			_Answer(connection, answer);
			return;
		}

		case kDeskbarQuit:
			_Answer(connection, deskbar_answer(B_OK));
			_BeginEnd("asked to quit");
			return;

		default:
			_Answer(connection, deskbar_answer(B_UNSUPPORTED));
			return;
	}
}


// Closes what is done or out of time. A connection waiting for its add has
// no deadline of its own: the add's answer comes, or the end does.
void
HostServer::_Sweep(Clock::time_point now)
{
	for (auto it = fConnections.begin(); it != fConnections.end();) {
		Connection& connection = it->second;
		if (!connection.closing && connection.state != Connection::kWaiting
			&& now >= connection.deadline)
			connection.closing = true;
		if (connection.closing) {
			close(connection.fd);
			it = fConnections.erase(it);
		} else {
			++it;
		}
	}
}


// The checks that need no add-on code, then a window of its own whose
// thread calls the add-on; the rest is answered once it reports.
status_t
HostServer::_StartAdd(const std::string& path, uint64 requester, bool remember, bool restoring)
{
	if (path.empty() || path[0] != '/')
		return B_BAD_VALUE;
	struct stat st;
	if (stat(path.c_str(), &st) != 0)
		return errno == ENOENT || errno == ENOTDIR ? B_ENTRY_NOT_FOUND : b_status_from_errno(errno);

	// Never closed: code of the add-on may run for as long as the process
	// does (its views, its threads, what it registered with the kits).
	void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (library == nullptr) {
		const char* error = dlerror();
		host_log("cannot load %s: %s", path.c_str(), error != nullptr ? error : "?");
		return B_DESKBAR_NOT_AN_ADD_ON;
	}
	void* entryPoint = dlsym(library, kEntryPoint);
	if (entryPoint == nullptr)
		return B_DESKBAR_NO_ENTRY_POINT;

	const int32 id = fNextId++;
	HostItemWindow* window = new HostItemWindow(id,
		reinterpret_cast<deskbar_instantiate_function>(entryPoint), &fTray, fMailbox, fForce,
		fWatch.WatcherPresent());
	ItemWindowRecord& record = fWindows[id];
	record.messenger = BMessenger(window);
	record.path = path;
	record.requester = requester;
	record.remember = remember;
	record.restoring = restoring;
	window->PostMessage(kHostBuildView);
	window->Run();
	return B_OK;
}


void
HostServer::_AddFailed(const ItemWindowRecord& record, status_t status)
{
	if (record.requester != 0) {
		_AnswerWaiting(record.requester, deskbar_answer(status));
		return;
	}
	host_log("cannot bring back %s: %s; it stays remembered", record.path.c_str(),
		deskbar_status_text(status));
}


status_t
HostServer::_RemoveItem(const std::string& name)
{
	const auto item = _FindItem(name);
	if (item == fItems.end())
		return B_NAME_NOT_FOUND;
	const int32 id = item->id;
	const std::string path = item->path;
	fItems.erase(item);
	_CloseWindow(id);

	// An add-on may have given more than one item; its file is forgotten
	// with the last of them.
	const bool stillUsed = std::any_of(fItems.begin(), fItems.end(),
		[&path](const Item& other) { return other.path == path; });
	if (!stillUsed) {
		const status_t status = fList.Remove(path);
		if (status != B_OK) {
			host_log("cannot forget %s in %s: %s", path.c_str(), fList.FilePath().c_str(),
				deskbar_status_text(status));
		}
		_SyncAutostart();
	}
	host_log("removed \"%s\"", name.c_str());
	return B_OK;
}


// The window's lock waits for whatever its thread is doing (the view's own
// call to RemoveItem, say), so a thread of its own takes it; the window then
// ends on its thread, deleting the view there, and the thread reports.
void
HostServer::_CloseWindow(int32 id)
{
	const auto found = fWindows.find(id);
	if (found == fWindows.end() || found->second.closing)
		return;
	ItemWindowRecord& record = found->second;
	record.closing = true;
	const BMessenger messenger = record.messenger;
	HostMailbox* mailbox = fMailbox;
	record.closer = std::thread([messenger, mailbox, id] {
		if (messenger.LockTarget()) {
			BLooper* looper = nullptr;
			messenger.Target(&looper);
			if (looper != nullptr)
				looper->Quit();
		}
		mailbox->Post(HostEvent(HostEvent::kWindowClosed, id));
	});
}


void
HostServer::_SyncAutostart()
{
	const bool wanted = !fList.Paths().empty();
	const status_t status = host_update_autostart(wanted, fProgram);
	if (status != B_OK) {
		host_log("cannot %s %s: %s", wanted ? "write" : "remove", host_autostart_path().c_str(),
			deskbar_status_text(status));
	}
}


std::vector<HostServer::Item>::iterator
HostServer::_FindItem(const std::string& name)
{
	return std::find_if(fItems.begin(), fItems.end(),
		[&name](const Item& item) { return item.name == name; });
}


void
HostServer::_BeginEnd(const char* reason)
{
	if (fEnding)
		return;
	fEnding = true;
	fEndDeadline = Clock::now() + kEndTimeout;
	host_log("ending (%s); %zu items stay remembered", reason, fList.Paths().size());

	// A host started from now on waits for the lock, then takes over.
	if (fListenFd >= 0) {
		close(fListenFd);
		fListenFd = -1;
		unlink(fAddress.socketPath.c_str());
	}
	for (auto& [serial, connection] : fConnections) {
		if (connection.state == Connection::kReading)
			connection.closing = true;
		else if (connection.state == Connection::kWaiting)
			_Answer(connection, deskbar_answer(B_CANCELED));
	}
	fItems.clear();
	std::vector<int32> ids;
	for (const auto& [id, record] : fWindows)
		ids.push_back(id);
	for (int32 id : ids)
		_CloseWindow(id);
}


// #pragma mark - the session bus


// A desktop without a session bus has no StatusNotifierItem trays; that is
// said once, and the items show in an XEmbed tray or the host's own window.
void
HostServer::_OpenBus()
{
	std::string problem;
	if (fWatch.Open(nullptr, &problem) != B_OK) {
		host_log("%s; items show in an XEmbed tray or in the host's own window",
			problem.c_str());
		return;
	}
	host_log("a StatusNotifierWatcher %s on the session bus",
		fWatch.WatcherPresent() ? "runs" : "does not run (yet)");
}


void
HostServer::_ProcessBus()
{
	if (fWatch.Process()) {
		if (!fWatch.Connected() && !fBusLost) {
			fBusLost = true;
			host_log("the session bus went away; items show in an XEmbed tray or in the host's"
					 " own window");
		} else if (fWatch.Connected()) {
			host_log("a StatusNotifierWatcher %s", fWatch.WatcherPresent() ? "came" : "went");
		}
		_TellWindows();
	}
	for (auto& [id, notifier] : fNotifiers) {
		if (notifier != nullptr)
			notifier->Process();
	}
}


void
HostServer::_TellWindows()
{
	for (auto& [id, record] : fWindows) {
		if (record.closing)
			continue;
		BMessage facts(kHostTrayFacts);
		facts.AddBool("watcher", fWatch.WatcherPresent());
		record.messenger.SendMessage(&facts);
	}
}


// What the tray asks of an item goes to its window as a message: nothing
// here waits for a window.
void
HostServer::_ShowNotifier(int32 id, std::shared_ptr<const TraySnapshot> snapshot)
{
	auto found = fNotifiers.find(id);
	if (found == fNotifiers.end()) {
		const BMessenger window = fWindows[id].messenger;
		StatusNotifierItem::Actions actions;
		actions.choose = [window](int32 index) {
			BMessage choose(kTrayMenuChoose);
			choose.AddInt32("index", index);
			window.SendMessage(&choose);
		};
		actions.openMenu = [window](int32 x, int32 y) {
			BMessage open(kTrayMenuOpen);
			open.AddPoint("where", BPoint(x, y));
			window.SendMessage(&open);
		};
		actions.readMenu = [window] { window.SendMessage(kTrayMenuRead); };
		auto notifier = std::make_unique<StatusNotifierItem>(fNextNotifier++, std::move(actions));
		std::string problem;
		if (notifier->Open(nullptr, &problem) != B_OK) {
			// Said once: the item stays without a StatusNotifierItem.
			host_log("%s", problem.c_str());
			notifier.reset();
		}
		found = fNotifiers.emplace(id, std::move(notifier)).first;
	}
	if (found->second != nullptr)
		found->second->Show(std::move(snapshot));
}


bool
HostServer::_Restoring() const
{
	if (fEnding || Clock::now() >= fRestoreDeadline)
		return false;
	return std::any_of(fWindows.begin(), fWindows.end(),
		[](const auto& entry) { return entry.second.restoring && entry.second.building; });
}


bool
HostServer::_EndComplete() const
{
	return fWindows.empty() && fConnections.empty();
}


void
HostServer::_GiveUp()
{
	std::string names;
	for (const auto& [id, record] : fWindows) {
		if (!names.empty())
			names += ", ";
		names += record.path;
	}
	host_log("items did not end within %lld seconds (%s); leaving without them",
		static_cast<long long>(kEndTimeout.count()), names.c_str());
	_exit(1);
}
