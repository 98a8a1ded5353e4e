// SPDX-License-Identifier: MIT
// Walking an X server's viewable windows, for tests that look for what a
// program put on the screen. Include it after the kits' headers: Xlib's
// macros clash with their names.
#ifndef TESTS_VIEWABLE_WINDOWS_H
#define TESTS_VIEWABLE_WINDOWS_H

#include <X11/Xlib.h>

namespace test {

// Calls `function` on `window` and every viewable window under it, parents
// first; an unmapped window hides its whole subtree.
template <typename Function>
void
each_viewable_window(Display* display, Window window, Function&& function)
{
	XWindowAttributes attributes;
	if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
		return;
	function(window);
	Window root, parent;
	Window* children = nullptr;
	unsigned int count = 0;
	if (!XQueryTree(display, window, &root, &parent, &children, &count))
		return;
	for (unsigned int i = 0; i < count; i++)
		each_viewable_window(display, children[i], function);
	if (children != nullptr)
		XFree(children);
}

} // namespace test

#endif
