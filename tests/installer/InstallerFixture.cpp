// SPDX-License-Identifier: MIT
#include "InstallerFixture.h"

#include <cmath>
#include <fstream>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Alert.h>
#include <AppDefs.h>
#include <Button.h>
#include <DisplayBackend.h>
#include <Messenger.h>

#include "Preconditions.h"
#include "Wait.h"

// Last: Xlib defines macros that clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "ViewableWindows.h"

namespace test {

// Runs the real installer against a private X server with a tray and judges it by what appears on
// the screen. Windows are found by title and process, and an alert is compared pixel by pixel with
// the same alert built in this process and drawn in memory. This needs the headless backend to be
// forced before the first reference alert, and the server to be up before the tray and the
// installer start. A test typically runs the installer, awaits its alert and then clicks a button
// on it.
const char* const kInstaller = INSTALLER_PROGRAM;

// Indexed by InstallerAlert, so the rows have to keep that type's order. The wording and line
// breaks count to the letter, because alerts are compared as pixels. A null second label means a
// single button.
const ExpectedAlert kExpectedAlerts[3] = {
	{"Replicant already docked.\nShall I do...", "Remove", "Nothing"},
	{"Can't find deskbar addon.\nReinstalling would be a good idea...", "Ok", nullptr},
	{"Can't create deskbar replicant", "Ok", nullptr},
};

namespace {

// The meter's default frame and idle colours, as the screen has them.
const uint32 kMeterFrame = 0x202020;
const uint32 kMeterIdle = 0x204020;
const uint32 kMeterActive = 0x20c020;


// An alert built as the installer builds it, shown in memory until the
// object goes.
class ReferenceAlert {
public:
	// Everything is read from the alert before Go(), which with a null invoker returns at once and
	// leaves the window running in its own thread. From then on the window owns itself and is
	// reached through the messenger.
	explicit ReferenceAlert(const ExpectedAlert& expected)
	{
		BAlert* alert = new BAlert("Error", expected.text, expected.button0, expected.button1, NULL,
			B_WIDTH_AS_USUAL, B_OFFSET_SPACING, B_INFO_ALERT);
		const BRect frame = alert->Frame();
		// Frames are inclusive, so the distance between the edges is one less than the number of
		// pixels.
		fWidth = frame.IntegerWidth() + 1;
		fHeight = frame.IntegerHeight() + 1;
		for (int32 i = 0; i < alert->CountButtons(); i++) {
			BButton* button = alert->ButtonAt(i);
			const BRect bounds = button->Bounds();
			const BPoint centre(std::floor(bounds.Width() / 2), std::floor(bounds.Height() / 2));
			// Button centres are kept relative to the alert's corner, which makes them valid for
			// the installer's alert wherever that one stands on the screen.
			fButtons.push_back(button->ConvertToScreen(centre) - frame.LeftTop());
		}
		fDisplay = alert->_Display();
		fMessenger = BMessenger(alert);
		alert->Go(nullptr);
	}

	// Asks the window to quit and waits until its messenger is no longer valid, so that the alert
	// is normally gone before the test goes on.
	~ReferenceAlert()
	{
		fMessenger.SendMessage(B_QUIT_REQUESTED);
		WaitFor([&] { return !fMessenger.IsValid(); });
	}

