// SPDX-License-Identifier: MIT
// The real Deskbar host against what a hostile or unlucky user gives it:
// files that would block an open (FIFOs, devices), add-on files that
// another user may change, add-ons that throw or crash, a descriptor limit
// reached, hundreds of idle connections, a client that gives up, and the
// command-line client's answers to each.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <Deskbar.h>
#include <Entry.h>
#include <Message.h>
#include <TestWatchdog.h>

#include "DeskbarFixture.h"
#include "DeskbarProtocol.h"
#include "HostItemList.h"
#include "HostTransport.h"
#include "Preconditions.h"
#include "Wait.h"

using namespace test;

namespace {

using Clock = std::chrono::steady_clock;


status_t
add_item(const std::string& path)
{
	const size_t slash = path.rfind('/');
	entry_ref ref(path.substr(0, slash).c_str(), path.substr(slash + 1).c_str());
	return BDeskbar().AddItem(&ref);
}


bool
contains(const std::string& text, const std::string& part)
{
	return text.find(part) != std::string::npos;
}


size_t
count_of(const std::string& text, const std::string& part)
{
	size_t count = 0;
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
		count++;
	return count;
}


void
copy_file(const std::string& from, const std::string& to, mode_t mode)
{
	std::ifstream in(from, std::ios::binary);
	std::ofstream out(to, std::ios::binary | std::ios::trunc);
	out << in.rdbuf();
	out.close();
	ASSERT_TRUE(in.good() || in.eof()) << from;
	ASSERT_EQ(chmod(to.c_str(), mode), 0) << to;
}


// A connection that sends nothing, as an idle or hostile client holds one.
// -1 when the host's queue is full.
int
connect_idle(const std::string& path)
{
	const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	sockaddr_un address{};
	address.sun_family = AF_UNIX;
	strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
	if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
		return fd;
	if (fd >= 0)
		close(fd);
	return -1;
}


// Processor time the process has used, in clock ticks (user and system).
long
processor_ticks(pid_t pid)
{
	std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
	std::string line;
	std::getline(file, line);
	const size_t end = line.rfind(')');
	if (end == std::string::npos)
		return -1;
	std::istringstream rest(line.substr(end + 2));
	std::string field;
	long utime = 0;
	long stime = 0;
	// Fields 3 to 13 come before utime (14) and stime (15).
	for (int i = 3; i <= 13; i++)
		rest >> field;
	rest >> utime >> stime;
	return rest.fail() ? -1 : utime + stime;
}


class DeskbarHostileTest : public DeskbarFixture {
protected:
	void TearDown() override
	{
		for (int fd : fIdle)
			close(fd);
		fIdle.clear();
		DeskbarFixture::TearDown();
	}

	// Holds count idle connections (as many as the host's queue takes).
	void HoldIdleConnections(size_t count)
	{
		for (size_t i = 0; i < count; i++) {
			const int fd = connect_idle(SocketPath());
			if (fd >= 0)
				fIdle.push_back(fd);
		}
	}

	std::string ItemsFile() const { return HostItemList().FilePath(); }

	// A list request on a connection of its own: the error of the answer,
	// or B_BAD_REPLY when there was none within a second.
	status_t RawList()
	{
		const int fd = connect_idle(SocketPath());
		if (fd < 0)
			return B_BAD_REPLY;
		std::string frame;
		deskbar_encode_frame(deskbar_request(kDeskbarListItems), &frame);
		std::string received;
		if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL)
			== static_cast<ssize_t>(frame.size())) {
			const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
			pollfd entry = {fd, POLLIN, 0};
			char buffer[4096];
			while (Clock::now() < deadline && poll(&entry, 1, 100) >= 0) {
				const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
				if (got == 0 || (got < 0 && errno != EAGAIN))
					break;
				if (got > 0)
					received.append(buffer, static_cast<size_t>(got));
			}
		}
		close(fd);
		size_t length = 0;
		BMessage answer;
		int32 error = B_BAD_REPLY;
		if (received.size() < kDeskbarFrameHeaderSize
			|| deskbar_frame_length(received.data(), &length) != B_OK
			|| received.size() != kDeskbarFrameHeaderSize + length
			|| deskbar_decode_body(received.data() + kDeskbarFrameHeaderSize, length, &answer)
				!= B_OK
			|| answer.FindInt32(kDeskbarErrorField, &error) != B_OK)
			return B_BAD_REPLY;
		return error;
	}

	std::string Fifo(const std::string& name)
	{
		const std::string path = Root() + "/" + name;
		EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << strerror(errno);
		return path;
	}

	std::vector<int> fIdle;
};


