// SPDX-License-Identifier: MIT
// The meter view's life: what a fresh view holds, what attaching it does,
// its archive, the tick and what the destructor leaves behind.
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include <AttributeFaults.h>
#include <Font.h>
#include <InterfaceDefs.h>
#include <MenuItem.h>
#include <MessageRunner.h>
#include <PopUpMenu.h>
#include <ViewRecorder.h>

#include "MeterFixture.h"
#include "Wait.h"

extern "C" BView* instantiate_deskbar_item();

namespace {

const uint32 kTick = 'zolv';
const uint32 kFollowAllSides = 0x1234;
const uint32 kMeterFlags = 0x34000000;

const rgb_color kDefaultFrame = {32, 32, 32, 255};
const rgb_color kDefaultActive = {32, 192, 32, 255};
const rgb_color kDefaultIdle = {32, 64, 32, 255};


bool
SameRGB(rgb_color a, rgb_color b)
{
	return a.red == b.red && a.green == b.green && a.blue == b.blue;
}


std::vector<std::string>
ClassEntries(const BMessage& archive)
{
	std::vector<std::string> names;
	const char* name;
	for (int32 i = 0; archive.FindString("class", i, &name) == B_OK; i++)
		names.push_back(name);
	return names;
}

} // namespace


TEST_F(ZViewTest, ExportedFunctionBuildsTheNamedMeter)
{
	std::unique_ptr<BView> view(instantiate_deskbar_item());
	ASSERT_NE(dynamic_cast<ZView*>(view.get()), nullptr);
	EXPECT_STREQ(view->Name(), "Zolvex Mk7");
	EXPECT_EQ(view->Frame(), BRect(0, 0, 8, 15));
	EXPECT_EQ(view->ResizingMode(), kFollowAllSides);
	EXPECT_EQ(view->Flags(), kMeterFlags);
	EXPECT_EQ(view->Flags(), B_WILL_DRAW | B_PULSE_NEEDED | B_FRAME_EVENTS);
}


// The Deskbar finds the entry point by its plain C name in the add-on file.
TEST_F(ZViewTest, AddOnFileExportsTheEntryPointUnmangled)
{
	const std::string path = std::string(ZOLVEX_BINARY_DIR) + "/bin/ZView";
	void* addOn = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(addOn, nullptr) << dlerror();
	void* entry = dlsym(addOn, "instantiate_deskbar_item");
	EXPECT_NE(entry, nullptr);
	EXPECT_EQ(entry, reinterpret_cast<void*>(&instantiate_deskbar_item));
	dlclose(addOn);
}


TEST_F(ZViewTest, FreshViewHasTheDefaultColoursAndNoTick)
{
	ZView view(BRect(0, 0, 8, 15), "Zolvex Mk7");

	EXPECT_TRUE(SameRGB(FrameColor(&view), kDefaultFrame));
	EXPECT_TRUE(SameRGB(ActiveColor(&view), kDefaultActive));
	EXPECT_TRUE(SameRGB(IdleColor(&view), kDefaultIdle));
	EXPECT_TRUE(SameRGB(view.ViewColor(), kDefaultFrame));
	EXPECT_EQ(view.ViewColor().alpha, 255) << "the view colour erases to a solid colour";

	EXPECT_EQ(UpdateRect(&view), BRect(0, 0, 0, 0));
	EXPECT_EQ(ConfigWindowOf(&view), nullptr);
	EXPECT_EQ(TickRunner(&view), nullptr);
	EXPECT_FALSE(MessengerOf(&view).IsValid());
	ASSERT_NE(PrefsOf(&view), nullptr);
	EXPECT_EQ(PrefsOf(&view)->icon_width, 8);

	// Before any tick every bar reads idle.
	for (int32 i = 0; i < B_MAX_CPU_COUNT; i++)
		EXPECT_EQ(Loads(&view)[i], 0.0) << "processor " << i;
}


