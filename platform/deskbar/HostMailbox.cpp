// SPDX-License-Identifier: MIT
#include "HostMailbox.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <Errors.h>


HostMailbox::HostMailbox()
{
	if (pipe2(fPipe, O_NONBLOCK | O_CLOEXEC) != 0)
		fPipe[0] = fPipe[1] = -1;
}


HostMailbox::~HostMailbox()
{
	if (fPipe[0] >= 0) {
		close(fPipe[0]);
		close(fPipe[1]);
	}
}


status_t
HostMailbox::InitCheck() const
{
	return fPipe[0] >= 0 ? B_OK : B_NO_INIT;
}


void
HostMailbox::Post(HostEvent event)
{
	std::lock_guard<std::mutex> lock(fLock);
	fEvents.push_back(std::move(event));
	// Woken under the lock: once the serving thread has taken the event,
	// the poster touches the mailbox no more.
	_Wake();
}


bool
HostMailbox::Take(HostEvent* event)
{
	std::lock_guard<std::mutex> lock(fLock);
	if (fEvents.empty())
		return false;
	*event = std::move(fEvents.front());
	fEvents.pop_front();
	return true;
}


void
HostMailbox::Drain()
{
	char buffer[64];
	while (read(fPipe[0], buffer, sizeof(buffer)) > 0) {
	}
}


void
HostMailbox::RequestEnd(int reason)
{
	const int saved = errno;
	fEndReason.store(reason);
	_Wake();
	errno = saved;
}


int
HostMailbox::TakeEndRequest()
{
	return fEndReason.exchange(0);
}


// A full pipe already holds a wake; losing this one loses nothing.
void
HostMailbox::_Wake()
{
	const char byte = 1;
	ssize_t result;
	do {
		result = write(fPipe[1], &byte, 1);
	} while (result < 0 && errno == EINTR);
}
