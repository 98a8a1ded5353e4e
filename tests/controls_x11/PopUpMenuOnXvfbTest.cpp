// SPDX-License-Identifier: MIT
// BPopUpMenu::Go on a real X server: where the menu opens, what a click on
// an item delivers, and that dismissing it delivers nothing.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include <MenuItem.h>
#include <PopUpMenu.h>

#include "XvfbFixture.h"

using xvfb::OnXvfb;

namespace {

constexpr uint32 kPreferences = 'pref';
constexpr uint32 kAbout = 'abou';
constexpr uint32 kQuit = 'quit';
constexpr uint32 kSentinel = 'sent';
constexpr uint32 kOpenHere = 'open';
constexpr uint32 kOpenHereAsync = 'opna';

const BPoint kWhere(300, 200);


// The meter's menu: Preferences, a separator, About..., Quit.
std::unique_ptr<BPopUpMenu>
MeterMenu(BHandler* target)
{
	auto menu = std::make_unique<BPopUpMenu>("menu", false, false);
	menu->AddItem(new BMenuItem("Preferences", new BMessage(kPreferences)));
	menu->AddSeparatorItem();
	menu->AddItem(new BMenuItem("About...", new BMessage(kAbout)));
	menu->AddItem(new BMenuItem("Quit", new BMessage(kQuit)));
	menu->SetTargetForItems(target);
	return menu;
}


// Opens its menu from its own thread and waits there for the choice, as a
// view calling Go(..., async = false) in a hook would.
class OpeningWindow : public RecordingWindow {
public:
	explicit OpeningWindow(BRect frame) :
		RecordingWindow(frame)
	{
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what == kOpenHere && fMenu != nullptr) {
			BMenuItem* chosen = fMenu->Go(kWhere, true, false, false);
			std::lock_guard<std::mutex> guard(fLock);
			fChosen = chosen != nullptr ? chosen->Label() : "nothing";
			return;
		}
		if (message->what == kOpenHereAsync && fMenu != nullptr) {
			fMenu->Go(kWhere, true, false, true);
			return;
		}
		RecordingWindow::MessageReceived(message);
	}

	std::string Chosen()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fChosen;
	}

	BPopUpMenu* fMenu = nullptr;

private:
	std::mutex fLock;
	std::string fChosen;
};


class PopUpMenuOnXvfb : public OnXvfb {
protected:
	static BPoint ScreenCentreOf(BMenuItem* item)
	{
		BRect frame = item->Frame();
		return kWhere
			+ BPoint(std::floor((frame.left + frame.right) / 2),
				std::floor((frame.top + frame.bottom) / 2));
	}

	static void MovePointer(BPoint screen)
	{
		Xdo({"mousemove", Number(screen.x), Number(screen.y)});
	}

	static void ClickOnScreen(BPoint screen)
	{
		Xdo({"mousemove", Number(screen.x), Number(screen.y), "click", "1"});
	}

	static bool MenuShown() { return PopUpAt(kWhere) != 0; }

	// The item a synchronous Go returned, waited for with a limit; a menu
	// that does not close is dismissed so the waiting thread comes back.
	static BMenuItem* AwaitChoice(std::future<BMenuItem*>& choice)
	{
		if (choice.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
			ADD_FAILURE() << "Go() did not return";
			Xdo({"key", "Escape"});
			ClickOnScreen(BPoint(5, 5));
		}
		return choice.get();
	}

	// Whether an asynchronous menu is free to open again. Its window is read
	// on this thread, which put the menu in it and is the only writer while
	// the menu is open; the window's leaving the kit's registry, which takes
	// a lock, comes after the menu has left it on the menu's own thread.
	// (Reading the menu's window on this thread again would race with that.)
	static std::function<bool()> MenuFreed(BPopUpMenu* menu)
	{
		BMessenger shownIn(menu->Window());
		return [shownIn] { return !shownIn.IsValid(); };
	}

	// Everything the menu might have sent was sent before it closed, so a
	// message sent after that arrives after it.
	static void Flush(RecordingWindow* window)
	{
		size_t before = window->Count(kSentinel);
		BMessenger(window).SendMessage(kSentinel);
		ASSERT_TRUE(test::WaitFor([&] { return window->Count(kSentinel) == before + 1; }));
	}
};

}


using XVFB_SUITE(PopUpMenu) = PopUpMenuOnXvfb;


