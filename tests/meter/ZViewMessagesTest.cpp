// SPDX-License-Identifier: MIT
// The meter view's message table: what each code does to the view's
// records and to the settings in memory, that none of it reaches the file
// before the view goes, and the preferences window's life as the view sees
// it (one window at most, a window that has quit never touched).
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <AppDefs.h>
#include <TextControl.h>

#include "ConfigWindow.h"
#include "MeterFixture.h"
#include "Wait.h"

namespace {

const uint32 kColorMessage = 'nscc';
const uint32 kWidthMessage = 'nsiw';
const uint32 kResetMessage = 'rese';
const uint32 kClosedMessage = 'pwd';
const uint32 kPreferences = 'pref';

// A colour with an alpha byte the messages must leave alone.
const rgb_color kMarked = {1, 2, 3, 0x77};


bool
SameColor(rgb_color a, rgb_color b)
{
	return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}


BMessage
ColorMessage(std::initializer_list<std::pair<const char*, int32>> fields)
{
	BMessage message(kColorMessage);
	for (const auto& field : fields)
		message.AddInt32(field.first, field.second);
	return message;
}


// Takes whatever reaches it, to show what the view left to its base class.
class Catcher : public BHandler {
public:
	void MessageReceived(BMessage* message) override { caught.push_back(message); }
	std::vector<BMessage*> caught;
};


// A shown headless window holding one meter view: the view runs on the
// window's thread, and the test reads its state with the window locked.
class RunningMeter {
public:
	RunningMeter()
	{
		fWindow = new BWindow(BRect(0, 0, 49, 15), "meter", B_TITLED_WINDOW, B_NOT_RESIZABLE);
		fView = new ZView(BRect(0, 0, 8, 15), "Zolvex Mk7");
		fWindow->AddChild(fView);
		fWindow->Show();
	}

	~RunningMeter()
	{
		if (fWindow->Lock())
			fWindow->Quit();
	}

	BWindow* Window() const { return fWindow; }
	ZView* View() const { return fView; }

	template <typename Function> auto Locked(Function&& function)
	{
		fWindow->Lock();
		struct Unlock {
			BWindow* window;
			~Unlock() { window->Unlock(); }
		} unlock{fWindow};
		return function(fView);
	}

	// Removes and deletes the view on its own thread, as the Deskbar does.
	void DeleteView()
	{
		Locked([&](ZView* view) {
			fWindow->RemoveChild(view);
			delete view;
			return 0;
		});
		fView = nullptr;
	}

private:
	BWindow* fWindow;
	ZView* fView;
};


std::string
WidthText(const BMessenger& window)
{
	std::string text;
	if (!window.LockTarget())
		return "(gone)";
	BLooper* looper = nullptr;
	window.Target(&looper);
	BWindow* config = dynamic_cast<BWindow*>(looper);
	if (config != nullptr) {
		if (BTextControl* width = dynamic_cast<BTextControl*>(config->FindView("Width")))
			text = width->Text();
	}
	looper->Unlock();
	return text;
}

// The frame of the open preferences window, on the screen.
BRect
WindowFrame(const BMessenger& window)
{
	BRect frame(-1, -1, -1, -1);
	if (!window.LockTarget())
		return frame;
	BLooper* looper = nullptr;
	window.Target(&looper);
	if (BWindow* config = dynamic_cast<BWindow*>(looper))
		frame = config->Frame();
	looper->Unlock();
	return frame;
}

} // namespace


