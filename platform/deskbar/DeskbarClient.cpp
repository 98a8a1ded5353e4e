// SPDX-License-Identifier: MIT
#include "DeskbarClient.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <Errors.h>
#include <Message.h>

#include "DeskbarAddress.h"
#include "DeskbarProtocol.h"

extern char** environ;


namespace {

using Clock = std::chrono::steady_clock;

const char* const kHostProgramName = "deskbar";
// The descriptor on which a started host says whether it serves.
const int kReadyDescriptor = 3;
const size_t kMaxProblemLength = 512;
const auto kRetryPause = std::chrono::milliseconds(20);

std::atomic<bool> sHosting{false};


Clock::time_point
deadline_after(bigtime_t microseconds)
{
	return Clock::now() + std::chrono::microseconds(microseconds);
}


// B_OK once the descriptor has an event among these (or a hang-up, which
// the next read or write then reports).
status_t
wait_for(int fd, short events, Clock::time_point deadline)
{
	for (;;) {
		pollfd entry = {fd, events, 0};
		const int result = poll(&entry, 1, poll_milliseconds_until(deadline));
		if (result > 0)
			return B_OK;
		if (result == 0)
			return B_TIMED_OUT;
		if (errno != EINTR)
			return b_status_from_errno(errno);
	}
}


status_t
connect_to(const std::string& path, Clock::time_point deadline, int* out)
{
	sockaddr_un address{};
	address.sun_family = AF_UNIX;
	if (path.size() >= sizeof(address.sun_path))
		return B_NAME_TOO_LONG;
	memcpy(address.sun_path, path.c_str(), path.size() + 1);

	for (;;) {
		const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
		if (fd < 0)
			return b_status_from_errno(errno);
		if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
			*out = fd;
			return B_OK;
		}
		const int error = errno;
		close(fd);
		if (error == ENOENT || error == ECONNREFUSED)
			return B_ENTRY_NOT_FOUND;
		if (error == EACCES || error == EPERM)
			return B_PERMISSION_DENIED;
		if (error != EAGAIN && error != EINTR)
			return b_status_from_errno(error);
		// The host's queue of new connections is full: it is busy, or
		// stopped. Try again until the call's time is up.
		if (Clock::now() >= deadline)
			return B_TIMED_OUT;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
}


status_t
send_all(int fd, const std::string& bytes, Clock::time_point deadline)
{
	size_t sent = 0;
	while (sent < bytes.size()) {
		const ssize_t result = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
		if (result > 0) {
			sent += static_cast<size_t>(result);
			continue;
		}
		if (errno == EINTR)
			continue;
		if (errno != EAGAIN)
			return B_BAD_REPLY; // closed on us: not a host that reads requests
		const status_t status = wait_for(fd, POLLOUT, deadline);
		if (status != B_OK)
			return status;
	}
	return B_OK;
}


status_t
receive_exactly(int fd, char* buffer, size_t length, Clock::time_point deadline)
{
	size_t received = 0;
	while (received < length) {
		const ssize_t result = recv(fd, buffer + received, length - received, 0);
		if (result > 0) {
			received += static_cast<size_t>(result);
			continue;
		}
		if (result == 0)
			return B_BAD_REPLY;
		if (errno == EINTR)
			continue;
		if (errno != EAGAIN)
			return B_BAD_REPLY;
		const status_t status = wait_for(fd, POLLIN, deadline);
		if (status != B_OK)
			return status;
	}
	return B_OK;
}


bool
executable_file(const std::string& path)
{
	struct stat st;
	return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
		&& access(path.c_str(), X_OK) == 0;
}


// The host beside the calling program's file first, so that a program run
// from its build tree starts the host built with it; then the installed
// one; then whatever $PATH offers (its absolute entries only).
std::string
host_program()
{
	char self[PATH_MAX];
	const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
	if (length > 0) {
		std::string beside(self, static_cast<size_t>(length));
		beside.erase(beside.rfind('/') + 1);
		beside += kHostProgramName;
		if (executable_file(beside))
			return beside;
	}
#ifdef ZOLVEX_INSTALLED_DESKBAR
	if (executable_file(ZOLVEX_INSTALLED_DESKBAR))
		return ZOLVEX_INSTALLED_DESKBAR;
#endif
	const char* variable = getenv("PATH");
	const std::string searched = variable != nullptr ? variable : "";
	size_t start = 0;
	while (start <= searched.size()) {
		size_t end = searched.find(':', start);
		if (end == std::string::npos)
			end = searched.size();
		const std::string directory = searched.substr(start, end - start);
		if (!directory.empty() && directory[0] == '/') {
			const std::string candidate = directory + "/" + kHostProgramName;
			if (executable_file(candidate))
				return candidate;
		}
		start = end + 1;
	}
	return "";
}


// Starts a host detached from this process: in a session of its own, with
// nothing of ours open but the pipe on which it reports, and no signal held
// back. The program forks the host itself and exits at once, so nothing is
// left for this process to reap. Returns once the host has said that it
// serves (by closing the pipe) or why it will not (a line on the pipe).
status_t
start_host(Clock::time_point deadline, std::string* problem)
{
	std::string program = host_program();
	if (program.empty()) {
		*problem = "no deskbar program beside this program, installed, or in $PATH";
		return B_LAUNCH_FAILED;
	}
	int ready[2];
	if (pipe2(ready, O_CLOEXEC) != 0) {
		*problem = std::string("cannot make a pipe: ") + strerror(errno);
		return B_LAUNCH_FAILED;
	}

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_adddup2(&actions, ready[1], kReadyDescriptor);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
	posix_spawn_file_actions_addclosefrom_np(&actions, kReadyDescriptor + 1);
#endif
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	posix_spawnattr_setflags(&attributes,
		POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
	sigset_t signals;
	sigemptyset(&signals);
	posix_spawnattr_setsigmask(&attributes, &signals);
	for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD})
		sigaddset(&signals, signal);
	posix_spawnattr_setsigdefault(&attributes, &signals);