TEST_F(ZViewTest, MenuHoldsTheThreeCommandsAroundASeparator)
{
	ZView view(BRect(0, 0, 8, 15), "Zolvex Mk7");
	BPopUpMenu* menu = PopUpMenu(&view);
	ASSERT_NE(menu, nullptr);
	EXPECT_STREQ(menu->Name(), "PopUpMenu");
	EXPECT_FALSE(menu->IsRadioMode());
	EXPECT_FALSE(menu->IsLabelFromMarked());
	EXPECT_EQ(menu->Layout(), B_ITEMS_IN_COLUMN);

	ASSERT_EQ(menu->CountItems(), 4);
	EXPECT_EQ(menu->ItemAt(0), PrefItem(&view));
	EXPECT_FALSE(menu->ItemAt(1)->IsSelectable());
	EXPECT_EQ(menu->ItemAt(2), AboutItem(&view));
	EXPECT_EQ(menu->ItemAt(3), QuitItem(&view));

	const struct {
		BMenuItem* item;
		const char* label;
		uint32 command;
	} items[] = {
		{PrefItem(&view), "Preferences", 'pref'},
		{AboutItem(&view), "About...", 'abou'},
		{QuitItem(&view), "Quit", 'quit'},
	};
	for (const auto& expected : items) {
		SCOPED_TRACE(expected.label);
		EXPECT_STREQ(expected.item->Label(), expected.label);
		ASSERT_NE(expected.item->Message(), nullptr);
		EXPECT_EQ(expected.item->Command(), expected.command);
		EXPECT_TRUE(expected.item->Message()->IsEmpty());
		uint32 modifiers = 1;
		EXPECT_EQ(expected.item->Shortcut(&modifiers), 0);
		EXPECT_EQ(modifiers, 0u);
	}

	BFont font;
	menu->GetFont(&font);
	EXPECT_EQ(font.Size(), be_plain_font->Size());
}


TEST_F(ZViewTest, AttachingAimsItemsAndMessengerAtTheViewAndSizesIt)
{
	QuietWindow window;
	ZView* view = new ZView(BRect(0, 0, 30, 40), "Zolvex Mk7");
	window->AddChild(view);

	EXPECT_EQ(view->Bounds(), BRect(0, 0, 8, 15)) << "9 by 16 pixels";
	EXPECT_NE(TickRunner(view), nullptr);
	EXPECT_EQ(TickRunner(view)->InitCheck(), B_OK);

	const BMessenger messenger = MessengerOf(view);
	EXPECT_TRUE(messenger.IsValid());
	BLooper* looper = nullptr;
	EXPECT_EQ(messenger.Target(&looper), view);
	EXPECT_EQ(looper, window.Get());

	for (BMenuItem* item : {PrefItem(view), AboutItem(view), QuitItem(view)}) {
		SCOPED_TRACE(item->Label());
		looper = nullptr;
		EXPECT_EQ(item->Target(&looper), view);
		EXPECT_EQ(looper, window.Get());
	}
}


TEST_F(ZViewTest, AttachingTakesTheWidthFromTheSettings)
{
	WriteSettings(29, 0x20202000, 0x20402000, 0x20C02000);
	QuietWindow window;
	ZView* view = new ZView(BRect(0, 0, 8, 15), "Zolvex Mk7");
	EXPECT_EQ(view->Bounds(), BRect(0, 0, 8, 15)) << "the constructor's frame until attached";
	window->AddChild(view);
	EXPECT_EQ(view->Bounds(), BRect(0, 0, 29, 15));
}


// The store clamps nothing, so the view must live with any stored width:
// it takes one it can show as it is, one too narrow to click as the least
// the preferences window gives, one wider than the screen (1024 pixels on
// the headless display) as the screen's width; the setting stays as
// stored, and ticking and drawing stay defined.
TEST_F(ZViewTest, OddStoredWidthsAreTakenAndTickSafely)
{
	const struct {
		int32 stored;
		float shown;
	} cases[] = {{0, 2}, {-5, 2}, {1, 2}, {INT32_MIN, 2}, {200, 200}, {1023, 1023}, {1024, 1023},
		{100000, 1023}, {INT32_MAX, 1023}};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.stored);
		WriteSettings(c.stored, 0x20202000, 0x20402000, 0x20C02000);
		QuietWindow window;
		ZView* view = new ZView(BRect(0, 0, 8, 15), "Zolvex Mk7");
		window->AddChild(view);
		EXPECT_EQ(view->Bounds().Width(), c.shown);
		EXPECT_EQ(PrefsOf(view)->icon_width, c.stored);

		SetProcessors(8, {250000, 250000, 250000, 250000, 250000, 250000, 250000, 250000});
		SetClock(1000000);
		ViewRecorder recorder(view);
		BMessage tick(kTick);
		view->MessageReceived(&tick);
		for (int32 i = 0; i < 8; i++)
			EXPECT_EQ(Loads(view)[i], 0.25);
		EXPECT_EQ(recorder.Count(DrawCall::kStrokeRect), 8u) << "every bar is still drawn";
	}
}


