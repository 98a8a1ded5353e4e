// SPDX-License-Identifier: MIT
// Where get_system_info() takes its processor counters from, and how another
// source is put in place of the machine's. Private to the kits.
//
// While nothing is installed, get_system_info() reads the machine's
// /proc/stat (ProcStatTimeSource) and pays one atomic load for asking. An
// installed source is shared: each call holds a share of the source it found
// for as long as it runs, so a source taken out, or its owner gone, never
// pulls the source from under a call on another thread.
#ifndef _PROCESSOR_TIME_SOURCE_H
#define _PROCESSOR_TIME_SOURCE_H

#include <memory>

#include <OS.h>

// A source of per-processor busy time. GetSystemInfo() may be called from any
// thread at once: an implementation locks what it needs.
class ProcessorTimeSource {
public:
	virtual ~ProcessorTimeSource() = default;

	// Fills the whole record (info is never NULL). What it returns,
	// get_system_info() returns.
	virtual status_t GetSystemInfo(system_info* info) = 0;

protected:
	ProcessorTimeSource() = default;
};

// Makes get_system_info() read source from now on; NULL puts the machine's
// back. Returns the source installed before (NULL for the machine's), so that
// a caller can put it back when done. Any thread.
std::shared_ptr<ProcessorTimeSource> install_processor_time_source(
	std::shared_ptr<ProcessorTimeSource> source);

#endif // _PROCESSOR_TIME_SOURCE_H
