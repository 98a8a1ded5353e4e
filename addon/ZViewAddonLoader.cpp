// SPDX-License-Identifier: MIT
// The add-on's one entry point: the Deskbar loads this file and asks it for
// the view to put into its tray.
#include "ZView.h"


extern "C" __attribute__((visibility("default"))) BView*
instantiate_deskbar_item()
{
	return new ZView(BRect(0, 0, 8, 15), "Zolvex Mk7");
}
