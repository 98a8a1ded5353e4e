// SPDX-License-Identifier: MIT
// A private X server for a test program: Xvfb on a display number it picks
// itself (-displayfd), so test programs can run in parallel, optionally
// with a window manager (openbox).
//
// Start() fails with a message saying what is missing instead of hanging:
// every wait is bounded. A suite checks MissingPrograms() first, so that a
// machine without the programs skips it (and CI fails it) rather than
// reporting a broken server. The destructor stops the window manager and the
// server and reaps them. Screenshot() reads the root window through the
// fixture's own connection, which only the thread that made the fixture
// uses (the test's main thread).
//
// Add ${CMAKE_SOURCE_DIR}/tests/common/XServerFixture.cpp to a test's
// SOURCES and link X11::X11.
#ifndef TESTS_X_SERVER_FIXTURE_H
#define TESTS_X_SERVER_FIXTURE_H

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include <SupportDefs.h>

class Framebuffer;
struct _XDisplay;

namespace test {

class XServer {
public:
	struct Options {
		int32 width = 1024;
		int32 height = 768;
		bool windowManager = false;
	};

	// NULL, with the reason in *error, when the server cannot be started.
	static std::unique_ptr<XServer> Start(const Options& options, std::string* error);
	~XServer();

	XServer(const XServer&) = delete;
	XServer& operator=(const XServer&) = delete;

	// ":N", for XOpenDisplay and $DISPLAY.
	const std::string& Name() const { return fName; }
	int32 Width() const { return fOptions.width; }
	int32 Height() const { return fOptions.height; }
	bool HasWindowManager() const { return fWindowManager > 0; }

	// Points this process's $DISPLAY at the server, and takes
	// $WAYLAND_DISPLAY away so that the kits open their windows there.
	void Export() const;

	// The whole screen as the server has it now.
	bool Screenshot(Framebuffer* out, std::string* error = nullptr);
	// The fixture's own connection (opened on first use), for looking at
	// windows from outside as another client would.
	_XDisplay* Connection();

	// Runs a program (found in $PATH) with $DISPLAY set to this server and
	// returns its exit status; -1 when it could not start, was killed, or ran
	// past the timeout (it is then killed).
	int Run(const std::vector<std::string>& argv,
		std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

	// Ends the server abruptly, as a crash would (the window manager too).
	void Kill();

	// Where the server's and window manager's output went.
	const std::string& LogPath() const { return fLogPath; }

private:
	XServer() = default;

	bool _StartServer(std::string* error);
	bool _StartWindowManager(std::string* error);
	std::vector<std::string> _Environment() const;

	Options fOptions;
	std::string fName;
	std::string fLogPath;
	pid_t fServer = -1;
	pid_t fWindowManager = -1;
	_XDisplay* fConnection = nullptr;
};

// Whether a program of this name is in $PATH.
bool FindProgram(const char* name);

// The programs a suite runs that are not in $PATH, each with the Debian
// package that has it, as a reason to give ZOLVEX_REQUIRE; empty when all
// are there. Start() needs "Xvfb", and "openbox" with a window manager.
std::string MissingPrograms(std::initializer_list<const char*> programs);

} // namespace test

#endif // TESTS_X_SERVER_FIXTURE_H