TEST_F(ZViewTest, ColourReportsTakeOnlyTheFieldsTheyCarry)
{
	const rgb_color kUnpacked = {0x11, 0x22, 0x33, 0x77};
	const struct {
		const char* name;
		BMessage message;
		bool active, idle, frame; // which colours change to 0x11223344
	} cases[] = {
		{"all three",
			ColorMessage({{"active_color", 0x11223344}, {"idle_color", 0x11223344},
				{"frame_color", 0x11223344}}),
			true, true, true},
		{"only idle", ColorMessage({{"idle_color", 0x11223344}}), false, true, false},
		{"only frame", ColorMessage({{"frame_color", 0x11223344}}), false, false, true},
		{"none", ColorMessage({}), false, false, false},
		{"another type",
			[] {
				BMessage message(kColorMessage);
				message.AddInt8("active_color", 5);
				return message;
			}(),
			false, false, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		QuietWindow window;
		ZView* view = new ZView(BRect(0, 0, 8, 15), "Zolvex Mk7");
		window->AddChild(view);
		Prefs* prefs = PrefsOf(view);
		prefs->active_color = prefs->idle_color = prefs->frame_color = 0x01020300;
		ActiveColor(view) = IdleColor(view) = FrameColor(view) = kMarked;
		const rgb_color viewColor = view->ViewColor();

		BMessage message(c.message);
		view->MessageReceived(&message);

		EXPECT_TRUE(SameColor(ActiveColor(view), c.active ? kUnpacked : kMarked));
		EXPECT_TRUE(SameColor(IdleColor(view), c.idle ? kUnpacked : kMarked));
		EXPECT_TRUE(SameColor(FrameColor(view), c.frame ? kUnpacked : kMarked));
		// The settings keep all four bytes, the low one included.
		EXPECT_EQ(prefs->active_color, c.active ? 0x11223344 : 0x01020300);
		EXPECT_EQ(prefs->idle_color, c.idle ? 0x11223344 : 0x01020300);
		EXPECT_EQ(prefs->frame_color, c.frame ? 0x11223344 : 0x01020300);
		EXPECT_TRUE(SameColor(view->ViewColor(), viewColor)) << "the view colour stays";
	}
}


TEST_F(ZViewTest, WidthMessagesResizeTheViewAndStoreTheSignExtendedWidth)
{
	const struct {
		int8 width;
		float expectedRight;
		int32 expectedSetting;
	} cases[] = {
		{49, 49, 49},
		{2, 2, 2},
		{8, 8, 8},
		// Too narrow to click: the meter takes the least the window sends,
		// and the setting is kept as it came.
		{-3, 2, -3},
		{1, 2, 1},
		{127, 127, 127},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(static_cast<int>(c.width));
		QuietWindow window;
		ZView* view = new ZView(BRect(0, 0, 8, 15), "Zolvex Mk7");
		window->AddChild(view);
		BMessage message(kWidthMessage);
		message.AddInt8("width", c.width);
		view->MessageReceived(&message);
		EXPECT_EQ(view->Bounds().right - view->Bounds().left, c.expectedRight);
		EXPECT_EQ(view->Bounds().Height(), 15.0f);
		EXPECT_EQ(PrefsOf(view)->icon_width, c.expectedSetting);
	}

	// A message without the field (or with it of another type) changes
	// nothing.
	QuietWindow window;
	ZView* view = new ZView(BRect(0, 0, 8, 15), "Zolvex Mk7");
	window->AddChild(view);
	PrefsOf(view)->icon_width = 8;
	const BRect before = view->Bounds();
	BMessage empty(kWidthMessage);
	view->MessageReceived(&empty);
	BMessage wrongType(kWidthMessage);
	wrongType.AddInt32("width", 30);
	view->MessageReceived(&wrongType);
	EXPECT_EQ(view->Bounds(), before);
	EXPECT_EQ(PrefsOf(view)->icon_width, 8);
}


// The default width is the one that shows every processor's bar.
TEST_F(ZViewTest, ResetRestoresTheDefaultsAndLeavesTheWindowFrame)
{
	const struct {
		int32 processors;
		float width;
	} cases[] = {{1, 8}, {4, 8}, {5, 10}, {8, 16}};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::to_string(c.processors) + " processors");
		SetProcessors(c.processors, {});
		QuietWindow window;
		ZView* view = new ZView(BRect(0, 0, 8, 15), "Zolvex Mk7");
		window->AddChild(view);
		Prefs* prefs = PrefsOf(view);
		BMessage changes = ColorMessage({{"active_color", 0x11223344}, {"idle_color", 0x55667788},
			{"frame_color", 0x01020304}});
		view->MessageReceived(&changes);
		BMessage wider(kWidthMessage);
		wider.AddInt8("width", 30);
		view->MessageReceived(&wider);
		ActiveColor(view).alpha = IdleColor(view).alpha = FrameColor(view).alpha = 0x77;
		const BRect frame(10, 20, 300, 150);
		prefs->prefs_rect = frame;

		BMessage reset(kResetMessage);
		view->MessageReceived(&reset);

		EXPECT_TRUE(SameColor(FrameColor(view), {32, 32, 32, 0x77}));
		EXPECT_TRUE(SameColor(ActiveColor(view), {32, 192, 32, 0x77}));
		EXPECT_TRUE(SameColor(IdleColor(view), {32, 64, 32, 0x77}));
		EXPECT_EQ(prefs->frame_color, 0x20202000);
		EXPECT_EQ(prefs->active_color, 0x20C02000);
		EXPECT_EQ(prefs->idle_color, 0x20402000);
		EXPECT_EQ(view->Bounds(), BRect(0, 0, c.width, 15));
		EXPECT_EQ(prefs->icon_width, static_cast<int32>(c.width));
		EXPECT_EQ(prefs->prefs_rect, frame);
	}
}


