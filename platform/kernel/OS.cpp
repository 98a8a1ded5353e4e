#include <OS.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include <ProcStatReader.h>
#include <SystemInfoSeam.h>


namespace {

const char* const kProcStatPath = "/proc/stat";
// Enough for the processor lines of a large machine in one read; the buffer
// grows when the file is larger, up to a bound that hostile content cannot
// push us past.
const size_t kInitialBufferSize = 16384;
const size_t kMaxBufferSize = 16 * 1024 * 1024;


// The open /proc/stat and what we remember of it. The meter asks several
// times a second, so the file stays open and each call re-reads it from the
// start into the same buffer. One mutex guards it all.
class ProcStatSource {
public:
	ProcStatSource()
		:
		fReader(sysconf(_SC_CLK_TCK))
	{
	}

	~ProcStatSource()
	{
		if (fFd >= 0)
			close(fFd);
	}

	ProcStatSource(const ProcStatSource&) = delete;
	ProcStatSource& operator=(const ProcStatSource&) = delete;

	status_t GetSystemInfo(system_info* info)
	{
		std::lock_guard<std::mutex> guard(fLock);
		ssize_t length = _Read();
		if (length < 0) {
			memset(info, 0, sizeof(*info));
			return static_cast<status_t>(length);
		}
		return fReader.Parse(std::string_view(fBuffer.data(), static_cast<size_t>(length)), info);
	}

private:
	// The whole file, from the start, in one read so that it is one snapshot.
	ssize_t _Read()
	{
		status_t error = B_ERROR;
		// A descriptor that stops working is reopened once.
		for (int attempt = 0; attempt < 2; attempt++) {
			if (fFd < 0) {
				fFd = open(kProcStatPath, O_RDONLY | O_CLOEXEC);
				if (fFd < 0)
					return b_status_from_errno(errno);
			}
			if (fBuffer.empty())
				fBuffer.resize(kInitialBufferSize);
			while (true) {
				ssize_t length;
				do {
					length = pread(fFd, fBuffer.data(), fBuffer.size(), 0);
				} while (length < 0 && errno == EINTR);
				if (length < 0) {
					error = b_status_from_errno(errno);
					break;
				}
				if (static_cast<size_t>(length) < fBuffer.size()
					|| fBuffer.size() >= kMaxBufferSize)
					return length;
				fBuffer.resize(fBuffer.size() * 2);
			}
			close(fFd);
			fFd = -1;
		}
		return error;
	}

	std::mutex fLock;
	int fFd = -1;
	std::vector<char> fBuffer;
	ProcStatReader fReader;
};


ProcStatSource&
proc_stat()
{
	static ProcStatSource sSource;
	return sSource;
}

} // namespace


status_t
get_system_info(system_info* info)
{
	if (info == nullptr)
		return B_BAD_VALUE;
	if (read_fake_system_info(info))
		return B_OK;
	return proc_stat().GetSystemInfo(info);
}


bigtime_t
system_time()
{
	bigtime_t fake;
	if (read_fake_system_time(&fake))
		return fake;
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<bigtime_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}


thread_id
find_thread(const char* name)
{
	if (name == nullptr)
		return static_cast<thread_id>(syscall(SYS_gettid));

	// A thread's name is at most 15 bytes; longer ones are cut to that.
	char wanted[16];
	strncpy(wanted, name, sizeof(wanted) - 1);
	wanted[sizeof(wanted) - 1] = '\0';

	DIR* tasks = opendir("/proc/self/task");
	if (tasks == nullptr)
		return B_NAME_NOT_FOUND;
	thread_id found = B_NAME_NOT_FOUND;
	while (struct dirent* task = readdir(tasks)) {
		if (task->d_name[0] < '0' || task->d_name[0] > '9')
			continue;
		char commPath[300];
		snprintf(commPath, sizeof(commPath), "/proc/self/task/%s/comm", task->d_name);
		const int fd = open(commPath, O_RDONLY | O_CLOEXEC);
		if (fd < 0)
			continue;
		char comm[32];
		const ssize_t length = read(fd, comm, sizeof(comm) - 1);
		close(fd);
		if (length <= 0)
			continue;
		comm[length] = '\0';
		comm[strcspn(comm, "\n")] = '\0';
		if (strcmp(comm, wanted) == 0) {
			found = static_cast<thread_id>(atoi(task->d_name));
			break;
		}
	}
	closedir(tasks);
	return found;
}


status_t
snooze(bigtime_t microseconds)
{
	if (microseconds <= 0)
		return B_OK;
	struct timespec remaining;
	remaining.tv_sec = static_cast<time_t>(microseconds / 1000000);
	remaining.tv_nsec = static_cast<long>(microseconds % 1000000) * 1000;
	// A signal does not cut the sleep short: the rest is slept afterwards.
	while (nanosleep(&remaining, &remaining) != 0) {
		if (errno != EINTR)
			return b_status_from_errno(errno);
	}
	return B_OK;
}
