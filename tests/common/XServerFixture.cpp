// SPDX-License-Identifier: MIT
#include "XServerFixture.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "ChildProcess.h"
#include <Framebuffer.h>

namespace test {

namespace {

// The descriptor Xvfb writes its display number to, in the child.
constexpr int kDisplayFd = 97;
// The server and the window manager each get this limit in full, so Start() with a window manager
// may wait up to about 30 s. The failure message prints count() followed by "s", so the unit has
// to stay seconds.
constexpr auto kStartTimeout = std::chrono::seconds(15);
constexpr auto kStopTimeout = std::chrono::seconds(5);


// Starts a child as ChildProcess.h does, its output appended to logPath;
// fdForChild, when >= 0, becomes descriptor kDisplayFd.
pid_t
spawn(std::vector<std::string> argv, std::vector<std::string> environment,
	const std::string& logPath, int fdForChild)
{
	ChildSpawn child;
	child.argv = std::move(argv);
	child.environment = std::move(environment);
	child.logPath = logPath;
	child.extraFd = fdForChild;
	child.extraFdNumber = kDisplayFd;
	return spawn_child(child);
}

} // namespace


bool
FindProgram(const char* name)
{
	const char* path = getenv("PATH");
	// An unset PATH falls back to the two system folders. An empty entry stands for the current
	// folder, as in a shell: "/a::/b" tries "/a/name", "./name" and "/b/name".
	std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
	std::string dir;
	while (std::getline(dirs, dir, ':')) {
		const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
		if (access(candidate.c_str(), X_OK) == 0)
			return true;
	}
	return false;
}


std::string
MissingPrograms(std::initializer_list<const char*> programs)
{
	// The package of each program the suites run, where its name differs.
	static const struct {
		const char* program;
		const char* package;
	} kPackages[] = {{"Xvfb", "xvfb"}, {"i3", "i3-wm"}, {"i3bar", "i3-wm"},
		{"dbus-run-session", "dbus-daemon"}, {"ss", "iproute2"}};

	std::string missing;
	for (const char* program : programs) {
		if (FindProgram(program))
			continue;
		// The program's own name serves as its package unless the table says otherwise: "openbox"
		// stays "openbox", while "i3bar" becomes "i3-wm".
		const char* package = program;
		for (const auto& known : kPackages) {
			if (strcmp(known.program, program) == 0)
				package = known.package;
		}
		if (!missing.empty())
			missing += "; ";
		missing += std::string(program) + " is not installed (Debian package " + package
			+ "; scripts/setup installs it)";
	}
	return missing;
}


// When a step fails, the unique_ptr drops the half-started object and the destructor ends whatever
// already runs. The server goes first because the window manager needs the display name it
// reports.
std::unique_ptr<XServer>
XServer::Start(const Options& options, std::string* error)
{
	std::string ignored;
	// From here on error is never NULL, so the private steps write to it unchecked.
	if (error == nullptr)
		error = &ignored;
	std::unique_ptr<XServer> server(new XServer);
	server->fOptions = options;
	if (!server->_StartServer(error))
		return nullptr;
	if (options.windowManager && !server->_StartWindowManager(error))
		return nullptr;
	return server;
}


XServer::~XServer()
{
	// The connection closes while the server still lives: Xlib's default handler for a lost
	// connection exits the whole process. The window manager, a client too, is likewise stopped
	// before the server.
	if (fConnection != nullptr)
		XCloseDisplay(fConnection);
	stop_child(&fWindowManager, SIGTERM, kStopTimeout);
	stop_child(&fServer, SIGTERM, kStopTimeout);
	// The log goes with the object, also after a failed Start(), which is why the error messages
	// carry its tail as text.
	if (!fLogPath.empty())
		unlink(fLogPath.c_str());
}


bool
XServer::_StartServer(std::string* error)
{
	if (!FindProgram("Xvfb")) {
		*error = "Xvfb is not installed (Debian package xvfb; scripts/setup installs it)";
		return false;
	}
	char logTemplate[] = "/tmp/zolvex-xvfb-XXXXXX";
	const int logFd = mkstemp(logTemplate);
	// Only the name is needed: the children's output is appended to the file by path.
	if (logFd >= 0)
		close(logFd);
	fLogPath = logTemplate;

	int pipeFds[2];
	if (pipe2(pipeFds, O_CLOEXEC) != 0) {
		*error = std::string("pipe: ") + strerror(errno);
		return false;
	}
	const std::string screen = std::to_string(fOptions.width) + "x"
		+ std::to_string(fOptions.height) + "x24";
	fServer = spawn({"Xvfb", "-displayfd", std::to_string(kDisplayFd), "-screen", "0", screen,
						"-nolisten", "tcp", "-noreset"},
		current_environment(), fLogPath, pipeFds[1]);
	// With our copy of the write end closed, a server that dies early makes read() return 0 and
	// ends the loop at once. Left open, it would keep the loop waiting for the whole timeout.
	close(pipeFds[1]);
	if (fServer < 0) {
		close(pipeFds[0]);
		*error = "could not start Xvfb";
		return false;
	}

	// Xvfb writes the display number and a newline once it accepts clients.
	std::string number;
	const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
	bool complete = false;
	while (!complete) {
		// The remaining time is worked out anew each round, so neither slow bytes nor interrupted
		// polls stretch the total wait.
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
			deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0)
			break;
		pollfd fd = {pipeFds[0], POLLIN, 0};
		if (poll(&fd, 1, int(left.count())) <= 0)
			continue;
		char c;
		const ssize_t got = read(pipeFds[0], &c, 1);
		if (got <= 0)
			break;
		// Digits collect until the newline: "12\n" gives the name ":12". A newline before any
		// digit does not end the wait.
		if (c == '\n')
			complete = !number.empty();
		else
			number.push_back(c);
	}
	close(pipeFds[0]);
	if (!complete) {
		*error = "Xvfb did not report a display number within "
			+ std::to_string(kStartTimeout.count()) + " s; its output:\n" + log_tail(fLogPath);
		return false;
	}
	fName = ":" + number;
	return true;
}


