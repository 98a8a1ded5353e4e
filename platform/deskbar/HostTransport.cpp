// SPDX-License-Identifier: MIT
#include "HostTransport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include <Message.h>

#include "DeskbarProtocol.h"
#include "HostLog.h"


HostTransport::HostTransport(int listenFd, Handler handler) :
	fListenFd(listenFd),
	fHandler(std::move(handler))
{
}


HostTransport::~HostTransport()
{
	for (auto& [serial, connection] : fConnections)
		close(connection.fd);
	if (fListenFd >= 0)
		close(fListenFd);
}


void
HostTransport::PreparePoll(std::vector<pollfd>* entries, Clock::time_point* deadline)
{
	fPolled.clear();
	const Clock::time_point now = Clock::now();
	if (fListenFd >= 0 && now < fAcceptPausedUntil) {
		*deadline = std::min(*deadline, fAcceptPausedUntil);
	} else if (fListenFd >= 0) {
		entries->push_back({fListenFd, POLLIN, 0});
		fPolled.push_back(0);
	}
	const bool holding = _Holding(now);
	if (holding)
		*deadline = std::min(*deadline, fHoldUntil);
	for (auto& [serial, connection] : fConnections) {
		if (connection.closing)
			continue;
		// A connection waiting for its answer is polled for nothing but its
		// hang-up, which ends it at once. While requests are held, they
		// wait.
		if (connection.state == Connection::kWaiting) {
			entries->push_back({connection.fd, 0, 0});
			fPolled.push_back(serial);
			continue;
		}
		if (holding && connection.state == Connection::kReading)
			continue;
		entries->push_back({connection.fd,
			static_cast<short>(connection.state == Connection::kReading ? POLLIN : POLLOUT), 0});
		fPolled.push_back(serial);
		*deadline = std::min(*deadline, connection.deadline);
		if (connection.state == Connection::kReading && connection.input.empty())
			*deadline = std::min(*deadline, connection.firstBytesDeadline);
	}
}


void
HostTransport::Dispatch(const pollfd* entries, size_t count, Clock::time_point now)
{
	for (size_t i = 0; i < count && i < fPolled.size(); i++) {
		if (entries[i].revents == 0)
			continue;
		if (fPolled[i] == 0) {
			if (fListenFd >= 0 && entries[i].fd == fListenFd)
				_Accept();
			continue;
		}
		const auto found = fConnections.find(fPolled[i]);
		if (found == fConnections.end() || found->second.closing)
			continue;
		Connection& connection = found->second;
		if (connection.state == Connection::kReading)
			_Read(found->first, connection);
		else if (connection.state == Connection::kWriting)
			_Write(connection);
		else if ((entries[i].revents & (POLLHUP | POLLERR)) != 0)
			connection.closing = true; // its client gave up waiting
	}
	_Sweep(now);
}


void
HostTransport::Answer(uint64 serial, const BMessage& answer)
{
	const auto found = fConnections.find(serial);
	if (found == fConnections.end() || found->second.closing)
		return;
	_Answer(found->second, answer);
}


void
HostTransport::Wait(uint64 serial)
{
	const auto found = fConnections.find(serial);
	if (found != fConnections.end() && found->second.state == Connection::kReading)
		found->second.state = Connection::kWaiting;
}


bool
HostTransport::IsWaiting(uint64 serial) const
{
	const auto found = fConnections.find(serial);
	return found != fConnections.end() && found->second.state == Connection::kWaiting
		&& !found->second.closing;
}


void
HostTransport::HoldRequests(Clock::time_point until, std::function<bool()> stillHolding)
{
	fHoldUntil = until;
	fStillHolding = std::move(stillHolding);
}


void
HostTransport::StopListening(const BMessage& answer)
{
	if (fListenFd >= 0) {
		close(fListenFd);
		fListenFd = -1;
	}
	fStillHolding = nullptr;
	for (auto& [serial, connection] : fConnections) {
		if (connection.state == Connection::kReading)
			connection.closing = true;
		else if (connection.state == Connection::kWaiting)
			_Answer(connection, answer);
	}
}


void
HostTransport::DropAll()
{
	for (auto& [serial, connection] : fConnections)
		connection.closing = true;
}


bool
HostTransport::_Holding(Clock::time_point now) const
{
	return fStillHolding && now < fHoldUntil && fStillHolding();
}


