// SPDX-License-Identifier: MIT
#include "ProcStatReader.h"

#include <cstring>


// The tick rate the kernel reports to user space on almost every build.
static const long kDefaultTicksPerSecond = 100;
// Beyond any machine Linux runs on; a bound on what hostile text can make us
// hold.
static const size_t kMaxProcessors = 16384;
static const uint64 kMaxProcessorId = 1 << 20;

// Fields of a "cpuN" line, in the order the kernel prints them. Older kernels
// print fewer; the first four are always there.
enum {
	kUser,
	kNice,
	kSystem,
	kIdle,
	kIOWait,
	kIRQ,
	kSoftIRQ,
	kSteal,
	kGuest,
	kGuestNice,
	kFieldCount
};
static const int kRequiredFields = kIdle + 1;


// Parses an unsigned decimal number at the front of text, advancing it.
// False for no digits or a value beyond 64 bits.
static bool
parse_unsigned(std::string_view* text, uint64* value)
{
	size_t i = 0;
	uint64 result = 0;
	while (i < text->size() && (*text)[i] >= '0' && (*text)[i] <= '9') {
		const uint64 digit = static_cast<uint64>((*text)[i] - '0');
		if (__builtin_mul_overflow(result, 10, &result)
			|| __builtin_add_overflow(result, digit, &result))
			return false;
		i++;
	}
	if (i == 0)
		return false;
	text->remove_prefix(i);
	*value = result;
	return true;
}


static void
skip_blanks(std::string_view* text)
{
	size_t i = 0;
	while (i < text->size() && ((*text)[i] == ' ' || (*text)[i] == '\t' || (*text)[i] == '\r'))
		i++;
	text->remove_prefix(i);
}


static bool
starts_with_processor(std::string_view line)
{
	return line.size() > 3 && line.compare(0, 3, "cpu") == 0 && line[3] >= '0' && line[3] <= '9';
}


ProcStatReader::ProcStatReader(long ticksPerSecond) :
	fTicksPerSecond(ticksPerSecond > 0 ? ticksPerSecond : kDefaultTicksPerSecond)
{
	Reset();
}


void
ProcStatReader::Reset()
{
	fOnline.clear();
	for (int32 slot = 0; slot < B_MAX_CPU_COUNT; slot++) {
		fLast[slot] = 0;
		fOffset[slot] = 0;
		fReportedBefore[slot] = false;
	}
}


bool
ProcStatReader::_ParseProcessor(std::string_view line, Processor* processor) const
{
	line.remove_prefix(3);
	uint64 id;
	if (!parse_unsigned(&line, &id) || id > kMaxProcessorId)
		return false;

	uint64 fields[kFieldCount] = {};
	int count = 0;
	while (true) {
		skip_blanks(&line);
		if (line.empty())
			break;
		uint64 value;
		if (!parse_unsigned(&line, &value))
			return false;
		if (!line.empty() && line[0] != ' ' && line[0] != '\t' && line[0] != '\r')
			return false;
		// Fields that later kernels may add are not ours to count.
		if (count < kFieldCount)
			fields[count] = value;
		count++;
	}
	if (count < kRequiredFields)
		return false;

	uint64 busy = 0;
	for (int field : {kUser, kNice, kSystem, kIRQ, kSoftIRQ}) {
		if (__builtin_add_overflow(busy, fields[field], &busy))
			return false;
	}
	processor->id = static_cast<int32>(id);
	processor->busyTicks = busy;
	return true;
}


void
ProcStatReader::_SortById()
{
	// The kernel prints processors in order, so this insertion sort only
	// checks; it is stable, so of two lines for one processor the first is
	// kept.
	for (size_t i = 1; i < fSnapshot.size(); i++) {
		const Processor moving = fSnapshot[i];
		size_t j = i;
		while (j > 0 && fSnapshot[j - 1].id > moving.id) {
			fSnapshot[j] = fSnapshot[j - 1];
			j--;
		}
		fSnapshot[j] = moving;
	}
	size_t kept = 0;
	for (size_t i = 0; i < fSnapshot.size(); i++) {
		if (kept == 0 || fSnapshot[kept - 1].id != fSnapshot[i].id)
			fSnapshot[kept++] = fSnapshot[i];
	}
	fSnapshot.resize(kept);
}


bigtime_t
ProcStatReader::_MeanMicroseconds(size_t first, size_t end) const
{
	unsigned __int128 ticks = 0;
	for (size_t i = first; i < end; i++)
		ticks += fSnapshot[i].busyTicks;
	const unsigned __int128 microseconds = ticks * 1000000
		/ (static_cast<unsigned __int128>(fTicksPerSecond) * (end - first));
	return microseconds > static_cast<unsigned __int128>(INT64_MAX)
		? INT64_MAX
		: static_cast<bigtime_t>(microseconds);
}


status_t
ProcStatReader::Parse(std::string_view text, system_info* info)
{
	if (info == nullptr)
		return B_BAD_VALUE;
	memset(info, 0, sizeof(*info));

	fSnapshot.clear();
	while (!text.empty()) {
		const size_t newline = text.find('\n');
		const std::string_view line = text.substr(0, newline);
		text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);

		Processor processor;
		if (starts_with_processor(line)) {
			if (fSnapshot.size() < kMaxProcessors && _ParseProcessor(line, &processor))
				fSnapshot.push_back(processor);
		} else if (line.compare(0, 6, "btime ") == 0) {
			std::string_view rest = line.substr(6);
			skip_blanks(&rest);
			uint64 seconds;
			if (parse_unsigned(&rest, &seconds) && seconds <= INT64_MAX / 1000000)
				info->boot_time = static_cast<bigtime_t>(seconds) * 1000000;
		}
	}
	_SortById();
	if (fSnapshot.empty())
		return B_BAD_DATA;

	const size_t online = fSnapshot.size();
	const int32 reported = online < B_MAX_CPU_COUNT ? static_cast<int32>(online) : B_MAX_CPU_COUNT;

	bool regroup = fOnline.size() != online;
	for (size_t i = 0; !regroup && i < online; i++)
		regroup = fOnline[i] != fSnapshot[i].id;
	if (regroup) {
		fOnline.resize(online);
		for (size_t i = 0; i < online; i++)
			fOnline[i] = fSnapshot[i].id;
	}

	for (int32 slot = 0; slot < reported; slot++) {
		const size_t first = online * static_cast<size_t>(slot) / reported;
		const size_t end = online * static_cast<size_t>(slot + 1) / reported;
		const bigtime_t raw = _MeanMicroseconds(first, end);

		// A slot that now stands for other processors than before goes on
		// from where it was.
		if (regroup)
			fOffset[slot] = fReportedBefore[slot] ? fLast[slot] - raw : 0;
		bigtime_t value;
		if (__builtin_add_overflow(raw, fOffset[slot], &value))
			value = INT64_MAX;
		if (fReportedBefore[slot] && value < fLast[slot]) {
			fOffset[slot] = fLast[slot] - raw;
			value = fLast[slot];
		}

		fLast[slot] = value;
		fReportedBefore[slot] = true;
		info->cpu_infos[slot].active_time = value;
	}
	info->cpu_count = reported;
	return B_OK;
}
