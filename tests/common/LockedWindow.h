// SPDX-License-Identifier: MIT
// A headless window that is never shown and that the test holds locked for
// its whole life: nothing dispatches its messages, so the test drives the
// views in it on its own thread, as the window's thread would, and the
// framebuffer holds exactly what they drew. The window owns the views added
// to it and takes them with it when the test's object goes.
#ifndef TESTS_LOCKED_WINDOW_H
#define TESTS_LOCKED_WINDOW_H

#include <DisplayBackend.h>
#include <Window.h>

namespace test {

class LockedWindow {
public:
	explicit LockedWindow(BRect frame = BRect(0, 0, 299, 199))
	{
		DisplayBackend::ForceHeadless();
		fWindow = new BWindow(frame, "locked", B_TITLED_WINDOW, B_NOT_RESIZABLE);
		fWindow->Lock();
	}

	~LockedWindow()
	{
		// Quit deletes a window that never ran, and its views with it.
		fWindow->Quit();
	}

	LockedWindow(const LockedWindow&) = delete;
	LockedWindow& operator=(const LockedWindow&) = delete;

	BWindow* operator->() const { return fWindow; }
	BWindow* Get() const { return fWindow; }

private:
	BWindow* fWindow;
};

} // namespace test

#endif // TESTS_LOCKED_WINDOW_H
