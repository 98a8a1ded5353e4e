// SPDX-License-Identifier: MIT
#include <InterfaceDefs.h>

#include "ControlLook.h"

const rgb_color B_TRANSPARENT_COLOR = {0x77, 0x74, 0x77, 0x00};


// The kit's colours are its look's.
rgb_color
ui_color(int32 which)
{
	return ControlLook::Color(static_cast<color_which>(which));
}
