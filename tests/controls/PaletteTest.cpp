// SPDX-License-Identifier: MIT
// The kit has one palette: the colours ui_color() answers are the ones its
// controls, menus and windows draw with.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <Button.h>
#include <ColorControl.h>
#include <Framebuffer.h>
#include <InterfaceDefs.h>
#include <Menu.h>
#include <MenuItem.h>
#include <View.h>
#include <ViewRecorder.h>
#include <Window.h>

#include "LockedWindow.h"

namespace {

rgb_color
DrawnAt(test::LockedWindow& window, BView* view, BPoint local)
{
	view->Draw(view->Bounds());
	BPoint where = view->ConvertToScreen(local) - window->Frame().LeftTop();
	Framebuffer& buffer = window->_Display()->Buffer();
	return Framebuffer::Unpack(
		buffer.PixelAt(static_cast<int32>(where.x), static_cast<int32>(where.y)));
}


// The high colour in force when the view drew text, for its first string.
bool
TextColorOf(const ViewRecorder& recorder, const std::string& text, rgb_color* color)
{
	bool haveColor = false;
	for (const DrawCall& call : recorder.Calls()) {
		if (call.kind == DrawCall::kSetHighColor) {
			*color = call.color;
			haveColor = true;
		} else if (call.kind == DrawCall::kDrawString && call.text == text) {
			return haveColor;
		}
	}
	return false;
}

} // namespace


// Frames: the middle of a button's top edge, a menu's left edge and the line
// around the colour ramps are drawn in the control border colour. (The
// panel colour behind them is checked with the window tests.)
TEST(Palette, ControlsAndMenusDrawTheColoursUiColorAnswers)
{
	struct Case {
		const char* name;
		std::function<BView*()> make;
		BPoint at; // in the view
		color_which expected;
	};
	const Case cases[] = {
		{"button frame", [] { return new BButton(BRect(10, 10, 89, 33), "b", "Push", nullptr); },
			BPoint(40, 0), B_CONTROL_BORDER_COLOR},
		{"menu frame",
			[] {
				BMenu* menu = new BMenu("menu");
				menu->AddItem(new BMenuItem("Preferences", nullptr));
				menu->MoveTo(10, 10);
				return menu;
			},
			BPoint(0, 5), B_CONTROL_BORDER_COLOR},
		{"colour ramp frame",
			[] { return new BColorControl(BPoint(10, 10), B_CELLS_32x8, 8, "cc", nullptr); },
			BPoint(0, 0), B_CONTROL_BORDER_COLOR},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		test::LockedWindow window(BRect(0, 0, 399, 199));
		BView* view = c.make();
		window->AddChild(view);
		EXPECT_EQ(DrawnAt(window, view, c.at), ui_color(c.expected));
	}
}


// A disabled menu item is written in the same grey as a disabled control.
TEST(Palette, DisabledMenuItemsAndControlsShareTheirTextColour)
{
	test::LockedWindow window;
	BButton* button = new BButton(BRect(10, 10, 89, 33), "b", "Push", nullptr);
	button->SetEnabled(false);
	BMenu* menu = new BMenu("menu");
	BMenuItem* item = new BMenuItem("Preferences", nullptr);
	item->SetEnabled(false);
	menu->AddItem(item);
	menu->MoveTo(100, 10);
	window->AddChild(button);
	window->AddChild(menu);

	ViewRecorder buttonCalls(button);
	ViewRecorder menuCalls(menu);
	button->Draw(button->Bounds());
	menu->Draw(menu->Bounds());
	rgb_color buttonText;
	rgb_color menuText;
	ASSERT_TRUE(TextColorOf(buttonCalls, "Push", &buttonText));
	ASSERT_TRUE(TextColorOf(menuCalls, "Preferences", &menuText));
	EXPECT_EQ(menuText, buttonText);
	EXPECT_NE(menuText, ui_color(B_MENU_ITEM_TEXT_COLOR));
}