// The window's closing report clears the way for the next window whether
// or not it carries a frame; a frame it lacks leaves the stored one.
TEST_F(ZViewTest, WindowClosedStoresItsFrameWhenGiven)
{
	const BRect stored(100, 100, 390, 230);
	const BRect moved(40.5f, 60, 330.5f, 190);
	const struct {
		const char* name;
		bool hasRect;
		BRect expected;
	} cases[] = {
		{"with the frame", true, moved},
		{"without it", false, stored},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		RunningMeter meter;
		const BMessenger view = meter.Locked([](ZView* v) { return MessengerOf(v); });
		ASSERT_EQ(view.SendMessage(kPreferences), B_OK);
		ASSERT_TRUE(test::WaitFor(
			[&] { return meter.Locked([](ZView* v) { return ConfigWindowOf(v) != nullptr; }); }));

		BMessage closed(kClosedMessage);
		if (c.hasRect)
			closed.AddRect("prefs_rect", moved);
		meter.Locked([&](ZView* v) {
			PrefsOf(v)->prefs_rect = stored;
			v->MessageReceived(&closed);
			EXPECT_EQ(PrefsOf(v)->prefs_rect, c.expected);
			EXPECT_EQ(ConfigWindowOf(v), nullptr);
			EXPECT_FALSE(ConfigMessengerOf(v).IsValid());
			return 0;
		});
	}
}


TEST_F(ZViewTest, UnknownCodesReachTheBaseClassUnchanged)
{
	QuietWindow window;
	ZView* view = new ZView(BRect(0, 0, 8, 15), "Zolvex Mk7");
	window->AddChild(view);
	Catcher catcher;
	view->SetNextHandler(&catcher);

	BMessage message('what');
	message.AddInt32("width", 30);
	message.AddInt32("active_color", 0x11223344);
	view->MessageReceived(&message);

	ASSERT_EQ(catcher.caught.size(), 1u);
	EXPECT_EQ(catcher.caught[0], &message);
	EXPECT_EQ(message.what, static_cast<uint32>('what'));
	EXPECT_EQ(message.CountNames(B_ANY_TYPE), 2);
	EXPECT_EQ(PrefsOf(view)->icon_width, 8);
	EXPECT_EQ(PrefsOf(view)->active_color, 0x20C02000);
	view->SetNextHandler(nullptr);
}


TEST_F(ZViewTest, NothingReachesTheFileBeforeTheViewGoes)
{
	{
		QuietWindow window;
		ZView* view = new ZView(BRect(0, 0, 8, 15), "Zolvex Mk7");
		window->AddChild(view);
		BMessage colors = ColorMessage({{"idle_color", 0x11223344}, {"frame_color", 0x55667700}});
		view->MessageReceived(&colors);
		BMessage width(kWidthMessage);
		width.AddInt8("width", 24);
		view->MessageReceived(&width);
		BMessage closed(kClosedMessage);
		closed.AddRect("prefs_rect", BRect(5, 6, 295, 136));
		view->MessageReceived(&closed);

		Prefs onDisk;
		EXPECT_EQ(onDisk.icon_width, 8);
		EXPECT_EQ(onDisk.idle_color, 0x20402000);
		EXPECT_EQ(onDisk.frame_color, 0x20202000);
		EXPECT_EQ(onDisk.prefs_rect, BRect(100, 100, 390, 230));
	}

	Prefs onDisk;
	EXPECT_EQ(onDisk.icon_width, 24);
	EXPECT_EQ(onDisk.idle_color, 0x11223344);
	EXPECT_EQ(onDisk.frame_color, 0x55667700);
	EXPECT_EQ(onDisk.active_color, 0x20C02000);
	EXPECT_EQ(onDisk.prefs_rect, BRect(5, 6, 295, 136));
}


