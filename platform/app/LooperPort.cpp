// SPDX-License-Identifier: MIT
#include "LooperPort.h"

#include <algorithm>
#include <chrono>

#include "ThisThread.h"


namespace {

// Beyond this a due time would overflow the clock; such a timer never fires
// in practice, and is scheduled this far ahead instead.
constexpr bigtime_t kLongestWait = 100LL * 365 * 24 * 3600 * 1000000;


// Only the upper end is capped. The cap is about 3.15e15 microseconds, or 3.15e18 nanoseconds,
// which fits a signed 64-bit count (about 9.22e18).
std::chrono::steady_clock::time_point
after(std::chrono::steady_clock::time_point start, bigtime_t interval)
{
	return start + std::chrono::microseconds(std::min(interval, kLongestWait));
}

} // namespace


bool
LooperLock::Acquire(bigtime_t timeout)
{
	thread_id self = this_thread_id();
	std::unique_lock<std::mutex> guard(fMutex);
	// The owner may nest: a second Acquire raises the count to 2, and it then takes two Releases
	// to free the lock.
	if (fOwner == self) {
		fCount++;
		return true;
	}
	auto free = [this] { return fCount == 0; };
	// A time-out this long would overflow the clock's arithmetic; it is a wait
	// without end in all but name.
	constexpr bigtime_t kLongestTimedWait = 100LL * 365 * 24 * 3600 * 1000000;
	// Below this limit the wait is timed, and a negative time-out counts as zero, a single try.
	if (timeout >= kLongestTimedWait) {
		fReleased.wait(guard, free);
	} else if (!fReleased.wait_for(guard, std::chrono::microseconds(timeout < 0 ? 0 : timeout),
				   free)) {
		return false;
	}
	fOwner = self;
	fCount = 1;
	return true;
}


void
LooperLock::Release()
{
	std::lock_guard<std::mutex> guard(fMutex);
	// A Release from a thread that does not own the lock changes nothing.
	if (fOwner != this_thread_id() || fCount == 0)
		return;
	if (--fCount == 0) {
		fOwner = -1;
		fReleased.notify_one();
	}
}


// Gives up all nested holds at once and returns their number, which Reacquire takes to restore the
// same depth.
int32
LooperLock::ReleaseAll()
{
	std::lock_guard<std::mutex> guard(fMutex);
	if (fOwner != this_thread_id())
		return 0;
	int32 count = fCount;
	fCount = 0;
	fOwner = -1;
	fReleased.notify_one();
	return count;
}


void
LooperLock::Reacquire(int32 count)
{
	if (count <= 0)
		return;
	Acquire();
	std::lock_guard<std::mutex> guard(fMutex);
	// Acquire has already counted one hold: for a count of 3 it sets 1 and this adds 2. No other
	// thread can change the count in between, since the caller owns the lock.
	fCount += count - 1;
}


bool
LooperLock::IsHeldByCaller() const
{
	std::lock_guard<std::mutex> guard(fMutex);
	return fOwner == this_thread_id() && fCount > 0;
}


thread_id
LooperLock::Owner() const
{
	std::lock_guard<std::mutex> guard(fMutex);
	return fOwner;
}


int32
LooperLock::Count() const
{
	std::lock_guard<std::mutex> guard(fMutex);
	return fCount;
}


status_t
LooperPort::Push(std::unique_ptr<BMessage> message, int32 handlerToken)
{
	std::lock_guard<std::mutex> guard(fMutex);
	// Checked under the same mutex that Close uses to empty the queue, so nothing is queued after
	// that. A port that is only stopping still accepts messages, though Pop hands out no more.
	if (fClosed)
		return B_BAD_PORT_ID;
	fQueue.push_back(QueuedMessage{std::move(message), handlerToken});
	fChanged.notify_one();
	return B_OK;
}


bool
LooperPort::Pop(QueuedMessage* out)
{
	std::unique_lock<std::mutex> guard(fMutex);
	for (;;) {
		// Tested before the queue, so a stop overtakes the messages still waiting in it.
		if (fClosed || fStopping)
			return false;
		_QueueDueTimers();
		if (!fQueue.empty())
			break;
		// Each wake-up goes round the loop again, so a spurious one, or one for a new or changed
		// timer, just works out the wait afresh.
		if (fTimers.empty())
			fChanged.wait(guard);
		else
			fChanged.wait_until(guard, _EarliestDue());
	}
	*out = std::move(fQueue.front());
	fQueue.pop_front();
	return true;
}


