// SPDX-License-Identifier: MIT
// The preferences window built on a real X server, with the fonts the user
// would see: every control where the layout rules put it, measured with the
// real string widths of the plain font, and the window as it was asked for.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <Box.h>
#include <Button.h>
#include <DisplayBackend.h>
#include <Font.h>
#include <RadioButton.h>
#include <TextControl.h>

#include "ConfigWindow.h"
#include "Preconditions.h"
#include "RTColorControl.h"
#include "XServerFixture.h"

namespace {

// Starts one X server for the whole run, builds the preferences window on it and compares each
// control with a position worked out from the plain font. The environment leaves its outcome in
// the three statics, which the test reads before it touches the display. The expected places form
// a chain: the colour control's frame places the radio buttons, the active one's bottom places the
// width field, and that field's right edge places the reset button. A wrong frame early in the
// chain can therefore show up in the later checks too.
const uint32 kFollowLeftTop = 0x1212;
const uint32 kChildFlags = 0x22000000;

std::unique_ptr<test::XServer> sServer;
std::string sError;
std::string sMissing;


class XServerEnvironment : public ::testing::Environment {
public:
	void SetUp() override
	{
		unsetenv("ZOLVEX_DISPLAY");
		sMissing = test::MissingPrograms({"Xvfb"});
		// Leaves the server pointer and the error text empty, so the test has to look at the
		// missing programs first to give the real reason.
		if (!sMissing.empty())
			return;
		test::XServer::Options options;
		options.width = 640;
		options.height = 480;
		sServer = test::XServer::Start(options, &sError);
		if (sServer)
			sServer->Export();
	}
};

::testing::Environment* const sEnvironment = ::testing::AddGlobalTestEnvironment(
	new XServerEnvironment);


// Measured when called, so the expected frames follow whichever plain font the server's display
// ends up with.
float
Width(const char* text)
{
	return be_plain_font->StringWidth(text);
}

} // namespace


