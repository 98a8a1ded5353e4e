// SPDX-License-Identifier: MIT
// A private Wayland desktop for a test program: a session bus of its own
// (dbus-daemon), headless sway on it (optionally with Xwayland), and
// optionally waybar with its tray module, which owns the bus's
// org.kde.StatusNotifierWatcher and hosts StatusNotifierItems.
//
// Sway refuses to run as root, so when the test runs as root the whole
// desktop and every client started through it run as the unprivileged user
// "nobody" (setpriv), with a private XDG_RUNTIME_DIR (0700) and home. That
// user cannot reach a build under root's home: run built programs from a
// ReachableCopy (ReachableCopy.h). The bus also accepts root, so the test
// itself may talk to it.
//
// Headless sway has no input devices. The desktop keeps one virtual pointer
// (zolvex_virtual_pointer, wlr-virtual-pointer) for its whole life, so the
// seat has a pointer from the start; MovePointer() and the button calls
// return once sway has handled them. Sway shows a window a little after
// its client maps it, and a click before that reaches nothing: move the
// pointer until the client reports it there, then click. wtype is the
// keyboard.
//
// Start() fails, saying why, instead of hanging: every wait is bounded. A
// suite checks MissingPrograms() first (ZOLVEX_REQUIRE), so that a machine
// without the programs skips it and CI fails it. The destructor ends every
// process the desktop started, clients included, with their process groups,
// and removes its folders. Use it from one thread, the one that made it
// (children are told to die with that thread).
//
// In CMake: zolvex_use_wayland_desktop(<test>) (tests/CMakeLists.txt).
#ifndef TESTS_WAYLAND_DESKTOP_H
#define TESTS_WAYLAND_DESKTOP_H

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include <SupportDefs.h>

class Framebuffer;

namespace test {

class ReachableCopy;

class WaylandDesktop {
public:
	struct Options {
		// The output's size in pixels; at a scale of 2 the layout (where
		// windows and the pointer are placed) is half of it.
		int32 width = 800;
		int32 height = 600;
		int32 scale = 1;
		bool xwayland = true;
		bool waybar = true;
		int32 trayIconSize = 16;
		int32 barHeight = 24; // in layout units
		// More lines for sway's configuration ("for_window [...] floating
		// enable").
		std::string swayConfig;
	};

	// The colour of waybar's bar (screenshots, 0xRRGGBB).
	static constexpr uint32 kBarColor = 0x203040;
	// What sway shows where nothing is drawn (it has no wallpaper here).
	static constexpr uint32 kBackgroundColor = 0x3f3f3f;
	static constexpr const char* kOutputName = "HEADLESS-1";

	enum class Button { kLeft, kRight, kMiddle };

	// The programs Start() needs that are missing, with their Debian
	// packages, as a reason for ZOLVEX_REQUIRE; empty when all are there.
	static std::string MissingPrograms(const Options& options);

	// NULL, with the reason in *error, when the desktop cannot be started.
	static std::unique_ptr<WaylandDesktop> Start(const Options& options, std::string* error);
	~WaylandDesktop();

	WaylandDesktop(const WaylandDesktop&) = delete;
	WaylandDesktop& operator=(const WaylandDesktop&) = delete;

	const Options& GetOptions() const { return fOptions; }
	const std::string& WaylandDisplay() const { return fWaylandDisplay; }
	// Xwayland's ":N"; empty without Xwayland.
	const std::string& XDisplay() const { return fXDisplay; }
	const std::string& BusAddress() const { return fBusAddress; }
	const std::string& RuntimeDirectory() const { return fRuntimeDirectory; }
	// The desktop's own folder, removed with it: a place for a test's files
	// (the desktop's user may read it, not write to it).
	const std::string& Folder() const { return fFolder; }
	// The desktop user's home ($HOME), whose .config holds its settings.
	const std::string& Home() const { return fHome; }
	// Where the desktop's programs and clients wrote their output.
	const std::string& LogPath() const { return fLogPath; }
	// The layout's size (the output's in layout units).
	int32 LayoutWidth() const { return fOptions.width / fOptions.scale; }
	int32 LayoutHeight() const { return fOptions.height / fOptions.scale; }

	// The environment of a client on this desktop: its displays, bus, runtime
	// folder and home, $PATH and the sanitizers' options (with suppression
	// files copied where the user can read them). No DISPLAY without
	// Xwayland.
	std::vector<std::string> Environment() const;

