// SPDX-License-Identifier: MIT
// The plainest XEmbed tray icon there is, for comparing what a tray does to
// every icon with what it does to the meter: a window of the default visual,
// docked with the system tray protocol, filled with core X requests in the
// meter's three colours and laid out as a meter at rest draws them (a frame
// around idle rows, an active bottom half).
//
//   ReferenceTrayIcon WIDTH HEIGHT FRAME IDLE ACTIVE [--tray-visual]
//
// Colours are given as RRGGBB in hexadecimal. With --tray-visual the window
// has the visual the tray names in _NET_SYSTEM_TRAY_VISUAL (when it names a
// 32-bit one, every pixel opaque), else the default visual.
//
// It docks once the tray owns its selection, redraws on every Expose, and
// ends on SIGTERM or when the server goes.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

volatile sig_atomic_t sStop = 0;


void
Stop(int)
{
	sStop = 1;
}


void
Draw(Display* display, Window window, GC gc, int width, int height, const unsigned long colors[3])
{
	XSetForeground(display, gc, colors[0]);
	XFillRectangle(display, window, gc, 0, 0, unsigned(width), unsigned(height));
	XSetForeground(display, gc, colors[1]);
	XFillRectangle(display, window, gc, 1, 1, unsigned(width - 2), unsigned(height / 2 - 1));
	XSetForeground(display, gc, colors[2]);
	XFillRectangle(display, window, gc, 1, height / 2, unsigned(width - 2),
		unsigned(height - height / 2 - 1));
	XFlush(display);
}


void
RequestDock(Display* display, Window owner, Window icon)
{
	XEvent request{};
	request.xclient.type = ClientMessage;
	request.xclient.window = owner;
	request.xclient.message_type = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
	request.xclient.format = 32;
	request.xclient.data.l[0] = CurrentTime;
	request.xclient.data.l[1] = 0; // SYSTEM_TRAY_REQUEST_DOCK
	request.xclient.data.l[2] = long(icon);
	XSendEvent(display, owner, False, NoEventMask, &request);
	XFlush(display);
}


// The tray's 32-bit visual, when it names one (nullptr otherwise).
Visual*
TrayVisual(Display* display, int screen, Window owner)
{
	Atom type;
	int format;
	unsigned long count, after;
	unsigned char* data = nullptr;
	VisualID id = 0;
	if (XGetWindowProperty(display, owner, XInternAtom(display, "_NET_SYSTEM_TRAY_VISUAL", False),
			0, 1, False, XA_VISUALID, &type, &format, &count, &after, &data)
			== Success
		&& data != nullptr && count == 1 && format == 32)
		id = VisualID(*reinterpret_cast<unsigned long*>(data));
	if (data != nullptr)
		XFree(data);
	XVisualInfo wanted{};
	wanted.visualid = id;
	wanted.screen = screen;
	int found = 0;
	XVisualInfo* info = XGetVisualInfo(display, VisualIDMask | VisualScreenMask, &wanted, &found);
	Visual* visual = nullptr;
	if (info != nullptr && found == 1 && info->depth == 32 && info->c_class == TrueColor)
		visual = info->visual;
	if (info != nullptr)
		XFree(info);
	return visual;
}

} // namespace