// Each hostile path is refused with its own reason before a byte of it is
// read or run, and the host goes on serving at once.
TEST_F(DeskbarHostileTest, HostileAddOnFilesAreRefusedWithoutWaiting)
{
	const std::string plain = TestAddOn("NullView");
	const std::string open = Root() + "/open";     // writable by all, no sticky bit
	const std::string sticky = Root() + "/sticky"; // like /tmp
	ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
	ASSERT_EQ(chmod(open.c_str(), 0777), 0);
	ASSERT_EQ(mkdir(sticky.c_str(), 0700), 0);
	ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
	copy_file(plain, Root() + "/shared.so", 0666);
	copy_file(plain, Root() + "/group.so", 0664);
	copy_file(plain, open + "/NullView.so", 0644);
	copy_file(plain, sticky + "/shared.so", 0666);
	copy_file(plain, sticky + "/NullView.so", 0644);

	struct Case {
		const char* what;
		std::string path;
		status_t expected;
	};
	std::vector<Case> cases = {
		{"a FIFO with no writer", Fifo("fifo.so"), B_DESKBAR_NOT_A_FILE},
		{"a device", "/dev/zero", B_DESKBAR_NOT_A_FILE},
		{"a file anyone may write", Root() + "/shared.so", B_DESKBAR_UNSAFE_FILE},
		{"a file its group may write", Root() + "/group.so", B_DESKBAR_UNSAFE_FILE},
		{"a file in a folder anyone may write", open + "/NullView.so", B_DESKBAR_UNSAFE_FILE},
		{"a file anyone may write in a sticky folder", sticky + "/shared.so",
			B_DESKBAR_UNSAFE_FILE},
		// Past every check: the add-on's own failure is what is answered.
		{"the user's file in a sticky folder", sticky + "/NullView.so", B_DESKBAR_NO_VIEW},
	};
	if (geteuid() == 0) {
		copy_file(plain, Root() + "/strangers.so", 0644);
		ASSERT_EQ(chown((Root() + "/strangers.so").c_str(), 65534, 65534), 0);
		cases.push_back({"another user's file", Root() + "/strangers.so", B_DESKBAR_UNSAFE_FILE});
	}

	TestWatchdog watchdog("adding hostile files", std::chrono::seconds(60));
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		const Clock::time_point start = Clock::now();
		EXPECT_EQ(add_item(c.path), c.expected);
		EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
		EXPECT_TRUE(RememberedPaths().empty());
	}
	EXPECT_TRUE(contains(HostLogText(), "may be changed by another user (its mode 0666"))
		<< HostLogText();

	// The command-line client says why, and the host still ends in order.
	std::string errors;
	EXPECT_EQ(RunClient({"--add", Root() + "/fifo.so"}, nullptr, &errors), 1);
	EXPECT_TRUE(contains(errors, "not a regular file")) << errors;
	EXPECT_EQ(RunClient({"--quit"}), 0);
}


// A remembered file that has become unsafe is not loaded at the next start,
// and stays remembered; once it is safe again it comes back.
TEST_F(DeskbarHostileTest, ARememberedFileMadeUnsafeIsNotLoadedButKept)
{
	const std::string copy = Root() + "/Block.so";
	copy_file(TestAddOn("Block"), copy, 0644);
	ASSERT_EQ(add_item(copy), B_OK);
	ASSERT_EQ(RunClient({"--quit"}), 0);

	ASSERT_EQ(chmod(copy.c_str(), 0666), 0);
	std::string output;
	ASSERT_EQ(RunClient({"--list"}, &output), 0);
	EXPECT_EQ(output, "");
	EXPECT_EQ(RememberedPaths(), std::vector<std::string>{copy});
	ASSERT_EQ(RunClient({"--quit"}), 0);
	EXPECT_TRUE(contains(HostLogText(), "refusing the add-on " + copy)) << HostLogText();

	ASSERT_EQ(chmod(copy.c_str(), 0644), 0);
	ASSERT_EQ(RunClient({"--list"}, &output), 0);
	EXPECT_EQ(output, "Test Block\n");
}