	// Starts a program (found in $PATH) as the desktop's user with
	// Environment(), where each of extra ("NAME=value", or "NAME" to leave
	// it out) replaces its name's entry; its output goes to outputPath (a
	// file the test may read; opened before the user changes), else to
	// LogPath(). The process id, or -1. The desktop ends it, if nothing else
	// does, when it goes.
	pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra = {},
		const std::string& outputPath = "");
	// Whether a spawned program has ended (it is then reaped, with what it
	// left in its process group); its wait status in *status.
	bool HasEnded(pid_t pid, int* status = nullptr);
	// Ends a spawned program and its process group: signal, then SIGKILL
	// after grace. Answers its wait status (-1 when it is not ours).
	int Stop(pid_t pid, int signal = SIGTERM,
		std::chrono::milliseconds grace = std::chrono::seconds(5));
	// Runs a program as Spawn() does and answers its exit code; -1 when it
	// could not start, was killed or ran past timeout. Its standard output
	// goes to *output when that is not NULL.
	int Run(const std::vector<std::string>& argv, std::string* output = nullptr,
		std::chrono::milliseconds timeout = std::chrono::seconds(10),
		const std::vector<std::string>& extra = {});
	// swaymsg with these arguments ("-t", "get_tree"; or a command).
	int SwayMsg(const std::vector<std::string>& arguments, std::string* output = nullptr);
	// Changes the output's scale (swaymsg), keeping the pointer's layout
	// right.
	bool SetScale(int32 scale, std::string* error = nullptr);
	// Whether a name has an owner on the desktop's bus.
	bool NameHasOwner(const std::string& name);

	// A window as sway's tree has it: where its content is in the layout,
	// and the shell it came through ("xdg_shell", "xwayland").
	struct SwayWindow {
		int32 left = 0;
		int32 top = 0;
		int32 width = 0;
		int32 height = 0;
		std::string shell;
	};
	// The window of this title; false when sway shows none (yet).
	bool FindWindow(const std::string& title, SwayWindow* out = nullptr);
	// The title of the window sway gives the keyboard ("" when none).
	std::string FocusedTitle();

	// The whole output as sway shows it now (grim), in output pixels.
	bool Screenshot(Framebuffer* out, std::string* error = nullptr);

	// Pointer input, in layout units.
	bool MovePointer(int32 x, int32 y, std::string* error = nullptr);
	bool PressButton(Button button, std::string* error = nullptr);
	bool ReleaseButton(Button button, std::string* error = nullptr);
	bool Click(Button button, std::string* error = nullptr);
	// Keyboard input through wtype: text typed as it is, or one key by its
	// XKB name ("Return", "Escape"), or wtype's own arguments ("-M", "shift",
	// "-k", "Tab", "-m", "shift"). Each run presses Shift first: sway may
	// count the first key of wtype's new keyboard as held already when it
	// tells the client of the keyboard, and so never as pressed.
	bool Type(const std::string& text, std::string* error = nullptr);
	bool PressKey(const std::string& key, std::string* error = nullptr);
	bool Wtype(const std::vector<std::string>& arguments, std::string* error = nullptr);

	// Waybar, started by Start() with Options::waybar; these stop it (as a
	// crash would with SIGKILL) and start it again, waiting until its bar
	// shows and its watcher owns its name.
	bool StartWaybar(std::string* error = nullptr);
	void StopWaybar(int signal = SIGTERM);
	pid_t WaybarProcess() const { return fWaybar; }

	// The process groups of everything running that the desktop started.
	std::vector<pid_t> ProcessGroups() const;

private:
	WaylandDesktop() = default;

	bool _MakeFolders(std::string* error);
	bool _StartBus(std::string* error);
	bool _StartSway(std::string* error);
	bool _StartPointer(std::string* error);
	bool _PointerCommand(const std::string& command, std::string* error);
	std::vector<std::string> _WithUser(const std::vector<std::string>& argv) const;
	std::vector<std::string> _Environment(const std::vector<std::string>& extra) const;
	std::string _Failure(const std::string& what) const;

	Options fOptions;
	std::string fFolder; // root of everything the desktop made
	std::string fRuntimeDirectory;
	std::string fHome;
	std::string fLogPath;
	std::string fBusAddress;
	std::string fWaylandDisplay;
	std::string fXDisplay;
	std::string fSwaySocket;
	std::vector<std::string> fSanitizerOptions;
	std::unique_ptr<ReachableCopy> fTools;
	std::string fPointerProgram;
	pid_t fBus = -1;
	pid_t fSway = -1;
	pid_t fWaybar = -1;
	pid_t fPointer = -1;
	int fPointerInput = -1;
	int fPointerOutput = -1;
	std::string fPointerBuffer;
	std::vector<pid_t> fClients;
	std::map<pid_t, int> fEnded; // wait status of clients reaped
	int fShots = 0;
};

} // namespace test

#endif // TESTS_WAYLAND_DESKTOP_H
