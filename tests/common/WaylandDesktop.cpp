// SPDX-License-Identifier: MIT
#include "WaylandDesktop.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <Framebuffer.h>

#include "ChildProcess.h"
#include "ReachableCopy.h"

namespace fs = std::filesystem;

namespace test {

namespace {

// The unprivileged user ("nobody") the desktop runs as when the test is root.
constexpr uid_t kUser = 65534;
constexpr gid_t kGroup = 65534;

// Counted afresh for each program that is started, not for the whole desktop.
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopGrace = std::chrono::seconds(5);
constexpr auto kCommandTimeout = std::chrono::seconds(10);

const char* const kSanitizerVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
	"TSAN_OPTIONS"};


bool
running_as_root()
{
	return geteuid() == 0;
}


bool
write_file(const std::string& path, const std::string& text, mode_t mode)
{
	std::ofstream out(path, std::ios::trunc);
	out << text;
	// Closing before the check brings out errors that show only when the buffer is flushed. The
	// chmod sets the mode whatever the umask, since another user may have to read the file.
	out.close();
	return out && chmod(path.c_str(), mode) == 0;
}


// A folder of the desktop's user that no one else may enter.
bool
make_private_folder(const std::string& path, std::string* error)
{
	// mkdir() fails on a path that exists, so a folder made by someone else is not taken over.
	// Only root can, and needs to, give the folder away.
	if (mkdir(path.c_str(), 0700) != 0
		|| (running_as_root() && chown(path.c_str(), kUser, kGroup) != 0)) {
		*error = "cannot make " + path + ": " + strerror(errno);
		return false;
	}
	return true;
}


// Reads a line from fd into *line, waiting at most until deadline; what
// follows the line stays in *buffer.
bool
read_line(int fd, std::string* buffer, std::string* line,
	std::chrono::steady_clock::time_point deadline)
{
	for (;;) {
		// Looks in the buffer before reading, since one read may bring several lines: from
		// "ready\nok\n" this call gives "ready" and the next gives "ok" without touching fd.
		const size_t end = buffer->find('\n');
		if (end != std::string::npos) {
			*line = buffer->substr(0, end);
			buffer->erase(0, end + 1);
			return true;
		}
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
			deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0)
			return false;
		// Waits no longer than the time left. A timeout or an interrupted poll goes round again,
		// where the deadline is checked.
		pollfd poller = {fd, POLLIN, 0};
		if (poll(&poller, 1, int(left.count())) <= 0)
			continue;
		char chunk[256];
		const ssize_t got = read(fd, chunk, sizeof(chunk));
		// At end of input the call fails at once, and an unfinished line stays in the buffer.
		if (got <= 0)
			return false;
		buffer->append(chunk, size_t(got));
	}
}


// A binary PPM (P6, maxval 255), as grim writes it.
bool
read_ppm(const std::string& path, Framebuffer* out, std::string* error)
{
	std::ifstream in(path, std::ios::binary);
	std::string magic;
	int width = 0, height = 0, maxval = 0;
	in >> magic >> width >> height >> maxval;
	// Exactly one whitespace byte parts the header from the pixels. Skipping more could swallow
	// pixel bytes that happen to look like whitespace.
	in.get();
	// The sizes are checked before Resize() sees them, as || stops at the first failure.
	if (!in || magic != "P6" || maxval != 255 || width <= 0 || height <= 0
		|| out->Resize(width, height) != B_OK) {
		*error = "grim wrote no picture that can be read (" + path + ")";
		return false;
	}
	std::vector<unsigned char> row(size_t(width) * 3);
	for (int32 y = 0; y < height; y++) {
		if (!in.read(reinterpret_cast<char*>(row.data()), std::streamsize(row.size()))) {
			*error = "grim's picture ends early";
			return false;
		}
		uint32* pixels = out->Row(y);
		for (int32 x = 0; x < width; x++) {
			const unsigned char* p = &row[size_t(x) * 3];
			// Packs the three bytes as 0xRRGGBB with a top byte of 0: 18, 52, 86 becomes 0x123456.
			pixels[x] = (uint32(p[0]) << 16) | (uint32(p[1]) << 8) | uint32(p[2]);
		}
	}
	return true;
}


const char*
button_name(WaylandDesktop::Button button)
{
	switch (button) {
		case WaylandDesktop::Button::kLeft:
			return "left";
		case WaylandDesktop::Button::kRight:
			return "right";
		case WaylandDesktop::Button::kMiddle:
			return "middle";
	}
	return "left";
}

} // namespace


