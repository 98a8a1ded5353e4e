// SPDX-License-Identifier: MIT
// The Deskbar host's connections: the listening socket and every client's
// connection, as one source of the host's loop. It accepts, checks the
// peer's user before a byte is read, reads each connection's one request
// without blocking, hands it whole to the handler, writes the answer and
// closes what is done or out of time. It knows nothing of what a request
// asks.
//
// At most kMaxConnections are served at once; the rest wait in the listen
// queue. A connection has kFirstBytesTimeout for its first bytes and
// kRequestTimeout for its whole request. When every place is taken, the
// oldest connection whose request is not in yet makes room for the new
// one; when none is, the new one is told that the host is busy (B_BUSY).
// Either way the one turned away gets that answer, if it still listens. A
// request whose client has gone (hung up before or while it was handled)
// is dropped: the handler finds it no longer waiting. Out of descriptors,
// the listener rests for kAcceptPause instead of failing at once again.
//
// Threads: the host's serving thread only.
#ifndef _HOST_TRANSPORT_H
#define _HOST_TRANSPORT_H

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include <SupportDefs.h>

#include "HostLoop.h"

class BMessage;

class HostTransport : public HostPollSource {
public:
	// Called with each request read whole and decoded; the handler answers
	// it at once (Answer) or later (Wait, then Answer).
	using Handler = std::function<void(uint64 serial, const BMessage& request)>;

	HostTransport(int listenFd, Handler handler);
	~HostTransport() override;

	HostTransport(const HostTransport&) = delete;
	HostTransport& operator=(const HostTransport&) = delete;

	void PreparePoll(std::vector<pollfd>* entries, Clock::time_point* deadline) override;
	void Dispatch(const pollfd* entries, size_t count, Clock::time_point now) override;

	void Answer(uint64 serial, const BMessage& answer);
	// The request's answer comes later; until then the connection has no
	// deadline of its own.
	void Wait(uint64 serial);
	bool IsWaiting(uint64 serial) const;

	// While held, requests stay unread (the remembered items come back
	// first); holding ends by the deadline at the latest.
	void HoldRequests(Clock::time_point until, std::function<bool()> stillHolding);

	// The end: no more connections; unread requests are dropped, waiting
	// ones answered with `answer`.
	void StopListening(const BMessage& answer);
	// Every connection closes at the next sweep (an answer nobody reads
	// keeps nothing from ending).
	void DropAll();
	bool Empty() const { return fConnections.empty(); }

	static constexpr std::chrono::seconds kRequestTimeout{5};
	static constexpr std::chrono::milliseconds kFirstBytesTimeout{1000};
	static constexpr std::chrono::milliseconds kAcceptPause{250};
	static constexpr size_t kMaxConnections = 32;

private:
	struct Connection {
		int fd = -1;
		enum State { kReading, kWaiting, kWriting } state = kReading;
		std::string input;
		size_t expected = 0; // the body's length, once the header is in
		std::string output;
		size_t written = 0;
		Clock::time_point deadline;
		Clock::time_point firstBytesDeadline;
		bool closing = false;
	};

	bool _Holding(Clock::time_point now) const;
	void _Accept();
	bool _MakeRoom();
	void _TurnAway(int fd);
	bool _PeerGone(const Connection& connection) const;
	void _Read(uint64 serial, Connection& connection);
	void _Write(Connection& connection);
	void _Handle(uint64 serial, Connection& connection);
	void _Answer(Connection& connection, const BMessage& answer);
	void _Sweep(Clock::time_point now);

	int fListenFd;
	const Handler fHandler;
	std::map<uint64, Connection> fConnections;
	uint64 fNextSerial = 1;
	Clock::time_point fAcceptPausedUntil;
	Clock::time_point fHoldUntil;
	std::function<bool()> fStillHolding;
	// What PreparePoll gave the loop: serial 0 for the listener.
	std::vector<uint64> fPolled;
};

#endif // _HOST_TRANSPORT_H
