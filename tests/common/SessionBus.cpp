// SPDX-License-Identifier: MIT
#include "SessionBus.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Wait.h"

// Runs a dbus-daemon as a child process and points DBUS_SESSION_BUS_ADDRESS at it. Start() spawns
// the daemon, polls its socket through accepts() until a connection succeeds, and then saves the
// old variable and sets the new one. Stop() ends the child and puts the variable back. An fPid
// above 0 marks a daemon to end, and a non-empty fAddress marks an environment to restore.
extern char** environ;

namespace test {

namespace {

const char* const kDaemon = "/usr/bin/dbus-daemon";


bool
accepts(const std::string& path)
{
	const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return false;
	sockaddr_un name{};
	name.sun_family = AF_UNIX;
	snprintf(name.sun_path, sizeof(name.sun_path), "%s", path.c_str());
	const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&name), sizeof(name)) == 0;
	close(fd);
	return connected;
}

} // namespace


bool
SessionBus::Available()
{
	return access(kDaemon, X_OK) == 0;
}


bool
SessionBus::Start(const std::string& directory, std::string* problem)
{
	const std::string socketPath = directory + "/session-bus";
	const std::string address = "unix:path=" + socketPath;
	std::string addressArgument = "--address=" + address;
	std::string daemon = kDaemon;
	std::string session = "--session";
	std::string nofork = "--nofork";
	// posix_spawn() wants mutable pointers, so the arguments live in named strings that outlast
	// the call.
	char* argv[] = {daemon.data(), session.data(), nofork.data(), addressArgument.data(), nullptr};

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
	const int error = posix_spawn(&fPid, kDaemon, &actions, nullptr, argv, environ);
	posix_spawn_file_actions_destroy(&actions);
	if (error != 0) {
		fPid = -1;
		*problem = "cannot start dbus-daemon";
		return false;
	}
	if (!WaitFor([&] { return accepts(socketPath); }, std::chrono::seconds(5))) {
		*problem = "dbus-daemon did not listen on " + socketPath;
		Stop();
		return false;
	}
	// The old value is copied before setenv() can invalidate getenv()'s pointer. The flag tells an
	// unset variable from an empty one.
	const char* old = getenv("DBUS_SESSION_BUS_ADDRESS");
	fHadOldAddress = old != nullptr;
	fOldAddress = old != nullptr ? old : "";
	fAddress = address;
	setenv("DBUS_SESSION_BUS_ADDRESS", fAddress.c_str(), 1);
	return true;
}


void
SessionBus::Stop()
{
	if (fPid <= 0)
		return;
	kill(fPid, SIGTERM);
	int status = 0;
	// With WNOHANG, waitpid() gives 0 while the daemon still runs; its pid means it has ended and
	// is reaped.
	bool gone = WaitFor([&] { return waitpid(fPid, &status, WNOHANG) == fPid; },
		std::chrono::seconds(5));
	if (!gone) {
		kill(fPid, SIGKILL);
		waitpid(fPid, &status, 0);
	}
	fPid = -1;
	if (!fAddress.empty()) {
		if (fHadOldAddress)
			setenv("DBUS_SESSION_BUS_ADDRESS", fOldAddress.c_str(), 1);
		else
			unsetenv("DBUS_SESSION_BUS_ADDRESS");
	}
	fAddress.clear();
}

} // namespace test
