// SPDX-License-Identifier: MIT
// BColorControl: its size for each layout, its packed value, and how the
// ramps and fields change it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <ColorControl.h>
#include <TextControl.h>
#include <TextView.h>

#include "ControlsFixture.h"

namespace {

constexpr uint32 kColor = 'nscc';

// The control as the preferences window subclasses it: it writes down every
// value it is given.
class WatchingColorControl : public BColorControl {
public:
	explicit WatchingColorControl(BPoint leftTop) :
		BColorControl(leftTop, B_CELLS_32x8, 6.0f, "ColorControl", new BMessage(kColor))
	{
	}

	void SetValue(int32 value) override
	{
		fValues.push_back(value);
		BColorControl::SetValue(value);
	}

	std::vector<int32> fValues;
};


enum { kRedRamp, kGreenRamp, kBlueRamp, kGreyRamp };

// A point on a ramp of a wide layout, `fraction` of the way along it.
BPoint
RampPoint(float columns, float cellSize, int ramp, float fraction)
{
	float rows = 256 / columns;
	float width = columns * cellSize;
	float band = rows * cellSize / 4;
	return BPoint(1 + std::floor(fraction * (width - 1)), 1 + ramp * band + band / 2);
}


int32
Byte(int32 value, int shift)
{
	return static_cast<int32>((static_cast<uint32>(value) >> shift) & 0xFF);
}

}


TEST(ColorControl, SizesItselfFromLayoutAndCellSize)
{
	struct Case {
		color_control_layout layout;
		float cellSize;
	};
	const Case cases[] = {
		{B_CELLS_4x64, 2},
		{B_CELLS_8x32, 3},
		{B_CELLS_16x16, 4},
		{B_CELLS_32x8, 6},
		{B_CELLS_64x4, 5},
		{B_CELLS_32x8, 1},
		{B_CELLS_16x16, 10},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::to_string(c.layout) + " cells of " + std::to_string(c.cellSize));
		BColorControl control(BPoint(10, 20), c.layout, c.cellSize, "color");
		EXPECT_EQ(control.Layout(), c.layout);
		EXPECT_FLOAT_EQ(control.CellSize(), c.cellSize);
		BRect frame = control.Frame();
		EXPECT_EQ(frame.LeftTop(), BPoint(10, 20));
		float columns = static_cast<float>(c.layout);
		float rampWidth = columns * c.cellSize + 2;
		float rampHeight = 256 / columns * c.cellSize + 2;
		EXPECT_GE(frame.Width() + 1, rampWidth);
		EXPECT_GE(frame.Height() + 1, rampHeight);

		// The three fields lie inside the frame and clear of the ramps.
		BRect ramps(0, 0, rampWidth - 1, rampHeight - 1);
		for (const char* name : {"_red", "_green", "_blue"}) {
			BView* field = control.FindView(name);
			ASSERT_NE(field, nullptr) << name;
			EXPECT_NE(dynamic_cast<BTextControl*>(field), nullptr);
			EXPECT_TRUE(control.Bounds().Contains(field->Frame())) << name;
			EXPECT_FALSE(field->Frame().Intersects(ramps)) << name;
		}
	}

	// The preferences window's control leaves room for the rows below it.
	BColorControl live(BPoint(10, 20), B_CELLS_32x8, 6.0f, "ColorControl");
	EXPECT_LE(live.Frame().bottom, 89);
	EXPECT_LE(live.Frame().right, 281);
	EXPECT_EQ(static_cast<int>(B_CELLS_32x8), 32);

	// Nonsense is kept within bounds rather than trusted.
	BColorControl odd(BPoint(0, 0), static_cast<color_control_layout>(7), NAN, "odd");
	EXPECT_EQ(odd.Layout(), B_CELLS_32x8);
	EXPECT_FLOAT_EQ(odd.CellSize(), 1);
}


TEST(ColorControl, PacksRedGreenBlueFromTheTopByte)
{
	BColorControl control(BPoint(0, 0), B_CELLS_32x8, 6.0f, "color");
	EXPECT_EQ(control.Value(), 0);

	control.SetValue(make_color(0x11, 0x22, 0x33, 0x44));
	EXPECT_EQ(static_cast<uint32>(control.Value()), 0x11223300u);

	control.SetValue(static_cast<int32>(0x20C02044));
	EXPECT_EQ(static_cast<uint32>(control.Value()), 0x20C02044u);
	rgb_color color = control.ValueAsColor();
	EXPECT_EQ(color, make_color(0x20, 0xC0, 0x20, 255));

	// A colour record keeps the low byte that is there.
	control.SetValue(make_color(1, 2, 3, 0));
	EXPECT_EQ(static_cast<uint32>(control.Value()), 0x01020344u);

	// The fields show the three numbers.
	control.SetValue(static_cast<int32>(0x20C02000));
	EXPECT_STREQ(static_cast<BTextControl*>(control.FindView("_red"))->Text(), "32");
	EXPECT_STREQ(static_cast<BTextControl*>(control.FindView("_green"))->Text(), "192");
	EXPECT_STREQ(static_cast<BTextControl*>(control.FindView("_blue"))->Text(), "32");
}


