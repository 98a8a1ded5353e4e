// SPDX-License-Identifier: MIT
#include "ProcStatTimeSource.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>


// Enough for the processor lines of a large machine in one read; the buffer
// grows when the file is larger, up to a bound that hostile content cannot
// push us past.
static const size_t kInitialBufferSize = 16384;
static const size_t kMaxBufferSize = 16 * 1024 * 1024;


ProcStatTimeSource::ProcStatTimeSource(const char* path, long ticksPerSecond,
	std::shared_ptr<SystemClock> clock) :
	fPath(path != nullptr ? path : ""),
	fClock(std::move(clock)),
	fReader(ticksPerSecond > 0 ? ticksPerSecond : sysconf(_SC_CLK_TCK))
{
}


ProcStatTimeSource::~ProcStatTimeSource()
{
	if (fFd >= 0)
		close(fFd);
}


status_t
ProcStatTimeSource::GetSystemInfo(system_info* info)
{
	std::lock_guard<std::mutex> guard(fLock);
	const bigtime_t now = _Now();
	// A clock that went back (only a fake can) makes the snapshot no younger.
	if (fHasSnapshot && now >= fSnapshotTime && now - fSnapshotTime < kSnapshotLifetime) {
		*info = fSnapshot;
		return B_OK;
	}
	fHasSnapshot = false;
	const ssize_t length = _Read();
	if (length < 0) {
		memset(info, 0, sizeof(*info));
		return static_cast<status_t>(length);
	}
	const status_t status = fReader.Parse(
		std::string_view(fBuffer.data(), static_cast<size_t>(length)), info);
	if (status == B_OK) {
		fSnapshot = *info;
		fSnapshotTime = now;
		fHasSnapshot = true;
	}
	return status;
}


bigtime_t
ProcStatTimeSource::_Now() const
{
	if (fClock != nullptr)
		return fClock->Now();
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<bigtime_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}


// The whole file, from the start, in one read so that it is one snapshot.
ssize_t
ProcStatTimeSource::_Read()
{
	status_t error = B_ERROR;
	// A descriptor that stops working is reopened once.
	for (int attempt = 0; attempt < 2; attempt++) {
		if (fFd < 0) {
			fFd = open(fPath.c_str(), O_RDONLY | O_CLOEXEC);
			if (fFd < 0)
				return b_status_from_errno(errno);
		}
		if (fBuffer.empty())
			fBuffer.resize(kInitialBufferSize);
		while (true) {
			ssize_t length;
			do {
				length = pread(fFd, fBuffer.data(), fBuffer.size(), 0);
			} while (length < 0 && errno == EINTR);
			if (length < 0) {
				error = b_status_from_errno(errno);
				break;
			}
			if (static_cast<size_t>(length) < fBuffer.size() || fBuffer.size() >= kMaxBufferSize)
				return length;
			fBuffer.resize(fBuffer.size() * 2);
		}
		close(fFd);
		fFd = -1;
	}
	return error;
}
