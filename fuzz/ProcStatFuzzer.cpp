// SPDX-License-Identifier: MIT
// Splits the fuzzer's bytes at NULs into successive /proc/stat snapshots and
// feeds them, in order, to readers of several tick rates, holding each reader
// to what it promises:
//   - a snapshot naming no processor gives B_BAD_DATA and a cpu_count of 0;
//     any other gives B_OK and reports min(online, B_MAX_CPU_COUNT) slots,
//     the slots beyond left at 0;
//   - no reported counter ever goes backwards, across any snapshots, even
//     when the set of processors changes or a raw counter falls;
//   - a refused snapshot leaves the reader as it was: a twin reader that only
//     ever sees the accepted snapshots reports exactly the same.
//
// A broken promise traps, so the fuzzer keeps the input that showed it.
#include <cstdio>
#include <cstring>
#include <string_view>

#include <ProcStatReader.h>

namespace {

// More snapshots add little that two or three do not.
constexpr int kMaxSnapshots = 16;
// The usual rate, the slowest one (counters in whole seconds, near overflow
// soonest) and a fast one (means rounding down to 0).
constexpr long kTickRates[] = {100, 1, 1000000};


void
Check(bool condition, const char* promise)
{
	if (condition)
		return;
	fprintf(stderr, "fuzz_proc_stat: broken promise: %s\n", promise);
	__builtin_trap();
}


bool
SameInfo(const system_info& a, const system_info& b)
{
	if (a.cpu_count != b.cpu_count || a.boot_time != b.boot_time)
		return false;
	for (int32 slot = 0; slot < B_MAX_CPU_COUNT; slot++) {
		if (a.cpu_infos[slot].active_time != b.cpu_infos[slot].active_time)
			return false;
	}
	return true;
}


void
FeedSnapshots(std::string_view input, long ticksPerSecond)
{
	ProcStatReader reader(ticksPerSecond);
	ProcStatReader twin(ticksPerSecond);
	bigtime_t last[B_MAX_CPU_COUNT] = {};
	bool reported[B_MAX_CPU_COUNT] = {};

	for (int n = 0; n < kMaxSnapshots && !input.empty(); n++) {
		const size_t end = input.find('\0');
		const std::string_view snapshot = input.substr(0, end);
		input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);

		const int32 onlineBefore = reader.OnlineCount();
		system_info info;
		std::memset(&info, 0x5a, sizeof(info));
		const status_t status = reader.Parse(snapshot, &info);
		if (status != B_OK) {
			Check(status == B_BAD_DATA, "a snapshot is either taken or refused with B_BAD_DATA");
			Check(info.cpu_count == 0, "a refused snapshot reports no processor");
			Check(reader.OnlineCount() == onlineBefore,
				"a refused snapshot leaves the online processors as they were");
			continue;
		}

		const int32 online = reader.OnlineCount();
		Check(online >= 1, "a taken snapshot names a processor");
		const int32 expected = online < B_MAX_CPU_COUNT ? online : B_MAX_CPU_COUNT;
		Check(info.cpu_count == expected, "one slot per processor, up to B_MAX_CPU_COUNT");
		Check(info.boot_time >= 0, "the boot time is not negative");
		for (int32 slot = 0; slot < B_MAX_CPU_COUNT; slot++) {
			const bigtime_t time = info.cpu_infos[slot].active_time;
			if (slot >= info.cpu_count) {
				Check(time == 0, "slots past the reported ones are 0");
				continue;
			}
			Check(time >= 0, "a counter is not negative");
			Check(!reported[slot] || time >= last[slot], "a reported counter never goes backwards");
			last[slot] = time;
			reported[slot] = true;
		}

		system_info twinInfo;
		Check(twin.Parse(snapshot, &twinInfo) == B_OK && SameInfo(info, twinInfo),
			"refused snapshots leave no trace in the reader");
	}
}

} // namespace


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string_view input(reinterpret_cast<const char*>(data), size);
	for (long rate : kTickRates)
		FeedSnapshots(input, rate);
	return 0;
}
