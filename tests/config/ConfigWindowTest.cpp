// SPDX-License-Identifier: MIT
// The preferences window's messages to the meter view: the first colour
// report, the width rules, switching the colour being edited, the reset and
// the closing report.
#include <cctype>
#include <cstring>

#include <AppDefs.h>
#include <SystemInfoSeam.h>
#include <TextView.h>

#include "ConfigFixture.h"

namespace {

int32
Int32Field(const BMessage& message, const char* name)
{
	int32 value = 0;
	EXPECT_EQ(message.FindInt32(name, &value), B_OK) << name;
	return value;
}

} // namespace


// The report the control makes as it takes its first value waits in the
// window's queue, and is the first thing the view hears: its own active
// colour. Alpha bytes of the record are dropped in the packing.
TEST_F(ConfigWindowTest, OpeningSendsTheActiveColourOnceBeforeAnyInput)
{
	passing_things things = DefaultThings();
	things.active_color = {0x12, 0x34, 0x56, 0x77};
	things.idle_color = {1, 2, 3, 4};
	things.frame_color = {5, 6, 7, 8};
	ConfigWindow* window = Open(things);

	const std::vector<BMessage> sent = SendWidthAndCollect(window, 0);
	ASSERT_EQ(sent.size(), 2u);
	EXPECT_EQ(sent[0].what, static_cast<uint32>('nscc'));
	EXPECT_EQ(FieldNames(sent[0]), std::vector<std::string>{"active_color"});
	EXPECT_EQ(Int32Field(sent[0], "active_color"), 0x12345600);
	EXPECT_EQ(sent[1].what, static_cast<uint32>('nsiw'));

	Locked(window, [&] {
		EXPECT_EQ(ActiveColor(window), 0x12345600);
		EXPECT_EQ(IdleColor(window), 0x01020300);
		EXPECT_EQ(FrameColor(window), 0x05060700);
		EXPECT_EQ(ActiveRadio(window)->Value(), B_CONTROL_ON);
		EXPECT_EQ(ColorControl(window)->Value(), 0x12345600);
		return 0;
	});
}


TEST_F(ConfigWindowTest, WidthsOutsideThreeToFiftyBecomeTheNearestBound)
{
	const struct {
		const char* typed;
		const char* shown;
		int8 sent;
	} cases[] = {
		{"", "3", 2},
		{"0", "3", 2},
		{"2", "3", 2},
		{"3", "3", 2},
		{"07", "07", 6},
		{"9", "9", 8},
		{"50", "50", 49},
		{"51", "50", 49},
		{"99", "50", 49},
	};
	ConfigWindow* window = Open(DefaultThings());
	SendWidthAndCollect(window, 0);
	for (const auto& c : cases) {
		SCOPED_TRACE(std::string("\"") + c.typed + "\"");
		Locked(window, [&] {
			WidthControl(window)->SetText(c.typed);
			return 0;
		});
		const size_t before = fView.Count();
		const std::vector<BMessage> sent = SendWidthAndCollect(window, before);
		ASSERT_EQ(sent.size(), 1u);
		int8 width = 0;
		EXPECT_EQ(sent[0].FindInt8("width", &width), B_OK);
		EXPECT_EQ(width, c.sent);
		EXPECT_EQ(FieldNames(sent[0]), std::vector<std::string>{"width"});
		Locked(window, [&] {
			EXPECT_STREQ(WidthControl(window)->Text(), c.shown);
			return 0;
		});
	}
}


TEST_F(ConfigWindowTest, TheWidthFieldTakesTwoDigitsAndNothingElse)
{
	passing_things things = DefaultThings();
	things.icon_width = 24;
	ConfigWindow* window = Open(things, BRect(100, 100, 390, 230), false);
	BTextView* field = WidthControl(window)->TextView();
	EXPECT_STREQ(WidthControl(window)->Text(), "25");
	EXPECT_EQ(IconWidth(window), 24);
	EXPECT_EQ(field->MaxBytes(), 2);
	for (uint32 c = 0; c <= 255; c++)
		EXPECT_EQ(field->IsAllowed(c), c >= '0' && c <= '9') << "code " << c;
	window->Quit();
}


// Switching shows the role's stored colour through the control's base
// class, so the view hears nothing; the control's next report goes out
// under the role whose radio button is on.
TEST_F(ConfigWindowTest, SwitchingRolesShowsTheirColoursAndSendsNothing)
{
	passing_things things = DefaultThings();
	things.active_color = {0x10, 0x20, 0x30, 255};
	things.idle_color = {0x40, 0x50, 0x60, 255};
	things.frame_color = {0x70, 0x80, 0x90, 255};
	ConfigWindow* window = Open(things);
	const size_t opening = SendWidthAndCollect(window, 0).size();

	const struct {
		uint32 command;
		BRadioButton* (*radio)(ConfigWindow*);
		int32 shown;
		const char* field;
	} roles[] = {
		{'ics', IdleRadio, 0x40506000, "idle_color"},
		{'fcs', FrameRadio, 0x70809000, "frame_color"},
		{'acs', ActiveRadio, 0x10203000, "active_color"},
	};
	for (const auto& role : roles) {
		SCOPED_TRACE(role.field);
		const size_t before = fView.Count();
		// As a click on the button does: it turns on, then reports.
		Locked(window, [&] {
			role.radio(window)->SetValue(B_CONTROL_ON);
			return 0;
		});
		ASSERT_EQ(BMessenger(window).SendMessage(role.command), B_OK);
		const std::vector<BMessage> sent = SendWidthAndCollect(window, before);
		ASSERT_EQ(sent.size(), 1u) << "only the width asked for";
		EXPECT_EQ(sent[0].what, static_cast<uint32>('nsiw'));
		Locked(window, [&] {
			EXPECT_EQ(ColorControl(window)->Value(), role.shown);
			// The user picks a colour: it goes out under this role.
			ColorControl(window)->SetValue(0x0A0B0C00);
			return 0;
		});
		const std::vector<BMessage> report = SendWidthAndCollect(window, before + 1);
		ASSERT_GE(report.size(), 1u);
		EXPECT_EQ(report[0].what, static_cast<uint32>('nscc'));
		EXPECT_EQ(FieldNames(report[0]), std::vector<std::string>{role.field});
		EXPECT_EQ(Int32Field(report[0], role.field), 0x0A0B0C00);
	}
	EXPECT_GT(opening, 0u);

	// Each role kept what it was given.
	Locked(window, [&] {
		EXPECT_EQ(ActiveColor(window), 0x0A0B0C00);
		EXPECT_EQ(IdleColor(window), 0x0A0B0C00);
		EXPECT_EQ(FrameColor(window), 0x0A0B0C00);
		return 0;
	});
}


