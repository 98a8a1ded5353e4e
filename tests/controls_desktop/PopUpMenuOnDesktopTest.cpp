// SPDX-License-Identifier: MIT
// BPopUpMenu::Go at this program's place: where the menu opens, what a
// click on an item delivers, and that dismissing it delivers nothing. Each
// menu opens from a click in its window, as the meter's does: on Wayland a
// pop-up needs the window and the click it belongs to.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include <MenuItem.h>
#include <PopUpMenu.h>

#include "DesktopFixture.h"

using desktop::gPlace;
using desktop::OnDesktop;

namespace {

constexpr uint32 kPreferences = 'pref';
constexpr uint32 kAbout = 'abou';
constexpr uint32 kQuit = 'quit';
constexpr uint32 kSentinel = 'sent';
constexpr uint32 kOpenHere = 'open';
constexpr uint32 kOpenHereAsync = 'opna';

const BPoint kWhere(300, 200);
const BRect kOpenerFrame(40, 400, 239, 479);


// A menu that says which window shows it, whichever thread opened it, so
// that the test can see what that window drew.
class WatchedMenu : public BPopUpMenu {
public:
	WatchedMenu(const char* name, bool radioMode, bool labelFromMarked) :
		BPopUpMenu(name, radioMode, labelFromMarked)
	{
	}

	void AttachedToWindow() override
	{
		BPopUpMenu::AttachedToWindow();
		std::lock_guard<std::mutex> guard(fLock);
		fShownIn = BMessenger(Window());
	}

	BMessenger ShownIn()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fShownIn;
	}

private:
	std::mutex fLock;
	BMessenger fShownIn;
};


// The pixels a menu's window presented last; false once the window is gone.
bool
picture_of(const BMessenger& shownIn, Framebuffer* picture)
{
	if (!shownIn.LockTarget())
		return false;
	BLooper* looper = nullptr;
	shownIn.Target(&looper);
	BWindow* window = static_cast<BWindow*>(looper);
	window->_Display()->CopyPresented(picture);
	window->Unlock();
	return true;
}


// The meter's menu: Preferences, a separator, About..., Quit.
template <typename Menu = WatchedMenu>
std::unique_ptr<Menu>
MeterMenu(BHandler* target)
{
	auto menu = std::make_unique<Menu>("menu", false, false);
	menu->AddItem(new BMenuItem("Preferences", new BMessage(kPreferences)));
	menu->AddSeparatorItem();
	menu->AddItem(new BMenuItem("About...", new BMessage(kAbout)));
	menu->AddItem(new BMenuItem("Quit", new BMessage(kQuit)));
	menu->SetTargetForItems(target);
	return menu;
}


// Fills the window that opens the menu and counts the clicks it gets.
class ClickCounter : public BView {
public:
	explicit ClickCounter(BRect frame) :
		BView(frame, "clicks", B_FOLLOW_ALL_SIDES, B_WILL_DRAW)
	{
	}

	void MouseDown(BPoint) override { fDowns++; }

	std::atomic<int> fDowns{0};
};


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


class PopUpMenuOnDesktop : public OnDesktop {
protected:
	// A window that opens menus, shown and with the keyboard.
	template <typename SomeWindow = RecordingWindow> SomeWindow* ShowOpener()
	{
		SomeWindow* window = Adopt(new SomeWindow(kOpenerFrame));
		fClicks = new ClickCounter(window->Bounds());
		window->AddChild(fClicks);
		ShowAndWait(window);
		return window;
	}

	// The click a menu opens from, once the window has it.
	void ClickToOpen()
	{
		const int before = fClicks->fDowns;
		ClickAt(fClicks, BPoint(20, 20));
		ASSERT_TRUE(test::WaitFor([&] { return fClicks->fDowns > before; }))
			<< "the window never had the click";
	}

	static BPoint ScreenCentreOf(BMenuItem* item)
	{
		BRect frame = item->Frame();
		return kWhere
			+ BPoint(std::floor((frame.left + frame.right) / 2),
				std::floor((frame.top + frame.bottom) / 2));
	}

