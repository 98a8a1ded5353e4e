// SPDX-License-Identifier: MIT
#include "HostLog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>


namespace {

using Clock = std::chrono::steady_clock;

// Writes each message as one line to standard error or to a size-bounded file, folding a run of
// equal messages into a count. host_log formats first, then takes sLock and goes through
// write_repeats and write_line, which use the descriptor, size and last text kept here and so need
// the lock held. host_log_open moves that state over to the file once it is open.
std::mutex sLock;
int sFd = STDERR_FILENO;
bool sToFile = false;
std::string sTarget = "standard error";
off_t sSize = 0;
std::string sLastText;
uint64 sRepeats = 0;
Clock::time_point sRepeatsSince;


std::string
home_directory()
{
	const char* home = getenv("HOME");
	if (home != nullptr && home[0] == '/')
		return home;
	std::vector<char> buffer(16384);
	passwd entry;
	passwd* found = nullptr;
	if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
		&& found->pw_dir != nullptr)
		return found->pw_dir;
	return "/";
}


bool
make_directories(const std::string& path)
{
	// Starting at 1 skips the root's slash: "/a/b" makes "/a", then, with slash at npos, the whole
	// "/a/b", and returns.
	for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
		const std::string prefix = path.substr(0, slash);
		if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
			return false;
		if (slash == std::string::npos)
			return true;
	}
}


// Starts the file over when it is past its bound. Never waits (a FIFO put in
// its place) and writes only to a regular file; -1 when there is none.
int
open_log_file(const std::string& path, off_t* size)
{
	struct stat st;
	if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kLogSizeLimit)
		rename(path.c_str(), (path + ".old").c_str());
	// O_NOFOLLOW refuses a symbolic link as the last component, and O_NONBLOCK makes a FIFO
	// without a reader fail at once.
	const int fd = open(path.c_str(),
		O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
	if (fd < 0)
		return -1;
	// Checked on the open descriptor, since the path may name another file than lstat() saw.
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		close(fd);
		// Set after close(), which may change errno; host_log_open prints it as the reason.
		errno = EINVAL;
		return -1;
	}
	*size = st.st_size;
	return fd;
}


void
write_line(const char* text)
{
	char line[1200];
	int length;
	if (sToFile) {
		char stamp[32];
		const time_t now = time(nullptr);
		tm local;
		localtime_r(&now, &local);
		strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
		length = snprintf(line, sizeof(line), "%s deskbar[%d]: %s\n", stamp,
			static_cast<int>(getpid()), text);
	} else {
		length = snprintf(line, sizeof(line), "deskbar: %s\n", text);
	}
	if (length < 0)
		return;
	// snprintf returns the length the whole line would have had: for 1300, length becomes 1199 and
	// the newline goes into line[1198].
	if (length >= static_cast<int>(sizeof(line))) {
		length = sizeof(line) - 1;
		line[length - 1] = '\n';
	}
	if (sToFile && sSize + length > kLogSizeLimit) {
		rename(sTarget.c_str(), (sTarget + ".old").c_str());
		off_t size = 0;
		const int fd = open_log_file(sTarget, &size);
		// The old descriptor is closed only once the new one is open, so a failed reopen leaves
		// somewhere to write.
		if (fd >= 0) {
			close(sFd);
			sFd = fd;
			sSize = size;
		}
	}
	ssize_t written = 0;
	while (written < length) {
		const ssize_t result = write(sFd, line + written, static_cast<size_t>(length - written));
		if (result < 0 && errno == EINTR)
			continue;
		if (result <= 0)
			break;
		written += result;
	}
	sSize += written;
}


void
write_repeats()
{
	if (sRepeats == 0)
		return;
	char text[96];
	snprintf(text, sizeof(text), "(the line before came %llu more times)",
		static_cast<unsigned long long>(sRepeats));
	// Only the count is cleared: sLastText stays, so more of the same line goes on being counted
	// instead of written.
	sRepeats = 0;
	write_line(text);
}

} // namespace


std::string
host_state_path(const std::string& name)
{
	const char* state = getenv("XDG_STATE_HOME");
	const std::string base = state != nullptr && state[0] == '/'
		? std::string(state)
		: home_directory() + "/.local/state";
	return base + "/zolvex/" + name;
}


std::string
host_log_file_path()
{
	return host_state_path("deskbar.log");
}


void
host_log_open(bool toFile)
{
	if (!toFile)
		return;
	const std::string path = host_log_file_path();
	const std::string directory = path.substr(0, path.rfind('/'));
	int fd = -1;
	off_t size = 0;
	if (make_directories(directory))
		fd = open_log_file(path, &size);
	if (fd < 0) {
		// Called before sLock is taken below, because host_log locks it itself and the mutex is
		// not recursive.
		host_log("cannot open the log file %s (%s); logging to standard error", path.c_str(),
			strerror(errno));
		return;
	}
	// Standard error goes nowhere when the host runs on demand: pointed at
	// the log, it carries there what the items it loads have to say.
	dup2(fd, STDERR_FILENO);
	std::lock_guard<std::mutex> lock(sLock);
	sFd = fd;
	sToFile = true;
	sTarget = path;
	sSize = size;
}


const std::string&
host_log_target()
{
	return sTarget;
}


void
host_log(const char* format, ...)
{
	char text[1024];
	va_list arguments;
	va_start(arguments, format);
	// Cuts the message to 1023 bytes, so messages that differ only beyond that count as repeats.
	vsnprintf(text, sizeof(text), format, arguments);
	va_end(arguments);

	std::lock_guard<std::mutex> lock(sLock);
	const Clock::time_point now = Clock::now();
	if (sLastText == text) {
		// The interval runs from the first repeat, not the first line: written at 0 s and repeated
		// every second, a line gets its count, 11, at 11 s.
		if (sRepeats++ == 0)
			sRepeatsSince = now;
		if (now - sRepeatsSince < kLogRepeatInterval)
			return;
		write_repeats();
		return;
	}
	write_repeats();
	sLastText = text;
	write_line(text);
}
