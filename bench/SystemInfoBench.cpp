// SPDX-License-Identifier: MIT
// What the meter pays on every tick for the kernel kit: one get_system_info()
// that reads (re-reading /proc/stat through the descriptor kept open, then
// parsing), one served from that read's snapshot, and one system_time().
// The parse alone is measured on texts of several machine sizes, to
// separate the kernel's share from ours.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include <OS.h>
#include <ProcStatReader.h>
#include <ProcStatTimeSource.h>
#include <SystemInfoSeam.h>


// Every call reads: the source's clock moves past the snapshot's lifetime
// before each, as a quarter of a second passes between real ticks.
static void
BM_GetSystemInfoReading(benchmark::State& state)
{
	auto clock = std::make_shared<FakeClock>(0);
	ProcStatTimeSource source("/proc/stat", 0, clock);
	system_info info;
	for (auto _ : state) {
		clock->Advance(ProcStatTimeSource::kSnapshotLifetime);
		source.GetSystemInfo(&info);
		benchmark::DoNotOptimize(info);
	}
	state.counters["cpu_count"] = info.cpu_count;
}
BENCHMARK(BM_GetSystemInfoReading);


// Calls back to back, as the two of one tick are: all but one in each
// snapshot's lifetime are served from it.
static void
BM_GetSystemInfoBackToBack(benchmark::State& state)
{
	system_info info;
	for (auto _ : state) {
		get_system_info(&info);
		benchmark::DoNotOptimize(info);
	}
	state.counters["cpu_count"] = benchmark::Counter(info.cpu_count,
		benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_GetSystemInfoBackToBack);
// The meter calls from one thread, but the kit takes a lock: see what
// contention costs.
BENCHMARK(BM_GetSystemInfoBackToBack)->Threads(4);


// The floor under BM_GetSystemInfo: the kernel writing the file out, with no
// parsing of ours.
static void
BM_ReadProcStatOnly(benchmark::State& state)
{
	const int fd = open("/proc/stat", O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		state.SkipWithError("cannot open /proc/stat");
		return;
	}
	// The same size the kit starts with.
	char buffer[16384];
	for (auto _ : state)
		benchmark::DoNotOptimize(pread(fd, buffer, sizeof(buffer), 0));
	close(fd);
}
BENCHMARK(BM_ReadProcStatOnly);


static void
BM_SystemTime(benchmark::State& state)
{
	for (auto _ : state)
		benchmark::DoNotOptimize(system_time());
}
BENCHMARK(BM_SystemTime);


// The kernel tests' fixtures, found from this file's place in the tree.
static std::string
fixture(const char* name)
{
	std::string path = __FILE__;
	path = path.substr(0, path.rfind('/')) + "/../tests/kernel/fixtures/" + name;
	std::ifstream in(path);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}


static void
BM_ParseProcStat(benchmark::State& state, const char* file)
{
	const std::string text = fixture(file);
	if (text.empty()) {
		state.SkipWithError("fixture missing");
		return;
	}
	ProcStatReader reader(sysconf(_SC_CLK_TCK));
	system_info info;
	for (auto _ : state) {
		reader.Parse(text, &info);
		benchmark::DoNotOptimize(info);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_ParseProcStat, 2cpu, "stat-2cpu.txt");
BENCHMARK_CAPTURE(BM_ParseProcStat, 15cpu, "stat-15cpu.txt");
BENCHMARK_CAPTURE(BM_ParseProcStat, 64cpu, "stat-64cpu.txt");