int
main(int argc, char** argv)
{
	const bool trayVisual = argc == 7 && std::string(argv[6]) == "--tray-visual";
	if (argc != 6 && !trayVisual) {
		std::fprintf(stderr, "usage: %s WIDTH HEIGHT FRAME IDLE ACTIVE [--tray-visual]\n", argv[0]);
		return 2;
	}
	const int width = std::atoi(argv[1]);
	const int height = std::atoi(argv[2]);
	if (width < 3 || height < 3 || width > 4096 || height > 4096) {
		std::fprintf(stderr, "ReferenceTrayIcon: a size of 3 to 4096 pixels, please\n");
		return 2;
	}
	Display* display = XOpenDisplay(nullptr);
	if (display == nullptr) {
		std::fprintf(stderr, "ReferenceTrayIcon: no display\n");
		return 1;
	}
	std::signal(SIGTERM, Stop);
	std::signal(SIGINT, Stop);
	const int screen = DefaultScreen(display);
	const Window root = RootWindow(display, screen);
	char name[64];
	std::snprintf(name, sizeof(name), "_NET_SYSTEM_TRAY_S%d", screen);
	const Atom selection = XInternAtom(display, name, False);
	const Atom manager = XInternAtom(display, "MANAGER", False);
	XSelectInput(display, root, StructureNotifyMask);
	pollfd wait{ConnectionNumber(display), POLLIN, 0};

	// The tray first: its visual is the icon's.
	Window owner = XGetSelectionOwner(display, selection);
	while (owner == None && !sStop) {
		while (XPending(display) > 0) {
			XEvent event;
			XNextEvent(display, &event);
			if (event.type == ClientMessage && event.xclient.message_type == manager
				&& Atom(event.xclient.data.l[1]) == selection)
				owner = Window(event.xclient.data.l[2]);
		}
		if (owner == None && poll(&wait, 1, 200) < 0 && !sStop)
			return 1;
	}

	if (owner == None) {
		XCloseDisplay(display);
		return 0;
	}
	Visual* visual = trayVisual ? TrayVisual(display, screen, owner) : nullptr;
	const int depth = visual != nullptr ? 32 : DefaultDepth(display, screen);
	const unsigned long opaque = visual != nullptr ? 0xff000000ul : 0;
	Colormap colormap = visual != nullptr ? XCreateColormap(display, root, visual, AllocNone)
										  : DefaultColormap(display, screen);
	unsigned long colors[3];
	for (int i = 0; i < 3; i++) {
		const unsigned long rgb = std::strtoul(argv[3 + i], nullptr, 16) & 0xffffff;
		XColor color{};
		color.red = uint16_t(((rgb >> 16) & 0xff) * 257);
		color.green = uint16_t(((rgb >> 8) & 0xff) * 257);
		color.blue = uint16_t((rgb & 0xff) * 257);
		XAllocColor(display, colormap, &color);
		colors[i] = color.pixel | opaque;
	}

	XSetWindowAttributes attributes{};
	attributes.background_pixel = colors[0];
	attributes.border_pixel = 0;
	attributes.colormap = colormap;
	attributes.event_mask = ExposureMask | StructureNotifyMask;
	const Window icon = XCreateWindow(display, root, 0, 0, unsigned(width), unsigned(height), 0,
		depth, InputOutput, visual != nullptr ? visual : DefaultVisual(display, screen),
		CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
	XStoreName(display, icon, "reference icon");
	XSizeHints hints{};
	hints.flags = PSize | PMinSize;
	hints.width = hints.min_width = width;
	hints.height = hints.min_height = height;
	XSetWMNormalHints(display, icon, &hints);
	const Atom xembedInfo = XInternAtom(display, "_XEMBED_INFO", False);
	const long info[2] = {0, 1}; // version 0, XEMBED_MAPPED
	XChangeProperty(display, icon, xembedInfo, xembedInfo, 32, PropModeReplace,
		reinterpret_cast<const unsigned char*>(info), 2);
	GC gc = XCreateGC(display, icon, 0, nullptr);
	RequestDock(display, owner, icon);

	while (!sStop) {
		while (XPending(display) > 0) {
			XEvent event;
			XNextEvent(display, &event);
			if (event.type == Expose && event.xexpose.count == 0)
				Draw(display, icon, gc, width, height, colors);
			else if (event.type == ClientMessage && event.xclient.message_type == manager
				&& Atom(event.xclient.data.l[1]) == selection)
				RequestDock(display, owner = Window(event.xclient.data.l[2]), icon);
		}
		if (poll(&wait, 1, 200) < 0 && !sStop)
			break;
		if (wait.revents & (POLLERR | POLLHUP))
			break;
	}
	XFreeGC(display, gc);
	XCloseDisplay(display);
	return 0;
}