// A FIFO where the remembered items' file was is neither waited on nor
// lost track of: the host serves, and ends in order on a signal.
TEST_F(DeskbarHostileTest, AFifoInPlaceOfTheItemsFileHoldsNothingUp)
{
	const std::string file = ItemsFile();
	ASSERT_EQ(mkdir(file.substr(0, file.rfind('/')).c_str(), 0700) == 0 || errno == EEXIST, true);
	ASSERT_EQ(mkfifo(file.c_str(), 0600), 0) << strerror(errno);

	TestWatchdog watchdog("a FIFO for the items file", std::chrono::seconds(60));
	std::string output;
	ASSERT_EQ(RunClient({"--list"}, &output), 0);
	const pid_t host = TheHost();
	ASSERT_GT(host, 0);
	EXPECT_TRUE(contains(HostLogText(), "not a regular file")) << HostLogText();
	// It still takes an item, which replaces the FIFO with a real list.
	EXPECT_EQ(add_item(TestAddOn("Block")), B_OK);
	EXPECT_EQ(RememberedPaths(), std::vector<std::string>{TestAddOn("Block")});
	ASSERT_EQ(kill(host, SIGTERM), 0);
	EXPECT_EQ(WaitForExit(host), 0);
}


// With its descriptors used up, the host neither spins nor floods its log,
// and serves again as soon as the idle connections have gone.
TEST_F(DeskbarHostileTest, OutOfDescriptorsTheHostRestsAndRecovers)
{
	const Spawned host = Spawn({"prlimit", "--nofile=24", kHostProgram});
	TrackHost(host.pid);
	struct stat st;
	ASSERT_TRUE(WaitFor([&] { return stat(SocketPath().c_str(), &st) == 0; }))
		<< ReadFile(host.errorPath);
	ASSERT_EQ(RunClient({"--list"}), 0);

	HoldIdleConnections(40);
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	const long before = processor_ticks(host.pid);
	std::this_thread::sleep_for(std::chrono::seconds(2));
	const long used = processor_ticks(host.pid) - before;
	ASSERT_GE(before, 0);
	// A spinning loop would have used about 200 ticks (two seconds).
	EXPECT_LT(used, 40) << "ticks used while out of descriptors";
	const std::string log = ReadFile(host.errorPath);
	EXPECT_LT(count_of(log, "cannot accept a connection"), 20u) << log.substr(0, 2000);
	EXPECT_TRUE(contains(log, "cannot accept a connection: Too many open files")) << log;

	for (int fd : fIdle)
		close(fd);
	fIdle.clear();
	EXPECT_EQ(RunClient({"--list"}), 0);
	ASSERT_EQ(kill(host.pid, SIGTERM), 0);
	EXPECT_EQ(WaitForExit(host.pid), 0);
}


// Idle connections, however many, shut nobody out: a new client is
// answered within two seconds.
TEST_F(DeskbarHostileTest, IdleConnectionsShutNoClientOut)
{
	ASSERT_EQ(add_item(TestAddOn("Block")), B_OK);
	for (size_t held : {32u, 200u}) {
		SCOPED_TRACE(std::to_string(held) + " idle connections");
		HoldIdleConnections(held);
		const Clock::time_point start = Clock::now();
		EXPECT_TRUE(BDeskbar().HasItem("Test Block"));
		EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
		for (int fd : fIdle)
			close(fd);
		fIdle.clear();
	}
	EXPECT_EQ(RunningHosts().size(), 1u);
}


