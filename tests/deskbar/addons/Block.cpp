// SPDX-License-Identifier: MIT
// A plain item of a fixed size and colour: 21 x 16 pixels of (200, 40, 40),
// named "Test Block".
#include <View.h>

extern "C" __attribute__((visibility("default"))) BView*
instantiate_deskbar_item()
{
	BView* view = new BView(BRect(0, 0, 20, 15), "Test Block", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
	view->SetViewColor(200, 40, 40);
	return view;
}