	char onDemand[] = "--on-demand";
	char readyOption[] = "--ready-fd";
	char readyValue[] = "3";
	static_assert(kReadyDescriptor == 3);
	char* argv[] = {program.data(), onDemand, readyOption, readyValue, nullptr};
	pid_t child = -1;
	const int error = posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ);
	posix_spawn_file_actions_destroy(&actions);
	posix_spawnattr_destroy(&attributes);
	close(ready[1]);
	if (error != 0) {
		close(ready[0]);
		*problem = "cannot start " + program + ": " + strerror(error);
		return B_LAUNCH_FAILED;
	}

	// What the host says, until it closes the pipe.
	std::string said;
	bool ended = false;
	while (!ended) {
		pollfd entry = {ready[0], POLLIN, 0};
		const int result = poll(&entry, 1, poll_milliseconds_until(deadline));
		if (result == 0)
			break;
		if (result < 0) {
			if (errno == EINTR)
				continue;
			break;
		}
		char buffer[256];
		const ssize_t length = read(ready[0], buffer, sizeof(buffer));
		if (length > 0) {
			if (said.size() < kMaxProblemLength)
				said.append(buffer, static_cast<size_t>(length));
		} else if (length == 0 || errno != EINTR) {
			ended = true;
		}
	}
	close(ready[0]);

	// The program forked the host first thing and has ended, or ends now.
	int childStatus = 0;
	bool reaped = false;
	while (!reaped) {
		const pid_t result = waitpid(child, &childStatus, WNOHANG);
		if (result == child) {
			reaped = true;
		} else if (result < 0 && errno != EINTR) {
			// Whoever ignores SIGCHLD has it reaped for them.
			childStatus = 0;
			reaped = true;
		} else if (Clock::now() >= deadline) {
			break;
		} else {
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
	}

	while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
		said.pop_back();
	if (!said.empty()) {
		*problem = said;
		return B_LAUNCH_FAILED;
	}
	if (!ended) {
		*problem = program + " did not report within its time";
		return B_LAUNCH_FAILED;
	}
	if (reaped && (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0)) {
		*problem = program + " failed to start";
		return B_LAUNCH_FAILED;
	}
	return B_OK;
}

} // namespace


