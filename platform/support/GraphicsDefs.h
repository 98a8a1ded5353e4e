// SPDX-License-Identifier: MIT
// Colours and drawing modes shared by the interface kit and its users.
#ifndef _GRAPHICS_DEFS_H
#define _GRAPHICS_DEFS_H

#include <SupportDefs.h>

struct rgb_color {
	uint8 red;
	uint8 green;
	uint8 blue;
	uint8 alpha;

	constexpr bool operator==(const rgb_color& o) const
	{
		return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
	}
	constexpr bool operator!=(const rgb_color& o) const { return !(*this == o); }
};

constexpr rgb_color
make_color(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255)
{
	return rgb_color{red, green, blue, alpha};
}

enum drawing_mode {
	B_OP_COPY,
	B_OP_OVER,
	B_OP_ERASE,
	B_OP_INVERT,
	B_OP_ADD,
	B_OP_SUBTRACT,
	B_OP_BLEND,
	B_OP_MIN,
	B_OP_MAX,
	B_OP_SELECT,
	B_OP_ALPHA,
};

enum color_space {
	B_NO_COLOR_SPACE = 0x0000,
	B_RGB32 = 0x0008,
	B_RGBA32 = 0x2008,
	B_CMAP8 = 0x0004,
};

constexpr uint8 B_TRANSPARENT_MAGIC_CMAP8 = 0xff;

// The one 256-colour map of the platform, which every B_CMAP8 picture (an
// application's icons, say) indexes:
//   0 to 215    a 6 x 6 x 6 colour cube: index 36 r + 6 g + b, each of r, g, b
//               from 0 to 5 standing for 0, 51, 102, 153, 204, 255
//   216 to 247  32 greys from black to white, grey i = i * 255 / 31 rounded
//   248 to 254  named colours, below
//   255         B_TRANSPARENT_MAGIC_CMAP8: no colour; listed as white with
//               alpha 0
// Every other entry has alpha 255. The map never changes.
enum : uint8 {
	B_CMAP8_METER_ACTIVE = 248, // 0x20c020, the meter's default active colour
	B_CMAP8_METER_IDLE = 249,   // 0x204020, its idle colour
	B_CMAP8_METER_FRAME = 250,  // 0x202020, its frame
	B_CMAP8_METER_BLEND = 251,  // 0x208020, halfway between active and idle
	B_CMAP8_PANEL = 252,        // 0xd8d8d8, the kit's panel grey
	B_CMAP8_SHADOW = 253,       // 0x989898
	B_CMAP8_DARK_SHADOW = 254,  // 0x606060
};

struct color_map {
	int32 id;
	rgb_color color_list[256];
};

const color_map* system_colors();

struct pattern {
	uint8 data[8];
};

extern const pattern B_SOLID_HIGH;
extern const pattern B_SOLID_LOW;
extern const pattern B_MIXED_COLORS;

#endif // _GRAPHICS_DEFS_H
