// SPDX-License-Identifier: MIT
#include "TrayXEmbed.h"

#include "HostItemWindow.h"


void
TrayXEmbed::Enter()
{
	if (fWindow.IsHidden())
		fWindow.Show();
}
