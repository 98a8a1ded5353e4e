// SPDX-License-Identifier: MIT
// What the installer's end-to-end tests stand on: the Deskbar fixture (a
// home of its own, every host accounted for) plus a private X server with a
// window manager, where the real, built ZolvexMk7 runs and is answered with
// real clicks.
//
// The meter is looked for wherever the host put it: embedded in the system
// tray, or in the host's own window at the screen's corner when there is
// none. SetUp() runs `trayer`, and the meter docks there.
//
// The reference alerts are built by the kit in this process, in memory
// (the headless display), with the installer's exact arguments: their
// size, button places and pixels are what the installer's alert must show.
//
// Used on the test's main thread only.
#ifndef TESTS_INSTALLER_FIXTURE_H
#define TESTS_INSTALLER_FIXTURE_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Framebuffer.h>
#include <Point.h>
#include <Rect.h>

#include "DeskbarFixture.h"
#include "XServerFixture.h"

namespace test {

extern const char* const kInstaller;

// The three alerts of the installer.
enum InstallerAlert { kAlreadyDocked = 0, kNoAddOn, kCannotDock };

struct ExpectedAlert {
	const char* text;
	const char* button0;
	const char* button1;
};
extern const ExpectedAlert kExpectedAlerts[3];

struct ScreenWindow {
	unsigned long id = 0; // the client's X window
	BRect frame;          // screen pixels, edges inclusive
};

class InstallerFixture : public DeskbarFixture {
protected:
	static void SetUpTestSuite();
	void SetUp() override;
	void TearDown() override;

	// Runs trayer when asked and installed; false when it does not.
	bool StartTray();

	// The installer (or a link to it) run as a user would.
	Spawned RunInstaller(const std::string& program = kInstaller,
		const EnvironmentChanges& changes = {});

	// A folder of its own holding a copy of the installer (its run path
	// still finds the kits), and, when given, `addon` copied in as ZView.
	std::string InstallerCopy(const char* folder, const std::string& addon = "");

	// The viewable window titled `title` of the process, if any.
	std::optional<ScreenWindow> FindWindow(const char* title, pid_t pid = -1);
	// All viewable windows titled `title`.
	std::vector<ScreenWindow> FindWindows(const char* title, pid_t pid = -1);

	// Waits for the installer's alert and checks that it is the one
	// expected: title "Error", the reference alert's size and pixels.
	std::optional<ScreenWindow> AwaitAlert(pid_t installer, InstallerAlert which);
	// Clicks a button of an alert on the screen, where the reference has it.
	void ClickButton(const ScreenWindow& alert, InstallerAlert which, int32 index);

	// Waits until the meter shows on the screen: its frame and its bars.
	bool MeterOnScreen();

	// What the running host holds.
	std::vector<std::string> Items();

	std::unique_ptr<XServer> fServer;

private:
	bool _ScreenPart(BRect frame, Framebuffer* out);

	bool fHasTray = false;
};

} // namespace test

#endif // TESTS_INSTALLER_FIXTURE_H
