// SPDX-License-Identifier: MIT
// deskbar: the Deskbar host, and a small client of it for scripts and users.
//
//   deskbar                 run the host for this user and display
//   deskbar --tray TRAY     run it with its items in TRAY (auto, xembed,
//                           statusnotifier or window), remembered from then on
//   deskbar --add FILE      add the add-on FILE to the tray
//   deskbar --remove NAME   remove the item NAME
//   deskbar --list          print the items' names, one a line
//   deskbar --quit          end the host in order (it forgets nothing)
//   deskbar --help          say this
//   deskbar --version       print the version
//
// Each client command is one request; --add, --remove and --list start a
// host when none runs. Exit status 0 on success; otherwise 1 with a one-line
// message (2 for a wrong command line).
//
// BDeskbar starts the host with --on-demand (fork away from the caller, log
// to a file) and --ready-fd N (say on descriptor N whether it serves).
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include <DisplayBackend.h>
#include <Entry.h>
#include <Message.h>
#include <Path.h>

#include "DeskbarAddress.h"
#include "DeskbarClient.h"
#include "DeskbarProtocol.h"
#include "HostApplication.h"
#include "HostLog.h"
#include "HostMailbox.h"
#include "HostServer.h"
#include "Tray.h"


namespace {

struct Options {
	enum Mode { kHost, kAdd, kRemove, kList, kQuit, kHelp, kVersion } mode = kHost;
	std::string argument;
	bool onDemand = false;
	int readyFd = -1;
	std::string tray;
};

// How long --quit waits for the host to be gone.
const auto kQuitWait = std::chrono::seconds(10);

HostMailbox* sMailbox = nullptr;


void
usage(FILE* out)
{
	fprintf(out,
		"usage: deskbar                 run the Deskbar host\n"
		"       deskbar --tray TRAY     run it with its items in TRAY: auto, xembed,\n"
		"                               statusnotifier or window (remembered)\n"
		"       deskbar --add FILE      add an add-on to the tray\n"
		"       deskbar --remove NAME   remove an item from the tray\n"
		"       deskbar --list          list the items in the tray\n"
		"       deskbar --quit          end the Deskbar host\n"
		"       deskbar --help          show this\n"
		"       deskbar --version       print the version\n");
}


bool
parse_options(int argc, char** argv, Options* options)
{
	bool chosen = false;
	for (int i = 1; i < argc; i++) {
		const std::string argument = argv[i];
		Options::Mode mode = Options::kHost;
		bool takesValue = false;
		if (argument == "--add") {
			mode = Options::kAdd;
			takesValue = true;
		} else if (argument == "--remove") {
			mode = Options::kRemove;
			takesValue = true;
		} else if (argument == "--list") {
			mode = Options::kList;
		} else if (argument == "--quit") {
			mode = Options::kQuit;
		} else if (argument == "--help") {
			mode = Options::kHelp;
		} else if (argument == "--version") {
			mode = Options::kVersion;
		} else if (argument == "--tray" && i + 1 < argc) {
			TrayForce force;
			if (!tray_force_from_name(argv[++i], &force))
				return false;
			options->tray = argv[i];
			continue;
		} else if (argument == "--on-demand") {
			options->onDemand = true;
			continue;
		} else if (argument == "--ready-fd" && i + 1 < argc) {
			char* end = nullptr;
			errno = 0;
			const long fd = strtol(argv[++i], &end, 10);
			if (errno != 0 || end == argv[i] || *end != '\0' || fd < 3 || fd > INT_MAX)
				return false;
			options->readyFd = static_cast<int>(fd);
			continue;
		} else {
			return false;
		}
		if (chosen || (takesValue && i + 1 >= argc))
			return false;
		chosen = true;
		options->mode = mode;
		if (takesValue)
			options->argument = argv[++i];
	}
	return options->mode == Options::kHost
		|| (!options->onDemand && options->readyFd < 0 && options->tray.empty());
}


// #pragma mark - the client


std::string
failure_text(status_t status, const std::string& problem)
{
	std::string text = deskbar_status_text(status);
	if (!problem.empty())
		text += ": " + problem;
	return text;
}


// A name or path as it may be printed on a terminal: control characters
// and the backslash escaped (\n, \t, \\, \xHH), so that a name cannot move
// the cursor, clear the screen or pass for another line.
std::string
printable(const char* text)
{
	std::string out;
	for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; c++) {
		if (*c == '\\') {
			out += "\\\\";
		} else if (*c == '\n') {
			out += "\\n";
		} else if (*c == '\t') {
			out += "\\t";
		} else if (*c < 0x20 || *c == 0x7f) {
			char escaped[8];
			snprintf(escaped, sizeof(escaped), "\\x%02x", *c);
			out += escaped;
		} else {
			out += static_cast<char>(*c);
		}
	}
	return out;
}