TEST(ConfigWindowOnXvfb, EveryControlStandsWhereTheLayoutRulesPutIt)
{
	ZOLVEX_REQUIRE(sMissing.empty(), sMissing);
	ASSERT_TRUE(sServer) << "cannot start an X server: " << sError;
	// On the headless display the frames below would say nothing about the fonts a user sees.
	ASSERT_FALSE(DisplayBackend::Default()->IsHeadless()) << "the kit is not on the X server";

	BMessenger nowhere;
	passing_things things;
	things.frame_color = {32, 32, 32, 255};
	things.idle_color = {32, 64, 32, 255};
	things.active_color = {32, 192, 32, 255};
	things.icon_width = 8;
	things.messenger = &nowhere;
	const BRect frame(100, 100, 390, 230);
	ConfigWindow* window = new ConfigWindow(frame, "Zolvex Mark 7 Preferences", things);
	window->Show();
	// Held through all the checks, so the window's own thread cannot change the views meanwhile;
	// Quit() at the end needs the lock as well.
	ASSERT_TRUE(window->Lock());

	EXPECT_EQ(window->Frame(), frame) << "the window keeps the frame it is given";
	EXPECT_STREQ(window->Title(), "Zolvex Mark 7 Preferences");
	EXPECT_EQ(window->Type(), B_TITLED_WINDOW);
	EXPECT_EQ(window->Flags(), 0x00080042u);
	EXPECT_EQ(window->Workspaces(), static_cast<uint32>(B_CURRENT_WORKSPACE));

	ASSERT_EQ(window->CountChildren(), 1);
	BBox* box = dynamic_cast<BBox*>(window->ChildAt(0));
	ASSERT_NE(box, nullptr);
	EXPECT_STREQ(box->Name(), "BBox");
	// One more than the window each way: the bounds are 390 - 100 = 290 by 230 - 100 = 130, the
	// box 291 by 131.
	EXPECT_EQ(box->Frame(), BRect(0, 0, 291, 131));
	EXPECT_EQ(box->ResizingMode(), kFollowLeftTop);
	EXPECT_EQ(box->Flags(), 0x2C000000u);
	EXPECT_EQ(box->Border(), B_FANCY_BORDER);
	EXPECT_STREQ(box->Label(), "Bar Colors");
	EXPECT_EQ(box->CountChildren(), 6);

	RTColorControl* colors = dynamic_cast<RTColorControl*>(window->FindView("ColorControl"));
	ASSERT_NE(colors, nullptr);
	EXPECT_EQ(colors->Parent(), box);
	const BRect c = colors->Frame();
	EXPECT_EQ(c.LeftTop(), BPoint(10, 20));
	// Only a lower bound, 192: the ramps' edges and the number fields come on top of the cells.
	EXPECT_GT(c.Width(), 32 * 6.0f) << "32 columns of 6-pixel cells";
	EXPECT_GT(c.Height(), 0.0f);

	const struct {
		const char* name;
		const char* label;
		uint32 command;
	} radios[] = {
		{"ActiveColor", "Active color", 'acs'},
		{"IdleColor", "Idle color", 'ics'},
		{"FrameColor", "Frame color", 'fcs'},
	};
	// Running left edge of the row. With a label 60 wide the first button spans 10 to 90, and the
	// next starts at 95.
	float left = c.left;
	BRect active;
	for (const auto& expected : radios) {
		SCOPED_TRACE(expected.name);
		BRadioButton* radio = dynamic_cast<BRadioButton*>(window->FindView(expected.name));
		ASSERT_NE(radio, nullptr);
		EXPECT_EQ(radio->Parent(), box);
		const BRect want(left, c.bottom + 10, left + Width(expected.label) + 20, c.bottom + 25);
		EXPECT_EQ(radio->Frame(), want);
		EXPECT_STREQ(radio->Label(), expected.label);
		EXPECT_EQ(radio->Command(), expected.command);
		EXPECT_EQ(radio->ResizingMode(), kFollowLeftTop);
		// Navigability is masked out on both sides, so a radio button may have it or not.
		EXPECT_EQ(radio->Flags() & ~B_NAVIGABLE, kChildFlags & ~B_NAVIGABLE);
		EXPECT_EQ(radio->Value(), expected.command == 'acs' ? B_CONTROL_ON : B_CONTROL_OFF);
		if (expected.command == 'acs')
			active = radio->Frame();
		left = want.right + 5;
	}

	BTextControl* width = dynamic_cast<BTextControl*>(window->FindView("Width"));
	ASSERT_NE(width, nullptr);
	const float label = Width("Width of icon:");
	// The field starts one below the radio row: c.bottom + 26 to c.bottom + 41. Its width is the
	// label, a gap of 5 and 30 for the digits.
	const BRect field(10, active.bottom + 1, 10 + label + 5 + 30, active.bottom + 16);
	EXPECT_EQ(width->Frame(), field);
	EXPECT_STREQ(width->Label(), "Width of icon:");
	// The field shows one more than the stored width, so 8 reads as 9.
	EXPECT_STREQ(width->Text(), "9");
	EXPECT_EQ(width->Divider(), label + 5);
	EXPECT_EQ(width->Command(), static_cast<uint32>('nsiw'));
	EXPECT_EQ(width->ResizingMode(), kFollowLeftTop);

	BButton* reset = dynamic_cast<BButton*>(window->FindView("ResetButton"));
	ASSERT_NE(reset, nullptr);
	const float resetLeft = field.right + 35;
	EXPECT_EQ(reset->Frame(),
		BRect(resetLeft, field.top - 3, resetLeft + Width("Reset To Defaults") + 30,
			field.bottom - 6));
	EXPECT_STREQ(reset->Label(), "Reset To Defaults");
	EXPECT_EQ(reset->Command(), static_cast<uint32>('defs'));
	EXPECT_EQ(reset->ResizingMode(), kFollowLeftTop);
	EXPECT_EQ(reset->Flags(), kChildFlags);

	// Everything fits in the window but the box's own right and bottom lines.
	for (BView* view :
		{static_cast<BView*>(colors), static_cast<BView*>(width), static_cast<BView*>(reset)}) {
		// These frames are in the box's coordinates; they compare directly with the window's
		// bounds because the box sits at 0, 0.
		EXPECT_LE(view->Frame().right, window->Bounds().right) << view->Name();
		EXPECT_LE(view->Frame().bottom, window->Bounds().bottom) << view->Name();
	}
	EXPECT_EQ(box->Frame().right, window->Bounds().right + 1);
	EXPECT_EQ(box->Frame().bottom, window->Bounds().bottom + 1);

	window->Quit();
}
