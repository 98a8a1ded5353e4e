// SPDX-License-Identifier: MIT
#include "MeterDefaults.h"

#include <OS.h>


namespace {

// A 9-pixel icon, wide enough for up to four bars.
const int32 kNarrowestDefaultWidth = 8;
// Each bar takes its frame column and one column inside; neighbours share a
// frame column, so n bars fit in 2n + 1 pixels.
const int32 kUnitsPerBar = 2;

} // namespace


int32
default_icon_width()
{
	system_info info;
	get_system_info(&info);
	int32 bars = info.cpu_count;
	// The meter draws at most this many bars.
	if (bars > B_MAX_CPU_COUNT)
		bars = B_MAX_CPU_COUNT;
	const int32 fitting = bars * kUnitsPerBar;
	return fitting > kNarrowestDefaultWidth ? fitting : kNarrowestDefaultWidth;
}