TEST_F(XVFB_SUITE(PopUpMenu), AnAsynchronousMenuOpensAtThePointAndDeliversTheClickedItem)
{
	RecordingWindow* window = NewWindow(BRect(40, 400, 239, 479));
	ShowAndWait(window);
	std::unique_ptr<BPopUpMenu> menu = MeterMenu(window);

	// Returns at once: the menu is still open, with no input given yet.
	EXPECT_EQ(menu->Go(kWhere, true, false, true), nullptr);
	ASSERT_TRUE(test::WaitFor(MenuShown)) << "no menu window at the point";

	// The item under the pointer is highlighted on the screen.
	BMenuItem* quit = menu->ItemAt(3);
	MovePointer(ScreenCentreOf(quit));
	BPoint inQuit = kWhere + BPoint(quit->Frame().left + 3, ScreenCentreOf(quit).y - kWhere.y);
	EXPECT_TRUE(test::WaitFor([&] {
		Framebuffer screen;
		xvfb::gServer->Screenshot(&screen);
		return Framebuffer::Unpack(screen.PixelAt(int32(inQuit.x), int32(inQuit.y)))
			== ui_color(B_MENU_SELECTION_BACKGROUND_COLOR);
	})) << "the item under the pointer is not highlighted";

	// A click on the separator chooses nothing and leaves the menu open.
	ClickOnScreen(ScreenCentreOf(menu->ItemAt(1)));
	Flush(window);
	EXPECT_TRUE(MenuShown());

	// The second real item.
	BMenuItem* about = menu->ItemAt(2);
	ClickOnScreen(ScreenCentreOf(about));
	ASSERT_TRUE(test::WaitFor([&] { return window->Count(kAbout) == 1; }));
	EXPECT_TRUE(test::WaitFor([] { return !MenuShown(); }));
	Flush(window);
	EXPECT_EQ(window->Count(kAbout), 1u);
	EXPECT_EQ(window->Count(kPreferences), 0u);
	EXPECT_EQ(window->Count(kQuit), 0u);
	BMessage delivered = window->Messages(kAbout)[0];
	void* source = nullptr;
	EXPECT_EQ(delivered.FindPointer("source", &source), B_OK);
	EXPECT_EQ(source, about);
	EXPECT_TRUE(delivered.HasInt64("when"));
	// The menu left its window; the caller still owns it.
	EXPECT_EQ(menu->Window(), nullptr);
}