// The width field goes back to the width the view's reset gives: the one
// that shows every processor's bar.
TEST_F(ConfigWindowTest, ResetSendsOnlyResetAndShowsTheDefaults)
{
	const struct {
		int32 processors;
		int8 width;
		const char* text;
	} cases[] = {{1, 8, "9"}, {4, 8, "9"}, {5, 10, "11"}, {8, 16, "17"}};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::to_string(c.processors) + " processors");
		ScopedSystemInfoOverride processors(make_system_info(c.processors, {}));
		passing_things things = DefaultThings();
		things.active_color = {1, 2, 3, 255};
		things.idle_color = {4, 5, 6, 255};
		things.frame_color = {7, 8, 9, 255};
		things.icon_width = 30;
		ConfigWindow* window = Open(things);
		const size_t opening = SendWidthAndCollect(window, 0).size();
		Locked(window, [&] {
			IdleRadio(window)->SetValue(B_CONTROL_ON);
			WidthControl(window)->SetText("42");
			return 0;
		});

		ASSERT_EQ(BMessenger(window).SendMessage('defs'), B_OK);
		const std::vector<BMessage> sent = SendWidthAndCollect(window, opening);
		ASSERT_EQ(sent.size(), 2u);
		EXPECT_EQ(sent[0].what, static_cast<uint32>('rese'));
		EXPECT_TRUE(sent[0].IsEmpty());
		int8 width = 0;
		EXPECT_EQ(sent[1].FindInt8("width", &width), B_OK);
		EXPECT_EQ(width, c.width) << "the field read \"" << c.text << "\"";

		Locked(window, [&] {
			EXPECT_EQ(ActiveRadio(window)->Value(), B_CONTROL_ON);
			EXPECT_EQ(IdleRadio(window)->Value(), B_CONTROL_OFF);
			EXPECT_EQ(FrameRadio(window)->Value(), B_CONTROL_OFF);
			EXPECT_EQ(ColorControl(window)->Value(), 0x20C02000);
			EXPECT_STREQ(WidthControl(window)->Text(), c.text);
			EXPECT_EQ(ActiveColor(window), 0x20C02000);
			EXPECT_EQ(IdleColor(window), 0x20402000);
			EXPECT_EQ(FrameColor(window), 0x20202000);
			return 0;
		});
		const BMessenger closing(window);
		ASSERT_EQ(closing.SendMessage(B_QUIT_REQUESTED), B_OK);
		ASSERT_TRUE(test::WaitFor([&] { return !closing.IsValid(); }));
	}
}


TEST_F(ConfigWindowTest, ClosingSendsItsFrameOnce)
{
	ConfigWindow* window = Open(DefaultThings(), BRect(40, 50, 330, 180));
	const size_t opening = SendWidthAndCollect(window, 0).size();
	Locked(window, [&] {
		window->MoveTo(60, 70);
		return 0;
	});
	const BMessenger messenger(window);
	ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
	ASSERT_TRUE(test::WaitFor([&] { return !messenger.IsValid(); }));
	// Whatever else might come would be queued behind the window's end.
	ASSERT_EQ(fTarget.SendMessage('mark'), B_OK);
	ASSERT_TRUE(test::WaitFor([&] {
		std::vector<BMessage> all = fView.Messages();
		return !all.empty() && all.back().what == 'mark';
	}));

	std::vector<BMessage> all = fView.Messages();
	std::vector<BMessage> closing(all.begin() + opening, all.end() - 1);
	ASSERT_EQ(closing.size(), 1u);
	EXPECT_EQ(closing[0].what, static_cast<uint32>('pwd'));
	BRect frame;
	EXPECT_EQ(closing[0].FindRect("prefs_rect", &frame), B_OK);
	EXPECT_EQ(frame, BRect(60, 70, 350, 200));
}


// The window copied the view's messenger: once the view's is gone (or
// changed), the window's sends still go where they went, and fail quietly
// when the view is gone.
TEST_F(ConfigWindowTest, TheWindowKeepsAMessengerOfItsOwn)
{
	passing_things things = DefaultThings();
	BMessenger* viewsOwn = new BMessenger(&fView);
	things.messenger = viewsOwn;
	ConfigWindow* window = new ConfigWindow(BRect(100, 100, 390, 230), "Prefs", things);
	fWindow = BMessenger(window);
	*viewsOwn = BMessenger();
	delete viewsOwn;
	window->Show();
	const std::vector<BMessage> sent = SendWidthAndCollect(window, 0);
	EXPECT_EQ(sent.size(), 2u);
}
