#include <MessageRunner.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <Message.h>

namespace {

using Clock = std::chrono::steady_clock;

// The shortest interval the timer serves; a shorter one would flood its
// target's queue faster than any looper empties it.
constexpr bigtime_t kShortestInterval = 100;
// Beyond this a due time would overflow the clock; such a runner never fires
// in practice, and is scheduled this far ahead instead.
constexpr bigtime_t kLongestWait = 100LL * 365 * 24 * 3600 * 1000000;


Clock::time_point
after(Clock::time_point start, bigtime_t interval)
{
	return start + std::chrono::microseconds(std::min(interval, kLongestWait));
}

// The one timer thread of the process. It posts under its own lock, so once
// a runner has been removed (under the same lock) nothing of it is posted
// again. Posting only queues a copy into a port, which never waits on a
// looper's lock, so holding the lock there cannot deadlock.
class RunnerThread {
public:
	// Never destroyed: a runner may be deleted during the program's exit (by
	// a view that a window deletes then) and must still find the timer.
	static RunnerThread& Default()
	{
		static RunnerThread* sThread = new RunnerThread;
		return *sThread;
	}

	int32 Add(const BMessenger& target, const BMessage& message, bigtime_t interval, int32 count)
	{
		std::lock_guard<std::mutex> guard(fLock);
		if (!fThread.joinable())
			fThread = std::thread(&RunnerThread::_Run, this);
		int32 token = fNextToken++;
		Entry& entry = fEntries[token];
		entry.target = target;
		entry.message = message;
		entry.interval = interval;
		entry.remaining = count;
		entry.next = after(Clock::now(), interval);
		fChanged.notify_all();
		return token;
	}

	void Remove(int32 token)
	{
		std::lock_guard<std::mutex> guard(fLock);
		fEntries.erase(token);
	}

	status_t SetInterval(int32 token, bigtime_t interval)
	{
		std::lock_guard<std::mutex> guard(fLock);
		auto it = fEntries.find(token);
		if (it == fEntries.end())
			return B_BAD_VALUE;
		it->second.interval = interval;
		it->second.next = after(Clock::now(), interval);
		fChanged.notify_all();
		return B_OK;
	}

	status_t SetCount(int32 token, int32 count)
	{
		std::lock_guard<std::mutex> guard(fLock);
		auto it = fEntries.find(token);
		if (it == fEntries.end())
			return B_BAD_VALUE;
		if (count == 0)
			fEntries.erase(it);
		else
			it->second.remaining = count;
		return B_OK;
	}

	status_t GetInfo(int32 token, bigtime_t* interval, int32* count)
	{
		std::lock_guard<std::mutex> guard(fLock);
		auto it = fEntries.find(token);
		if (it == fEntries.end())
			return B_BAD_VALUE;
		if (interval != nullptr)
			*interval = it->second.interval;
		if (count != nullptr)
			*count = it->second.remaining;
		return B_OK;
	}

private:
	struct Entry {
		BMessenger target;
		BMessage message;
		bigtime_t interval;
		int32 remaining; // -1: no limit
		Clock::time_point next;
	};

	void _Run()
	{
		std::unique_lock<std::mutex> guard(fLock);
		for (;;) {
			if (fEntries.empty()) {
				fChanged.wait(guard);
				continue;
			}
			auto earliest = fEntries.begin();
			for (auto it = fEntries.begin(); it != fEntries.end(); ++it) {
				if (it->second.next < earliest->second.next)
					earliest = it;
			}
			Clock::time_point due = earliest->second.next;
			if (Clock::now() < due) {
				fChanged.wait_until(guard, due);
				continue;
			}
			Entry& entry = earliest->second;
			entry.target.SendMessage(&entry.message);
			// A late timer does not post a burst to catch up.
			entry.next = after(entry.next, entry.interval);
			Clock::time_point now = Clock::now();
			if (entry.next < now)
				entry.next = after(now, entry.interval);
			if (entry.remaining > 0 && --entry.remaining == 0)
				fEntries.erase(earliest);
		}
	}

	std::mutex fLock;
	std::condition_variable fChanged;
	std::map<int32, Entry> fEntries;
	int32 fNextToken = 1;
	std::thread fThread;
};

}


BMessageRunner::BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval,
	int32 count) :
	fStatus(B_OK)
{
	if (message == nullptr || interval <= 0 || count == 0 || count < -1) {
		fStatus = B_BAD_VALUE;
		return;
	}
	fToken = RunnerThread::Default().Add(target, *message, std::max(interval, kShortestInterval),
		count);
}


BMessageRunner::BMessageRunner(BMessenger target, const BMessage& message, bigtime_t interval,
	int32 count) :
	BMessageRunner(target, &message, interval, count)
{
}


BMessageRunner::~BMessageRunner()
{
	if (fToken >= 0)
		RunnerThread::Default().Remove(fToken);
}


status_t
BMessageRunner::InitCheck() const
{
	return fStatus;
}


status_t
BMessageRunner::SetInterval(bigtime_t interval)
{
	if (fStatus != B_OK || interval <= 0)
		return B_BAD_VALUE;
	return RunnerThread::Default().SetInterval(fToken, std::max(interval, kShortestInterval));
}


status_t
BMessageRunner::SetCount(int32 count)
{
	if (fStatus != B_OK || count < -1)
		return B_BAD_VALUE;
	return RunnerThread::Default().SetCount(fToken, count);
}


status_t
BMessageRunner::GetInfo(bigtime_t* interval, int32* count) const
{
	if (fStatus != B_OK)
		return B_BAD_VALUE;
	return RunnerThread::Default().GetInfo(fToken, interval, count);
}