TEST_F(ZViewTest, InstantiateRefusesArchivesOfOtherClasses)
{
	BView plain(BRect(0, 0, 8, 15), "plain", B_FOLLOW_NONE, 0);
	BMessage plainArchive;
	ASSERT_EQ(plain.Archive(&plainArchive), B_OK);

	BMessage empty;
	BMessage near;
	near.AddString("class", "BView");
	near.AddString("class", "ZViewer");
	near.AddString("class", "zview");

	const struct {
		const char* name;
		BMessage* archive;
	} cases[] = {
		{"no class entry", &empty},
		{"a BView's archive", &plainArchive},
		{"names that only resemble ZView", &near},
		{"no archive", nullptr},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(ZView::Instantiate(c.archive), nullptr);
	}
}


TEST_F(ZViewTest, ArchiveNamesZViewAfterTheViewsOwnFields)
{
	ZView view(BRect(0, 0, 8, 15), "Zolvex Mk7");
	BMessage archive;
	EXPECT_EQ(view.Archive(&archive, true), B_OK);

	EXPECT_EQ(ClassEntries(archive), (std::vector<std::string>{"BView", "ZView"}));

	// "class" is the last name the archive holds: BView's fields come first.
	const int32 names = archive.CountNames(B_ANY_TYPE);
	ASSERT_GT(names, 1);
	const char* last = nullptr;
	type_code type;
	ASSERT_EQ(archive.GetInfo(B_ANY_TYPE, names - 1, &last, &type), B_OK);
	EXPECT_STREQ(last, "class");

	EXPECT_EQ(view.Archive(nullptr, true), B_BAD_VALUE);
}


// Nothing of the meter's own state travels in the archive: a view rebuilt
// from one reads the settings file as it is at that moment, and is always a
// fresh meter as to its resizing mode and flags.
TEST_F(ZViewTest, RebuiltViewTakesSettingsFromTheFileNotTheArchive)
{
	BMessage archive;
	{
		ZView original(BRect(0, 0, 8, 15), "Zolvex Mk7");
		original.SetResizingMode(B_FOLLOW_LEFT | B_FOLLOW_TOP);
		original.SetFlags(B_NAVIGABLE);
		FrameColor(&original) = rgb_color{1, 2, 3, 255};
		ASSERT_EQ(original.Archive(&archive), B_OK);
	}
	// Written after the original saved its own settings on destruction.
	WriteSettings(24, 0x11223344, 0x55667788, static_cast<int32>(0x99AABBCC));

	std::unique_ptr<BArchivable> object(ZView::Instantiate(&archive));
	ZView* view = dynamic_cast<ZView*>(object.get());
	ASSERT_NE(view, nullptr);

	EXPECT_STREQ(view->Name(), "Zolvex Mk7");
	EXPECT_EQ(view->Frame(), BRect(0, 0, 8, 15));
	EXPECT_EQ(view->ResizingMode(), kFollowAllSides);
	EXPECT_EQ(view->Flags(), kMeterFlags);
	EXPECT_TRUE(SameRGB(FrameColor(view), rgb_color{0x11, 0x22, 0x33, 0}));
	EXPECT_TRUE(SameRGB(IdleColor(view), rgb_color{0x55, 0x66, 0x77, 0}));
	EXPECT_TRUE(SameRGB(ActiveColor(view), rgb_color{0x99, 0xAA, 0xBB, 0}));
	EXPECT_TRUE(SameRGB(view->ViewColor(), rgb_color{0x11, 0x22, 0x33, 0}));
	EXPECT_EQ(UpdateRect(view), BRect(0, 0, 0, 0));
	EXPECT_EQ(TickRunner(view), nullptr);
	EXPECT_EQ(PopUpMenu(view)->CountItems(), 4);

	QuietWindow window;
	object.release();
	window->AddChild(view);
	EXPECT_EQ(view->Bounds(), BRect(0, 0, 24, 15));
}


