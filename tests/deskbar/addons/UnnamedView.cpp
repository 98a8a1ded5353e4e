// SPDX-License-Identifier: MIT
// An add-on whose view has no name, so the tray could never find it again.
#include <View.h>

extern "C" __attribute__((visibility("default"))) BView*
instantiate_deskbar_item()
{
	return new BView(BRect(0, 0, 9, 15), NULL, B_FOLLOW_NONE, B_WILL_DRAW);
}
