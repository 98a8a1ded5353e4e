// Window looks the kit uses for its own windows and that applications do
// not ask for by name.
#ifndef WINDOW_PRIVATE_H
#define WINDOW_PRIVATE_H

#include <Window.h>

// Pop-up menus: no decoration, not managed, above everything.
constexpr window_look kPopUpMenuLook = static_cast<window_look>(0x7f01);
// Trays and docks: no decoration, above everything, on every workspace.
constexpr window_look kTrayWindowLook = static_cast<window_look>(0x7f02);

#endif // WINDOW_PRIVATE_H
