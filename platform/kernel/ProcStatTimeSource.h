// The machine's processor counters: /proc/stat read through a descriptor
// kept open, parsed by a ProcStatReader.
//
// The meter asks several times a second, so the file stays open and each call
// re-reads it from the start, in one pread(), into the same buffer; once the
// buffer has grown to the file's size nothing is allocated. A descriptor that
// stops working is reopened once per call. One mutex guards the descriptor,
// the buffer and the reader, so any thread may call.
#ifndef _PROC_STAT_TIME_SOURCE_H
#define _PROC_STAT_TIME_SOURCE_H

#include <mutex>
#include <string>
#include <vector>

#include "ProcStatReader.h"
#include "ProcessorTimeSource.h"

class ProcStatTimeSource final : public ProcessorTimeSource {
public:
	// path: a file laid out as /proc/stat (the real one by default). A tick
	// rate of 0 or less is the kernel's own (sysconf(_SC_CLK_TCK)).
	explicit ProcStatTimeSource(const char* path = "/proc/stat", long ticksPerSecond = 0);
	~ProcStatTimeSource() override;

	ProcStatTimeSource(const ProcStatTimeSource&) = delete;
	ProcStatTimeSource& operator=(const ProcStatTimeSource&) = delete;

	// The file's errors as status codes (with a zeroed record); B_BAD_DATA
	// when it names no processor.
	status_t GetSystemInfo(system_info* info) override;

private:
	ssize_t _Read();

	std::mutex fLock;
	const std::string fPath;
	int fFd = -1;
	std::vector<char> fBuffer;
	ProcStatReader fReader;
};

#endif // _PROC_STAT_TIME_SOURCE_H
