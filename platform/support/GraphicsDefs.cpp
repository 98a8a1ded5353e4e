// SPDX-License-Identifier: MIT
#include <GraphicsDefs.h>

namespace {

// Fills the colour table in index order: 216 cube entries, 32 greys, then eight entries set by
// name from 248 to 255, so none of the 256 keeps its initial zeros.
color_map
MakeSystemColors()
{
	color_map map{};
	map.id = 1;
	int index = 0;
	for (int r = 0; r < 6; r++) {
		for (int g = 0; g < 6; g++) {
			// With r 1, g 2 and b 3 the index is 36 + 12 + 3 = 51, and the colour is 51, 102, 153.
			for (int b = 0; b < 6; b++)
				map.color_list[index++] = make_color(uint8(r * 51), uint8(g * 51), uint8(b * 51));
		}
	}
	for (int i = 0; i < 32; i++) {
		// Adding 15 before dividing by 31 rounds to the nearest: for i = 3, 780 / 31 gives 25,
		// where 765 / 31 would give 24.
		const uint8 grey = uint8((i * 255 + 15) / 31);
		map.color_list[index++] = make_color(grey, grey, grey);
	}
	map.color_list[B_CMAP8_METER_ACTIVE] = make_color(0x20, 0xc0, 0x20);
	map.color_list[B_CMAP8_METER_IDLE] = make_color(0x20, 0x40, 0x20);
	map.color_list[B_CMAP8_METER_FRAME] = make_color(0x20, 0x20, 0x20);
	map.color_list[B_CMAP8_METER_BLEND] = make_color(0x20, 0x80, 0x20);
	map.color_list[B_CMAP8_PANEL] = make_color(0xd8, 0xd8, 0xd8);
	map.color_list[B_CMAP8_SHADOW] = make_color(0x98, 0x98, 0x98);
	map.color_list[B_CMAP8_DARK_SHADOW] = make_color(0x60, 0x60, 0x60);
	map.color_list[B_TRANSPARENT_MAGIC_CMAP8] = make_color(0xff, 0xff, 0xff, 0);
	return map;
}

}


const color_map*
system_colors()
{
	// Built on the first call and shared by all callers from then on.
	static const color_map sMap = MakeSystemColors();
	return &sMap;
}


const pattern B_SOLID_HIGH = {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
const pattern B_SOLID_LOW = {{0, 0, 0, 0, 0, 0, 0, 0}};
const pattern B_MIXED_COLORS = {{0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55}};