TEST_F(ZViewTest, PreferencesOpensOneWindowAtTheStoredFrame)
{
	WriteSettings(8, 0x20202000, 0x20402000, 0x20C02000);
	RunningMeter meter;
	const BRect stored(100, 100, 390, 230);
	const BMessenger view = meter.Locked([](ZView* v) { return MessengerOf(v); });

	ASSERT_EQ(view.SendMessage(kPreferences), B_OK);
	ASSERT_TRUE(test::WaitFor(
		[&] { return meter.Locked([](ZView* v) { return ConfigWindowOf(v) != nullptr; }); }));
	const BMessenger first = meter.Locked([](ZView* v) { return ConfigMessengerOf(v); });
	ASSERT_TRUE(first.IsValid());
	ASSERT_TRUE(first.LockTarget());
	BLooper* looper = nullptr;
	first.Target(&looper);
	BWindow* window = dynamic_cast<BWindow*>(looper);
	ASSERT_NE(window, nullptr);
	EXPECT_EQ(window->Frame(), stored);
	EXPECT_STREQ(window->Title(), "Zolvex Mark 7 Preferences");
	window->Unlock();
	EXPECT_EQ(WidthText(first), "9");

	// The second choice finds the open window and brings it forward; a
	// marker behind it says when it has been handled.
	Catcher catcher;
	meter.Locked([&](ZView* v) {
		v->SetNextHandler(&catcher);
		return 0;
	});
	ASSERT_EQ(view.SendMessage(kPreferences), B_OK);
	ASSERT_EQ(view.SendMessage('mark'), B_OK);
	ASSERT_TRUE(test::WaitFor(
		[&] { return meter.Locked([&](ZView*) { return !catcher.caught.empty(); }); }));
	EXPECT_EQ(meter.Locked([](ZView* v) { return ConfigMessengerOf(v); }), first);
	EXPECT_TRUE(first.IsValid());
	meter.Locked([&](ZView* v) {
		v->SetNextHandler(nullptr);
		return 0;
	});
}


// The window quits right after sending its 'pwd'; a 'pref' that waited
// ahead of that 'pwd' must leave the gone window alone (AddressSanitizer
// watches), and the 'pref' after it opens a new window where the old one
// stood.
TEST_F(ZViewTest, APreferencesAheadOfTheClosedWindowsReportTouchesNothing)
{
	RunningMeter meter;
	const BMessenger view = meter.Locked([](ZView* v) { return MessengerOf(v); });
	ASSERT_EQ(view.SendMessage(kPreferences), B_OK);
	ASSERT_TRUE(test::WaitFor(
		[&] { return meter.Locked([](ZView* v) { return ConfigMessengerOf(v).IsValid(); }); }));
	const BMessenger old = meter.Locked([](ZView* v) { return ConfigMessengerOf(v); });
	// Moves it, so that where it stood is its own frame.
	ASSERT_TRUE(old.LockTarget());
	BLooper* looper = nullptr;
	old.Target(&looper);
	static_cast<BWindow*>(looper)->MoveTo(30, 40);
	const BRect closedAt = static_cast<BWindow*>(looper)->Frame();
	looper->Unlock();

	ASSERT_TRUE(meter.Window()->Lock());
	ASSERT_EQ(view.SendMessage(kPreferences), B_OK);
	ASSERT_EQ(old.SendMessage(B_QUIT_REQUESTED), B_OK);
	const bool gone = test::WaitFor([&] { return !old.IsValid(); });
	meter.Window()->Unlock();
	ASSERT_TRUE(gone);

	ASSERT_TRUE(test::WaitFor(
		[&] { return meter.Locked([](ZView* v) { return ConfigWindowOf(v) == nullptr; }); }));
	EXPECT_EQ(meter.Locked([](ZView* v) { return PrefsOf(v)->prefs_rect; }), closedAt);

	ASSERT_EQ(view.SendMessage(kPreferences), B_OK);
	ASSERT_TRUE(test::WaitFor(
		[&] { return meter.Locked([](ZView* v) { return ConfigMessengerOf(v).IsValid(); }); }));
	const BMessenger fresh = meter.Locked([](ZView* v) { return ConfigMessengerOf(v); });
	EXPECT_NE(fresh, old);
	ASSERT_TRUE(fresh.LockTarget());
	fresh.Target(&looper);
	EXPECT_EQ(static_cast<BWindow*>(looper)->Frame(), closedAt);
	looper->Unlock();
}


