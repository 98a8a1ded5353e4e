// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <Handler.h>
#include <Invoker.h>
#include <Looper.h>
#include <Menu.h>
#include <MenuItem.h>
#include <Message.h>
#include <PopUpMenu.h>

#include "../app/Recorder.h"
#include "Wait.h"

using InvokerFixture = RecordingLooperFixture;


// Delivery happens on the looper's thread, so the test waits for the recorder's count before it
// reads the first message. The field added through Message() after construction must show up in
// what arrives.
TEST_F(InvokerFixture, InvokeSendsACopyWithWhenAndSource)
{
	BInvoker invoker(new BMessage('invk'), &fRecorder);
	invoker.Message()->AddInt32("kept", 5);
	ASSERT_EQ(invoker.Invoke(), B_OK);
	ASSERT_TRUE(test::WaitFor([&] { return fRecorder.Count() == 1; }));
	BMessage received = fRecorder.Messages()[0];
	EXPECT_EQ(received.what, static_cast<uint32>('invk'));
	int32 kept = 0;
	EXPECT_EQ(received.FindInt32("kept", &kept), B_OK);
	EXPECT_EQ(kept, 5);
	int64 when = 0;
	EXPECT_EQ(received.FindInt64("when", &when), B_OK);
	EXPECT_GT(when, 0);
	void* source = nullptr;
	EXPECT_EQ(received.FindPointer("source", &source), B_OK);
	// The source is the invoker's own address, which lets a receiver tell senders of the same
	// message apart.
	EXPECT_EQ(source, &invoker);
	// The invoker's own message is left as it was.
	EXPECT_FALSE(invoker.Message()->HasInt64("when"));
}


TEST_F(InvokerFixture, ATargetThatIsGoneFailsTheInvoke)
{
	BInvoker invoker;
	// With neither a message set nor one passed in, there is nothing to send.
	EXPECT_EQ(invoker.Invoke(), B_BAD_VALUE);
	invoker.SetMessage(new BMessage('none'));
	EXPECT_NE(invoker.Invoke(), B_OK);

	BHandler loose;
	// A handler that belongs to no looper has no queue to deliver to, so it is refused as a
	// target.
	EXPECT_EQ(invoker.SetTarget(&loose), B_BAD_VALUE);
	{
		// The inner scope destroys the target while the invoker still refers to it. The handler
		// leaves its looper first, under the looper's lock. The later Invoke must report the loss
		// without reaching into the dead object.
		Recorder brief;
		fLooper->Lock();
		fLooper->AddHandler(&brief);
		fLooper->Unlock();
		EXPECT_EQ(invoker.SetTarget(&brief), B_OK);
		fLooper->Lock();
		fLooper->RemoveHandler(&brief);
		fLooper->Unlock();
	}
	EXPECT_EQ(invoker.Invoke(), B_BAD_HANDLER);
}


TEST_F(InvokerFixture, MenuItemsKeepTheirOrderOwnershipAndTargets)
{
	BPopUpMenu* menu = new BPopUpMenu("PopUpMenu", false, false, B_ITEMS_IN_COLUMN);
	menu->SetFont(be_plain_font, B_FONT_ALL);
	BMenuItem* first = new BMenuItem("Preferences", new BMessage('pref'));
	BMenuItem* second = new BMenuItem("About...", new BMessage('abou'));
	BMenuItem* third = new BMenuItem("Quit", new BMessage('quit'));
	menu->AddItem(first);
	menu->AddSeparatorItem();
	menu->AddItem(second);
	menu->AddItem(third);

	ASSERT_EQ(menu->CountItems(), 4);
	EXPECT_EQ(menu->ItemAt(0), first);
	// The separator counts as an item and takes index 1, which pushes "About..." to 2 and "Quit"
	// to 3.
	EXPECT_FALSE(menu->ItemAt(1)->IsSelectable());
	EXPECT_EQ(menu->ItemAt(2), second);
	EXPECT_EQ(menu->ItemAt(3), third);
	EXPECT_EQ(first->Menu(), menu);
	EXPECT_EQ(menu->FindItem("Quit"), third);
	EXPECT_FALSE(menu->IsRadioMode());

	// Items stack downwards without overlapping; the separator is thinner.
	for (int32 i = 1; i < menu->CountItems(); i++)
		EXPECT_GT(menu->ItemAt(i)->Frame().top, menu->ItemAt(i - 1)->Frame().bottom);
	EXPECT_LT(menu->ItemAt(1)->Frame().Height(), first->Frame().Height());
	EXPECT_GE(menu->Bounds().Width(), menu->StringWidth("Preferences"));
	// A point on the separator finds no item, although ItemAt(1) returns one.
	EXPECT_EQ(menu->ItemAtPoint(menu->ItemAt(1)->Frame().LeftTop()), nullptr);
	EXPECT_EQ(menu->ItemAtPoint(third->Frame().LeftTop()), third);

	// The target is set on one item alone, and Invoke works without the menu being shown.
	ASSERT_EQ(second->SetTarget(&fRecorder), B_OK);
	ASSERT_EQ(second->Invoke(), B_OK);
	ASSERT_TRUE(test::WaitFor([&] { return fRecorder.Count() == 1; }));
	void* source = nullptr;
	EXPECT_EQ(fRecorder.Messages()[0].FindPointer("source", &source), B_OK);
	EXPECT_EQ(source, second);

	EXPECT_TRUE(menu->RemoveItem(first));
	// A second removal fails because the item is no longer in the menu.
	EXPECT_FALSE(menu->RemoveItem(first));
	EXPECT_EQ(first->Menu(), nullptr);
	EXPECT_EQ(menu->CountItems(), 3);
	// The menu deletes what it still holds; the removed item is ours.
	delete menu;
	delete first;
}
