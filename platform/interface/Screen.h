// SPDX-License-Identifier: MIT
// The screen the windows stand on: its frame in screen coordinates, as the
// display backend reports it (the whole root window on X11, a fixed size
// when there is no display). A screen object holds no resource and may be
// made and asked on any thread.
#ifndef _SCREEN_H
#define _SCREEN_H

#include <Rect.h>

class BScreen {
public:
	BScreen();

	// True when the frame is a screen's: at least one pixel each way.
	bool IsValid() const;
	// The pixels of the screen, left-top at (0, 0) on a single screen.
	BRect Frame() const;

private:
	BRect fFrame;
};

#endif // _SCREEN_H