// A library slow to load delays only its own add; with every place taken by
// requests being worked on, a new client is told that the host is busy,
// and the client waits its turn.
TEST_F(DeskbarHostileTest, ASlowLoadHoldsUpOnlyItsOwnAddAndAFullHostSaysItIsBusy)
{
	ASSERT_EQ(add_item(TestAddOn("Block")), B_OK);
	std::atomic<bool> loaded{false};
	std::thread slow([&loaded] {
		EXPECT_EQ(add_item(TestAddOn("SlowLoad")), B_OK);
		loaded = true;
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	Clock::time_point start = Clock::now();
	EXPECT_TRUE(BDeskbar().HasItem("Test Block"));
	EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
	EXPECT_FALSE(loaded) << "the slow library was not loading while the host answered";
	slow.join();

	// Another copy is another library, slow to load again: 32 adds of it
	// take every place.
	const std::string copy = Root() + "/SlowLoad.so";
	copy_file(TestAddOn("SlowLoad"), copy, 0644);
	std::vector<std::thread> adds;
	std::vector<status_t> results(HostTransport::kMaxConnections, B_ERROR);
	for (size_t i = 0; i < results.size(); i++)
		adds.emplace_back([&results, &copy, i] { results[i] = add_item(copy); });
	status_t raw = B_ERROR;
	const Clock::time_point until = Clock::now() + std::chrono::milliseconds(1500);
	while (raw != B_BUSY && Clock::now() < until) {
		raw = RawList();
		if (raw != B_BUSY)
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	EXPECT_EQ(raw, B_BUSY) << "a request was never turned away";
	start = Clock::now();
	EXPECT_TRUE(BDeskbar().HasItem("Test Block"));
	EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
	for (std::thread& add : adds)
		add.join();
	EXPECT_EQ(std::count(results.begin(), results.end(), B_NAME_IN_USE), 32)
		<< "the view's name is taken";
}


// An add-on that throws fails its own add; the host lives and serves.
TEST_F(DeskbarHostileTest, AnAddOnThatThrowsFailsItsAddAlone)
{
	SetEnvironment("ZOLVEX_TEST_HOSTILE", "throw");
	ASSERT_EQ(add_item(TestAddOn("Block")), B_OK);
	const pid_t host = TheHost();
	EXPECT_EQ(add_item(TestAddOn("Hostile")), B_DESKBAR_ADD_ON_THREW);
	EXPECT_EQ(TheHost(), host);
	EXPECT_TRUE(BDeskbar().HasItem("Test Block"));
	EXPECT_EQ(RememberedPaths(), std::vector<std::string>{TestAddOn("Block")});
}


// An add-on that crashes the host soon after it loads, at two starts in a
// row, is set aside at the third: kept, listed as set aside, not loaded,
// until it is added again. One bad end (SIGKILL) sets nothing aside, and an
// item that has run well before is spared.
TEST_F(DeskbarHostileTest, ACrashLoopIsBrokenAtTheThirdStart)
{
	AllowHostFailures();
	const std::string crasher = TestAddOn("Hostile");
	ASSERT_EQ(add_item(TestAddOn("Block")), B_OK);
	ASSERT_EQ(RunClient({"--quit"}), 0);
	std::string output;
	ASSERT_EQ(RunClient({"--list"}, &output), 0);
	pid_t host = TheHost();
	ASSERT_EQ(kill(host, SIGKILL), 0);
	WaitForExit(host);
	ASSERT_EQ(RunClient({"--list"}, &output), 0);
	EXPECT_EQ(output, "Test Block\n") << "one SIGKILL set something aside";
	ASSERT_EQ(RunClient({"--quit"}), 0);

	// The hosts from here on make the add-on crash.
	SetEnvironment("ZOLVEX_TEST_HOSTILE", "crash");
	ASSERT_EQ(RunClient({"--add", crasher}), 0);
	ASSERT_TRUE(WaitFor([&] { return RunningHosts().empty(); })) << "the add-on did not crash";
	// Any command starts a host, which brings the crasher back.
	RunClient({"--list"});
	ASSERT_TRUE(WaitFor([&] { return RunningHosts().empty(); })) << "the add-on did not crash";

	ASSERT_EQ(RunClient({"--list"}, &output), 0);
	EXPECT_EQ(output,
		"Test Block\n" + crasher + " (set aside: it crashed the host; add it again to load it)\n");
	std::this_thread::sleep_for(std::chrono::milliseconds(600));
	ASSERT_EQ(RunningHosts().size(), 1u) << "the host crashed again";
	EXPECT_EQ(RememberedPaths(), (std::vector<std::string>{TestAddOn("Block"), crasher}));
	EXPECT_TRUE(contains(HostLogText(), "setting " + crasher + " aside")) << HostLogText();

	// Added again, it is loaded again (and no longer set aside).
	ASSERT_EQ(RunClient({"--quit"}), 0);
	SetEnvironment("ZOLVEX_TEST_HOSTILE", nullptr);
	ASSERT_EQ(RunClient({"--add", crasher}), 0);
	ASSERT_EQ(RunClient({"--list"}, &output), 0);
	EXPECT_EQ(output, "Test Block\nTest Hostile\n");
}


// The command-line client: adding what is there already succeeds, a name is
// printed escaped, and a request whose client gave up is not done later.
TEST_F(DeskbarHostileTest, TheClientSaysWhatIsSoAndDoesOnlyWhatItReports)
{
	SetEnvironment("ZOLVEX_TEST_HOSTILE_NAME", "Odd\x1b[2J\nName\\");
	ASSERT_EQ(RunClient({"--add", TestAddOn("Hostile")}), 0);
	std::string errors;
	EXPECT_EQ(RunClient({"--add", TestAddOn("Hostile")}, nullptr, &errors), 0);
	EXPECT_TRUE(contains(errors, "is in the tray already")) << errors;
	std::string output;
	ASSERT_EQ(RunClient({"--list"}, &output), 0);
	EXPECT_EQ(output, "Odd\\x1b[2J\\nName\\\\\n");

	// Stopped, the host cannot answer; the add given up on stays undone.
	const pid_t host = TheHost();
	ASSERT_EQ(kill(host, SIGSTOP), 0);
	EXPECT_EQ(RunClient({"--add", TestAddOn("Block")}, nullptr, &errors), 1);
	ASSERT_EQ(kill(host, SIGCONT), 0);
	ASSERT_EQ(RunClient({"--list"}, &output), 0);
	EXPECT_EQ(output, "Odd\\x1b[2J\\nName\\\\\n");
	EXPECT_EQ(RememberedPaths(), std::vector<std::string>{TestAddOn("Hostile")});
}


// Each failure is told with its real reason: a fallback socket folder made
// by another user, a damaged list of items, and an item that is added but
// cannot be remembered.
TEST_F(DeskbarHostileTest, EachFailureNamesItsRealReason)
{
	// With no runtime folder, the socket's folder falls back to $TMPDIR,
	// where another user may have made it first.
	const std::string temporary = Root() + "/tmp";
	ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);
	const std::string planted = temporary + "/zolvex-deskbar-" + std::to_string(geteuid());
	ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
	std::string says = "is open to other users";
	if (geteuid() == 0) {
		ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
		says = "belongs to user 65534";
	} else {
		ASSERT_EQ(chmod(planted.c_str(), 0755), 0);
	}
	std::string errors;
	EXPECT_EQ(RunClient({"--list"}, nullptr, &errors,
				  {{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", temporary}}),
		1);
	EXPECT_TRUE(contains(errors, planted + " " + says)) << errors;

	// A damaged list is said to be damaged, and kept.
	const std::string file = ItemsFile();
	ASSERT_TRUE(mkdir(file.substr(0, file.rfind('/')).c_str(), 0700) == 0 || errno == EEXIST);
	std::ofstream(file) << "not a list";
	ASSERT_EQ(RunClient({"--list"}), 0);
	EXPECT_TRUE(contains(HostLogText(), "are damaged; kept as " + file + ".bad")) << HostLogText();
	EXPECT_EQ(ReadFile(file + ".bad"), "not a list");
	ASSERT_EQ(RunClient({"--quit"}), 0);

	// A folder where the list's file would go cannot be replaced by it: the
	// item is added, and the client says it will not come back.
	ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
	ASSERT_EQ(mkdir((file + "/in the way").c_str(), 0700), 0);
	EXPECT_EQ(RunClient({"--add", TestAddOn("Block")}, nullptr, &errors), 1);
	EXPECT_TRUE(contains(errors,
		"added " + TestAddOn("Block")
			+ ", but it will not come back: "
			  "cannot remember it in "
			+ file))
		<< errors;
	std::string output;
	EXPECT_EQ(RunClient({"--list"}, &output), 0);
	EXPECT_EQ(output, "Test Block\n");
}


// A host started on demand that holds nothing ends by itself; one started
// by hand stays until told.
TEST_F(DeskbarHostileTest, AnEmptyHostStartedOnDemandEnds)
{
	ASSERT_EQ(add_item(TestAddOn("Block")), B_OK);
	const pid_t host = TheHost();
	ASSERT_EQ(RunClient({"--remove", "Test Block"}), 0);
	EXPECT_EQ(WaitForExit(host, std::chrono::seconds(15)), 0);

	const Spawned byHand = StartHost();
	struct stat st;
	ASSERT_TRUE(WaitFor([&] { return stat(SocketPath().c_str(), &st) == 0; }));
	ASSERT_EQ(RunClient({"--list"}), 0);
	std::this_thread::sleep_for(std::chrono::seconds(5));
	EXPECT_EQ(RunningHosts(), std::vector<pid_t>{byHand.pid});
}

} // namespace