std::string
WaylandDesktop::MissingPrograms(const Options& options)
{
	struct Needed {
		const char* program;
		const char* package;
		bool wanted;
	};
	const Needed needed[] = {
		{"sway", "sway", true},
		{"swaymsg", "sway", true},
		{"grim", "grim", true},
		{"wtype", "wtype", true},
		{"dbus-daemon", "dbus-daemon", true},
		{"dbus-send", "dbus-bin", true},
		{"setpriv", "util-linux", true},
		{"ldd", "libc-bin", true},
		{"Xwayland", "xwayland", options.xwayland},
		{"waybar", "waybar", options.waybar},
	};
	// Collects every problem rather than stopping at the first, so one run tells all there is to
	// install. An empty result means nothing is missing.
	std::string missing;
	auto add = [&](const std::string& what) {
		if (!missing.empty())
			missing += "; ";
		missing += what;
	};
	for (const Needed& need : needed) {
		ChildSpawn probe;
		// The shell's "command -v" searches PATH and exits with 0 only when it finds the program.
		probe.argv = {"sh", "-c", std::string("command -v ") + need.program};
		probe.environment = current_environment();
		// Xwayland and waybar are looked for only when the options ask for them.
		if (need.wanted && run_child(probe, kCommandTimeout) != 0) {
			add(std::string(need.program) + " is not installed (Debian package " + need.package
				+ "; scripts/setup installs it)");
		}
	}
#ifdef ZOLVEX_VIRTUAL_POINTER
	// This program is named by a path fixed at build time, so the file itself is checked and not
	// PATH.
	if (access(ZOLVEX_VIRTUAL_POINTER, X_OK) != 0)
		add(std::string(ZOLVEX_VIRTUAL_POINTER) + " is not built");
#else
	add("zolvex_virtual_pointer was not built (it needs libwayland-dev and libwayland-bin)");
#endif
	return missing;
}


std::unique_ptr<WaylandDesktop>
WaylandDesktop::Start(const Options& options, std::string* error)
{
	// Stands in for a null error, so that the steps below can write to it without checking.
	std::string ignored;
	if (error == nullptr)
		error = &ignored;
	if (options.width <= 0 || options.height <= 0 || options.scale < 1 || options.trayIconSize <= 0
		|| options.barHeight <= 0) {
		*error = "the desktop's sizes must be positive and its scale at least 1";
		return nullptr;
	}
	// Owned from the start: when a later step fails, the destructor ends the programs already
	// running and removes the folder.
	std::unique_ptr<WaylandDesktop> desktop(new WaylandDesktop);
	desktop->fOptions = options;
	// The order matters, because each step fills in fields that _Environment() hands to the next:
	// the folders, then the bus address, then sway's displays and socket. The pointer and waybar
	// need all of them.
	if (!desktop->_MakeFolders(error) || !desktop->_StartBus(error) || !desktop->_StartSway(error)
		|| !desktop->_StartPointer(error) || (options.waybar && !desktop->StartWaybar(error))) {
		return nullptr;
	}
	return desktop;
}


WaylandDesktop::~WaylandDesktop()
{
	// The pointer ends at the end of its input; the rest is told to.
	if (fPointerInput >= 0)
		close(fPointerInput);
	stop_child(&fPointer, SIGTERM, std::chrono::seconds(2));
	if (fPointerOutput >= 0)
		close(fPointerOutput);
	// Clients go before waybar, sway and the bus, so each program ends while what it is connected
	// to still runs.
	for (pid_t& client : fClients)
		stop_child(&client, SIGTERM, kStopGrace);
	stop_child(&fWaybar, SIGTERM, kStopGrace);
	stop_child(&fSway, SIGTERM, kStopGrace);
	stop_child(&fBus, SIGTERM, kStopGrace);
	// Dropped only after the pointer has ended, since its program came from here.
	fTools.reset();
	if (!fFolder.empty()) {
		// With an error code remove_all() reports a failure instead of throwing, which a
		// destructor must not do.
		std::error_code ignored;
		fs::remove_all(fFolder, ignored);
	}
}


