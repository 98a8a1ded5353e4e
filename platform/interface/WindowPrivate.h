// SPDX-License-Identifier: MIT
// Window looks the kit uses for its own windows and that applications do
// not ask for by name.
#ifndef WINDOW_PRIVATE_H
#define WINDOW_PRIVATE_H

#include <Window.h>

// Pop-up menus: no decoration, not managed, above everything.
constexpr window_look kPopUpMenuLook = static_cast<window_look>(0x7f01);
// Trays and docks: no decoration, above everything, on every workspace.
constexpr window_look kTrayWindowLook = static_cast<window_look>(0x7f02);

// The window's views go on drawing into its framebuffer, as in a shown
// window, while its display window stays off the screen: for a tray that
// shows the pixels itself. Show() and Hide() end it. The window's thread
// (or with the window locked).
void window_draw_unseen(BWindow* window);

#endif // WINDOW_PRIVATE_H
