// SPDX-License-Identifier: MIT
#include "DeskbarFixture.h"

#include "Preconditions.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <Message.h>
#include <TypeConstants.h>

#include "DeskbarAddress.h"
#include "DeskbarClient.h"
#include "DeskbarProtocol.h"
#include "HostAutostart.h"
#include "HostItemList.h"
#include "Wait.h"

// Gives each test a scratch directory and an environment of its own, starts processes in them, and
// ends those processes when the test is over. SetUp makes the directories and sets the variables;
// Spawn copies the environment as it stands at that moment, so a variable set later reaches only
// processes started later. Spawned pids go into fChildren, and pids known to be hosts also into
// fHosts, which RunningHosts extends from /proc and WaitForExit shrinks as it reaps. TearDown ends
// the hosts, then the other children, and reads the sanitizer reports before the scratch directory
// goes.
extern char** environ;

namespace test {

const char* const kHostProgram = DESKBAR_PROGRAM;
const char* const kTestHostProgram = DESKBAR_TEST_PROGRAM;
const char* const kMeterAddOn = METER_ADDON;
const char* const kMeterName = "Zolvex Mk7";


std::string
TestAddOn(const char* name)
{
	return std::string(TEST_ADDON_DIRECTORY) + "/" + name + ".so";
}


namespace {

// The mode keeps other users out, as a runtime directory requires. False also when the path
// already exists, so true means the directory is new.
bool
make_private_directory(const std::string& path)
{
	return mkdir(path.c_str(), 0700) == 0;
}


// The parent and state of a process, from /proc/<pid>/stat; false when it
// is gone.
bool
read_process(pid_t pid, pid_t* parent, char* state)
{
	std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
	std::string line;
	if (!std::getline(file, line))
		return false;
	// The program name stands in parentheses and may itself hold spaces or ')', so the fields are
	// read after the last one: "12 (a) b) S 1" gives state S and parent 1.
	const size_t end = line.rfind(')');
	if (end == std::string::npos)
		return false;
	std::istringstream rest(line.substr(end + 1));
	rest >> *state >> *parent;
	return !rest.fail();
}


// Empty when the link cannot be read, for example because the process is gone. readlink does not
// terminate its result, so the string is built from the returned length.
std::string
program_of(pid_t pid)
{
	char path[4096];
	const std::string link = "/proc/" + std::to_string(pid) + "/exe";
	const ssize_t length = readlink(link.c_str(), path, sizeof(path) - 1);
	return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

} // namespace


void
DeskbarFixture::SetUp()
{
	fScratch = std::make_unique<ScratchDirectory>(ZOLVEX_BINARY_DIR);
	ASSERT_EQ(fScratch->InitCheck(), B_OK) << fScratch->Problem();
	fRoot = fScratch->Path();
	fRuntime = fRoot + "/run";
	fConfig = fRoot + "/config";
	fState = fRoot + "/state";
	ASSERT_TRUE(make_private_directory(fRuntime) && make_private_directory(fConfig)
		&& make_private_directory(fState));

	// Descendants whose own parent has ended now become children of this process instead of
	// init's. RunningHosts, which looks only at children, and waitpid both depend on it.
	ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

	auto set = [this](const char* name, const char* value) { SetEnvironment(name, value); };
	set("XDG_RUNTIME_DIR", fRuntime.c_str());
	set("XDG_CONFIG_HOME", fConfig.c_str());
	set("XDG_STATE_HOME", fState.c_str());
	set("ZOLVEX_DISPLAY", "headless");
	set("DISPLAY", nullptr);
	// No session bus unless the test starts one of its own.
	set("DBUS_SESSION_BUS_ADDRESS", nullptr);

	// Reports of sanitizers in the processes started from here go to files
	// that TearDown reads: a host's standard error may go nowhere.
	const std::string logPath = ":log_path=" + fState + "/sanitizer";
	for (const char* variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
		const char* old = getenv(variable);
		// Added after the options already there, because the last setting of an option wins. The
		// sanitizer runtime adds the pid to the path, so each process writes a report of its own.
		const std::string value = std::string(old != nullptr ? old : "") + logPath;
		set(variable, value.c_str());
	}
}


// The order matters: hosts are asked to end first and their exit status is checked, while other
// children are simply killed. The reports lie in fState inside the scratch directory, so they are
// read after the processes have ended and before it is removed.
void
DeskbarFixture::TearDown()
{
	_EndHosts();
	for (pid_t child : fChildren) {
		// Zero means a child that is still running. One that WaitForExit has already reaped gives
		// -1 and is passed over, so no signal goes to a pid that may since belong to another
		// process.
		if (waitpid(child, nullptr, WNOHANG) == 0) {
			kill(child, SIGKILL);
			waitpid(child, nullptr, 0);
		}
	}
	_CheckSanitizerReports();
	fEnvironment.clear();
	fScratch.reset();
}


void
DeskbarFixture::StartDesktopServer(std::initializer_list<const char*> programs,
	std::unique_ptr<XServer>* server)
{
	const std::string missing = MissingPrograms(programs);
	ZOLVEX_REQUIRE(missing.empty(), missing);
	XServer::Options options;
	options.width = 640;
	options.height = 480;
	options.windowManager = true;
	std::string error;
	*server = XServer::Start(options, &error);
	ASSERT_TRUE(*server) << "cannot start an X server: " << error;
	// Replaces the headless setting from SetUp, so processes spawned from here on open their
	// windows on this server.
	SetEnvironment("ZOLVEX_DISPLAY", nullptr);
	SetEnvironment("DISPLAY", (*server)->Name().c_str());
}


void
DeskbarFixture::SetEnvironment(const char* name, const char* value)
{
	fEnvironment.push_back(std::make_unique<ScopedEnvironmentVariable>(name, value));
}


std::string
DeskbarFixture::SocketPath() const
{
	DeskbarAddress address;
	EXPECT_EQ(deskbar_address(&address), B_OK);
	return address.socketPath;
}


std::string
DeskbarFixture::HostLogText() const
{
	return ReadFile(fState + "/zolvex/deskbar.log");
}


void
DeskbarFixture::SetMeterWidthOnDisk(int32 width)
{
	// The attribute needs a file to sit on, so one is created if absent. Without O_TRUNC, existing
	// contents stay.
	const int fd = open(MeterSettings().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
	ASSERT_GE(fd, 0);
	close(fd);
	// Shifting an unsigned value is well defined for negative widths too. The bytes go lowest
	// first whatever the machine's order: 300 is 0x012C and becomes 2C 01 00 00.
	const uint32 value = static_cast<uint32>(width);
	const Bytes data = {static_cast<uint8>(value), static_cast<uint8>(value >> 8),
		static_cast<uint8>(value >> 16), static_cast<uint8>(value >> 24)};
	ASSERT_TRUE(
		set_raw_attribute(MeterSettings(), "icon_width", attribute_bytes(B_INT32_TYPE, data)));
}


std::optional<int32>
DeskbarFixture::MeterWidthOnDisk() const
{
	const std::optional<Bytes> raw = raw_attribute(MeterSettings(), "icon_width");
	// Four bytes of type followed by four of value; another size cannot be a stored int32.
	if (!raw || raw->size() != 8)
		return std::nullopt;
	// With no data, attribute_bytes gives just the type prefix, which the start of the stored
	// bytes must match.
	const Bytes expectedType = attribute_bytes(B_INT32_TYPE, {});
	if (!std::equal(expectedType.begin(), expectedType.end(), raw->begin()))
		return std::nullopt;
	uint32 value = 0;
	// Undoes the byte order used when writing: 2C 01 00 00 gives 0x2C + (0x01 << 8) = 300.
	for (int i = 0; i < 4; i++)
		value |= static_cast<uint32>((*raw)[4 + i]) << (8 * i);
	return static_cast<int32>(value);
}


std::vector<std::string>
DeskbarFixture::RememberedPaths() const
{
	HostItemList list;
	EXPECT_EQ(list.Load(), B_OK);
	return list.Paths();
}


std::string
DeskbarFixture::AutostartPath() const
{
	return host_autostart_path();
}


std::optional<std::string>
DeskbarFixture::AutostartText() const
{
	// ReadFile gives an empty string for a missing file as well as an empty one; stat tells the
	// two apart.
	struct stat st;
	if (stat(AutostartPath().c_str(), &st) != 0)
		return std::nullopt;
	return ReadFile(AutostartPath());
}


// The child gets the test's environment with the changes applied: a change with a value replaces
// or adds the variable, one without removes it. Its output goes to numbered files, so later spawns
// do not overwrite earlier output. When the start fails, the pid is -1 and nothing is recorded for
// TearDown.
Spawned
DeskbarFixture::Spawn(const std::vector<std::string>& argv, const EnvironmentChanges& changes)
{
	Spawned spawned;
	const std::string base = fRoot + "/spawned-" + std::to_string(++fSpawned);
	spawned.outputPath = base + ".out";
	spawned.errorPath = base + ".err";

	std::vector<std::string> environment;
	for (char** entry = environ; *entry != nullptr; entry++) {
		const std::string text = *entry;
		const std::string name = text.substr(0, text.find('='));
		bool changed = false;
		for (const auto& change : changes)
			changed = changed || change.first == name;
		if (!changed)
			environment.push_back(text);
	}
	for (const auto& [name, value] : changes) {
		if (value)
			environment.push_back(name + "=" + *value);
	}
	// The pointers refer into the strings of the vector, so they are taken only once it has
	// stopped growing; another push_back could move the strings. Both arrays must end in a null
	// pointer.
	std::vector<char*> envp;
	for (std::string& entry : environment)
		envp.push_back(entry.data());
	envp.push_back(nullptr);
	std::vector<std::string> arguments = argv;
	std::vector<char*> args;
	for (std::string& argument : arguments)
		args.push_back(argument.data());
	args.push_back(nullptr);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 1, spawned.outputPath.c_str(),
		O_WRONLY | O_CREAT | O_TRUNC, 0644);
	posix_spawn_file_actions_addopen(&actions, 2, spawned.errorPath.c_str(),
		O_WRONLY | O_CREAT | O_TRUNC, 0644);
	// The error comes back as the result, not in errno.
	const int error = posix_spawnp(&spawned.pid, args[0], &actions, nullptr, args.data(),
		envp.data());
	posix_spawn_file_actions_destroy(&actions);
	EXPECT_EQ(error, 0) << "cannot start " << argv[0] << ": " << strerror(error);
	if (error != 0)
		spawned.pid = -1;
	else
		fChildren.push_back(spawned.pid);
	return spawned;
}


Spawned
DeskbarFixture::StartHost(const std::vector<std::string>& arguments,
	const EnvironmentChanges& changes)
{
	std::vector<std::string> argv = {kHostProgram};
	argv.insert(argv.end(), arguments.begin(), arguments.end());
	Spawned host = Spawn(argv, changes);
	// Recorded at once, so that _EndHosts also checks the exit status of a host that ends before
	// RunningHosts has seen it.
	if (host.pid > 0)
		fHosts.insert(host.pid);
	return host;
}


// Reaps a child and returns its exit status, or 128 plus the signal that ended it, so SIGKILL (9)
// gives 137. Returns -1 when the limit passes; the process then keeps running and stays in fHosts.
int
DeskbarFixture::WaitForExit(pid_t pid, std::chrono::milliseconds limit)
{
	int status = 0;
	bool reaped = false;
	WaitFor(
		[&] {
			const pid_t result = waitpid(pid, &status, WNOHANG);
			reaped = result == pid;
			// An error ends the wait as well: a pid that is no longer our child will never become
			// ready.
			return result != 0;
		},
		limit);
	if (!reaped)
		return -1;
	fHosts.erase(pid);
	if (WIFEXITED(status))
		return WEXITSTATUS(status);
	return 128 + WTERMSIG(status);
}


// Runs the host's program to its end and returns what WaitForExit gives. Output is read from files
// afterwards, so a client that writes a lot cannot block on a full pipe.
int
DeskbarFixture::RunClient(const std::vector<std::string>& arguments, std::string* output,
	std::string* errors, const EnvironmentChanges& changes)
{
	std::vector<std::string> argv = {kHostProgram};
	argv.insert(argv.end(), arguments.begin(), arguments.end());
	const Spawned client = Spawn(argv, changes);
	const int status = WaitForExit(client.pid, std::chrono::seconds(30));
	if (output != nullptr)
		*output = ReadFile(client.outputPath);
	if (errors != nullptr)
		*errors = ReadFile(client.errorPath);
	return status;
}


std::string
DeskbarFixture::ReadFile(const std::string& path)
{
	std::ifstream file(path);
	std::stringstream contents;
	contents << file.rdbuf();
	return contents.str();
}


// Copies the program and its library to a tree that other users can read and run, keeping the bin
// and lib layout.
std::string
DeskbarFixture::ReachableHostProgram()
{
	const std::string program = kHostProgram;
	// The program finds the library at $ORIGIN/../lib, as in the build tree.
	const std::string library = program.substr(0, program.rfind('/')) + "/../lib/libkits.so";
	const std::string base = Root() + "/reachable";
	const struct {
		std::string from;
		std::string to;
	} copies[] = {{program, base + "/bin/deskbar"}, {library, base + "/lib/libkits.so"}};
	// Others may pass through the scratch root, but not list it.
	EXPECT_EQ(chmod(Root().c_str(), 0711), 0);
	for (const std::string& directory : {base, base + "/bin", base + "/lib"}) {
		EXPECT_EQ(mkdir(directory.c_str(), 0755), 0) << directory << ": " << strerror(errno);
		// mkdir's mode is reduced by the umask; chmod sets it in full.
		chmod(directory.c_str(), 0755);
	}
	for (const auto& copy : copies) {
		std::ifstream in(copy.from, std::ios::binary);
		std::ofstream out(copy.to, std::ios::binary | std::ios::trunc);
		out << in.rdbuf();
		out.close();
		EXPECT_TRUE(in.good() && out.good()) << copy.from << " -> " << copy.to;
		EXPECT_EQ(chmod(copy.to.c_str(), 0755), 0) << copy.to;
	}
	// A sanitizer that cannot read its suppressions refuses to start.
	fReachableEnvironment.clear();
	for (const char* variable : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
		const char* value = getenv(variable);
		if (value == nullptr)
			continue;
		std::string options = value;
		const std::string key = "suppressions=";
		const size_t at = options.find(key);
		if (at == std::string::npos)
			continue;
		const size_t start = at + key.size();
		// The path ends at the next ':' or at the end of the text, where find gives npos. In
		// "a=1:suppressions=/x/s:b=2", start is 17 and end 21, so only "/x/s" is replaced.
		const size_t end = std::min(options.find(':', start), options.size());
		const std::string from = options.substr(start, end - start);
		const std::string to = base + "/" + variable + ".supp";
		std::ifstream in(from, std::ios::binary);
		std::ofstream out(to, std::ios::binary | std::ios::trunc);
		out << in.rdbuf();
		out.close();
		EXPECT_EQ(chmod(to.c_str(), 0644), 0) << to;
		options.replace(start, end - start, to);
		// Kept aside and not set in this process, whose own children go on using the original
		// files.
		fReachableEnvironment.emplace_back(variable, options);
	}
	fReachableProgram = base + "/bin/deskbar";
	return fReachableProgram;
}


// Children of the test running the host's program: those started by hand,
// and those BDeskbar started, which the subreaper made ours.
std::vector<pid_t>
DeskbarFixture::RunningHosts()
{
	DIR* directory = opendir("/proc");
	if (directory == nullptr)
		return {};
	std::vector<pid_t> hosts;
	while (dirent* entry = readdir(directory)) {
		char* end = nullptr;
		const long pid = strtol(entry->d_name, &end, 10);
		// Only names made wholly of digits are processes; "self" and "meminfo" are skipped.
		if (end == entry->d_name || *end != '\0')
			continue;
		pid_t parent = -1;
		char state = '?';
		// Hosts that are not children of this test, such as a user's own, are left alone.
		if (!read_process(pid, &parent, &state) || parent != getpid())
			continue;
		if (state == 'Z') {
			// An orphaned host that ended: reap it, and see how it ended.
			if (fHosts.count(pid) != 0) {
				const int status = WaitForExit(pid, std::chrono::seconds(1));
				if (!fHostsMayFail) {
					EXPECT_EQ(status, 0) << "host " << pid << " ended badly";
				}
			}
			continue;
		}
		const std::string program = program_of(pid);
		// program_of may return an empty string, which would equal an fReachableProgram not yet
		// set; hence the check.
		if (program == kHostProgram || program == kTestHostProgram
			|| (!fReachableProgram.empty() && program == fReachableProgram)) {
			hosts.push_back(pid);
			// Remembered so that a host started by BDeskbar is recognised and its status checked
			// once it has become a zombie.
			fHosts.insert(pid);
		}
	}
	closedir(directory);
	return hosts;
}


// Waits until exactly one host runs; -1 when there are still none or several at the end of the
// wait.
pid_t
DeskbarFixture::TheHost()
{
	std::vector<pid_t> hosts;
	WaitFor([&] {
		hosts = RunningHosts();
		return hosts.size() == 1;
	});
	return hosts.size() == 1 ? hosts[0] : -1;
}


status_t
DeskbarFixture::ListItems(std::vector<std::string>* names)
{
	BMessage answer;
	DeskbarCall call;
	// Asking for the list must not itself bring a host up.
	call.startHost = false;
	const status_t status = deskbar_call(deskbar_request(kDeskbarListItems), &answer, call);
	names->clear();
	const char* name = nullptr;
	for (int32 i = 0; answer.FindString(kDeskbarNameField, i, &name) == B_OK; i++)
		names->push_back(name);
	return status;
}


void
DeskbarFixture::_EndHosts()
{
	// A stopped process does not act on SIGTERM until it is continued, so stopped hosts are woken
	// first.
	for (pid_t host : RunningHosts())
		kill(host, SIGCONT);
	for (pid_t host : RunningHosts())
		kill(host, SIGTERM);
	// A copy, because WaitForExit erases from fHosts during the loop. It also holds hosts that
	// have already ended, whose status is collected here.
	const std::set<pid_t> hosts = fHosts;
	for (pid_t host : hosts) {
		int status = WaitForExit(host, std::chrono::seconds(15));
		if (status == -1) {
			ADD_FAILURE() << "host " << host << " did not end on SIGTERM";
			kill(host, SIGKILL);
			status = WaitForExit(host, std::chrono::seconds(5));
		} else if (!fHostsMayFail) {
			EXPECT_EQ(status, 0) << "host " << host << " ended badly";
		}
	}
	// Any host that came up meanwhile (none should) goes too.
	for (pid_t host : RunningHosts()) {
		ADD_FAILURE() << "host " << host << " was still running at the end";
		kill(host, SIGKILL);
		WaitForExit(host, std::chrono::seconds(5));
	}
}


void
DeskbarFixture::_CheckSanitizerReports()
{
	DIR* directory = opendir(fState.c_str());
	if (directory == nullptr)
		return;
	while (dirent* entry = readdir(directory)) {
		// Matches by prefix, since the file names end in the pid of the reporting process.
		if (strncmp(entry->d_name, "sanitizer", 9) == 0) {
			ADD_FAILURE() << "a sanitizer reported, in " << entry->d_name << ":\n"
						  << ReadFile(fState + "/" + entry->d_name);
		}
	}
	closedir(directory);
}

} // namespace test