bool
WaylandDesktop::_MakeFolders(std::string* error)
{
	char folder[] = "/tmp/zolvex-wayland-XXXXXX";
	// mkdtemp() makes a folder only its owner may enter. Mode 0755 lets kUser pass through to the
	// configuration files and to its own two folders, which stay private.
	if (mkdtemp(folder) == nullptr || chmod(folder, 0755) != 0) {
		*error = std::string("cannot make a folder under /tmp: ") + strerror(errno);
		return false;
	}
	fFolder = folder;
	fRuntimeDirectory = fFolder + "/runtime";
	fHome = fFolder + "/home";
	fLogPath = fFolder + "/desktop.log";
	if (!make_private_folder(fRuntimeDirectory, error) || !make_private_folder(fHome, error))
		return false;

	// The sanitizers' options, with suppression files the user can read.
	for (const char* variable : kSanitizerVariables) {
		// A variable the test does not have is left out altogether, rather than passed on empty.
		const char* value = getenv(variable);
		if (value == nullptr)
			continue;
		std::stringstream options(value);
		std::string option, rewritten;
		// Takes the options apart at colons and changes only the suppressions. For ASAN_OPTIONS,
		// "a=1:suppressions=/x/y" becomes "a=1:suppressions=" followed by fFolder and
		// "/ASAN_OPTIONS.supp".
		while (std::getline(options, option, ':')) {
			const std::string key = "suppressions=";
			if (option.rfind(key, 0) == 0) {
				const std::string copy = fFolder + "/" + variable + ".supp";
				std::error_code failure;
				fs::copy_file(option.substr(key.size()), copy, fs::copy_options::overwrite_existing,
					failure);
				// The mode is set because the source may be readable by its owner only.
				if (failure || chmod(copy.c_str(), 0644) != 0) {
					*error = "cannot copy the suppressions of " + std::string(variable);
					return false;
				}
				option = key + copy;
			}
			rewritten += (rewritten.empty() ? "" : ":") + option;
		}
		fSanitizerOptions.push_back(std::string(variable) + "=" + rewritten);
	}
	return true;
}


std::vector<std::string>
WaylandDesktop::_WithUser(const std::vector<std::string>& argv) const
{
	// Children die with the thread that started them, should the test end
	// before its destructors run.
	std::vector<std::string> command = {"setpriv", "--pdeathsig", "KILL"};
	// As root, {"sway"} becomes setpriv --pdeathsig KILL --reuid=65534 --regid=65534
	// --clear-groups -- sway. Otherwise the program keeps the test's own user. setpriv replaces
	// itself with the program, so the pid stays the same.
	if (running_as_root()) {
		command.insert(command.end(),
			{"--reuid=" + std::to_string(kUser), "--regid=" + std::to_string(kGroup),
				"--clear-groups"});
	}
	// Ends setpriv's own options, so that dashes in argv reach the program.
	command.push_back("--");
	command.insert(command.end(), argv.begin(), argv.end());
	return command;
}


std::vector<std::string>
WaylandDesktop::Environment() const
{
	return _Environment({});
}


