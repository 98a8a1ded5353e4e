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

// A log that grew past this starts over, the old one kept beside it.
const off_t kLogSizeLimit = 1024 * 1024;

std::mutex sLock;
int sFd = STDERR_FILENO;
bool sToFile = false;
std::string sTarget = "standard error";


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
	for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
		const std::string prefix = path.substr(0, slash);
		if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
			return false;
		if (slash == std::string::npos)
			return true;
	}
}

} // namespace


std::string
host_log_file_path()
{
	const char* state = getenv("XDG_STATE_HOME");
	const std::string base = state != nullptr && state[0] == '/'
		? std::string(state)
		: home_directory() + "/.local/state";
	return base + "/zolvex/deskbar.log";
}


void
host_log_open(bool toFile)
{
	if (!toFile)
		return;
	const std::string path = host_log_file_path();
	const std::string directory = path.substr(0, path.rfind('/'));
	struct stat st;
	if (stat(path.c_str(), &st) == 0 && st.st_size > kLogSizeLimit)
		rename(path.c_str(), (path + ".old").c_str());
	int fd = -1;
	if (make_directories(directory))
		fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
	if (fd < 0) {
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
	vsnprintf(text, sizeof(text), format, arguments);
	va_end(arguments);

	std::lock_guard<std::mutex> lock(sLock);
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
	if (length >= static_cast<int>(sizeof(line))) {
		length = sizeof(line) - 1;
		line[length - 1] = '\n';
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
}