void
LooperPort::_QueueDueTimers()
{
	// Count() can get here after Close(); without the second test, timers would refill the emptied
	// queue.
	if (fTimers.empty() || fClosed)
		return;
	const Clock::time_point now = Clock::now();
	for (auto it = fTimers.begin(); it != fTimers.end();) {
		Timer& timer = it->second;
		if (now < timer.next) {
			++it;
			continue;
		}
		fQueue.push_back(
			QueuedMessage{std::make_unique<BMessage>(timer.message), timer.handlerToken});
		// A late timer does not post a burst to catch up.
		timer.next = after(timer.next, timer.interval);
		// With an interval of 10 and a due time of 100, a check at 103 makes the next one 110,
		// which keeps the rhythm. A check at 135 finds 110 already past and moves to 145, having
		// queued one message, not four.
		if (timer.next <= now)
			timer.next = after(now, timer.interval);
		// Only a positive count runs down: 2 queues two messages and then erases the timer. A
		// negative one goes on until the timer is removed.
		if (timer.remaining > 0 && --timer.remaining == 0)
			it = fTimers.erase(it);
		else
			++it;
	}
}


LooperPort::Clock::time_point
LooperPort::_EarliestDue() const
{
	Clock::time_point earliest = Clock::time_point::max();
	for (const auto& [id, timer] : fTimers)
		earliest = std::min(earliest, timer.next);
	return earliest;
}


int32
LooperPort::AddTimer(const BMessage& message, int32 handlerToken, bigtime_t interval, int32 count)
{
	std::lock_guard<std::mutex> guard(fMutex);
	const int32 id = fNextTimer++;
	fTimers.emplace(id,
		Timer{message, handlerToken, interval, count, after(Clock::now(), interval)});
	// The loop may be waiting for a later deadline, or for none.
	fChanged.notify_all();
	return id;
}


void
LooperPort::RemoveTimer(int32 id)
{
	std::unique_lock<std::mutex> guard(fMutex);
	auto it = fTimers.find(id);
	// A timer whose count ran out is already gone, so an unknown id is ignored. Messages it has
	// already queued stay queued.
	if (it == fTimers.end())
		return;
	// The message is freed outside the lock.
	Timer removed = std::move(it->second);
	fTimers.erase(it);
	// Locals are destroyed in reverse order, so without this the removed timer would be freed
	// before the guard let go.
	guard.unlock();
}


status_t
LooperPort::SetTimerInterval(int32 id, bigtime_t interval)
{
	std::lock_guard<std::mutex> guard(fMutex);
	auto it = fTimers.find(id);
	if (it == fTimers.end())
		return B_BAD_VALUE;
	it->second.interval = interval;
	// The new interval counts from now; time already waited under the old one is lost.
	it->second.next = after(Clock::now(), interval);
	fChanged.notify_all();
	return B_OK;
}


status_t
LooperPort::SetTimerCount(int32 id, int32 count)
{
	std::lock_guard<std::mutex> guard(fMutex);
	auto it = fTimers.find(id);
	if (it == fTimers.end())
		return B_BAD_VALUE;
	// The loop needs no wake-up here: the due time does not change, and after a removal it merely
	// wakes once with nothing to queue.
	if (count == 0)
		fTimers.erase(it);
	else
		it->second.remaining = count;
	return B_OK;
}


status_t
LooperPort::GetTimerInfo(int32 id, bigtime_t* interval, int32* count) const
{
	std::lock_guard<std::mutex> guard(fMutex);
	auto it = fTimers.find(id);
	if (it == fTimers.end())
		return B_BAD_VALUE;
	if (interval != nullptr)
		*interval = it->second.interval;
	if (count != nullptr)
		*count = it->second.remaining;
	return B_OK;
}


void
LooperPort::Close()
{
	std::deque<QueuedMessage> dropped;
	{
		std::lock_guard<std::mutex> guard(fMutex);
		fClosed = true;
		dropped.swap(fQueue);
		fChanged.notify_all();
	}
	// The dropped messages are deleted here, outside the lock.
}


// Ends Pop but, unlike Close, keeps the queued messages and leaves the port open.
void
LooperPort::Stop()
{
	std::lock_guard<std::mutex> guard(fMutex);
	fStopping = true;
	fChanged.notify_all();
}


bool
LooperPort::IsStopping() const
{
	std::lock_guard<std::mutex> guard(fMutex);
	return fStopping;
}


bool
LooperPort::IsClosed() const
{
	std::lock_guard<std::mutex> guard(fMutex);
	return fClosed;
}


int32
LooperPort::Count()
{
	std::lock_guard<std::mutex> guard(fMutex);
	// Timers that are due but not yet queued count as messages too.
	_QueueDueTimers();
	return static_cast<int32>(fQueue.size());
}


void
LooperPort::MarkFinished()
{
	std::lock_guard<std::mutex> guard(fMutex);
	fFinished = true;
	// Several threads may wait on fChanged, so all are woken. The flag stays set, and a
	// WaitFinished that starts later returns at once.
	fChanged.notify_all();
}


void
LooperPort::WaitFinished()
{
	std::unique_lock<std::mutex> guard(fMutex);
	fChanged.wait(guard, [this] { return fFinished; });
}
