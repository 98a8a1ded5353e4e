// SPDX-License-Identifier: MIT
// What makes deskbar_test_host of the host's own code: the processors its
// items see are those of a fixture file that the test writes, not the
// machine's. The installed deskbar has nothing of this.
//
// $ZOLVEX_TEST_PROCESSOR_LOADS names a file of numbers, one per processor,
// each the share of time that processor is busy from now on (0 idle, 1
// fully busy), separated by white space. Each get_system_info() reads the
// file again and reports busy times that grew at those shares since the call
// before, so a meter shows exactly the loads written. A file that cannot be
// read, or holds no number, keeps the loads read last (one idle processor
// until the first good read).
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include <OS.h>
#include <ProcessorTimeSource.h>

namespace {

class ProcessorLoadFile final : public ProcessorTimeSource {
public:
	explicit ProcessorLoadFile(const char* path) :
		fPath(path),
		fLoads(1, 0.0),
		fLast(std::chrono::steady_clock::now())
	{
	}

	status_t GetSystemInfo(system_info* info) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		_ReadLoads();
		const auto now = std::chrono::steady_clock::now();
		const double elapsed = std::chrono::duration<double, std::micro>(now - fLast).count();
		fLast = now;
		if (fActive.size() < fLoads.size())
			fActive.resize(fLoads.size(), 0.0);
		memset(info, 0, sizeof(*info));
		info->cpu_count = static_cast<int32>(fLoads.size());
		for (size_t i = 0; i < fLoads.size() && i < B_MAX_CPU_COUNT; i++) {
			fActive[i] += fLoads[i] * elapsed;
			info->cpu_infos[i].active_time = static_cast<bigtime_t>(fActive[i]);
		}
		return B_OK;
	}

private:
	void _ReadLoads()
	{
		std::ifstream file(fPath);
		std::vector<double> loads;
		double load;
		while (loads.size() < B_MAX_CPU_COUNT && file >> load)
			loads.push_back(load < 0 ? 0 : (load > 1 ? 1 : load));
		if (!loads.empty())
			fLoads = loads;
	}

	std::mutex fLock;
	const std::string fPath;
	std::vector<double> fLoads;
	std::vector<double> fActive;
	std::chrono::steady_clock::time_point fLast;
};


// Before main(), so that nothing of the host has asked yet.
struct Installer {
	Installer()
	{
		const char* path = getenv("ZOLVEX_TEST_PROCESSOR_LOADS");
		if (path != nullptr && path[0] != '\0')
			install_processor_time_source(std::make_shared<ProcessorLoadFile>(path));
	}
} sInstaller;

} // namespace
