// SPDX-License-Identifier: MIT
// bare_loop [SECONDS]: the least a meter ticking like ours can do, to measure
// the meter's whole process against. Four times a second it wakes, reads
// /proc/stat twice through a descriptor kept open (once to sample, once as a
// meter's drawing asks for the processor count), parses each processor's
// busy time and works out its load; it shows nothing. No threads, no
// allocation after start. Runs SECONDS (default: until killed).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr long kTickNanoseconds = 250000000;
constexpr int kMaxProcessors = 8;

char sBuffer[65536];
// Where the loads go; nothing reads them, but they must be worked out.
volatile double sLoad[kMaxProcessors];


// Busy ticks (user + nice + system + irq + softirq) of up to kMaxProcessors
// "cpuN" lines; returns how many processors were read.
int
parse(const char* text, size_t length, unsigned long long busy[kMaxProcessors])
{
	int count = 0;
	const char* end = text + length;
	for (const char* line = text; line < end && count < kMaxProcessors;) {
		const char* next = static_cast<const char*>(memchr(line, '\n', end - line));
		next = next != nullptr ? next + 1 : end;
		if (end - line > 3 && memcmp(line, "cpu", 3) == 0 && line[3] >= '0' && line[3] <= '9') {
			char* cursor = const_cast<char*>(line + 3);
			strtoul(cursor, &cursor, 10);
			unsigned long long field[7] = {};
			for (unsigned long long& value : field)
				value = strtoull(cursor, &cursor, 10);
			busy[count++] = field[0] + field[1] + field[2] + field[5] + field[6];
		}
		line = next;
	}
	return count;
}


int
read_stat(int fd, unsigned long long busy[kMaxProcessors])
{
	ssize_t length;
	do {
		length = pread(fd, sBuffer, sizeof(sBuffer), 0);
	} while (length < 0 && errno == EINTR);
	return length > 0 ? parse(sBuffer, static_cast<size_t>(length), busy) : 0;
}

} // namespace


int
main(int argc, char** argv)
{
	const double seconds = argc > 1 ? atof(argv[1]) : 0;
	const int fd = open("/proc/stat", O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		perror("bare_loop: /proc/stat");
		return 1;
	}
	struct timespec start, due;
	clock_gettime(CLOCK_MONOTONIC, &start);
	due = start;
	unsigned long long previous[kMaxProcessors] = {};
	unsigned long long busy[kMaxProcessors] = {};
	const long ticksPerSecond = sysconf(_SC_CLK_TCK);
	for (long tick = 0; seconds <= 0 || tick < static_cast<long>(seconds * 4); tick++) {
		due.tv_nsec += kTickNanoseconds;
		if (due.tv_nsec >= 1000000000) {
			due.tv_nsec -= 1000000000;
			due.tv_sec++;
		}
		while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
		}
		const int count = read_stat(fd, busy);
		for (int i = 0; i < count; i++) {
			const double ratio = static_cast<double>(busy[i] - previous[i]) / ticksPerSecond / 0.25;
			sLoad[i] = ratio < 0 ? 0 : ratio > 1 ? 1 : ratio;
			previous[i] = busy[i];
		}
		unsigned long long ignored[kMaxProcessors];
		read_stat(fd, ignored);
	}
	close(fd);
	return 0;
}
