// SPDX-License-Identifier: MIT
#include "TrayXEmbed.h"

#include "HostItemWindow.h"


void
TrayXEmbed::Enter()
{
	// Shown in the kit's sense may still be off the screen (a window that
	// drew for a StatusNotifierItem): Show() puts it back.
	fWindow.Show();
}
