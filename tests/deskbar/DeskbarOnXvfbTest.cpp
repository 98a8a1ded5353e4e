// SPDX-License-Identifier: MIT
// The host on a real X server with no system tray: each item in a window
// of its own, undecorated and above the others, the windows in a row at the
// screen's bottom-right corner at their items' sizes, laid out again when
// one goes.
#include <gtest/gtest.h>

#include <optional>

#include <Deskbar.h>
#include <Entry.h>
#include <Framebuffer.h>
#include <Rect.h>

#include "DeskbarFixture.h"
#include "Wait.h"
#include "XServerFixture.h"

// Last: Xlib defines macros that clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "ViewableWindows.h"

using namespace test;

namespace {

// The meter at width 20 is 21 pixels wide; the test block too.
const int kItemWidth = 21;
const int kItemHeight = 16;
const int kSpacing = 2;


struct ItemWindow {
	Window id;
	BRect frame; // screen pixels, edges inclusive
};


status_t
add_item(const std::string& path)
{
	const size_t slash = path.rfind('/');
	entry_ref ref(path.substr(0, slash).c_str(), path.substr(slash + 1).c_str());
	return BDeskbar().AddItem(&ref);
}


class DeskbarOnXvfbTest : public DeskbarFixture {
protected:
	void SetUp() override
	{
		DeskbarFixture::SetUp();
		if (HasFatalFailure())
			return;
		XServer::Options options;
		options.width = 320;
		options.height = 240;
		std::string error;
		fServer = XServer::Start(options, &error);
		ASSERT_TRUE(fServer) << "cannot start an X server: " << error;
		SetEnvironment("ZOLVEX_DISPLAY", nullptr);
		SetEnvironment("DISPLAY", fServer->Name().c_str());
	}

	void TearDown() override
	{
		DeskbarFixture::TearDown();
		fServer.reset();
	}

	// The host's mapped window titled `name`, as another client sees it.
	std::optional<ItemWindow> FindItem(pid_t host, const char* name)
	{
		Display* display = fServer->Connection();
		Window root, parent;
		Window* children = nullptr;
		unsigned int count = 0;
		std::optional<ItemWindow> found;
		if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
			return found;
		for (unsigned int i = 0; i < count && !found; i++) {
			XWindowAttributes attributes;
			if (!XGetWindowAttributes(display, children[i], &attributes)
				|| attributes.map_state != IsViewable)
				continue;
			if (window_title(display, children[i]) != name
				|| window_cardinal(display, children[i], "_NET_WM_PID") != host)
				continue;
			found = ItemWindow{children[i],
				BRect(attributes.x, attributes.y, attributes.x + attributes.width - 1,
					attributes.y + attributes.height - 1)};
		}
		if (children != nullptr)
			XFree(children);
		return found;
	}

	bool HasAtom(Window window, const char* property, const char* value)
	{
		Display* display = fServer->Connection();
		Atom type;
		int format;
		unsigned long count, after;
		unsigned char* data = nullptr;
		bool has = false;
		if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 32, False,
				XA_ATOM, &type, &format, &count, &after, &data)
				== Success
			&& data != nullptr) {
			const Atom wanted = XInternAtom(display, value, False);
			for (unsigned long i = 0; i < count; i++)
				has = has || reinterpret_cast<Atom*>(data)[i] == wanted;
		}
		if (data != nullptr)
			XFree(data);
		return has;
	}

	// The frame of a window standing at the right end of the row, `fromRight`
	// windows of our size away.
	BRect Slot(int fromRight) const
	{
		const float right = fServer->Width() - 1 - fromRight * (kItemWidth + kSpacing);
		const float bottom = fServer->Height() - 1;
		return BRect(right - kItemWidth + 1, bottom - kItemHeight + 1, right, bottom);
	}

	bool StandsAt(pid_t host, const char* name, BRect frame)
	{
		const std::optional<ItemWindow> item = FindItem(host, name);
		return item && item->frame == frame;
	}

	uint32 ScreenPixel(int32 x, int32 y)
	{
		Framebuffer screen;
		if (!fServer->Screenshot(&screen))
			return 0xffffffff;
		return screen.PixelAt(x, y);
	}

	std::unique_ptr<XServer> fServer;
};


TEST_F(DeskbarOnXvfbTest, ItemsStandInARowAtTheBottomRightCornerAtTheirOwnSize)
{
	SetMeterWidthOnDisk(kItemWidth - 1);
	ASSERT_EQ(add_item(kMeterAddOn), B_OK);
	ASSERT_EQ(add_item(TestAddOn("Block")), B_OK);
	const pid_t host = TheHost();

	// In the order added, left to right, the last at the corner.
	EXPECT_TRUE(WaitFor([&] { return StandsAt(host, "Test Block", Slot(0)); }));
	EXPECT_TRUE(WaitFor([&] { return StandsAt(host, kMeterName, Slot(1)); }));
	const std::optional<ItemWindow> meter = FindItem(host, kMeterName);
	ASSERT_TRUE(meter);
	EXPECT_TRUE(HasAtom(meter->id, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK"));
	EXPECT_TRUE(HasAtom(meter->id, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"));

	// What the items drew is on the screen: the block's colour, the meter's
	// frame colour on its left edge.
	const BRect block = Slot(0);
	EXPECT_TRUE(WaitFor([&] { return ScreenPixel(block.left + 10, block.top + 8) == 0xc82828; }))
		<< std::hex << ScreenPixel(block.left + 10, block.top + 8);
	EXPECT_TRUE(WaitFor([&] { return ScreenPixel(Slot(1).left, Slot(1).top + 8) == 0x202020; }))
		<< std::hex << ScreenPixel(Slot(1).left, Slot(1).top + 8);

	// The row closes up when an item goes.
	ASSERT_EQ(BDeskbar().RemoveItem("Test Block"), B_OK);
	EXPECT_TRUE(WaitFor([&] { return StandsAt(host, kMeterName, Slot(0)); }));
	EXPECT_TRUE(WaitFor([&] { return !FindItem(host, "Test Block"); }));
}

} // namespace
