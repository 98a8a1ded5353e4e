// SPDX-License-Identifier: MIT
#include "HostLoop.h"

#include <cerrno>

#include "DeskbarProtocol.h"


// Collects descriptors and the earliest deadline from the added sources, waits once in poll(),
// then hands each source its own slice of the entries. HostCallbackSource fits two functions to
// that, keeping the Wait from PreparePoll so that Dispatch can test its deadline.
HostCallbackSource::HostCallbackSource(std::function<Wait()> prepare,
	std::function<void(short revents)> ready) :
	fPrepare(std::move(prepare)),
	fReady(std::move(ready))
{
}


void
HostCallbackSource::PreparePoll(std::vector<pollfd>* entries, Clock::time_point* deadline)
{
	fWait = fPrepare();
	if (fWait.fd >= 0)
		entries->push_back({fWait.fd, fWait.events, 0});
	if (fWait.deadline < *deadline)
		*deadline = fWait.deadline;
}


void
HostCallbackSource::Dispatch(const pollfd* entries, size_t count, Clock::time_point now)
{
	// With a negative fd nothing was appended, so entries holds nothing of this source to read.
	const short revents = count > 0 ? entries[0].revents : 0;
	if (revents != 0 || now >= fWait.deadline)
		fReady(revents);
}


void
HostLoop::Add(HostPollSource* source)
{
	fSources.push_back(source);
}


bool
HostLoop::RunOnce()
{
	fEntries.clear();
	fCounts.clear();
	Clock::time_point deadline = Clock::time_point::max();
	for (HostPollSource* source : fSources) {
		const size_t before = fEntries.size();
		source->PreparePoll(&fEntries, &deadline);
		// Counts of 1, 0 and 2 make the slices below start at 0, 1 and 1.
		fCounts.push_back(fEntries.size() - before);
	}
	const int timeout = deadline == Clock::time_point::max() ? -1
															 : poll_milliseconds_until(deadline);
	if (poll(fEntries.data(), fEntries.size(), timeout) < 0) {
		if (errno != EINTR)
			return false;
		// An interrupted wait reported no events, so sources act on their deadlines alone.
		for (pollfd& entry : fEntries)
			entry.revents = 0;
	}
	const Clock::time_point now = Clock::now();
	size_t first = 0;
	// A source added by a dispatch waits from the next round on.
	for (size_t i = 0; i < fCounts.size(); i++) {
		fSources[i]->Dispatch(fEntries.data() + first, fCounts[i], now);
		first += fCounts[i];
	}
	return true;
}