TEST_F(XVFB_SUITE(PopUpMenu), EscapeOrAClickOutsideClosesTheMenuAndDeliversNothing)
{
	RecordingWindow* window = NewWindow(BRect(40, 400, 239, 479));
	ShowAndWait(window);
	std::unique_ptr<BPopUpMenu> menu = MeterMenu(window);

	struct Case {
		const char* name;
		std::function<void()> dismiss;
	};
	const Case cases[] = {
		{"Escape", [] { EscapeFromPopUpAt(kWhere); }},
		{"a click outside", [] { ClickOnScreen(BPoint(20, 20)); }},
		{"a click in another window",
			[&] {
				Xdo({"mousemove", "--window", std::to_string(IdOf(window)), "20", "20", "click",
					"1"});
			}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// The pointer rests on an item, ready to be chosen by mistake.
		MovePointer(ScreenCentreOf(menu->ItemAt(0)));
		EXPECT_EQ(menu->Go(kWhere, true, false, true), nullptr);
		std::function<bool()> freed = MenuFreed(menu.get());
		ASSERT_TRUE(test::WaitFor(MenuShown));
		c.dismiss();
		ASSERT_TRUE(test::WaitFor([] { return !MenuShown(); }));
		Flush(window);
		EXPECT_EQ(window->Count(kPreferences) + window->Count(kAbout) + window->Count(kQuit), 0u);
		ASSERT_TRUE(test::WaitFor(freed));
		EXPECT_EQ(menu->Window(), nullptr);
	}
}


TEST_F(XVFB_SUITE(PopUpMenu), ASynchronousMenuReturnsTheChosenItemEvenToAWindowThread)
{
	// From a window's own thread: the window waits in Go while the menu
	// runs on its own.
	OpeningWindow* window = new OpeningWindow(BRect(40, 400, 239, 479));
	fWindows.push_back(BMessenger(window));
	std::unique_ptr<BPopUpMenu> menu = MeterMenu(window);
	window->fMenu = menu.get();
	ShowAndWait(window);
	BMessenger(window).SendMessage(kOpenHere);
	ASSERT_TRUE(test::WaitFor(MenuShown));
	ClickOnScreen(ScreenCentreOf(menu->ItemAt(3)));
	ASSERT_TRUE(test::WaitFor([&] { return window->Chosen() == "Quit"; })) << window->Chosen();
	// Delivered too, and handled once the window was free again.
	ASSERT_TRUE(test::WaitFor([&] { return window->Count(kQuit) == 1; }));
	EXPECT_TRUE(test::WaitFor([] { return !MenuShown(); }));

	// Below, Go runs on a thread of its own and lays the items out anew
	// (in the same places): where to click is read before it starts. Each
	// menu is waited for to leave the screen, so that the next one shown is
	// the one waited for.
	const BPoint preferences = ScreenCentreOf(menu->ItemAt(0));

	// From a plain thread, dismissed: nothing.
	auto dismissed = std::async(std::launch::async,
		[&] { return menu->Go(kWhere, false, false, false); });
	ASSERT_TRUE(test::WaitFor(MenuShown));
	EscapeFromPopUpAt(kWhere);
	EXPECT_EQ(AwaitChoice(dismissed), nullptr);
	ASSERT_TRUE(test::WaitFor([] { return !MenuShown(); }));

	// Chosen without delivering: the item comes back, no message goes.
	auto chosen = std::async(std::launch::async,
		[&] { return menu->Go(kWhere, false, false, false); });
	ASSERT_TRUE(test::WaitFor(MenuShown));
	ClickOnScreen(preferences);
	EXPECT_EQ(AwaitChoice(chosen), menu->ItemAt(0));
	Flush(window);
	EXPECT_EQ(window->Count(kPreferences), 0u);
	EXPECT_TRUE(test::WaitFor([] { return !MenuShown(); }));
}


TEST_F(XVFB_SUITE(PopUpMenu), AMenuDeletedWhileOpenLeavesItsWindowSafely)
{
	RecordingWindow* window = NewWindow(BRect(40, 400, 239, 479));
	ShowAndWait(window);
	std::unique_ptr<BPopUpMenu> menu = MeterMenu(window);
	EXPECT_EQ(menu->Go(kWhere, true, false, true), nullptr);
	ASSERT_TRUE(test::WaitFor(MenuShown));
	MovePointer(ScreenCentreOf(menu->ItemAt(0)));
	menu.reset();
	// Its window closes by itself, choosing nothing.
	EXPECT_TRUE(test::WaitFor([] { return !MenuShown(); }));
	ClickOnScreen(kWhere + BPoint(5, 5));
	Flush(window);
	EXPECT_EQ(window->Count(kPreferences), 0u);
}


TEST_F(XVFB_SUITE(PopUpMenu), TheWindowThatOpenedTheMenuHasTheKeyboardBackAfterwards)
{
	OpeningWindow* window = new OpeningWindow(BRect(40, 400, 239, 479));
	fWindows.push_back(BMessenger(window));
	std::unique_ptr<BPopUpMenu> menu = MeterMenu(window);
	window->fMenu = menu.get();
	ShowAndWait(window);

	for (uint32 how : {kOpenHere, kOpenHereAsync}) {
		SCOPED_TRACE(how == kOpenHere ? "waiting in Go" : "returning at once");
		ASSERT_TRUE(test::WaitFor([&] { return HasKeyboard(window); }));
		BMessenger(window).SendMessage(how);
		ASSERT_TRUE(test::WaitFor(MenuShown));
		EscapeFromPopUpAt(kWhere);
		ASSERT_TRUE(test::WaitFor([] { return !MenuShown(); }));
		EXPECT_TRUE(test::WaitFor([&] { return FocusWindow() == IdOf(window); }))
			<< "the keyboard went elsewhere";
	}
	EXPECT_EQ(window->Chosen(), "nothing");
}


// A menu that fits opens exactly at the point; one that would pass an edge
// is moved inside, only along that edge and only as far as it must.
TEST_F(XVFB_SUITE(PopUpMenu), AMenuIsMovedInsideTheScreenOnlyWhereItWouldPassAnEdge)
{
	RecordingWindow* window = NewWindow(BRect(40, 400, 239, 479));
	ShowAndWait(window);
	std::unique_ptr<BPopUpMenu> menu = MeterMenu(window);
	float width = 0;
	float height = 0;
	Locked(window, [&] {
		menu->GetPreferredSize(&width, &height);
		return 0;
	});
	// The last column and row a menu's right and bottom may take.
	const float right = xvfb::gServer->Width() - 1 - width;
	const float bottom = xvfb::gServer->Height() - 1 - height;

	const struct {
		const char* name;
		BPoint where;
		BPoint expected;
	} cases[] = {
		{"inside", BPoint(300, 200), BPoint(300, 200)},
		{"just fitting", BPoint(right, bottom), BPoint(right, bottom)},
		{"past the right edge", BPoint(right + 30, 200), BPoint(right, 200)},
		{"past the bottom edge", BPoint(300, bottom + 7), BPoint(300, bottom)},
		{"past the corner", BPoint(xvfb::gServer->Width() - 3, xvfb::gServer->Height() - 3),
			BPoint(right, bottom)},
		{"past the left and top", BPoint(-12, -4), BPoint(0, 0)},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(menu->Go(c.where, true, false, true), nullptr);
		std::function<bool()> freed = MenuFreed(menu.get());
		EXPECT_TRUE(test::WaitFor([&] { return PopUpAt(c.expected) != 0; }))
			<< "not at " << c.expected.x << ", " << c.expected.y;
		EscapeFromPopUpAt(c.expected);
		ASSERT_TRUE(test::WaitFor([&] { return PopUpAt(c.expected) == 0; }));
		ASSERT_TRUE(test::WaitFor(freed));
		EXPECT_EQ(menu->Window(), nullptr);
	}
}