void
HostTransport::_Accept()
{
	for (;;) {
		const int fd = accept4(fListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
		if (fd < 0) {
			if (errno == EINTR || errno == ECONNABORTED)
				continue;
			if (errno == EAGAIN || errno == EWOULDBLOCK)
				return;
			// Out of descriptors (EMFILE, ENFILE) or memory: waiting a moment
			// lets connections end and give theirs back.
			host_log("cannot accept a connection: %s", strerror(errno));
			fAcceptPausedUntil = Clock::now() + kAcceptPause;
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
		if (fConnections.size() >= kMaxConnections && !_MakeRoom()) {
			_TurnAway(fd);
			continue;
		}
		Connection connection;
		connection.fd = fd;
		const Clock::time_point now = Clock::now();
		connection.deadline = now + kRequestTimeout;
		connection.firstBytesDeadline = now + kFirstBytesTimeout;
		const uint64 serial = fNextSerial++;
		Connection& added = fConnections.emplace(serial, std::move(connection)).first->second;
		// A client sends its request as it connects: read it now, so that
		// the next connection cannot take its place.
		if (!_Holding(now))
			_Read(serial, added);
		if (fListenFd < 0)
			return; // that request ended the host
	}
}


// The oldest connection whose request is not in yet goes, told that the
// host is busy; false when every connection has its request in.
bool
HostTransport::_MakeRoom()
{
	auto oldest = fConnections.end();
	for (auto it = fConnections.begin(); it != fConnections.end(); ++it) {
		if (it->second.state == Connection::kReading && !it->second.closing) {
			oldest = it;
			break; // serials grow: the first is the oldest
		}
	}
	if (oldest == fConnections.end())
		return false;
	_TurnAway(oldest->second.fd);
	fConnections.erase(oldest);
	return true;
}


// Says B_BUSY if the socket takes it at once, and closes.
void
HostTransport::_TurnAway(int fd)
{
	std::string frame;
	if (deskbar_encode_frame(deskbar_answer(B_BUSY), &frame) == B_OK) {
		const ssize_t ignored = send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
		(void)ignored;
	}
	close(fd);
	host_log("turned a connection away: %zu are being served", fConnections.size());
}


bool
HostTransport::_PeerGone(const Connection& connection) const
{
	pollfd entry = {connection.fd, 0, 0};
	return poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR)) != 0;
}


// Reads no further than the one request's end.
void
HostTransport::_Read(uint64 serial, Connection& connection)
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
HostTransport::_Write(Connection& connection)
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
HostTransport::_Handle(uint64 serial, Connection& connection)
{
	BMessage request;
	const status_t status = deskbar_decode_body(connection.input.data() + kDeskbarFrameHeaderSize,
		connection.expected, &request);
	if (status != B_OK) {
		_Answer(connection, deskbar_answer(status));
		return;
	}
	// A client that gave up already (a stopped host woken again) has its
	// request dropped: what it was told, a failure, stays true.
	if (_PeerGone(connection)) {
		connection.closing = true;
		return;
	}
	fHandler(serial, request);
}


void
HostTransport::_Answer(Connection& connection, const BMessage& answer)
{
	if (deskbar_encode_frame(answer, &connection.output) != B_OK)
		deskbar_encode_frame(deskbar_answer(B_NO_MEMORY), &connection.output);
	connection.written = 0;
	connection.state = Connection::kWriting;
	connection.deadline = Clock::now() + kRequestTimeout;
	_Write(connection);
}


// Closes what is done or out of time. A connection waiting for its answer
// has no deadline of its own: the answer comes, or the end does.
void
HostTransport::_Sweep(Clock::time_point now)
{
	// A request held unread has sent its bytes for all this side knows.
	const bool holding = _Holding(now);
	for (auto it = fConnections.begin(); it != fConnections.end();) {
		Connection& connection = it->second;
		if (!connection.closing && connection.state != Connection::kWaiting
			&& (now >= connection.deadline
				|| (!holding && connection.state == Connection::kReading && connection.input.empty()
					&& now >= connection.firstBytesDeadline)))
			connection.closing = true;
		if (connection.closing) {
			close(connection.fd);
			it = fConnections.erase(it);
		} else {
			++it;
		}
	}
}
