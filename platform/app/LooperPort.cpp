#include "LooperPort.h"

#include <chrono>

#include <unistd.h>


thread_id
current_thread_id()
{
	return static_cast<thread_id>(gettid());
}


bool
LooperLock::Acquire(bigtime_t timeout)
{
	thread_id self = current_thread_id();
	std::unique_lock<std::mutex> guard(fMutex);
	if (fOwner == self) {
		fCount++;
		return true;
	}
	auto free = [this] { return fCount == 0; };
	// A time-out this long would overflow the clock's arithmetic; it is a wait
	// without end in all but name.
	constexpr bigtime_t kLongestTimedWait = 100LL * 365 * 24 * 3600 * 1000000;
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
	if (fOwner != current_thread_id() || fCount == 0)
		return;
	if (--fCount == 0) {
		fOwner = -1;
		fReleased.notify_one();
	}
}


int32
LooperLock::ReleaseAll()
{
	std::lock_guard<std::mutex> guard(fMutex);
	if (fOwner != current_thread_id())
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
	fCount += count - 1;
}


bool
LooperLock::IsHeldByCaller() const
{
	std::lock_guard<std::mutex> guard(fMutex);
	return fOwner == current_thread_id() && fCount > 0;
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
	fChanged.wait(guard, [this] { return fClosed || fStopping || !fQueue.empty(); });
	if (fClosed || fStopping)
		return false;
	*out = std::move(fQueue.front());
	fQueue.pop_front();
	return true;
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
LooperPort::Count() const
{
	std::lock_guard<std::mutex> guard(fMutex);
	return static_cast<int32>(fQueue.size());
}


void
LooperPort::MarkFinished()
{
	std::lock_guard<std::mutex> guard(fMutex);
	fFinished = true;
	fChanged.notify_all();
}


void
LooperPort::WaitFinished()
{
	std::unique_lock<std::mutex> guard(fMutex);
	fChanged.wait(guard, [this] { return fFinished; });
}