// Gone from the Deskbar with its window open, the view takes the window
// with it; the window's last report finds no view and is dropped.
TEST_F(ZViewTest, AViewThatGoesClosesItsPreferencesWindow)
{
	RunningMeter meter;
	const BMessenger view = meter.Locked([](ZView* v) { return MessengerOf(v); });
	ASSERT_EQ(view.SendMessage(kPreferences), B_OK);
	ASSERT_TRUE(test::WaitFor(
		[&] { return meter.Locked([](ZView* v) { return ConfigMessengerOf(v).IsValid(); }); }));
	const BMessenger window = meter.Locked([](ZView* v) { return ConfigMessengerOf(v); });

	meter.DeleteView();
	EXPECT_TRUE(test::WaitFor([&] { return !window.IsValid(); }));
	EXPECT_FALSE(view.IsValid());
}


// The window shows the meter's width in pixels, even one wider than the
// window sends; a width of more pixels than the field's two digits hold (a
// hand-edited file) shows as the widest the window takes, and one too
// narrow to click as the least, as the meter is.
TEST_F(ZViewTest, PreferencesWindowShowsTheWidthInPixels)
{
	const struct {
		int32 stored;
		const char* shown;
	} cases[] = {
		{8, "9"},
		{2, "3"},
		{49, "50"},
		{24, "25"},
		{60, "61"},
		{98, "99"},
		{99, "50"},
		{127, "50"},
		{128, "50"},
		{200, "50"},
		{100000, "50"},
		{-5, "3"},
		{0, "3"},
		{INT32_MIN, "3"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.stored);
		WriteSettings(c.stored, 0x20202000, 0x20402000, 0x20C02000);
		RunningMeter meter;
		EXPECT_EQ(WidthText(OpenPreferencesOf(meter)), c.shown);
		// Nothing of this reaches the stored width.
		EXPECT_EQ(meter.Locked([](ZView* v) { return PrefsOf(v)->icon_width; }), c.stored);
	}
}


// The window opens where it was left, unless it could not be used there:
// then at the default frame. The stored frame itself stays as it was.
TEST_F(ZViewTest, PreferencesWindowOpensWhereItCanBeUsed)
{
	const float inf = std::numeric_limits<float>::infinity();
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const BRect kDefault(100, 100, 390, 230);
	const struct {
		const char* what;
		BRect stored;
		BRect opened;
	} cases[] = {
		{"moved", BRect(40.5f, 60, 330.5f, 190), BRect(40.5f, 60, 330.5f, 190)},
		{"partly off the screen", BRect(-100, 700, 190, 830), BRect(-100, 700, 190, 830)},
		{"not a number", BRect(nan, 100, 390, 230), kDefault},
		{"infinite", BRect(100, 100, inf, 230), kDefault},
		{"minus infinity", BRect(-inf, -inf, 390, 230), kDefault},
		{"inside out", BRect(390, 230, 100, 100), kDefault},
		{"a point", BRect(100, 100, 100, 100), kDefault},
		{"larger than the screen", BRect(0, 0, 1e9f, 1e9f), kDefault},
		{"wholly off the screen", BRect(5000, 5000, 5290, 5130), kDefault},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		{
			Prefs prefs;
			prefs.prefs_rect = c.stored;
			ASSERT_TRUE(prefs.Save());
		}
		RunningMeter meter;
		EXPECT_EQ(WindowFrame(OpenPreferencesOf(meter)), c.opened);
		const BRect kept = meter.Locked([](ZView* v) { return PrefsOf(v)->prefs_rect; });
		EXPECT_EQ(memcmp(&kept, &c.stored, sizeof(kept)), 0) << "the stored frame is kept";
	}
}
