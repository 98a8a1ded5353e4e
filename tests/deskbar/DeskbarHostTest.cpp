// SPDX-License-Identifier: MIT
// The Deskbar host as a server: one host per user and display, a stale
// socket replaced, clients that stall or speak nonsense, a stopped host, a
// stranger's connection, a directory that is not private, and no display.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <Deskbar.h>
#include <Entry.h>
#include <Message.h>
#include <TestWatchdog.h>

#include "DeskbarClient.h"
#include "DeskbarFixture.h"
#include "DeskbarProtocol.h"
#include "Preconditions.h"
#include "Wait.h"

using namespace test;

namespace {

// A client that writes whatever it is told to, for the host to cope with.
class RawConnection {
public:
	explicit RawConnection(const std::string& path)
	{
		fFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_un address{};
		address.sun_family = AF_UNIX;
		strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
		if (connect(fFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
			close(fFd);
			fFd = -1;
		}
	}

	~RawConnection()
	{
		if (fFd >= 0)
			close(fFd);
	}

	bool Connected() const { return fFd >= 0; }

	// 0, or the errno of the failed send.
	int Send(const std::string& bytes)
	{
		size_t sent = 0;
		while (sent < bytes.size()) {
			const ssize_t result = send(fFd, bytes.data() + sent, bytes.size() - sent,
				MSG_NOSIGNAL);
			if (result < 0)
				return errno;
			sent += static_cast<size_t>(result);
		}
		return 0;
	}

	void EndRequest() { shutdown(fFd, SHUT_WR); }

	// What the next read gives, waiting at most the limit: the bytes (up to
	// length), an empty string at the end of the stream, or the errno (a
	// timeout is ETIMEDOUT).
	int Read(size_t length, std::string* bytes,
		std::chrono::milliseconds limit = std::chrono::seconds(15))
	{
		bytes->clear();
		const auto deadline = std::chrono::steady_clock::now() + limit;
		while (bytes->size() < length) {
			const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
				deadline - std::chrono::steady_clock::now());
			pollfd entry = {fFd, POLLIN, 0};
			if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0)
				return ETIMEDOUT;
			char buffer[4096];
			const ssize_t result = recv(fFd, buffer,
				std::min(sizeof(buffer), length - bytes->size()), 0);
			if (result < 0)
				return errno;
			if (result == 0)
				return 0;
			bytes->append(buffer, static_cast<size_t>(result));
		}
		return 0;
	}

	// The error of the host's answer, or B_BAD_REPLY when it gave none.
	status_t Answer()
	{
		std::string header;
		if (Read(kDeskbarFrameHeaderSize, &header) != 0 || header.size() != kDeskbarFrameHeaderSize)
			return B_BAD_REPLY;
		size_t length = 0;
		if (deskbar_frame_length(header.data(), &length) != B_OK)
			return B_BAD_REPLY;
		std::string body;
		BMessage answer;
		int32 error = B_BAD_REPLY;
		if (Read(length, &body) != 0 || body.size() != length
			|| deskbar_decode_body(body.data(), length, &answer) != B_OK
			|| answer.FindInt32(kDeskbarErrorField, &error) != B_OK)
			return B_BAD_REPLY;
		return error;
	}

private:
	int fFd = -1;
};


std::string
frame_header(uint32 length)
{
	std::string header(4, '\0');
	for (int i = 0; i < 4; i++)
		header[i] = static_cast<char>((length >> (8 * i)) & 0xff);
	return header;
}


std::string
frame_of(const BMessage& message)
{
	std::string frame;
	EXPECT_EQ(deskbar_encode_frame(message, &frame), B_OK);
	return frame;
}


status_t
add_meter()
{
	const std::string path = kMeterAddOn;
	const size_t slash = path.rfind('/');
	entry_ref ref(path.substr(0, slash).c_str(), path.substr(slash + 1).c_str());
	return BDeskbar().AddItem(&ref);
}


bool
program_in_path(const char* name)
{
	const char* path = getenv("PATH");
	std::string directories = path != nullptr ? path : "";
	size_t start = 0;
	while (start <= directories.size()) {
		size_t end = directories.find(':', start);
		if (end == std::string::npos)
			end = directories.size();
		const std::string candidate = directories.substr(start, end - start) + "/" + name;
		if (access(candidate.c_str(), X_OK) == 0)
			return true;
		start = end + 1;
	}
	return false;
}


