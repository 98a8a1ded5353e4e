// SPDX-License-Identifier: MIT
// A menu lays its items out when asked, not as they change: whatever changed
// since (labels, items added or removed, the font) shows in the next frame
// asked for.
#include <gtest/gtest.h>

#include <Font.h>
#include <Menu.h>
#include <MenuItem.h>
#include <Message.h>

TEST(MenuLayout, ChangesShowInTheNextFrameAskedFor)
{
	BMenu menu("menu");
	BMenuItem* first = new BMenuItem("One", new BMessage('one'));
	BMenuItem* second = new BMenuItem("Two", new BMessage('two'));
	ASSERT_TRUE(menu.AddItem(first));
	ASSERT_TRUE(menu.AddItem(second));
	const BRect top = first->Frame();
	EXPECT_GT(second->Frame().top, top.bottom);

	const char* longLabel = "A label far wider than the menu's least width";
	second->SetLabel(longLabel);
	EXPECT_GE(second->Frame().Width(), menu.StringWidth(longLabel));
	EXPECT_EQ(first->Frame().Width(), second->Frame().Width()) << "items share the width";
	EXPECT_GE(menu.Bounds().Width(), second->Frame().Width());

	ASSERT_TRUE(menu.RemoveItem(first));
	EXPECT_EQ(second->Frame().top, top.top) << "the item left moves up";
	EXPECT_EQ(menu.ItemAtPoint(second->Frame().LeftTop()), second);

	ASSERT_TRUE(menu.AddItem(first, 0));
	EXPECT_EQ(first->Frame().top, top.top);
	EXPECT_EQ(menu.ItemAtPoint(BPoint(top.left + 1, top.top + 1)), first);
	EXPECT_GT(second->Frame().top, first->Frame().bottom);

	BFont big(be_plain_font);
	big.SetSize(30);
	const float before = first->Frame().Height();
	menu.SetFont(&big);
	EXPECT_GT(first->Frame().Height(), before);
}