TEST_F(ControlsFixture, ADragAlongARampSetsEachNewValueOnce)
{
	WatchingColorControl* control = new WatchingColorControl(BPoint(10, 20));
	fWindow->AddChild(control);
	Locked([&] {
		control->SetValue(static_cast<int32>(0x20406000 | 0x5A));
		control->fValues.clear();
		return 0;
	});
	ShowActive();

	Press(control, RampPoint(32, 6, kRedRamp, 0));
	for (int step = 1; step <= 40; step++) {
		BPoint point = RampPoint(32, 6, kRedRamp, step / 40.0f);
		// Wandering off the ramp does not switch to another one.
		if (step % 10 == 0)
			point.y += 30;
		MoveHeld(control, point);
		if (step % 7 == 0)
			MoveHeld(control, point); // the same place twice: no new value
	}
	Release(control, RampPoint(32, 6, kRedRamp, 1));
	Settle();

	std::vector<int32> values = Locked([&] { return control->fValues; });
	ASSERT_GE(values.size(), 30u);
	for (size_t i = 0; i < values.size(); i++) {
		SCOPED_TRACE(i);
		if (i > 0) {
			EXPECT_NE(values[i], values[i - 1]);
			EXPECT_GT(Byte(values[i], 24), Byte(values[i - 1], 24));
		}
		// Only red moves; green, blue and the low byte stay.
		EXPECT_EQ(static_cast<uint32>(values[i]) & 0x00FFFFFFu, 0x0040605Au);
	}
	EXPECT_EQ(Byte(values.front(), 24), 0);
	int32 final = Locked([&] { return control->Value(); });
	EXPECT_EQ(Byte(final, 24), 255);
	EXPECT_EQ(final, values.back());
	// The control reports once, when the mouse is released.
	ASSERT_EQ(fWindow->Count(kColor), 1u);
	EXPECT_STREQ(Locked(
					 [&] { return static_cast<BTextControl*>(control->FindView("_red"))->Text(); }),
		"255");

	// The grey ramp sets all three.
	Click(control, RampPoint(32, 6, kGreyRamp, 0));
	EXPECT_EQ(static_cast<uint32>(Locked([&] { return control->Value(); })), 0x0000005Au);
}


TEST_F(ControlsFixture, TypingInAFieldChangesItsByteAsYouType)
{
	WatchingColorControl* control = new WatchingColorControl(BPoint(10, 20));
	fWindow->AddChild(control);
	Locked([&] {
		control->SetValue(static_cast<int32>(0x10203000));
		control->fValues.clear();
		return 0;
	});
	ShowActive();
	BTextControl* green = static_cast<BTextControl*>(control->FindView("_green"));

	// Tab into the red field, then on to the green one.
	Key(B_TAB);
	Key(B_TAB);
	Settle();
	ASSERT_EQ(Locked([&] { return fWindow->CurrentFocus() == green->TextView(); }), true);
	Type("2x00");
	Settle();
	std::vector<int32> values = Locked([&] { return control->fValues; });
	std::vector<int32> greens;
	for (int32 value : values)
		greens.push_back(Byte(value, 16));
	EXPECT_EQ(greens, (std::vector<int32>{2, 20, 200}));
	EXPECT_EQ(static_cast<uint32>(Locked([&] { return control->Value(); })), 0x10C83000u);
	EXPECT_EQ(fWindow->Count(kColor), 0u);

	Key(B_RETURN);
	Settle();
	EXPECT_EQ(fWindow->Count(kColor), 1u);

	// Above 255 reads as 255, and the field says so once committed.
	Key(B_TAB, B_SHIFT_KEY);
	Key(B_TAB);
	Type("999");
	Key(B_TAB);
	Settle();
	EXPECT_EQ(Byte(Locked([&] { return control->Value(); }), 16), 255);
	EXPECT_EQ(Locked([&] { return std::string(green->Text()); }), "255");
	EXPECT_EQ(fWindow->Count(kColor), 2u);
}


TEST_F(ControlsFixture, ADisabledColorControlIgnoresTheMouse)
{
	WatchingColorControl* control = new WatchingColorControl(BPoint(10, 20));
	fWindow->AddChild(control);
	ShowActive();
	Locked([&] {
		control->SetEnabled(false);
		return 0;
	});
	Click(control, RampPoint(32, 6, kBlueRamp, 0.5f));
	EXPECT_EQ(Locked([&] { return control->Value(); }), 0);
	EXPECT_TRUE(Locked([&] { return control->fValues.empty(); }));
}