bool
XServer::_StartWindowManager(std::string* error)
{
	if (!FindProgram("openbox")) {
		*error = "openbox is not installed (Debian package openbox)";
		return false;
	}
	fWindowManager = spawn({"openbox", "--sm-disable"}, _Environment(), fLogPath, -1);
	if (fWindowManager < 0) {
		*error = "could not start openbox";
		return false;
	}
	// Openbox announces itself on the root window before it is ready to
	// manage windows, so wait until it actually reparents a probe window
	// (mapping it again now and then, in case a request came too early).
	Display* display = Connection();
	if (display == nullptr) {
		*error = "cannot connect to " + fName;
		return false;
	}
	const Window root = DefaultRootWindow(display);
	const Window probe = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
	// Selected before the first map, or the reparenting could happen without an event reaching us.
	XSelectInput(display, probe, StructureNotifyMask);
	const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
	auto nextMap = std::chrono::steady_clock::now();
	bool managed = false;
	while (!managed && std::chrono::steady_clock::now() < deadline) {
		if (std::chrono::steady_clock::now() >= nextMap) {
			// Mapping a window that is already mapped does nothing, so it is unmapped first to
			// make each try a fresh request.
			XUnmapWindow(display, probe);
			XMapWindow(display, probe);
			XFlush(display);
			nextMap = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
		}
		XEvent event;
		while (XCheckTypedWindowEvent(display, probe, ReparentNotify, &event)) {
			// A move back to the root is also reported as ReparentNotify; only a different parent
			// shows that a frame was put around the probe.
			if (event.xreparent.parent != root)
				managed = true;
		}
		int status;
		// A zero timeout only looks, without waiting, so an openbox that exits is reported at once
		// instead of after the full start timeout.
		if (reap_child(fWindowManager, std::chrono::milliseconds(0), &status)) {
			// The process is already reaped and its id may be reused, so the destructor must not
			// signal it.
			fWindowManager = -1;
			*error = "openbox exited at start; output:\n" + log_tail(fLogPath);
			return false;
		}
		if (!managed)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	XDestroyWindow(display, probe);
	// Waits until the server has handled the destruction, so no test finds the probe among its
	// windows.
	XSync(display, False);
	if (!managed) {
		*error = "openbox did not manage a window in time; output:\n" + log_tail(fLogPath);
		return false;
	}
	return true;
}


std::vector<std::string>
XServer::_Environment() const
{
	std::vector<std::string> environment;
	// A compositor of the developer's session must not draw what is meant
	// for this server: the kits choose Wayland where one answers.
	for (char** entry = environ; *entry != nullptr; entry++) {
		// The "=" is part of the comparison, so variables whose names merely begin with DISPLAY
		// are kept. The old DISPLAY is dropped, not just followed by the new one, because a lookup
		// would find the first of two entries.
		if (strncmp(*entry, "DISPLAY=", 8) != 0 && strncmp(*entry, "WAYLAND_DISPLAY=", 16) != 0)
			environment.emplace_back(*entry);
	}
	environment.push_back("DISPLAY=" + fName);
	return environment;
}


// Changes the environment of the whole process and does not restore it. Call it before a toolkit
// opens its display and before other threads read the environment.
void
XServer::Export() const
{
	setenv("DISPLAY", fName.c_str(), 1);
	unsetenv("WAYLAND_DISPLAY");
}


_XDisplay*
XServer::Connection()
{
	// Opened once and then shared by later calls; a failed attempt leaves NULL, so the next call
	// tries again.
	if (fConnection == nullptr && fServer > 0)
		fConnection = XOpenDisplay(fName.c_str());
	return fConnection;
}


bool
XServer::Screenshot(Framebuffer* out, std::string* error)
{
	Display* display = Connection();
	if (display == nullptr) {
		if (error != nullptr)
			*error = "cannot connect to " + fName;
		return false;
	}
	// This covers requests sent on this connection only. Another client's drawing may still be on
	// its way, so a test has to wait for that itself.
	XSync(display, False);
	XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, uint32(fOptions.width),
		uint32(fOptions.height), AllPlanes, ZPixmap);
	if (image == nullptr) {
		if (error != nullptr)
			*error = "XGetImage of the root window failed";
		return false;
	}
	out->Resize(image->width, image->height);
	for (int32 y = 0; y < image->height; y++) {
		// The screen has a depth of 24, so the colour sits in the low 24 bits; the mask clears the
		// rest and leaves values comparable with 0xRRGGBB.
		for (int32 x = 0; x < image->width; x++)
			out->SetPixel(x, y, uint32(XGetPixel(image, x, y)) & 0x00ffffff);
	}
	XDestroyImage(image);
	return true;
}


// Works without Export(), since the child gets its own environment. Its output joins the server's
// in the shared log.
int
XServer::Run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) const
{
	if (argv.empty())
		return -1;
	ChildSpawn child;
	child.argv = argv;
	child.environment = _Environment();
	child.logPath = fLogPath;
	return run_child(child, timeout);
}


void
XServer::Kill()
{
	if (fConnection != nullptr) {
		// Our own connection would die with the server; close it first.
		XCloseDisplay(fConnection);
		// Cleared so that the destructor does not close it a second time.
		fConnection = nullptr;
	}
	stop_child(&fWindowManager, SIGKILL, kStopTimeout);
	stop_child(&fServer, SIGKILL, kStopTimeout);
}

} // namespace test
