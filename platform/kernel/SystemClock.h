// SPDX-License-Identifier: MIT
// The clock system_time() reads, and how another is put in place of the
// machine's. Private to the kits.
//
// While nothing is installed, system_time() reads CLOCK_MONOTONIC and pays
// one atomic load for asking. An installed clock is shared as processor-time
// sources are (ProcessorTimeSource.h): a call holds a share of the clock it
// found while it reads it. Only system_time() is affected: the kits' own
// timers (message runners, looper waits) keep the machine's clock.
#ifndef _SYSTEM_CLOCK_H
#define _SYSTEM_CLOCK_H

#include <memory>

#include <SupportDefs.h>

// A microsecond clock. Now() may be called from any thread at once.
class SystemClock {
public:
	virtual ~SystemClock() = default;

	virtual bigtime_t Now() = 0;

protected:
	SystemClock() = default;
};

// Makes system_time() read clock from now on; NULL puts the machine's back.
// Returns the clock installed before (NULL for the machine's). Any thread.
std::shared_ptr<SystemClock> install_system_clock(std::shared_ptr<SystemClock> clock);

#endif // _SYSTEM_CLOCK_H
