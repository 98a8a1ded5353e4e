// SPDX-License-Identifier: MIT
// Colours travel and persist packed in one 32-bit integer, 0xRRGGBBAA. The
// meter view and the preferences window both convert with these.
#ifndef _PACKED_COLOR_H
#define _PACKED_COLOR_H

#include <GraphicsDefs.h>
#include <SupportDefs.h>

// Red, green and blue from the top three bytes; the colour's alpha stays.
inline void
unpack_color(int32 packed, rgb_color* color)
{
	const uint32 bits = static_cast<uint32>(packed);
	color->red = static_cast<uint8>(bits >> 24);
	color->green = static_cast<uint8>(bits >> 16);
	color->blue = static_cast<uint8>(bits >> 8);
}


// The low byte of the result is 0: alpha is not packed.
inline int32
pack_color(rgb_color color)
{
	return static_cast<int32>((static_cast<uint32>(color.red) << 24)
		| (static_cast<uint32>(color.green) << 16) | (static_cast<uint32>(color.blue) << 8));
}

#endif // _PACKED_COLOR_H