int
run_request(const Options& options)
{
	BMessage request;
	DeskbarCall call;
	std::string what;
	switch (options.mode) {
		case Options::kAdd:
		{
			BEntry entry(options.argument.c_str());
			BPath path;
			if (entry.InitCheck() != B_OK || !entry.Exists() || entry.GetPath(&path) != B_OK) {
				fprintf(stderr, "deskbar: cannot add %s: no such file\n", options.argument.c_str());
				return 1;
			}
			request = deskbar_request(kDeskbarAddItem);
			request.AddString(kDeskbarPathField, path.Path());
			call.timeout = kDeskbarAddTimeout;
			what = "add " + options.argument;
			break;
		}
		case Options::kRemove:
			request = deskbar_request(kDeskbarRemoveItem);
			request.AddString(kDeskbarNameField, options.argument.c_str());
			what = "remove \"" + options.argument + "\"";
			break;
		case Options::kList:
			request = deskbar_request(kDeskbarListItems);
			what = "list the items";
			break;
		case Options::kQuit:
			request = deskbar_request(kDeskbarQuit);
			call.startHost = false;
			what = "end the host";
			break;
		case Options::kHost:
		case Options::kHelp:
		case Options::kVersion:
			return 2;
	}

	BMessage answer;
	std::string problem;
	pid_t host = -1;
	status_t status = deskbar_exchange(request, &answer, call, &problem, &host);
	if (status == B_ENTRY_NOT_FOUND && options.mode == Options::kQuit) {
		fprintf(stderr, "deskbar: no Deskbar host is running\n");
		return 0;
	}
	if (status == B_OK) {
		int32 error = B_ERROR;
		answer.FindInt32(kDeskbarErrorField, &error);
		status = error;
	}
	// Asked for what is so already: said, and done.
	if (status == B_NAME_IN_USE && options.mode == Options::kAdd) {
		fprintf(stderr, "deskbar: %s is in the tray already\n", options.argument.c_str());
		return 0;
	}
	if (status != B_OK) {
		fprintf(stderr, "deskbar: cannot %s: %s\n", what.c_str(),
			failure_text(status, problem).c_str());
		return 1;
	}

	const char* text = nullptr;
	if (options.mode == Options::kAdd && answer.FindString(kDeskbarProblemField, &text) == B_OK) {
		fprintf(stderr, "deskbar: added %s, but it will not come back: %s\n",
			options.argument.c_str(), printable(text).c_str());
		return 1;
	}
	if (options.mode == Options::kList) {
		for (int32 i = 0; answer.FindString(kDeskbarNameField, i, &text) == B_OK; i++)
			printf("%s\n", printable(text).c_str());
		for (int32 i = 0; answer.FindString(kDeskbarSetAsideField, i, &text) == B_OK; i++)
			printf("%s (set aside: it crashed the host; add it again to load it)\n",
				printable(text).c_str());
	} else if (options.mode == Options::kQuit) {
		// Done once the host has let go of its lock, which it holds for life.
		DeskbarAddress address;
		deskbar_address(&address);
		const int lock = open(address.lockPath.c_str(),
			O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
		const auto deadline = std::chrono::steady_clock::now() + kQuitWait;
		bool gone = lock < 0;
		while (!gone && std::chrono::steady_clock::now() < deadline) {
			if (flock(lock, LOCK_SH | LOCK_NB) == 0) {
				flock(lock, LOCK_UN);
				gone = true;
			} else {
				std::this_thread::sleep_for(std::chrono::milliseconds(20));
			}
		}
		if (lock >= 0)
			close(lock);
		if (!gone) {
			fprintf(stderr, "deskbar: the host (process %d) has not ended yet\n",
				static_cast<int>(host));
			return 1;
		}
	}
	return 0;
}


// #pragma mark - the host


// What a host started on demand tells whoever started it: nothing, by
// closing the descriptor, when it serves (or another host does); one line
// when it will not.
class StartReport {
public:
	explicit StartReport(int fd) :
		fFd(fd)
	{
		if (fFd >= 0 && fcntl(fFd, F_SETFD, FD_CLOEXEC) != 0)
			fFd = -1;
	}

	~StartReport() { Serving(); }

	void Serving()
	{
		if (fFd >= 0)
			close(fFd);
		fFd = -1;
	}

	void Failed(const std::string& text)
	{
		if (fFd >= 0) {
			const std::string line = text + "\n";
			ssize_t ignored = write(fFd, line.data(), line.size());
			(void)ignored;
		}
		Serving();
	}

private:
	int fFd;
};


int
fail(StartReport& report, const std::string& text)
{
	host_log("%s", text.c_str());
	report.Failed(text);
	return 1;
}


void
on_end_signal(int signal)
{
	if (sMailbox != nullptr)
		sMailbox->RequestEnd(signal);
}


void
install_signal_handlers()
{
	struct sigaction action {};
	action.sa_handler = on_end_signal;
	action.sa_flags = SA_RESTART;
	sigemptyset(&action.sa_mask);
	sigset_t ending;
	sigemptyset(&ending);
	for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
		sigaction(signal, &action, nullptr);
		sigaddset(&ending, signal);
	}
	// Every thread started from here on inherits the mask.
	pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
	signal(SIGPIPE, SIG_IGN);
}