std::vector<std::string>
WaylandDesktop::_Environment(const std::vector<std::string>& extra) const
{
	const char* path = getenv("PATH");
	const char* language = getenv("LANG");
	// Built from nothing instead of inherited, so that the display, bus or home of whoever runs
	// the test does not reach the desktop's programs.
	std::vector<std::string> environment = {
		std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
		std::string("LANG=") + (language != nullptr ? language : "C.UTF-8"),
		"HOME=" + fHome,
		"XDG_RUNTIME_DIR=" + fRuntimeDirectory,
		"XDG_CONFIG_HOME=" + fHome + "/.config",
		"XDG_CACHE_HOME=" + fHome + "/.cache",
		"XDG_DATA_HOME=" + fHome + "/.local/share",
		"XDG_SESSION_TYPE=wayland",
		"XDG_CURRENT_DESKTOP=sway",
		// No accessibility bus: the private bus activates nothing.
		"NO_AT_BRIDGE=1",
	};
	// Fields still empty are left out, which lets one function serve every stage: the bus daemon
	// gets no address, sway gets the bus but no display, and later programs get whatever sway
	// reported.
	if (!fBusAddress.empty())
		environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + fBusAddress);
	if (!fWaylandDisplay.empty())
		environment.push_back("WAYLAND_DISPLAY=" + fWaylandDisplay);
	if (!fXDisplay.empty())
		environment.push_back("DISPLAY=" + fXDisplay);
	if (!fSwaySocket.empty())
		environment.push_back("SWAYSOCK=" + fSwaySocket);
	if (const char* ci = getenv("CI"))
		environment.push_back(std::string("CI=") + ci);
	environment.insert(environment.end(), fSanitizerOptions.begin(), fSanitizerOptions.end());

	// An extra "NAME=value" replaces the variable, and a bare "NAME" only removes it: {"LANG=C",
	// "DISPLAY"} sets one and drops the other. Extras come last, so they win over everything
	// above.
	for (const std::string& entry : extra) {
		const std::string name = entry.substr(0, entry.find('='));
		// The '=' is part of the comparison, so that "HOME" removes "HOME=/x" but not
		// "HOMEPAGE=/x".
		std::erase_if(environment,
			[&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
		if (entry.find('=') != std::string::npos)
			environment.push_back(entry);
	}
	return environment;
}


std::string
WaylandDesktop::_Failure(const std::string& what) const
{
	// The programs share this log unless Spawn() was given another path, so the tail may hold the
	// words of a different program than the one that failed.
	return what + "; the desktop's output:\n" + log_tail(fLogPath);
}


bool
WaylandDesktop::_StartBus(std::string* error)
{
	// The session bus's rules without its service folders, so nothing is
	// activated behind the test's back; root may connect too.
	const std::string config = fFolder + "/bus.conf";
	const std::string text =
		"<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
		" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
		"<busconfig>\n"
		"  <type>session</type>\n"
		"  <listen>unix:path="
		+ fRuntimeDirectory
		+ "/bus</listen>\n"
		  "  <auth>EXTERNAL</auth>\n"
		  "  <policy context=\"default\">\n"
		  "    <allow user=\"root\"/>\n"
		  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
		  "    <allow eavesdrop=\"true\"/>\n"
		  "    <allow own=\"*\"/>\n"
		  "  </policy>\n"
		  "</busconfig>\n";
	// Readable by all, because the daemon reads it as kUser when the test is root.
	if (!write_file(config, text, 0644)) {
		*error = "cannot write " + config;
		return false;
	}
	int pipeFds[2];
	// Close-on-exec keeps both ends out of other children. The daemon gets the writing end as
	// descriptor 3, the number that --print-address names.
	if (pipe2(pipeFds, O_CLOEXEC) != 0) {
		*error = std::string("pipe: ") + strerror(errno);
		return false;
	}
	ChildSpawn spawn;
	spawn.argv = _WithUser(
		{"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=3"});
	spawn.environment = _Environment({});
	spawn.logPath = fLogPath;
	spawn.extraFd = pipeFds[1];
	spawn.extraFdNumber = 3;
	fBus = spawn_child(spawn);
	// The test's copy of the writing end must go, or read_line() would not see end of input when
	// the daemon dies and would sit out the whole timeout.
	close(pipeFds[1]);
	std::string buffer, address;
	const bool got = fBus > 0
		&& read_line(pipeFds[0], &buffer, &address,
			std::chrono::steady_clock::now() + kStartTimeout);
	close(pipeFds[0]);
	if (!got || address.empty()) {
		*error = _Failure("dbus-daemon did not report its address");
		return false;
	}
	fBusAddress = address;
	return true;
}


bool
WaylandDesktop::_StartSway(std::string* error)
{
	// Sway runs this once it is up, with its displays in its environment.
	const std::string session = fRuntimeDirectory + "/session";
	const std::string script = fFolder + "/session.sh";
	// Written under another name and then renamed, so the loop below, which waits for the file to
	// appear, cannot read it half written.
	if (!write_file(script,
			"printf '%s\\n%s\\n%s\\n' \"$WAYLAND_DISPLAY\" \"$DISPLAY\" \"$SWAYSOCK\" > " + session
				+ ".new && mv " + session + ".new " + session + "\n",
			0644)) {
		*error = "cannot write " + script;
		return false;
	}
	const std::string config = fFolder + "/sway.config";
	// The test's own swayConfig follows the defaults, so its lines can override them. The script
	// that reports readiness is started by the last line.
	std::ostringstream text;
	text << "xwayland " << (fOptions.xwayland ? "enable" : "disable") << "\n"
		 << "output " << kOutputName << " resolution " << fOptions.width << "x" << fOptions.height
		 << " scale " << fOptions.scale << "\n"
		 << "swaybg_command -\n"
		 << "swaynag_command -\n"
		 << fOptions.swayConfig << "\n"
		 << "exec /bin/sh " << script << "\n";
	if (!write_file(config, text.str(), 0644)) {
		*error = "cannot write " + config;
		return false;
	}

	ChildSpawn spawn;
	spawn.argv = _WithUser({"sway", "--config", config});
	// Headless outputs, software rendering and no need for input devices let sway run on a machine
	// without a screen, a GPU or a seat.
	spawn.environment = _Environment(
		{"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"});
	spawn.logPath = fLogPath;
	fSway = spawn_child(spawn);
	if (fSway < 0) {
		*error = "could not start sway";
		return false;
	}
	const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
	// The session file is the sign that sway is up. Each round also looks whether sway has ended,
	// so a bad configuration fails at once and not after 20 seconds.
	while (access(session.c_str(), R_OK) != 0) {
		int status;
		if (reap_child(fSway, std::chrono::milliseconds(0), &status)) {
			// The pid is reaped and may be reused, so the destructor must not find it here.
			fSway = -1;
			*error = _Failure("sway ended as it started");
			return false;
		}
		if (std::chrono::steady_clock::now() > deadline) {
			*error = _Failure(
				"sway did not start within " + std::to_string(kStartTimeout.count()) + " s");
			return false;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	std::ifstream in(session);
	// Three lines in the order the script prints them; an unset DISPLAY still takes its line, so
	// the socket stays third.
	std::getline(in, fWaylandDisplay);
	std::getline(in, fXDisplay);
	std::getline(in, fSwaySocket);
	if (fWaylandDisplay.empty() || fSwaySocket.empty()
		|| (fOptions.xwayland && fXDisplay.empty())) {
		*error = _Failure("sway gave no WAYLAND_DISPLAY, SWAYSOCK or DISPLAY");
		return false;
	}
	// Without Xwayland, clients get no DISPLAY, whatever the script reported.
	if (!fOptions.xwayland)
		fXDisplay.clear();
	return true;
}


bool
WaylandDesktop::_StartPointer(std::string* error)
{
#ifdef ZOLVEX_VIRTUAL_POINTER
	fTools = ReachableCopy::Make(error);
	if (fTools == nullptr)
		return false;
	// From here on the program is run by the path that fTools gives, so fTools must live as long
	// as the pointer.
	fPointerProgram = fTools->AddProgram(ZOLVEX_VIRTUAL_POINTER, error);
	if (fPointerProgram.empty())
		return false;
#else
	*error = "zolvex_virtual_pointer was not built";
	return false;
#endif
	int input[2], output[2];
	if (pipe2(input, O_CLOEXEC) != 0)
		return false;
	// The first pipe is not in the fields yet, so the destructor would not close it.
	if (pipe2(output, O_CLOEXEC) != 0) {
		close(input[0]);
		close(input[1]);
		return false;
	}
	ChildSpawn spawn;
	spawn.argv = _WithUser({fPointerProgram});
	spawn.environment = _Environment({});
	spawn.logPath = fLogPath;
	spawn.inputFd = input[0];
	spawn.outputFd = output[1];
	fPointer = spawn_child(spawn);
	// The child has its own copies of these ends. With the test's closed, read_line() sees end of
	// input as soon as the pointer dies.
	close(input[0]);
	close(output[1]);
	// Stored before the start is checked, so that the destructor closes them after a failure too.
	fPointerInput = input[1];
	fPointerOutput = output[0];
	std::string line;
	// The pointer says "ready" before it is sent any command. Bytes that follow that line stay in
	// fPointerBuffer for the first reply.
	if (fPointer < 0
		|| !read_line(fPointerOutput, &fPointerBuffer, &line,
			std::chrono::steady_clock::now() + kStartTimeout)
		|| line != "ready") {
		*error = _Failure("the virtual pointer did not start");
		return false;
	}
	return true;
}


bool
WaylandDesktop::_PointerCommand(const std::string& command, std::string* error)
{
	std::string ignored;
	if (error == nullptr)
		error = &ignored;
	// One line goes out and one comes back, and the call returns only after the answer, so
	// commands take effect in the order they were called.
	const std::string line = command + "\n";
	std::string reply;
	// fPointerInput is tested first, and a partly written command counts as a failure.
	if (fPointerInput < 0 || write(fPointerInput, line.data(), line.size()) != ssize_t(line.size())
		|| !read_line(fPointerOutput, &fPointerBuffer, &reply,
			std::chrono::steady_clock::now() + kCommandTimeout)) {
		*error = _Failure("the virtual pointer did not answer '" + command + "'");
		return false;
	}
	if (reply != "ok") {
		*error = "the virtual pointer answered '" + reply + "' to '" + command + "'";
		return false;
	}
	return true;
}


bool
WaylandDesktop::MovePointer(int32 x, int32 y, std::string* error)
{
	// The layout's size goes along as the range the position is measured in: (10, 20) on a 1280 by
	// 720 layout is sent as "move 10 20 1280 720".
	return _PointerCommand("move " + std::to_string(x) + " " + std::to_string(y) + " "
			+ std::to_string(LayoutWidth()) + " " + std::to_string(LayoutHeight()),
		error);
}


bool
WaylandDesktop::PressButton(Button button, std::string* error)
{
	return _PointerCommand(std::string("press ") + button_name(button), error);
}


bool
WaylandDesktop::ReleaseButton(Button button, std::string* error)
{
	return _PointerCommand(std::string("release ") + button_name(button), error);
}


bool
WaylandDesktop::Click(Button button, std::string* error)
{
	return _PointerCommand(std::string("click ") + button_name(button), error);
}


bool
WaylandDesktop::Type(const std::string& text, std::string* error)
{
	// The "--" lets text that begins with a dash be typed instead of read as an option.
	return Wtype({"--", text}, error);
}


bool
WaylandDesktop::PressKey(const std::string& key, std::string* error)
{
	// The key is a name such as Return, not the text it would produce.
	return Wtype({"-k", key}, error);
}


bool
WaylandDesktop::Wtype(const std::vector<std::string>& arguments, std::string* error)
{
	// Each run taps the left Shift key ahead of its arguments: Type("hi") runs wtype -k Shift_L --
	// hi, so the focused window sees that tap before the text.
	std::vector<std::string> argv = {"wtype", "-k", "Shift_L"};
	argv.insert(argv.end(), arguments.begin(), arguments.end());
	if (Run(argv) != 0) {
		// The message is put together only when someone wants it, since _Failure() reads the log.
		if (error != nullptr) {
			std::string typed;
			for (const std::string& argument : arguments)
				typed += " " + argument;
			*error = _Failure("wtype could not type" + typed);
		}
		return false;
	}
	return true;
}


pid_t
WaylandDesktop::Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
	const std::string& outputPath)
{
	if (argv.empty())
		return -1;
	ChildSpawn spawn;
	spawn.argv = _WithUser(argv);
	spawn.environment = _Environment(extra);
	// A path of its own keeps a client's output apart from that of the desktop.
	spawn.logPath = outputPath.empty() ? fLogPath : outputPath;
	const pid_t pid = spawn_child(spawn);
	// Only programs that did start are recorded. HasEnded() and Stop() know a pid by this list and
	// refuse others.
	if (pid > 0)
		fClients.push_back(pid);
	return pid;
}


bool
WaylandDesktop::HasEnded(pid_t pid, int* status)
{
	// A child can be reaped only once, so its status moves to fEnded at the first sighting, and
	// later calls are answered from there.
	auto ended = fEnded.find(pid);
	if (ended == fEnded.end()) {
		const auto found = std::find(fClients.begin(), fClients.end(), pid);
		int waited;
		// Zero milliseconds means look without waiting. The result is false both for a client
		// still running and for a pid that Spawn() did not give.
		if (found == fClients.end() || !reap_child(pid, std::chrono::milliseconds(0), &waited))
			return false;
		fClients.erase(found);
		ended = fEnded.emplace(pid, waited).first;
	}
	if (status != nullptr)
		*status = ended->second;
	return true;
}


int
WaylandDesktop::Stop(pid_t pid, int signal, std::chrono::milliseconds grace)
{
	// A client already seen to end gets no signal; its recorded status is returned.
	if (const auto ended = fEnded.find(pid); ended != fEnded.end())
		return ended->second;
	const auto found = std::find(fClients.begin(), fClients.end(), pid);
	if (found == fClients.end())
		return -1;
	// Taken off the list before it is stopped, so the destructor will not signal a pid that may
	// have been reused. The status is kept for later calls of Stop() and HasEnded().
	fClients.erase(found);
	const int status = stop_child(&pid, signal, grace);
	fEnded.emplace(pid, status);
	return status;
}


int
WaylandDesktop::Run(const std::vector<std::string>& argv, std::string* output,
	std::chrono::milliseconds timeout, const std::vector<std::string>& extra)
{
	if (argv.empty())
		return -1;
	// Unlike Spawn(), this waits for the program, so nothing is added to fClients.
	ChildSpawn spawn;
	spawn.argv = _WithUser(argv);
	spawn.environment = _Environment(extra);
	spawn.logPath = fLogPath;
	return run_child(spawn, timeout, output);
}


int
WaylandDesktop::SwayMsg(const std::vector<std::string>& arguments, std::string* output)
{
	std::vector<std::string> argv = {"swaymsg", "--socket", fSwaySocket};
	argv.insert(argv.end(), arguments.begin(), arguments.end());
	return Run(argv, output);
}


bool
WaylandDesktop::SetScale(int32 scale, std::string* error)
{
	// A scale below 1 is refused before sway is asked.
	if (scale < 1 || SwayMsg({"output", kOutputName, "scale", std::to_string(scale)}) != 0) {
		if (error != nullptr)
			*error = _Failure("sway did not take the scale " + std::to_string(scale));
		return false;
	}
	// Changed only once sway has agreed, because StartWaybar() works out from it which pixels to
	// look at.
	fOptions.scale = scale;
	return true;
}


bool
WaylandDesktop::NameHasOwner(const std::string& name)
{
	std::string output;
	// dbus-send finds the private bus through the environment that Run() gives it. A failed call
	// counts as no owner.
	return Run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
				   "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name},
			   &output)
		== 0
		&& output.find("boolean true") != std::string::npos;
}


namespace {

int32
json_number(const std::string& text, size_t from, const char* key)
{
	const size_t at = text.find(std::string("\"") + key + "\": ", from);
	if (at == std::string::npos)
		return 0;
	// The 4 covers two quotes, the colon and the space. For the key x, five characters are passed
	// over, and atoi() stops at the comma: "x": 12, gives 12. A key that is not found gives 0.
	return int32(std::atoi(text.c_str() + at + std::strlen(key) + 4));
}


// The string after a key from a place on ("" when there is none).
std::string
json_string(const std::string& text, size_t from, const char* key)
{
	// The opening includes the value's first quote, so a key whose value is null or a number does
	// not match.
	const std::string opening = std::string("\"") + key + "\": \"";
	const size_t at = text.find(opening, from);
	if (at == std::string::npos)
		return "";
	const size_t start = at + opening.size();
	const size_t end = text.find('"', start);
	return end == std::string::npos ? "" : text.substr(start, end - start);
}

} // namespace


// Sway writes each node's keys in one order: "focused", then "rect",
// "window_rect", then "name", then "shell"; the reading below relies on it.
bool
WaylandDesktop::FindWindow(const std::string& title, SwayWindow* out)
{
	std::string tree;
	if (SwayMsg({"-t", "get_tree"}, &tree) != 0)
		return false;
	// Both quotes are part of the search, so "Edit" does not find a window called "Editor". The
	// first node with that name is taken.
	const size_t name = tree.find("\"name\": \"" + title + "\"");
	if (name == std::string::npos)
		return false;
	// Searches backwards from the name for the nearest rectangles, which are the node's own. The
	// quote before rect keeps this from matching inside "window_rect". An inner rectangle that
	// lies before the outer one would belong to an earlier node, so it is refused.
	const size_t rect = tree.rfind("\"rect\": {", name);
	const size_t inner = tree.rfind("\"window_rect\": {", name);
	if (rect == std::string::npos || inner == std::string::npos || inner < rect)
		return false;
	if (out != nullptr) {
		// window_rect is relative to rect, so the two are added: a rect at x 100 with a
		// window_rect at x 2 gives 102. The size is that of the inner one, without sway's borders.
		out->left = json_number(tree, rect, "x") + json_number(tree, inner, "x");
		out->top = json_number(tree, rect, "y") + json_number(tree, inner, "y");
		out->width = json_number(tree, inner, "width");
		out->height = json_number(tree, inner, "height");
		out->shell = json_string(tree, name, "shell");
	}
	return true;
}


std::string
WaylandDesktop::FocusedTitle()
{
	std::string tree;
	if (SwayMsg({"-t", "get_tree"}, &tree) != 0)
		return "";
	const size_t focused = tree.find("\"focused\": true");
	// The name comes after "focused" within a node, so the first one from here on belongs to the
	// focused node.
	return focused == std::string::npos ? "" : json_string(tree, focused, "name");
}


bool
WaylandDesktop::Screenshot(Framebuffer* out, std::string* error)
{
	std::string ignored;
	if (error == nullptr)
		error = &ignored;
	// In the runtime folder, because grim runs as the desktop's user and must be able to write
	// there. The counter gives each shot a new name.
	const std::string path = fRuntimeDirectory + "/shot-" + std::to_string(fShots++) + ".ppm";
	if (Run({"grim", "-t", "ppm", path}) != 0) {
		*error = _Failure("grim could not take a screenshot");
		// grim may have left part of a file behind.
		unlink(path.c_str());
		return false;
	}
	const bool read = read_ppm(path, out, error);
	unlink(path.c_str());
	return read;
}


bool
WaylandDesktop::StartWaybar(std::string* error)
{
	std::string ignored;
	if (error == nullptr)
		error = &ignored;
	// One bar at a time: fWaybar holds a single pid, and a second start would lose the first.
	if (fWaybar > 0) {
		*error = "waybar runs already";
		return false;
	}
	const std::string config = fFolder + "/waybar.json";
	const std::string style = fFolder + "/waybar.css";
	const std::string height = std::to_string(fOptions.barHeight);
	// Room for '#', six digits and the closing null: 0x123456 becomes "#123456".
	char color[8];
	snprintf(color, sizeof(color), "#%06x", unsigned(kBarColor));
	// The tray is the only module and sits at the right, and the style takes away borders and
	// margins. That leaves plain background at the left edge, which the pixel checks below depend
	// on.
	if (!write_file(config,
			"{\"layer\": \"top\", \"position\": \"top\", \"height\": " + height
				+ ", \"modules-left\": [], \"modules-center\": [], \"modules-right\": "
				  "[\"tray\"], \"tray\": {\"icon-size\": "
				+ std::to_string(fOptions.trayIconSize) + ", \"spacing\": 4}}\n",
			0644)
		|| !write_file(style,
			"* { border: none; border-radius: 0; min-height: 0; margin: 0; padding: 0; }\n"
			"window#waybar { background-color: "
				+ std::string(color) + "; }\n",
			0644)) {
		*error = "cannot write waybar's configuration";
		return false;
	}
	ChildSpawn spawn;
	spawn.argv = _WithUser({"waybar", "--config", config, "--style", style});
	spawn.environment = _Environment({"GDK_BACKEND=wayland"});
	spawn.logPath = fLogPath;
	fWaybar = spawn_child(spawn);
	if (fWaybar < 0) {
		*error = "could not start waybar";
		return false;
	}
	// Up when its bar shows and its watcher owns its name.
	const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
	// Asks for the watcher's name first, so no screenshot is taken before it has an owner. Then
	// the top and bottom rows of the bar must show its colour at the left edge. Screenshots count
	// output pixels: a height of 30 at scale 2 puts the bottom row at 30 * 2 - 1 = 59.
	for (;;) {
		Framebuffer shot;
		if (NameHasOwner("org.kde.StatusNotifierWatcher") && Screenshot(&shot)
			&& shot.PixelAt(0, 0) == kBarColor
			&& shot.PixelAt(0, fOptions.barHeight * fOptions.scale - 1) == kBarColor) {
			return true;
		}
		int status;
		if (reap_child(fWaybar, std::chrono::milliseconds(0), &status)) {
			// Cleared so that StartWaybar() can be tried again and no reaped pid is signalled.
			fWaybar = -1;
			*error = _Failure("waybar ended as it started");
			return false;
		}
		if (std::chrono::steady_clock::now() > deadline) {
			*error = _Failure(
				"waybar's bar did not show within " + std::to_string(kStartTimeout.count()) + " s");
			// After a timeout waybar may still run; fWaybar keeps its pid for StopWaybar() or the
			// destructor.
			return false;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
}


void
WaylandDesktop::StopWaybar(int signal)
{
	stop_child(&fWaybar, signal, kStopGrace);
}


std::vector<pid_t>
WaylandDesktop::ProcessGroups() const
{
	// Clients whose end HasEnded() or Stop() has noted are no longer in fClients. Programs that
	// were not started hold -1 and are passed over.
	std::vector<pid_t> groups = fClients;
	for (pid_t pid : {fBus, fSway, fWaybar, fPointer}) {
		if (pid > 0)
			groups.push_back(pid);
	}
	return groups;
}

} // namespace test
