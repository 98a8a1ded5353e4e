// SPDX-License-Identifier: MIT
// Walking an X server's viewable windows and reading what they say of
// themselves, for tests that look for what a program put on the screen.
// Include it after the kits' headers: Xlib's macros clash with their names.
#ifndef TESTS_VIEWABLE_WINDOWS_H
#define TESTS_VIEWABLE_WINDOWS_H

#include <optional>
#include <string>

#include <X11/Xatom.h>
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


// A window's WM_NAME ("" when it has none).
inline std::string
window_title(Display* display, Window window)
{
	std::string title;
	char* name = nullptr;
	if (XFetchName(display, window, &name) && name != nullptr)
		title = name;
	if (name != nullptr)
		XFree(name);
	return title;
}


// A CARDINAL property of a window (_NET_WM_PID, say); nothing when the
// window has none.
inline std::optional<long>
window_cardinal(Display* display, Window window, const char* property)
{
	Atom type;
	int format;
	unsigned long count, after;
	unsigned char* data = nullptr;
	std::optional<long> value;
	if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1, False,
			XA_CARDINAL, &type, &format, &count, &after, &data)
			== Success
		&& data != nullptr && count == 1)
		value = *reinterpret_cast<long*>(data);
	if (data != nullptr)
		XFree(data);
	return value;
}

} // namespace test

#endif