// A tick samples, then paints at once: one Update, then one Draw with what
// it measured, and no request for an update.
TEST_F(ZViewTest, EachTickSamplesOnceThenDrawsOnceWithoutInvalidating)
{
	QuietWindow window;
	ZView* view = new ZView(BRect(0, 0, 8, 15), "Zolvex Mk7");
	window->AddChild(view);

	PrevActiveTimes(view)[0] = 1000000;
	PrevTime(view) = 4000000;
	SetProcessors(1, {1125000});
	SetClock(4250000);

	ViewRecorder recorder(view);
	BMessage tick(kTick);
	view->MessageReceived(&tick);

	// A second sample in the same tick would have seen no time pass.
	EXPECT_EQ(Loads(view)[0], 0.5);
	EXPECT_EQ(PrevTime(view), 4250000);
	EXPECT_EQ(PrevActiveTimes(view)[0], 1125000);

	EXPECT_EQ(recorder.Count(DrawCall::kSetDrawingMode), 1u) << "one Draw";
	EXPECT_EQ(recorder.Count(DrawCall::kStrokeRect), 1u);
	EXPECT_EQ(recorder.Count(DrawCall::kInvalidate), 0u);
	// The drawing shows this tick's load: the blend row of 0.5 is row 7.
	ASSERT_EQ(recorder.Count(DrawCall::kFillRect), 3u);
	const DrawCall& blendRow = recorder.Calls()[recorder.Calls().size() - 3];
	EXPECT_EQ(blendRow.kind, DrawCall::kFillRect);
	EXPECT_EQ(blendRow.rect, BRect(1, 7, 7, 7));
}


TEST_F(ZViewTest, CodesOtherThanTheTickChangeNothing)
{
	QuietWindow window;
	ZView* view = new ZView(BRect(0, 0, 8, 15), "Zolvex Mk7");
	window->AddChild(view);
	PrevTime(view) = 123;
	SetClock(250123);

	ViewRecorder recorder(view);
	BMessage other('zolw');
	view->MessageReceived(&other);
	EXPECT_TRUE(recorder.Calls().empty());
	EXPECT_EQ(PrevTime(view), 123);
}


// The runner made on attaching delivers ticks to the view through its
// window, and each one repaints the meter.
TEST_F(ZViewTest, RunningWindowTicksTheAttachedView)
{
	ZView* view;
	BWindow* window = ShowTickedMeter(&view);
	window->Lock();
	window->Quit();
}


TEST_F(ZViewTest, NoTickIsSentBeforeAttaching)
{
	QuietWindow window;
	ZView* view = new ZView(BRect(0, 0, 8, 15), "Zolvex Mk7");
	EXPECT_EQ(TickRunner(view), nullptr);
	EXPECT_FALSE(MessengerOf(view).IsValid());

	// Once attached, the ticks start queueing in the window that holds it.
	window->AddChild(view);
	EXPECT_TRUE(test::WaitFor([&] { return window->CountMessages() >= 2; }));
}


// The destructor writes all five settings, whether or not anything changed,
// and writes them only then.
TEST_F(ZViewTest, DestructorSavesTheSettings)
{
	ScopedAttributeWriteRecorder writes;
	ZView* view = new ZView(BRect(0, 0, 8, 15), "Zolvex Mk7");
	writes.Clear();
	PrefsOf(view)->icon_width = 41;
	EXPECT_TRUE(writes.Names().empty()) << "nothing is written while the view lives";

	delete view;
	EXPECT_EQ(writes.Names(),
		(std::vector<std::string>{"prefs_rect", "active", "idle", "frame", "icon_width"}));
	Prefs reread;
	EXPECT_EQ(reread.icon_width, 41);
}
