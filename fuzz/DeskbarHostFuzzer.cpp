// SPDX-License-Identifier: MIT
// Drives the Deskbar host in process through its socket: a real HostServer
// (its loop, its transport and its item table) on a private runtime
// folder, without a display, and up to four connections the fuzzer's
// bytes are written to, cut and closed on. The host must answer whatever
// it reads with a whole frame carrying an error field, never hang (every
// wait is bounded, and a host that does not end within its own bound
// traps), and end in order afterwards.
//
// Input: records of [connection (low two bits) | 0x80 to hang up][length]
// [length bytes]; bytes are written to the connection, opened on first use.
// A new server serves each input, so a quit request ends only that one.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <Message.h>

#include "DeskbarAddress.h"
#include "DeskbarProtocol.h"
#include "HostMailbox.h"
#include "HostServer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kConnections = 4;
const auto kAnswerWait = std::chrono::milliseconds(300);

HostMailbox* sMailbox = nullptr;
DeskbarAddress sAddress;
std::string sScratch;


int
remove_entry(const char* path, const struct stat*, int, FTW*)
{
	return remove(path);
}


void
remove_scratch()
{
	nftw(sScratch.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}


void
Check(bool condition, const char* promise)
{
	if (condition)
		return;
	fprintf(stderr, "fuzz_deskbar_host: broken promise: %s\n", promise);
	__builtin_trap();
}


int
Connect()
{
	const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	sockaddr_un name{};
	name.sun_family = AF_UNIX;
	memcpy(name.sun_path, sAddress.socketPath.c_str(), sAddress.socketPath.size() + 1);
	if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&name), sizeof(name)) == 0)
		return fd;
	if (fd >= 0)
		close(fd);
	return -1;
}


// What the host says on one connection until it closes it, within the
// bound: every frame it sends must be whole and an answer.
void
CheckAnswers(int fd)
{
	std::string bytes;
	const Clock::time_point deadline = Clock::now() + kAnswerWait;
	for (;;) {
		pollfd entry = {fd, POLLIN, 0};
		const int left = poll_milliseconds_until(deadline);
		if (left <= 0 || poll(&entry, 1, left) <= 0)
			break;
		char buffer[4096];
		const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
		if (got <= 0)
			break;
		bytes.append(buffer, static_cast<size_t>(got));
	}
	if (bytes.size() < kDeskbarFrameHeaderSize)
		return; // closed unanswered (a hang-up, an idle connection), or still working
	size_t length = 0;
	Check(deskbar_frame_length(bytes.data(), &length) == B_OK, "an answer's header is valid");
	Check(bytes.size() == kDeskbarFrameHeaderSize + length, "one whole answer per connection");
	BMessage answer;
	Check(deskbar_decode_body(bytes.data() + kDeskbarFrameHeaderSize, length, &answer) == B_OK,
		"an answer reads back");
	Check(answer.what == kDeskbarAnswer && answer.HasInt32(kDeskbarErrorField),
		"an answer carries its error");
}

} // namespace


extern "C" int
LLVMFuzzerInitialize(int*, char***)
{
	// Nothing of the user's: a home, runtime and settings of its own.
	char scratch[] = "/tmp/zolvex-fuzz-deskbar-XXXXXX";
	if (mkdtemp(scratch) == nullptr) {
		perror("mkdtemp");
		exit(1);
	}
	const std::string root = scratch;
	sScratch = root;
	atexit(remove_scratch);
	for (const char* name : {"/run", "/config", "/state"})
		mkdir((root + name).c_str(), 0700);
	setenv("HOME", scratch, 1);
	setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
	setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
	setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
	setenv("ZOLVEX_DISPLAY", "headless", 1);
	signal(SIGPIPE, SIG_IGN);
	sMailbox = new HostMailbox;
	std::string problem;
	if (sMailbox->InitCheck() != B_OK || deskbar_address(&sAddress) != B_OK
		|| deskbar_check_directory(sAddress.directory, true, &problem) != B_OK) {
		fprintf(stderr, "fuzz_deskbar_host: cannot set up: %s\n", problem.c_str());
		exit(1);
	}
	return 0;
}


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	int listenFd = -1;
	int lockFd = -1;
	pid_t other = -1;
	std::string problem;
	Check(host_claim_socket(sAddress, &listenFd, &lockFd, &other, &problem) == B_OK,
		"the socket is free between inputs");
	sMailbox->TakeEndRequest();
	HostEvent stale;
	while (sMailbox->Take(&stale)) {
	}
	{
		HostServer server(sMailbox, sAddress, listenFd, lockFd, "/nonexistent/deskbar",
			BRect(0, 0, 639, 479));
		server.Start();

		int fds[kConnections] = {-1, -1, -1, -1};
		size_t at = 0;
		while (at + 2 <= size) {
			const uint8_t which = data[at];
			const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
			const uint8_t* bytes = data + at + 2;
			at += 2 + length;
			int& fd = fds[which & (kConnections - 1)];
			if ((which & 0x80) != 0) {
				if (fd >= 0)
					close(fd);
				fd = -1;
				continue;
			}
			if (fd < 0)
				fd = Connect();
			if (fd >= 0 && length > 0) {
				const ssize_t sent = send(fd, bytes, length, MSG_NOSIGNAL);
				(void)sent;
			}
		}
		for (int& fd : fds) {
			if (fd < 0)
				continue;
			shutdown(fd, SHUT_WR);
			CheckAnswers(fd);
			close(fd);
			fd = -1;
		}

		sMailbox->RequestEnd(SIGTERM);
		const Clock::time_point deadline = Clock::now() + HostServer::kEndTimeout
			+ std::chrono::seconds(2);
		while (!server.Finished() && Clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		Check(server.Finished(), "the host ends in order within its bound");
		server.Join();
	}
	return 0;
}
