// SPDX-License-Identifier: MIT
#include "ChildProcess.h"
#include "ArgvPointers.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace test {

namespace {

// How long what a child left in its group may take to die once killed.
constexpr auto kGroupGrace = std::chrono::seconds(2);

} // namespace


pid_t
spawn_child(const ChildSpawn& spawn)
{
	if (spawn.argv.empty())
		return -1;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	if (spawn.inputFd >= 0)
		posix_spawn_file_actions_adddup2(&actions, spawn.inputFd, 0);
	else
		posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	const char* log = spawn.logPath.empty() ? "/dev/null" : spawn.logPath.c_str();
	posix_spawn_file_actions_addopen(&actions, 2, log, O_WRONLY | O_CREAT | O_APPEND, 0600);
	if (spawn.outputFd >= 0)
		posix_spawn_file_actions_adddup2(&actions, spawn.outputFd, 1);
	else
		posix_spawn_file_actions_adddup2(&actions, 2, 1);
	if (spawn.extraFd >= 0)
		posix_spawn_file_actions_adddup2(&actions, spawn.extraFd, spawn.extraFdNumber);

	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	// A group of its own, so that stopping it reaches what it started; the
	// default signal actions and an empty mask, whatever the test set.
	sigset_t none, all;
	sigemptyset(&none);
	sigfillset(&all);
	posix_spawnattr_setsigmask(&attributes, &none);
	posix_spawnattr_setsigdefault(&attributes, &all);
	posix_spawnattr_setpgroup(&attributes, 0);
	posix_spawnattr_setflags(&attributes,
		POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

	std::vector<std::string> argv = spawn.argv;
	std::vector<std::string> environment = spawn.environment;
	std::vector<char*> args = child_argv_pointers(argv);
	std::vector<char*> env = child_argv_pointers(environment);
	pid_t pid = -1;
	const int result = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), env.data());
	posix_spawnattr_destroy(&attributes);
	posix_spawn_file_actions_destroy(&actions);
	return result == 0 ? pid : -1;
}


bool
reap_child(pid_t pid, std::chrono::milliseconds timeout, int* status)
{
	const auto deadline = std::chrono::steady_clock::now() + timeout;
	for (;;) {
		// Waits without reaping: while the child is unreaped its id, and so
		// its group's, cannot be given to another process, so what it left
		// in its group can be ended before it is reaped.
		siginfo_t info = {};
		const int waited = waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
		if (waited < 0 && errno == ECHILD)
			return true;
		if (waited == 0 && info.si_pid == pid) {
			kill(-pid, SIGKILL);
			waitpid(pid, status, 0);
			// Those it left were orphaned and are reaped elsewhere; they
			// are gone once their group is (a group's id is not given out
			// again while it has members).
			const auto gone = std::chrono::steady_clock::now() + kGroupGrace;
			while (kill(-pid, 0) == 0 && std::chrono::steady_clock::now() < gone)
				std::this_thread::sleep_for(std::chrono::milliseconds(2));
			return true;
		}
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
}


int
stop_child(pid_t* pid, int signal, std::chrono::milliseconds grace)
{
	if (*pid <= 0)
		return -1;
	kill(-*pid, signal);
	kill(*pid, signal);
	int status = -1;
	if (!reap_child(*pid, grace, &status)) {
		kill(-*pid, SIGKILL);
		kill(*pid, SIGKILL);
		reap_child(*pid, std::chrono::seconds(10), &status);
	}
	*pid = -1;
	return status;
}


int
run_child(ChildSpawn spawn, std::chrono::milliseconds timeout, std::string* output)
{
	int pipeFds[2] = {-1, -1};
	if (output != nullptr) {
		if (pipe2(pipeFds, O_CLOEXEC) != 0)
			return -1;
		spawn.outputFd = pipeFds[1];
	}
	pid_t pid = spawn_child(spawn);
	if (pipeFds[1] >= 0)
		close(pipeFds[1]);
	if (pid < 0) {
		if (pipeFds[0] >= 0)
			close(pipeFds[0]);
		return -1;
	}
	const auto deadline = std::chrono::steady_clock::now() + timeout;
	if (output != nullptr) {
		// Reads until the output ends, or the child has ended and what it
		// wrote is drained (something it started may hold the pipe open).
		output->clear();
		bool ended = false;
		while (std::chrono::steady_clock::now() < deadline) {
			pollfd fd = {pipeFds[0], POLLIN, 0};
			if (poll(&fd, 1, ended ? 0 : 20) <= 0) {
				if (ended)
					break;
				siginfo_t info = {};
				ended = waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0
					&& info.si_pid == pid;
				continue;
			}
			char buffer[4096];
			const ssize_t got = read(pipeFds[0], buffer, sizeof(buffer));
			if (got <= 0)
				break;
			output->append(buffer, size_t(got));
		}
		close(pipeFds[0]);
	}
	const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
		deadline - std::chrono::steady_clock::now());
	int status = 0;
	if (!reap_child(pid, std::max(left, std::chrono::milliseconds(0)), &status)) {
		stop_child(&pid, SIGKILL, std::chrono::milliseconds(0));
		return -1;
	}
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}


std::vector<std::string>
current_environment()
{
	std::vector<std::string> environment;
	for (char** entry = environ; *entry != nullptr; entry++)
		environment.emplace_back(*entry);
	return environment;
}


std::string
log_tail(const std::string& path, size_t characters)
{
	std::ifstream in(path);
	std::stringstream text;
	text << in.rdbuf();
	std::string all = text.str();
	return all.size() > characters ? all.substr(all.size() - characters) : all;
}

} // namespace test
