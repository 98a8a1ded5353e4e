// SPDX-License-Identifier: MIT
#include "TrayOwnWindow.h"

#include "HostItemWindow.h"
#include "HostTray.h"


// Keeps the window in the host's row: Enter() and Resized() both place it, and fPlaced lets a
// repeated Leave(), as from this destructor, do nothing.
TrayOwnWindow::~TrayOwnWindow()
{
	Leave();
}


void
TrayOwnWindow::Enter()
{
	_Place();
	fWindow.Show();
}


void
TrayOwnWindow::Leave()
{
	if (fPlaced)
		fWindow.Row()->Remove(fWindow.Id());
	fPlaced = false;
}


void
TrayOwnWindow::Resized()
{
	_Place();
}


void
TrayOwnWindow::_Place()
{
	const BRect bounds = fWindow.Bounds();
	const BPoint where = fWindow.Row()->Place(fWindow.Id(), &fWindow, bounds.Width(),
		bounds.Height());
	fPlaced = true;
	fWindow.MoveTo(where);
}
