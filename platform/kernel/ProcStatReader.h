// SPDX-License-Identifier: MIT
// Turns the text of /proc/stat into the system_info the kernel kit reports.
//
// Busy time per processor is user + nice + system + irq + softirq; idle,
// iowait and steal are not busy, and guest time is already inside user. The
// counters are clock ticks, converted to microseconds with the tick rate
// given. Processors missing from the text (offline ones leave gaps in the cpuN
// numbering) are skipped. Up to B_MAX_CPU_COUNT processors are reported one to
// one; more are reported as B_MAX_CPU_COUNT contiguous groups, sizes differing
// by at most one, each with its group's mean busy time.
//
// The reader remembers what it reported last, so that each reported counter
// never goes backwards: when the set of online processors changes, the groups
// are formed anew and every reported counter goes on from its last value;
// when a raw counter falls, the reported one holds still.
//
// Lines that do not parse are ignored. After the first few calls Parse()
// allocates nothing. Not locked: the kernel kit calls it under its own mutex,
// and a test owns its reader.
#ifndef _PROC_STAT_READER_H
#define _PROC_STAT_READER_H

#include <cstddef>
#include <string_view>
#include <vector>

#include <OS.h>

class ProcStatReader {
public:
	// A tick rate of 0 or less stands for the usual 100 per second.
	explicit ProcStatReader(long ticksPerSecond);

	// Fills info from one snapshot of the file. B_BAD_DATA, with cpu_count 0,
	// when the text names no processor; the reader's memory is then unchanged.
	status_t Parse(std::string_view text, system_info* info);

	// Real processors in the last snapshot that named any.
	int32 OnlineCount() const { return static_cast<int32>(fOnline.size()); }
	// Forgets all continuity, as a new reader would.
	void Reset();

private:
	struct Processor {
		int32 id;
		uint64 busyTicks;
	};

	bool _ParseProcessor(std::string_view line, Processor* processor) const;
	bigtime_t _MeanMicroseconds(size_t first, size_t end) const;
	void _SortById();

	long fTicksPerSecond;
	std::vector<Processor> fSnapshot; // this snapshot's processors, by id
	std::vector<int32> fOnline;       // ids of the last snapshot that named any
	bigtime_t fLast[B_MAX_CPU_COUNT];
	bigtime_t fOffset[B_MAX_CPU_COUNT];
	bool fReportedBefore[B_MAX_CPU_COUNT];
};

#endif // _PROC_STAT_READER_H
