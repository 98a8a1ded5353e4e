// SPDX-License-Identifier: MIT
#include "ViewLabel.h"

#include <View.h>


// Copies the text into the caller's string and invalidates the view only on change.
void
set_view_label(BView* view, std::string& label, const char* text)
{
	const char* wanted = text != nullptr ? text : "";
	if (label == wanted)
		return;
	label = wanted;
	view->Invalidate();
}