	int32 Width() const { return fWidth; }
	int32 Height() const { return fHeight; }
	const std::vector<BPoint>& Buttons() const { return fButtons; }
	// What it has drawn so far.
	void Pixels(Framebuffer* out) const { fDisplay->CopyPresented(out); }

private:
	int32 fWidth = 0;
	int32 fHeight = 0;
	std::vector<BPoint> fButtons;
	DisplayWindow* fDisplay = nullptr; // lives while the alert does
	BMessenger fMessenger;
};


// Sizes are compared first because the loop uses one buffer's bounds to read both. The difference
// text is set in either outcome and reads "0 pixels differ" on a match.
bool
SamePixels(const Framebuffer& a, const Framebuffer& b, std::string* difference)
{
	if (a.Width() != b.Width() || a.Height() != b.Height()) {
		*difference = "sizes differ";
		return false;
	}
	int32 differing = 0;
	for (int32 y = 0; y < a.Height(); y++) {
		for (int32 x = 0; x < a.Width(); x++)
			differing += a.PixelAt(x, y) != b.PixelAt(x, y) ? 1 : 0;
	}
	*difference = std::to_string(differing) + " pixels differ";
	return differing == 0;
}


}


void
InstallerFixture::SetUpTestSuite()
{
	// This process's own windows (the reference alerts) stay in memory.
	DisplayBackend::ForceHeadless();
}


void
InstallerFixture::SetUp()
{
	DeskbarFixture::SetUp();
	// A fatal assertion returns just from the function it stands in, so after each step SetUp has
	// to ask whether to go on. Starting the server may also mark the test as skipped.
	if (HasFatalFailure())
		return;
	StartDesktopServer({"Xvfb", "xdotool", "openbox", "trayer"}, &fServer);
	if (HasFatalFailure() || IsSkipped())
		return;
	StartTray();
}


void
InstallerFixture::TearDown()
{
	// The base class is torn down while the server is still held; the display goes last.
	DeskbarFixture::TearDown();
	fServer.reset();
}


// Returns whether trayer could be started. Its failure to take the tray in time is recorded as a
// test failure, and waiting for that matters because an installer started earlier might find no
// tray.
bool
InstallerFixture::StartTray()
{
	const Spawned tray = Spawn({"trayer", "--edge", "top", "--align", "left", "--widthtype",
		"pixel", "--width", "200", "--height", "24", "--SetDockType", "true", "--SetPartialStrut",
		"false", "--expand", "false"});
	fHasTray = tray.pid > 0;
	// Ready once it owns the tray selection.
	Display* display = fServer->Connection();
	const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
	EXPECT_TRUE(WaitFor([&] { return XGetSelectionOwner(display, selection) != None; }))
		<< "trayer never took the tray";
	return fHasTray;
}


// Returns as soon as the process is started, without waiting for its end: an alert keeps the
// installer running until a button is clicked.
Spawned
InstallerFixture::RunInstaller(const std::string& program, const EnvironmentChanges& changes)
{
	return Spawn({program}, changes);
}


// Lays out folder/bin with the program, folder/lib as a link to the built libraries and, if a path
// is given, the add-on as bin/ZView. The folder must be new in the test's root, since mkdir fails
// on an existing one.
std::string
InstallerFixture::InstallerCopy(const char* folder, const std::string& addon)
{
	const std::string top = Root() + "/" + folder;
	const std::string bin = top + "/bin";
	EXPECT_EQ(mkdir(top.c_str(), 0755), 0);
	EXPECT_EQ(mkdir(bin.c_str(), 0755), 0);
	// The installer's run path is $ORIGIN/../lib.
	EXPECT_EQ(symlink(ZOLVEX_BINARY_DIR "/lib", (top + "/lib").c_str()), 0);
	const std::string program = bin + "/ZolvexMk7";
	{
		std::ifstream in(kInstaller, std::ios::binary);
		// The temporary stream closes at the end of this statement. Linux refuses to execute a
		// file that is still open for writing, and copying through streams does not carry over the
		// executable bit, which chmod sets below.
		std::ofstream(program, std::ios::binary) << in.rdbuf();
	}
	EXPECT_EQ(chmod(program.c_str(), 0755), 0);
	if (!addon.empty()) {
		std::ifstream in(addon, std::ios::binary);
		std::ofstream out(bin + "/ZView", std::ios::binary);
		// Inserting an empty stream buffer sets the failure bit, so it is skipped; opening the
		// output has already created an empty ZView by then.
		if (in.peek() != std::ifstream::traits_type::eof())
			out << in.rdbuf();
	}
	return program;
}


std::vector<ScreenWindow>
InstallerFixture::FindWindows(const char* title, pid_t pid)
{
	std::vector<ScreenWindow> found;
	Display* display = fServer->Connection();
	// Windows may come and go while the tree is walked.
	XGrabServer(display);
	test::each_viewable_window(display, DefaultRootWindow(display), [&](Window window) {
		if (test::window_title(display, window) != title)
			return;
		const std::optional<long> owner = test::window_cardinal(display, window, "_NET_WM_PID");
		// A window that does not state its process is kept even when a process is asked for; a
		// negative pid accepts all.
		if (pid >= 0 && owner && *owner != pid)
			return;
		XWindowAttributes attributes;
		XGetWindowAttributes(display, window, &attributes);
		int x = 0, y = 0;
		Window child;
		// The position in the attributes is relative to the parent, which may be a window
		// manager's frame, so the window's corner is translated to the root instead.
		XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
		found.push_back(
			ScreenWindow{window, BRect(x, y, x + attributes.width - 1, y + attributes.height - 1)});
	});
	XUngrabServer(display);
	// Xlib buffers requests; the sync sends the ungrab now, so other clients are not held up until
	// the next call.
	XSync(display, False);
	return found;
}


std::optional<ScreenWindow>
InstallerFixture::FindWindow(const char* title, pid_t pid)
{
	const std::vector<ScreenWindow> found = FindWindows(title, pid);
	if (found.empty())
		return std::nullopt;
	return found.front();
}


// Cuts the frame out of a picture of the whole screen, so a window covering the wanted one would
// be in the result too.
bool
InstallerFixture::_ScreenPart(BRect frame, Framebuffer* out)
{
	Framebuffer screen;
	if (!fServer->Screenshot(&screen))
		return false;
	const int32 width = frame.IntegerWidth() + 1;
	const int32 height = frame.IntegerHeight() + 1;
	if (out->Resize(width, height) != B_OK)
		return false;
	for (int32 y = 0; y < height; y++) {
		for (int32 x = 0; x < width; x++)
			out->SetPixel(x, y, screen.PixelAt(int32(frame.left) + x, int32(frame.top) + y));
	}
	return true;
}


std::optional<ScreenWindow>
InstallerFixture::AwaitAlert(pid_t installer, InstallerAlert which)
{
	std::optional<ScreenWindow> alert;
	EXPECT_TRUE(WaitFor([&] { return (alert = FindWindow("Error", installer)).has_value(); }))
		<< "no alert titled \"Error\" from the installer";
	if (!alert)
		return alert;
	// The reference has to outlive the comparison, because its pixels are copied from its live
	// display.
	const ReferenceAlert reference(kExpectedAlerts[which]);
	EXPECT_EQ(alert->frame.IntegerWidth() + 1, reference.Width());
	EXPECT_EQ(alert->frame.IntegerHeight() + 1, reference.Height());
	// The same text, icon and buttons, pixel for pixel.
	Framebuffer shown, expected;
	std::string difference;
	// Both sides are read again on every attempt, as both alerts draw in their own time and may be
	// half finished at first.
	const bool same = WaitFor([&] {
		reference.Pixels(&expected);
		return _ScreenPart(alert->frame, &shown) && SamePixels(shown, expected, &difference);
	});
	EXPECT_TRUE(same) << "the alert on the screen is not the one expected: " << difference;
	if (!same) {
		const std::string base = std::string(ZOLVEX_BINARY_DIR) + "/installer-alert-"
			+ std::to_string(which);
		shown.WritePNG((base + "-shown.png").c_str());
		expected.WritePNG((base + "-expected.png").c_str());
	}
	// Also returned when the pixels differ; the failure is already recorded, and the caller can
	// still click the alert away.
	return alert;
}


void
InstallerFixture::ClickButton(const ScreenWindow& alert, InstallerAlert which, int32 index)
{
	// Builds the same alert once more to learn where its buttons lie. The pointer is moved
	// relative to the window, which matches the stored centres.
	const ReferenceAlert reference(kExpectedAlerts[which]);
	// The conversion to an unsigned type turns a negative index into a huge one, so this one check
	// covers both ends.
	ASSERT_LT(size_t(index), reference.Buttons().size());
	const BPoint where = reference.Buttons()[size_t(index)];
	ASSERT_EQ(fServer->Run({"xdotool", "mousemove", "--window", std::to_string(alert.id),
				  std::to_string(int(where.x)), std::to_string(int(where.y)), "click", "1"}),
		0);
}


bool
InstallerFixture::MeterOnScreen()
{
	const bool shown = WaitFor([&] {
		const std::optional<ScreenWindow> meter = FindWindow(kMeterName);
		Framebuffer pixels;
		if (!meter || !_ScreenPart(meter->frame, &pixels))
			return false;
		// One pixel of the frame colour and one of either bar colour are enough, but both kinds
		// are needed: an empty window or a frame without bars keeps the wait going.
		bool frame = false, bars = false;
		for (int32 y = 0; y < pixels.Height(); y++) {
			for (int32 x = 0; x < pixels.Width(); x++) {
				const uint32 pixel = pixels.PixelAt(x, y);
				frame = frame || pixel == kMeterFrame;
				bars = bars || pixel == kMeterIdle || pixel == kMeterActive;
			}
		}
		return frame && bars;
	});
	if (!shown) {
		Framebuffer screen;
		// The process id keeps pictures of test processes running side by side apart.
		const std::string path = std::string(ZOLVEX_BINARY_DIR) + "/installer-meter-missing-"
			+ std::to_string(getpid()) + ".png";
		if (fServer->Screenshot(&screen) && screen.WritePNG(path.c_str()) == B_OK)
			ADD_FAILURE() << "no meter with its bars on the screen; it looks like " << path;
	}
	return shown;
}


std::vector<std::string>
InstallerFixture::Items()
{
	std::vector<std::string> names;
	// A failed listing is recorded as a test failure and the names gathered so far are still
	// returned.
	EXPECT_EQ(ListItems(&names), B_OK);
	return names;
}

} // namespace test