std::string
own_program()
{
	char path[PATH_MAX];
	const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
	if (length <= 0)
		return "deskbar";
	return std::string(path, static_cast<size_t>(length));
}


int
run_host(const Options& options)
{
	// On demand: leave the starter's process for one it never has to reap,
	// and its terminal and working directory with it.
	if (options.onDemand) {
		const pid_t child = fork();
		if (child < 0) {
			perror("deskbar: cannot fork");
			return 1;
		}
		if (child > 0)
			_exit(0);
		setsid();
		if (chdir("/") != 0)
			return 1;
	}
	host_log_open(options.onDemand && !isatty(STDERR_FILENO));
	StartReport report(options.readyFd);

	HostMailbox mailbox;
	if (mailbox.InitCheck() != B_OK)
		return fail(report, std::string("cannot make a pipe: ") + strerror(errno));
	sMailbox = &mailbox;
	install_signal_handlers();

	// The host docks its items into an X11 system tray (XEmbed), which a
	// Wayland window cannot join: where both answer it stays on X11.
	DisplayBackend::PreferX11();

	// Running unseen would only look like success: no display, no host,
	// unless running without one was asked for.
	const char* choice = getenv("ZOLVEX_DISPLAY");
	const char* display = getenv("DISPLAY");
	const char* wayland = getenv("WAYLAND_DISPLAY");
	const bool x11 = display != nullptr && display[0] != '\0';
	if (!x11 && wayland != nullptr && wayland[0] != '\0'
		&& (choice == nullptr || strcmp(choice, "headless") != 0)) {
		// The windows the items open (preferences, about box) are Wayland
		// windows; the items themselves show in a StatusNotifierItem tray.
		// With no compositor answering either, only those windows have
		// nowhere to go.
		if (DisplayBackend::Default()->IsHeadless()) {
			host_log("no X server on this Wayland session, and its compositor does not answer:"
					 " items show only in a StatusNotifierItem tray, and the windows they open"
					 " stay unseen");
		}
	} else if (choice == nullptr || strcmp(choice, "headless") != 0) {
		if (!x11) {
			return fail(report,
				"no display to show the tray on: DISPLAY is not set"
				" (ZOLVEX_DISPLAY=headless runs the host without one)");
		}
		if (DisplayBackend::Default()->IsHeadless())
			return fail(report, std::string("cannot open the display \"") + display + "\"");
	}

	DeskbarAddress address;
	if (deskbar_address(&address) != B_OK)
		return fail(report, "no socket path fits for display \"" + address.display + "\"");
	std::string problem;
	if (deskbar_check_directory(address.directory, true, &problem) != B_OK)
		return fail(report, "refusing the socket directory: " + problem);

	int listenFd = -1;
	int lockFd = -1;
	pid_t other = -1;
	const status_t claimed = host_claim_socket(address, &listenFd, &lockFd, &other, &problem);
	if (claimed == B_NAME_IN_USE) {
		host_log("a host (process %d) serves display \"%s\" already", static_cast<int>(other),
			address.display.c_str());
		report.Serving();
		return 0;
	}
	if (claimed != B_OK)
		return fail(report, problem);

	// An item's own BDeskbar calls must never start a host in here.
	deskbar_set_hosting();
	int status;
	{
		HostServer server(&mailbox, address, listenFd, lockFd, own_program(),
			DisplayBackend::Default()->ScreenFrame(), options.tray);
		server.EndWhenEmpty(options.onDemand);
		// A lost X server ends the host in order, as SIGTERM does.
		DisplayBackend::Default()->SetLossHandler([&server] { server.EndForDisplayLoss(); });
		HostApplication application(&server, &mailbox);
		report.Serving();
		application.Run();
		server.Join();
		DisplayBackend::Default()->SetLossHandler(nullptr);
		status = server.ExitStatus();
	}
	sMailbox = nullptr;
	return status;
}

} // namespace


int
main(int argc, char** argv)
{
	Options options;
	if (!parse_options(argc, argv, &options)) {
		usage(stderr);
		return 2;
	}
	if (options.mode == Options::kHelp) {
		usage(stdout);
		return 0;
	}
	if (options.mode == Options::kVersion) {
		printf("deskbar (Zolvex Mk7) %s\n", ZOLVEX_VERSION);
		return 0;
	}
	if (options.mode != Options::kHost)
		return run_request(options);
	return run_host(options);
}