	static void MovePointer(BPoint screen) { ASSERT_TRUE(gPlace->MovePointer(screen)); }

	// Whether the menu shows with its top-left corner at a point.
	bool MenuShownAt(WatchedMenu* menu, BPoint leftTop)
	{
		return MenuShownAt(menu->ShownIn(), leftTop);
	}

	// The same for the menu whose window this is.
	bool MenuShownAt(const BMessenger& shownIn, BPoint leftTop)
	{
		Framebuffer picture;
		if (picture_of(shownIn, &picture))
			fPicture = std::move(picture);
		return gPlace->PopUpShownAt(leftTop, fPicture);
	}

	std::function<bool()> MenuShown(WatchedMenu* menu)
	{
		return [this, menu] { return MenuShownAt(menu, kWhere); };
	}

	std::function<bool()> MenuGone(WatchedMenu* menu)
	{
		return [this, menu] { return !MenuShownAt(menu, kWhere); };
	}

	// Presses Escape once the menu at a point has the keyboard (it takes it
	// a moment after it shows).
	void EscapeFrom(WatchedMenu* menu, BPoint leftTop = kWhere)
	{
		ASSERT_TRUE(test::WaitFor([&] {
			return MenuShownAt(menu, leftTop) && gPlace->PopUpHasKeyboard(leftTop, fPicture);
		})) << "the menu never took the keyboard";
		Key("Escape");
	}

