// SPDX-License-Identifier: MIT
// The Deskbar host's one wait: a poll() over what every part of the host
// gives it. A part that has descriptors to watch or a time to be called at
// is a HostPollSource, added once; before each wait the loop asks every
// source what it waits for, and after it hands each source its own entries
// back with what happened.
//
// Threads: the host's serving thread only, sources included. A source stays
// added for the loop's life and must outlive it (the host's parts are its
// members).
#ifndef _HOST_LOOP_H
#define _HOST_LOOP_H

#include <chrono>
#include <functional>
#include <poll.h>
#include <vector>

class HostPollSource {
public:
	using Clock = std::chrono::steady_clock;

	virtual ~HostPollSource() = default;

	// Appends the descriptors to wait for (any number, none included) and
	// lowers *deadline to when it wants to be called even if none is ready.
	virtual void PreparePoll(std::vector<pollfd>* entries, Clock::time_point* deadline) = 0;
	// Its own entries, in the order appended, with revents set; called after
	// every wait, so a source checks its own deadlines against now here.
	virtual void Dispatch(const pollfd* entries, size_t count, Clock::time_point now) = 0;
};

// A source of one descriptor, for a part that has just that: prepare says
// what to wait for (fd -1 for nothing this time), ready gets the events
// (0 when only the deadline came).
class HostCallbackSource : public HostPollSource {
public:
	struct Wait {
		int fd = -1;
		short events = POLLIN;
		Clock::time_point deadline = Clock::time_point::max();
	};

	HostCallbackSource(std::function<Wait()> prepare, std::function<void(short revents)> ready);

	void PreparePoll(std::vector<pollfd>* entries, Clock::time_point* deadline) override;
	void Dispatch(const pollfd* entries, size_t count, Clock::time_point now) override;

private:
	std::function<Wait()> fPrepare;
	std::function<void(short)> fReady;
	Wait fWait;
};

class HostLoop {
public:
	using Clock = std::chrono::steady_clock;

	void Add(HostPollSource* source);
	// One wait, bounded by the earliest deadline, and its dispatch. False
	// when poll() itself failed (errno says why).
	bool RunOnce();

private:
	std::vector<HostPollSource*> fSources;
	std::vector<pollfd> fEntries;
	std::vector<size_t> fCounts;
};

#endif // _HOST_LOOP_H
