// SPDX-License-Identifier: MIT
// The title bar a Wayland window draws itself where the compositor draws
// none (it offers no xdg-decoration, or asks the window to decorate
// itself): a tab of the kit's colours across the top of the surface with
// the window's title and a close box at its left. Pure drawing and hit
// tests, for whichever thread presents.
#ifndef _WAYLAND_TITLE_BAR_H
#define _WAYLAND_TITLE_BAR_H

#include <string>

#include <Framebuffer.h>
#include <Point.h>
#include <SupportDefs.h>

#include "DisplayBackend.h"

// The bar's height in the kit's pixels.
constexpr int32 kWaylandTitleBarHeight = 22;

// Draws the bar into out, width x kWaylandTitleBarHeight pixels.
void draw_wayland_title_bar(Framebuffer* out, int32 width, const std::string& title, bool active,
	const DisplayWindowParams& params);

// Whether a point of the bar (its own coordinates) is on the close box.
bool wayland_title_bar_closes(BPoint where);

#endif // _WAYLAND_TITLE_BAR_H
