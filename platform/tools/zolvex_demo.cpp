// SPDX-License-Identifier: MIT
// zolvex_demo: shows the meter add-on in a window of its own, the way the
// Deskbar will hold it: loads the add-on file, asks it for its view, and
// keeps the window the size the view gives itself.
//
//   zolvex_demo [--screenshot PATH] [--seconds N] [ADDON]
//
// ADDON defaults to the file "ZView" beside this program. With --seconds the
// demo quits after N seconds; with --screenshot it first saves the pixels
// the window last sent to the screen as a PNG file (after 2 seconds when no
// --seconds is given).
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <Application.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <View.h>
#include <Window.h>

#include <DisplayBackend.h>

namespace {

const char* kSignature = "application/x-vnd.ZolvexMk7-demo";
const uint32 kTimeIsUp = 'tmup';
const bigtime_t kDefaultScreenshotDelay = 2000000;

typedef BView* (*instantiate_function)();


struct Options {
	std::string addOn;
	std::string screenshot;
	double seconds = 0;
};


// A window that keeps its size equal to the meter's: the meter sizes itself
// when attached and again whenever its width setting changes.
class DemoWindow : public BWindow {
public:
	explicit DemoWindow(BView* meter) :
		BWindow(BRect(100, 100, 108, 115), "Zolvex Mk7", B_TITLED_WINDOW,
			B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_QUIT_ON_WINDOW_CLOSE),
		fMeter(meter)
	{
		AddChild(fMeter);
		_FollowMeter();
	}

protected:
	void DispatchFinished() override
	{
		_FollowMeter();
		BWindow::DispatchFinished();
	}

private:
	// The meter follows all sides of the window, so resizing the window
	// resizes it by as much again: it is put back to its own size after.
	void _FollowMeter()
	{
		const BRect meter = fMeter->Frame();
		const BRect bounds = Bounds();
		if (meter.Width() == bounds.Width() && meter.Height() == bounds.Height())
			return;
		ResizeTo(meter.Width(), meter.Height());
		fMeter->ResizeTo(meter.Width(), meter.Height());
	}

	BView* fMeter;
};


class DemoApplication : public BApplication {
public:
	DemoApplication(BView* meter, const Options& options) :
		BApplication(kSignature),
		fMeter(meter),
		fOptions(options)
	{
	}

	~DemoApplication() override { delete fTimer; }

	void ReadyToRun() override
	{
		fWindow = new DemoWindow(fMeter);
		fWindowMessenger = BMessenger(fWindow);
		fWindow->Show();

		bigtime_t delay = (bigtime_t)(fOptions.seconds * 1000000.0);
		if (delay <= 0 && !fOptions.screenshot.empty())
			delay = kDefaultScreenshotDelay;
		if (delay > 0) {
			BMessage timeIsUp(kTimeIsUp);
			fTimer = new BMessageRunner(be_app_messenger, &timeIsUp, delay, 1);
		}
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what != kTimeIsUp) {
			BApplication::MessageReceived(message);
			return;
		}
		if (!fOptions.screenshot.empty())
			_SaveScreenshot();
		PostMessage(B_QUIT_REQUESTED);
	}

	// The window goes with the application; it may have quit already when
	// the user closed it.
	void CloseWindow()
	{
		BLooper* looper = nullptr;
		if (fWindowMessenger.LockTarget()) {
			fWindowMessenger.Target(&looper);
			if (looper != nullptr)
				looper->Quit();
		}
	}

	int Status() const { return fStatus; }

private:
	void _SaveScreenshot()
	{
		status_t status = B_ERROR;
		if (fWindowMessenger.LockTarget()) {
			fWindow->Sync();
			status = DisplayBackend::Default()->SaveWindowPNG(*fWindow->_Display(),
				fOptions.screenshot.c_str());
			fWindow->Unlock();
		}
		if (status == B_OK) {
			printf("zolvex_demo: saved the meter's window to %s\n", fOptions.screenshot.c_str());
		} else {
			fprintf(stderr, "zolvex_demo: could not save %s (error %#x)\n",
				fOptions.screenshot.c_str(), (unsigned)status);
			fStatus = 1;
		}
	}

	BView* fMeter;
	Options fOptions;
	DemoWindow* fWindow = nullptr;
	BMessenger fWindowMessenger;
	BMessageRunner* fTimer = nullptr;
	int fStatus = 0;
};


std::string
FileBesideProgram(const char* leaf)
{
	char path[PATH_MAX];
	ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
	if (length <= 0)
		return leaf;
	path[length] = '\0';
	std::string directory(path);
	directory.erase(directory.rfind('/') + 1);
	return directory + leaf;
}


bool
ParseOptions(int argc, char** argv, Options* options)
{
	for (int i = 1; i < argc; i++) {
		const std::string argument = argv[i];
		if (argument == "--screenshot" && i + 1 < argc) {
			options->screenshot = argv[++i];
		} else if (argument == "--seconds" && i + 1 < argc) {
			char* end = nullptr;
			options->seconds = strtod(argv[++i], &end);
			if (end == argv[i] || *end != '\0' || !(options->seconds > 0)
				|| options->seconds > 86400)
				return false;
		} else if (argument.rfind("--", 0) == 0 || !options->addOn.empty()) {
			return false;
		} else {
			options->addOn = argument;
		}
	}
	if (options->addOn.empty())
		options->addOn = FileBesideProgram("ZView");
	return true;
}

} // namespace


int
main(int argc, char** argv)
{
	Options options;
	if (!ParseOptions(argc, argv, &options)) {
		fprintf(stderr, "usage: %s [--screenshot PATH] [--seconds N] [ADDON]\n", argv[0]);
		return 2;
	}

	// The add-on stays loaded to the end: its code runs in the window.
	void* addOn = dlopen(options.addOn.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (addOn == nullptr) {
		fprintf(stderr, "zolvex_demo: cannot load %s: %s\n", options.addOn.c_str(), dlerror());
		return 1;
	}
	instantiate_function instantiate = (instantiate_function)dlsym(addOn,
		"instantiate_deskbar_item");
	if (instantiate == nullptr) {
		fprintf(stderr, "zolvex_demo: %s has no instantiate_deskbar_item\n", options.addOn.c_str());
		return 1;
	}
	BView* meter = instantiate();
	if (meter == nullptr) {
		fprintf(stderr, "zolvex_demo: the add-on made no view\n");
		return 1;
	}

	DemoApplication* application = new DemoApplication(meter, options);
	application->Run();
	application->CloseWindow();
	const int status = application->Status();
	delete application;
	return status;
}