	// The item a synchronous Go returned, waited for with a limit; a menu
	// that does not close is dismissed so the waiting thread comes back.
	static BMenuItem* AwaitChoice(std::future<BMenuItem*>& choice)
	{
		if (choice.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
			ADD_FAILURE() << "Go() did not return";
			gPlace->Key("Escape");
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

	ClickCounter* fClicks = nullptr;
	// What the menu drew last, kept after its window has gone.
	Framebuffer fPicture;
};

}


using DESKTOP_SUITE(PopUpMenu) = PopUpMenuOnDesktop;


TEST_F(DESKTOP_SUITE(PopUpMenu), AnAsynchronousMenuOpensAtThePointAndDeliversTheClickedItem)
{
	RecordingWindow* window = ShowOpener();
	std::unique_ptr<WatchedMenu> menu = MeterMenu(window);

	// Returns at once: the menu is still open, with no input given yet.
	ClickToOpen();
	EXPECT_EQ(menu->Go(kWhere, true, false, true), nullptr);
	ASSERT_TRUE(test::WaitFor(MenuShown(menu.get()))) << "no menu at the point";

	// The item under the pointer is highlighted on the screen.
	BMenuItem* quit = menu->ItemAt(3);
	MovePointer(ScreenCentreOf(quit));
	BPoint inQuit = kWhere + BPoint(quit->Frame().left + 3, ScreenCentreOf(quit).y - kWhere.y);
	EXPECT_TRUE(test::WaitFor([&] {
		Framebuffer screen;
		gPlace->Screenshot(&screen);
		return Framebuffer::Unpack(screen.PixelAt(int32(inQuit.x), int32(inQuit.y)))
			== ui_color(B_MENU_SELECTION_BACKGROUND_COLOR);
	})) << "the item under the pointer is not highlighted";

	// A click on the separator chooses nothing and leaves the menu open.
	ClickOnScreen(ScreenCentreOf(menu->ItemAt(1)));
	Flush(window);
	// Waited for: on Wayland the screen may still show the menu's picture
	// before the click while the menu has drawn its next one.
	EXPECT_TRUE(test::WaitFor(MenuShown(menu.get())));

	// The second real item.
	BMenuItem* about = menu->ItemAt(2);
	ClickOnScreen(ScreenCentreOf(about));
	ASSERT_TRUE(test::WaitFor([&] { return window->Count(kAbout) == 1; }));
	EXPECT_TRUE(test::WaitFor(MenuGone(menu.get())));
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


TEST_F(DESKTOP_SUITE(PopUpMenu), EscapeOrAClickOutsideClosesTheMenuAndDeliversNothing)
{
	RecordingWindow* window = ShowOpener();
	std::unique_ptr<WatchedMenu> menu = MeterMenu(window);

	struct Case {
		const char* name;
		std::function<void()> dismiss;
	};
	const Case cases[] = {
		{"Escape", [&] { EscapeFrom(menu.get()); }},
		{"a click outside", [] { ClickOnScreen(BPoint(20, 20)); }},
		// (The menu holds the pointer: the window hears of no motion.)
		{"a click in another window", [&] { ClickOnScreen(OnScreen(fClicks, BPoint(20, 20))); }},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		ClickToOpen();
		// The pointer rests on an item, ready to be chosen by mistake.
		MovePointer(ScreenCentreOf(menu->ItemAt(0)));
		EXPECT_EQ(menu->Go(kWhere, true, false, true), nullptr);
		std::function<bool()> freed = MenuFreed(menu.get());
		ASSERT_TRUE(test::WaitFor(MenuShown(menu.get())));
		c.dismiss();
		ASSERT_TRUE(test::WaitFor(MenuGone(menu.get())));
		Flush(window);
		EXPECT_EQ(window->Count(kPreferences) + window->Count(kAbout) + window->Count(kQuit), 0u);
		ASSERT_TRUE(test::WaitFor(freed));
		EXPECT_EQ(menu->Window(), nullptr);
	}
}


TEST_F(DESKTOP_SUITE(PopUpMenu), ASynchronousMenuReturnsTheChosenItemEvenToAWindowThread)
{
	// From a window's own thread: the window waits in Go while the menu
	// runs on its own.
	OpeningWindow* window = ShowOpener<OpeningWindow>();
	std::unique_ptr<WatchedMenu> menu = MeterMenu(window);
	window->fMenu = menu.get();
	ClickToOpen();
	BMessenger(window).SendMessage(kOpenHere);
	ASSERT_TRUE(test::WaitFor(MenuShown(menu.get())));
	ClickOnScreen(ScreenCentreOf(menu->ItemAt(3)));
	ASSERT_TRUE(test::WaitFor([&] { return window->Chosen() == "Quit"; })) << window->Chosen();
	// Delivered too, and handled once the window was free again.
	ASSERT_TRUE(test::WaitFor([&] { return window->Count(kQuit) == 1; }));
	EXPECT_TRUE(test::WaitFor(MenuGone(menu.get())));

	// Below, Go runs on a thread of its own and lays the items out anew
	// (in the same places): where to click is read before it starts. Each
	// menu is waited for to leave the screen, so that the next one shown is
	// the one waited for.
	const BPoint preferences = ScreenCentreOf(menu->ItemAt(0));

	// From a plain thread, dismissed: nothing.
	ClickToOpen();
	auto dismissed = std::async(std::launch::async,
		[&] { return menu->Go(kWhere, false, false, false); });
	ASSERT_TRUE(test::WaitFor(MenuShown(menu.get())));
	EscapeFrom(menu.get());
	EXPECT_EQ(AwaitChoice(dismissed), nullptr);
	ASSERT_TRUE(test::WaitFor(MenuGone(menu.get())));

	// Chosen without delivering: the item comes back, no message goes.
	ClickToOpen();
	auto chosen = std::async(std::launch::async,
		[&] { return menu->Go(kWhere, false, false, false); });
	ASSERT_TRUE(test::WaitFor(MenuShown(menu.get())));
	ClickOnScreen(preferences);
	EXPECT_EQ(AwaitChoice(chosen), menu->ItemAt(0));
	Flush(window);
	EXPECT_EQ(window->Count(kPreferences), 0u);
	EXPECT_TRUE(test::WaitFor(MenuGone(menu.get())));
}


// (A plain BPopUpMenu: deleting a subclass while its window draws it
// would change its virtual table under that window's thread.)
TEST_F(DESKTOP_SUITE(PopUpMenu), AMenuDeletedWhileOpenLeavesItsWindowSafely)
{
	RecordingWindow* window = ShowOpener();
	std::unique_ptr<BPopUpMenu> menu = MeterMenu<BPopUpMenu>(window);
	ClickToOpen();
	EXPECT_EQ(menu->Go(kWhere, true, false, true), nullptr);
	// Read on this thread, which put the menu in its window, before the
	// menu can close.
	const BMessenger shownIn(menu->Window());
	ASSERT_TRUE(test::WaitFor([&] { return MenuShownAt(shownIn, kWhere); }));
	MovePointer(ScreenCentreOf(menu->ItemAt(0)));
	menu.reset();
	// Its window closes by itself, choosing nothing.
	EXPECT_TRUE(test::WaitFor([&] { return !MenuShownAt(shownIn, kWhere); }));
	ClickOnScreen(kWhere + BPoint(5, 5));
	Flush(window);
	EXPECT_EQ(window->Count(kPreferences), 0u);
}


TEST_F(DESKTOP_SUITE(PopUpMenu), TheWindowThatOpenedTheMenuHasTheKeyboardBackAfterwards)
{
	OpeningWindow* window = ShowOpener<OpeningWindow>();
	std::unique_ptr<WatchedMenu> menu = MeterMenu(window);
	window->fMenu = menu.get();

	for (uint32 how : {kOpenHere, kOpenHereAsync}) {
		SCOPED_TRACE(how == kOpenHere ? "waiting in Go" : "returning at once");
		ASSERT_TRUE(test::WaitFor([&] { return HasKeyboard(window); }));
		ClickToOpen();
		BMessenger(window).SendMessage(how);
		ASSERT_TRUE(test::WaitFor(MenuShown(menu.get())));
		EscapeFrom(menu.get());
		ASSERT_TRUE(test::WaitFor(MenuGone(menu.get())));
		EXPECT_TRUE(test::WaitFor([&] { return HasKeyboard(window); }))
			<< "the keyboard went elsewhere";
	}
	EXPECT_EQ(window->Chosen(), "nothing");
}


// A menu that fits opens exactly at the point; one that would pass an edge
// is moved inside, only along that edge and only as far as it must.
TEST_F(DESKTOP_SUITE(PopUpMenu), AMenuIsMovedInsideTheScreenOnlyWhereItWouldPassAnEdge)
{
	RecordingWindow* window = ShowOpener();
	std::unique_ptr<WatchedMenu> menu = MeterMenu(window);
	float width = 0;
	float height = 0;
	Locked(window, [&] {
		menu->GetPreferredSize(&width, &height);
		return 0;
	});
	// The last column and row a menu's right and bottom may take.
	const BRect screen = gPlace->ScreenFrame();
	const float right = screen.right - width;
	const float bottom = screen.bottom - height;

	const struct {
		const char* name;
		BPoint where;
		BPoint expected;
	} cases[] = {
		{"inside", BPoint(300, 200), BPoint(300, 200)},
		{"just fitting", BPoint(right, bottom), BPoint(right, bottom)},
		{"past the right edge", BPoint(right + 30, 200), BPoint(right, 200)},
		{"past the bottom edge", BPoint(300, bottom + 7), BPoint(300, bottom)},
		{"past the corner", BPoint(screen.right - 2, screen.bottom - 2), BPoint(right, bottom)},
		{"past the left and top", BPoint(-12, -4), BPoint(0, 0)},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		ClickToOpen();
		EXPECT_EQ(menu->Go(c.where, true, false, true), nullptr);
		std::function<bool()> freed = MenuFreed(menu.get());
		EXPECT_TRUE(test::WaitFor([&] { return MenuShownAt(menu.get(), c.expected); }))
			<< "not at " << c.expected.x << ", " << c.expected.y;
		EscapeFrom(menu.get(), c.expected);
		ASSERT_TRUE(test::WaitFor([&] { return !MenuShownAt(menu.get(), c.expected); }));
		ASSERT_TRUE(test::WaitFor(freed));
		EXPECT_EQ(menu->Window(), nullptr);
	}
}