namespace {

status_t
exchange_once(const DeskbarAddress& address, const BMessage& request, BMessage* answer,
	Clock::time_point deadline, pid_t* host)
{
	int fd = -1;
	status_t status = connect_to(address.socketPath, deadline, &fd);
	if (status != B_OK)
		return status;

	ucred peer{};
	socklen_t peerSize = sizeof(peer);
	if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != geteuid()) {
		close(fd);
		return B_PERMISSION_DENIED;
	}
	if (host != nullptr)
		*host = peer.pid;

	std::string frame;
	status = deskbar_encode_frame(request, &frame);
	// A host that cannot use the request answers and closes before reading
	// it all: its answer is still there to read.
	if (status == B_OK && send_all(fd, frame, deadline) == B_TIMED_OUT)
		status = B_TIMED_OUT;
	char header[kDeskbarFrameHeaderSize];
	if (status == B_OK)
		status = receive_exactly(fd, header, sizeof(header), deadline);
	size_t length = 0;
	if (status == B_OK && deskbar_frame_length(header, &length) != B_OK)
		status = B_BAD_REPLY;
	std::string body;
	if (status == B_OK) {
		body.resize(length);
		status = receive_exactly(fd, body.data(), length, deadline);
	}
	close(fd);
	if (status != B_OK)
		return status;

	status = deskbar_decode_body(body.data(), length, answer);
	if (status == B_BAD_DATA)
		return B_BAD_REPLY;
	if (status != B_OK)
		return status;
	if (answer->what != kDeskbarAnswer || !answer->HasInt32(kDeskbarErrorField))
		return B_BAD_REPLY;
	return B_OK;
}

} // namespace


status_t
deskbar_exchange_at(const DeskbarAddress& address, const BMessage& request, BMessage* answer,
	bigtime_t timeout, pid_t* host)
{
	std::string problem;
	status_t status = deskbar_check_directory(address.directory, false, &problem);
	if (status != B_OK)
		return status;

	// A host that is busy says so; its turn comes soon.
	const Clock::time_point deadline = deadline_after(timeout);
	for (;;) {
		status = exchange_once(address, request, answer, deadline, host);
		int32 error = B_OK;
		if (status != B_OK || answer->FindInt32(kDeskbarErrorField, &error) != B_OK
			|| error != B_BUSY || Clock::now() + kRetryPause >= deadline)
			return status;
		std::this_thread::sleep_for(kRetryPause);
	}
}


status_t
deskbar_exchange(const BMessage& request, BMessage* answer, const DeskbarCall& call,
	std::string* problem, pid_t* host)
{
	DeskbarAddress address;
	status_t status = deskbar_address(&address);
	if (status != B_OK)
		return status;
	// A folder that is there but wrong (another user's) is named, with why.
	std::string wrong;
	status = deskbar_check_directory(address.directory, false, &wrong);
	if (status != B_OK && status != B_ENTRY_NOT_FOUND) {
		if (problem != nullptr)
			*problem = wrong;
		return status;
	}
	status = deskbar_exchange_at(address, request, answer, call.timeout, host);
	if (status != B_ENTRY_NOT_FOUND || !call.startHost || sHosting.load())
		return status;

	const Clock::time_point deadline = deadline_after(kDeskbarStartTimeout);
	std::string said;
	if (start_host(deadline, &said) != B_OK) {
		if (problem != nullptr)
			*problem = said;
		return B_LAUNCH_FAILED;
	}
	// The host that was started serves now, or found another that does. One
	// that was ending as ours looked leaves its successor a moment to come.
	for (;;) {
		status = deskbar_exchange_at(address, request, answer, call.timeout, host);
		if (status != B_ENTRY_NOT_FOUND)
			return status;
		if (Clock::now() >= deadline) {
			if (problem != nullptr)
				*problem = "a Deskbar host was started but does not answer";
			return B_LAUNCH_FAILED;
		}
		std::this_thread::sleep_for(kRetryPause);
	}
}


status_t
deskbar_call(const BMessage& request, BMessage* answer, const DeskbarCall& call,
	std::string* problem)
{
	const status_t status = deskbar_exchange(request, answer, call, problem);
	if (status != B_OK)
		return status;
	int32 error = B_ERROR;
	answer->FindInt32(kDeskbarErrorField, &error);
	return error;
}


void
deskbar_set_hosting()
{
	sHosting.store(true);
}
