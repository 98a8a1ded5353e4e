// SPDX-License-Identifier: MIT
#include <Screen.h>

#include <DisplayBackend.h>


// Takes the backend's screen frame once, at construction; both queries answer from that copy.
BScreen::BScreen() :
	fFrame(DisplayBackend::Default()->ScreenFrame())
{
}


bool
BScreen::IsValid() const
{
	return fFrame.right >= fFrame.left && fFrame.bottom >= fFrame.top;
}


BRect
BScreen::Frame() const
{
	return fFrame;
}
