// SPDX-License-Identifier: MIT
// The machine's processor counters: /proc/stat read through a descriptor
// kept open, parsed by a ProcStatReader.
//
// The meter asks several times a second, so the file stays open and each call
// re-reads it from the start, in one pread(), into the same buffer; once the
// buffer has grown to the file's size nothing is allocated. A descriptor that
// stops working is reopened once per call. One mutex guards the descriptor,
// the buffer, the reader and the snapshot, so any thread may call.
//
// A tick asks twice within a few microseconds (once to sample, once to learn
// the processor count as it draws). A call that comes less than
// kSnapshotLifetime microseconds after the last read that succeeded is
// answered from that read's record, which is then that much older than a new
// read would be; a later call always reads the file. The age is measured on
// the machine's monotonic clock, from just before the read began, unless a
// clock is given (tests give a fake one).
#ifndef _PROC_STAT_TIME_SOURCE_H
#define _PROC_STAT_TIME_SOURCE_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ProcStatReader.h"
#include "ProcessorTimeSource.h"
#include "SystemClock.h"

class ProcStatTimeSource final : public ProcessorTimeSource {
public:
	// How long, in microseconds, a read's record may answer later calls.
	static constexpr bigtime_t kSnapshotLifetime = 500;

	// path: a file laid out as /proc/stat (the real one by default). A tick
	// rate of 0 or less is the kernel's own (sysconf(_SC_CLK_TCK)). clock:
	// what the snapshot's age is measured on; NULL for the machine's.
	explicit ProcStatTimeSource(const char* path = "/proc/stat", long ticksPerSecond = 0,
		std::shared_ptr<SystemClock> clock = nullptr);
	~ProcStatTimeSource() override;

	ProcStatTimeSource(const ProcStatTimeSource&) = delete;
	ProcStatTimeSource& operator=(const ProcStatTimeSource&) = delete;

	// The file's errors as status codes (with a zeroed record); B_BAD_DATA
	// when it names no processor.
	status_t GetSystemInfo(system_info* info) override;

private:
	ssize_t _Read();
	bigtime_t _Now() const;

	std::mutex fLock;
	const std::string fPath;
	const std::shared_ptr<SystemClock> fClock;
	int fFd = -1;
	std::vector<char> fBuffer;
	ProcStatReader fReader;
	bool fHasSnapshot = false;
	bigtime_t fSnapshotTime = 0;
	system_info fSnapshot{};
};

#endif // _PROC_STAT_TIME_SOURCE_H