bool
AllThreadsStopped(pid_t pid)
{
	const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
	DIR* directory = opendir(tasks.c_str());
	if (directory == nullptr)
		return false;
	bool stopped = true;
	int threads = 0;
	while (dirent* entry = readdir(directory)) {
		if (entry->d_name[0] == '.')
			continue;
		threads++;
		std::ifstream file(tasks + "/" + entry->d_name + "/stat");
		std::string line;
		std::getline(file, line);
		const size_t end = line.rfind(") ");
		stopped = stopped && end != std::string::npos && line[end + 2] == 'T';
	}
	closedir(directory);
	return stopped && threads > 0;
}


bool
contains(const std::string& text, const std::string& part)
{
	return text.find(part) != std::string::npos;
}


// Something that is not a Deskbar host listening where one would: it
// answers every connection with the same bytes (perhaps none) and closes
// it, or holds every connection open, silent, until it goes.
class ImpostorHost {
public:
	ImpostorHost(const std::string& path, const std::string& reply, bool silent = false) :
		fReply(reply),
		fSilent(silent)
	{
		fListen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_un address{};
		address.sun_family = AF_UNIX;
		strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
		unlink(path.c_str());
		EXPECT_EQ(bind(fListen, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
		EXPECT_EQ(listen(fListen, 8), 0);
		fThread = std::thread([this] { _Serve(); });
	}

	~ImpostorHost()
	{
		fStop = true;
		fThread.join();
		for (int fd : fHeld)
			close(fd);
		close(fListen);
	}

private:
	void _Serve()
	{
		while (!fStop) {
			pollfd entry = {fListen, POLLIN, 0};
			if (poll(&entry, 1, 20) <= 0)
				continue;
			const int fd = accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
			if (fd < 0)
				continue;
			if (fSilent) {
				fHeld.push_back(fd);
				continue;
			}
			ssize_t ignored = send(fd, fReply.data(), fReply.size(), MSG_NOSIGNAL);
			(void)ignored;
			close(fd);
		}
	}

	const std::string fReply;
	const bool fSilent;
	int fListen = -1;
	std::vector<int> fHeld;
	std::atomic<bool> fStop{false};
	std::thread fThread;
};


class DeskbarHostTest : public DeskbarFixture {
protected:
	// A host, started on demand as a program's first call would start it.
	pid_t StartedHost()
	{
		EXPECT_FALSE(BDeskbar().HasItem(kMeterName));
		return TheHost();
	}

	status_t List()
	{
		std::vector<std::string> names;
		return ListItems(&names);
	}
};


TEST_F(DeskbarHostTest, ASecondHostFindsTheFirstAndLeaves)
{
	const pid_t first = StartedHost();
	ASSERT_GT(first, 0);
	const Spawned second = StartHost();
	EXPECT_EQ(WaitForExit(second.pid), 0);
	EXPECT_TRUE(contains(ReadFile(second.errorPath),
		"(process " + std::to_string(first) + ") serves display \"headless\" already"))
		<< ReadFile(second.errorPath);
	EXPECT_EQ(TheHost(), first);
}


TEST_F(DeskbarHostTest, ASocketLeftByADeadHostIsReplaced)
{
	const pid_t dead = StartedHost();
	ASSERT_EQ(kill(dead, SIGKILL), 0);
	ASSERT_EQ(WaitForExit(dead), 128 + SIGKILL);
	struct stat st;
	ASSERT_EQ(stat(SocketPath().c_str(), &st), 0);
	ASSERT_TRUE(S_ISSOCK(st.st_mode));

	EXPECT_EQ(BDeskbar().RemoveItem(kMeterName), B_NAME_NOT_FOUND);
	const pid_t successor = TheHost();
	EXPECT_GT(successor, 0);
	EXPECT_NE(successor, dead);
}


TEST_F(DeskbarHostTest, ClientsThatStallHoldUpNoOneAndAreDropped)
{
	StartedHost();
	RawConnection silent(SocketPath());
	RawConnection half(SocketPath());
	ASSERT_TRUE(silent.Connected() && half.Connected());
	ASSERT_EQ(half.Send(frame_header(100) + "0123456789"), 0);

	// Answered (not timed out) while both hang there.
	EXPECT_EQ(BDeskbar().RemoveItem(kMeterName), B_NAME_NOT_FOUND);
	EXPECT_EQ(add_meter(), B_OK);
	EXPECT_TRUE(BDeskbar().HasItem(kMeterName));

	// Neither is kept forever.
	std::string bytes;
	EXPECT_EQ(silent.Read(1, &bytes), 0);
	EXPECT_TRUE(bytes.empty());
	EXPECT_EQ(half.Read(1, &bytes), 0);
	EXPECT_TRUE(bytes.empty());
}


TEST_F(DeskbarHostTest, AStoppedHostMakesCallsFailWithinTheirBound)
{
	// Holding an item, the host started on demand stays however long it
	// was stopped.
	const std::string block = TestAddOn("Block");
	entry_ref ref(block.substr(0, block.rfind('/')).c_str(),
		block.substr(block.rfind('/') + 1).c_str());
	ASSERT_EQ(BDeskbar().AddItem(&ref), B_OK);
	const pid_t host = TheHost();
	ASSERT_EQ(kill(host, SIGSTOP), 0);
	// Each thread stops when it next runs: wait until all have.
	ASSERT_TRUE(WaitFor([&] { return AllThreadsStopped(host); }));
	{
		TestWatchdog watchdog("calls to a stopped host", std::chrono::seconds(30));
		EXPECT_FALSE(BDeskbar().HasItem(kMeterName));
		EXPECT_EQ(List(), B_TIMED_OUT);
	}
	ASSERT_EQ(kill(host, SIGCONT), 0);
	EXPECT_EQ(List(), B_OK);
	EXPECT_EQ(TheHost(), host);
}


TEST_F(DeskbarHostTest, TenClientsStartingAtOnceLeaveOneHost)
{
	std::vector<Spawned> clients;
	for (int i = 0; i < 10; i++)
		clients.push_back(Spawn({kHostProgram, "--list"}));
	for (const Spawned& client : clients) {
		EXPECT_EQ(WaitForExit(client.pid, std::chrono::seconds(40)), 0)
			<< ReadFile(client.errorPath);
	}
	EXPECT_TRUE(WaitFor([&] { return RunningHosts().size() == 1; }))
		<< RunningHosts().size() << " hosts";
	EXPECT_EQ(List(), B_OK);
}


// Whatever arrives, the host answers an error or closes, changes nothing,
// and serves the next client.
TEST_F(DeskbarHostTest, RequestsItCannotReadAreAnsweredAndChangeNothing)
{
	ASSERT_EQ(add_meter(), B_OK);

	BMessage otherVersion(kDeskbarListItems);
	otherVersion.AddInt32(kDeskbarProtocolField, kDeskbarProtocolVersion + 1);
	BMessage unversioned(kDeskbarListItems);
	BMessage numberForName = deskbar_request(kDeskbarRemoveItem);
	numberForName.AddInt32(kDeskbarNameField, 3);
	BMessage relativeAdd = deskbar_request(kDeskbarAddItem);
	relativeAdd.AddString(kDeskbarPathField, "ZView");

	const struct {
		const char* what;
		std::string bytes;
		bool endRequest;
		status_t expected;
	} cases[] = {
		{"cut short", frame_header(100) + "0123456789", true, B_BAD_DATA},
		{"longer than the limit", frame_header(1 << 20) + std::string(64, 'x'), false, B_BAD_DATA},
		{"just past the limit", frame_header(kDeskbarFrameLimit + 1), false, B_BAD_DATA},
		{"empty", frame_header(0), false, B_BAD_DATA},
		{"not a message", frame_header(16) + std::string(16, '\xab'), false, B_BAD_DATA},
		{"a header cut short", std::string("\x10\x00", 2), true, B_BAD_DATA},
		{"another version", frame_of(otherVersion), false, B_MISMATCHED_VALUES},
		{"no version", frame_of(unversioned), false, B_MISMATCHED_VALUES},
		{"unknown request", frame_of(deskbar_request('DBzz')), false, B_UNSUPPORTED},
		{"has without a name", frame_of(deskbar_request(kDeskbarHasItem)), false, B_BAD_VALUE},
		{"a number for a name", frame_of(numberForName), false, B_BAD_VALUE},
		{"add without a path", frame_of(deskbar_request(kDeskbarAddItem)), false, B_BAD_VALUE},
		{"add of a relative path", frame_of(relativeAdd), false, B_BAD_VALUE},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		RawConnection connection(SocketPath());
		ASSERT_TRUE(connection.Connected());
		EXPECT_EQ(connection.Send(c.bytes), 0);
		if (c.endRequest)
			connection.EndRequest();
		EXPECT_EQ(connection.Answer(), c.expected);

		std::vector<std::string> names;
		EXPECT_EQ(ListItems(&names), B_OK);
		EXPECT_EQ(names, std::vector<std::string>{kMeterName});
	}
	EXPECT_EQ(RememberedPaths(), std::vector<std::string>{kMeterAddOn});
}


// A client never crashes on what it reads, and never starts a host beside
// something that answers.
TEST_F(DeskbarHostTest, AClientTalkingToSomethingElseGetsAnError)
{
	ASSERT_EQ(mkdir((RuntimeDir() + "/zolvex-deskbar").c_str(), 0700), 0);
	BMessage otherVersion(kDeskbarAnswer);
	otherVersion.AddInt32(kDeskbarProtocolField, kDeskbarProtocolVersion + 1);
	otherVersion.AddInt32(kDeskbarErrorField, B_OK);
	BMessage noError(kDeskbarAnswer);
	noError.AddInt32(kDeskbarProtocolField, kDeskbarProtocolVersion);
	BMessage notAnAnswer = deskbar_request(kDeskbarListItems);
	notAnAnswer.AddInt32(kDeskbarErrorField, B_OK);

	const struct {
		const char* what;
		std::string reply;
		status_t expected;
	} cases[] = {
		{"closes at once", "", B_BAD_REPLY},
		{"says something else", "HTTP/1.0 400 Bad Request\r\n\r\n", B_BAD_REPLY},
		{"announces too much", frame_header(1 << 20) + "xx", B_BAD_REPLY},
		{"cuts its answer short", frame_header(200) + "0123456789", B_BAD_REPLY},
		{"is another version", frame_of(otherVersion), B_MISMATCHED_VALUES},
		{"answers without an outcome", frame_of(noError), B_BAD_REPLY},
		{"answers with a request", frame_of(notAnAnswer), B_BAD_REPLY},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		ImpostorHost impostor(SocketPath(), c.reply);
		EXPECT_EQ(List(), c.expected);
		EXPECT_FALSE(BDeskbar().HasItem(kMeterName));
		EXPECT_EQ(add_meter(), c.expected);
		EXPECT_TRUE(RunningHosts().empty());
	}

	// One that never answers makes the call time out.
	ImpostorHost silent(SocketPath(), "", true);
	EXPECT_EQ(List(), B_TIMED_OUT);
	EXPECT_TRUE(RunningHosts().empty());
}


// What the host will not use, and what every client then sees.
TEST_F(DeskbarHostTest, ASocketDirectoryThatIsNotPrivateIsRefused)
{
	const std::string directory = RuntimeDir() + "/zolvex-deskbar";
	const std::string elsewhere = Root() + "/elsewhere";
	ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
	const struct {
		const char* what;
		std::function<int()> make;
		const char* says;
		bool needsRoot;
	} cases[] = {
		{"open to others", [&] { return mkdir(directory.c_str(), 0755); }, "is open to other users",
			false},
		{"a link", [&] { return symlink(elsewhere.c_str(), directory.c_str()); },
			"is not a directory", false},
		{"another user's",
			[&] {
				return mkdir(directory.c_str(), 0700) == 0 ? chown(directory.c_str(), 65534, 65534)
														   : -1;
			},
			"belongs to user 65534", true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		if (c.needsRoot && geteuid() != 0)
			continue;
		ASSERT_EQ(c.make(), 0) << strerror(errno);
		const Spawned host = StartHost();
		EXPECT_EQ(WaitForExit(host.pid), 1);
		EXPECT_TRUE(contains(ReadFile(host.errorPath), c.says)) << ReadFile(host.errorPath);

		// A client neither uses it nor starts a host for it.
		EXPECT_EQ(List(), B_PERMISSION_DENIED);
		EXPECT_FALSE(BDeskbar().HasItem(kMeterName));
		EXPECT_TRUE(RunningHosts().empty());
		ASSERT_EQ(remove(directory.c_str()), 0);
	}
}


// Never unseen unless asked: with no display the host says which and fails,
// and a client that started it passes that on.
TEST_F(DeskbarHostTest, WithoutItsDisplayTheHostSaysSoAndFails)
{
	const char* kNoServer = ":9871";
	struct stat st;
	ZOLVEX_REQUIRE(stat("/tmp/.X11-unix/X9871", &st) != 0, "an X server runs on :9871");
	const struct {
		const char* what;
		EnvironmentChanges environment;
		std::string says;
	} cases[] = {
		{"no DISPLAY", {{"ZOLVEX_DISPLAY", std::nullopt}, {"DISPLAY", std::nullopt}},
			"DISPLAY is not set"},
		{"a display that is not there", {{"ZOLVEX_DISPLAY", std::nullopt}, {"DISPLAY", kNoServer}},
			"cannot open the display \":9871\""},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const Spawned host = StartHost({}, c.environment);
		EXPECT_EQ(WaitForExit(host.pid), 1);
		EXPECT_TRUE(contains(ReadFile(host.errorPath), c.says)) << ReadFile(host.errorPath);

		std::string errors;
		EXPECT_EQ(RunClient({"--list"}, nullptr, &errors, c.environment), 1);
		EXPECT_TRUE(contains(errors, c.says)) << errors;
		EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
		// A host the client started may still be on its way out.
		EXPECT_TRUE(WaitFor([&] { return RunningHosts().empty(); }));
	}
}


// The host runs as another user, in directories of its own that root can
// still enter: root's connection is dropped before the host reads a byte of
// it (the kernel then reports the unread byte as a reset), and the host's
// own user is still served.
TEST_F(DeskbarHostTest, AConnectionFromAnotherUserIsRefusedUnread)
{
	ZOLVEX_REQUIRE(geteuid() == 0, "needs root, to run the host as another user");
	ZOLVEX_REQUIRE(program_in_path("setpriv"), "setpriv (util-linux) is not installed");
	const std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534",
		"--clear-groups"};
	// The build tree may sit where that user cannot go (root's 0700 home):
	// it runs a copy it can reach, once it is sure it can.
	const std::string program = ReachableHostProgram();
	std::vector<std::string> reach = asNobody;
	reach.insert(reach.end(), {program, "--help"});
	const EnvironmentChanges environment = ReachableEnvironment();
	ZOLVEX_REQUIRE(WaitForExit(Spawn(reach, environment).pid) == 0,
		"user 65534 cannot run " + program + " (a folder above it is closed to that user)");
	for (const std::string& directory : {RuntimeDir(), ConfigDir(), StateDir()})
		ASSERT_EQ(chown(directory.c_str(), 65534, 65534), 0);
	std::vector<std::string> probe = asNobody;
	probe.push_back(program);
	probe.push_back("--list");

	std::vector<std::string> argv = asNobody;
	argv.push_back(program);
	const Spawned host = Spawn(argv, environment);
	TrackHost(host.pid);
	struct stat st;
	ASSERT_TRUE(WaitFor([&] { return stat(SocketPath().c_str(), &st) == 0; }))
		<< "the host did not start as user 65534: " << ReadFile(host.errorPath);
	ASSERT_EQ(WaitForExit(Spawn(probe, environment).pid), 0);

	RawConnection stranger(SocketPath());
	ASSERT_TRUE(stranger.Connected());
	const int sent = stranger.Send("\x10");
	std::string bytes;
	const int read = sent == 0 ? stranger.Read(1, &bytes) : sent;
	EXPECT_TRUE(read == ECONNRESET || read == EPIPE)
		<< "the host read the stranger's byte: " << strerror(read);
	EXPECT_TRUE(bytes.empty());
	EXPECT_TRUE(WaitFor([&] {
		return contains(ReadFile(host.errorPath), "refused a connection from user 0");
	})) << ReadFile(host.errorPath);

	// Root's own client refuses a directory that is not root's.
	EXPECT_EQ(List(), B_PERMISSION_DENIED);
	EXPECT_EQ(WaitForExit(Spawn(probe, environment).pid), 0);
	EXPECT_EQ(RunningHosts(), std::vector<pid_t>{host.pid});
}


// The command line answers as a desktop program's does: help and the version
// on standard output with status 0, and a wrong command line its usage on
// standard error with status 2; none of them starts a host.
TEST_F(DeskbarHostTest, TheCommandLineIsAnsweredByConvention)
{
	const struct {
		std::vector<std::string> arguments;
		int status;
		// How each stream starts; empty: nothing at all.
		std::string output;
		std::string errors;
	} cases[] = {
		{{"--help"}, 0, "usage: deskbar ", ""},
		{{"--version"}, 0, "deskbar (Zolvex Mk7) " ZOLVEX_VERSION "\n", ""},
		{{"--frobnicate"}, 2, "", "usage: deskbar "},
		{{"--list", "--quit"}, 2, "", "usage: deskbar "},
		{{"--add"}, 2, "", "usage: deskbar "},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.arguments.front());
		std::string output;
		std::string errors;
		EXPECT_EQ(RunClient(c.arguments, &output, &errors), c.status);
		EXPECT_TRUE(c.output.empty() ? output.empty() : output.starts_with(c.output)) << output;
		EXPECT_TRUE(c.errors.empty() ? errors.empty() : errors.starts_with(c.errors)) << errors;
		if (c.arguments.front() == "--version") {
			EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
		}
	}
	EXPECT_TRUE(RunningHosts().empty());
}

} // namespace
